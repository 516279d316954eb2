// Numeric exports: the ones that read their record directly (no trace check), the ones through the selected
// trace, the selected-trace family on a series with one trace, GetSweepCSlow with its fallback, gains,
// resolutions and the recording and group times.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "params_support.h"

namespace {

using namespace params;
using rw::pm::ChannelSpec;
using rw::pm::GroupSpec;
using rw::pm::PulseSpec;
using rw::pm::SeriesSpec;
using rw::pm::StimSpec;
using rw::pm::StimulationSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

static_assert(std::is_same_v<decltype(GetSeriesGain(nullptr)), float>);
static_assert(std::is_same_v<decltype(GetSeriesVHold(nullptr)), float>);
static_assert(std::is_same_v<decltype(GetTraceVHold(nullptr)), float>);

TraceSpec Trace(double yRange, double bandwidth, double xInterval, double cslow, int32_t stimChannel) {
    TraceSpec trace;
    trace.yRange = yRange;
    trace.bandwidth = bandwidth;
    trace.xInterval = xInterval;
    trace.traceCSlow = cslow;
    trace.stimChannel = stimChannel;
    return trace;
}

SweepSpec Sweep(double time, double temperature, int32_t stimIndex, std::vector<TraceSpec> traces) {
    SweepSpec sweep;
    sweep.sweepTime = time;
    sweep.temperature = temperature;
    sweep.stimIndex = stimIndex;
    sweep.traces = std::move(traces);
    return sweep;
}

// Group 0, series 0: two sweeps of two traces with different values everywhere, so that reading the wrong
// sweep or trace shows. Series 1: one trace, zero XInterval and SeriesConductance. Group 1: one sweep.
// Stimulation 1 has two channels with holding levels -0.07 and 0.03 (neither exact as a 32-bit float).
PulseSpec NumericTree() {
    SeriesSpec s0;
    s0.seriesTime = 10.0;
    s0.currentGain = 5e8;
    s0.seriesCSlow = 7e-12;
    s0.seriesConductance = 1e-7;
    s0.seriesOffset = 0.125;
    s0.clipping = 1;
    s0.sweeps = {Sweep(12.5, 21.5, 1, {Trace(10.0, 3000.0, 5e-5, 3e-12, 1), Trace(2.5, 1000.0, 2e-5, 0.0, 2)}),
                 Sweep(20.0, 30.0, 1, {Trace(20.0, 5000.0, 1e-4, 4e-12, 1), Trace(5.0, 7000.0, 1e-5, 6e-12, 2)})};
    SeriesSpec s1;
    s1.currentGain = 2e9;
    s1.seriesCSlow = 9e-12;
    s1.seriesConductance = 0.0;
    s1.seriesOffset = -1.5;
    s1.clipping = 255;
    s1.sweeps = {Sweep(40.0, 25.0, 1, {Trace(1e-9, 2000.0, 0.0, 8e-12, 1)})};
    GroupSpec g0;
    g0.series = {s0, s1};
    SeriesSpec s2;
    s2.sweeps = {Sweep(50.0, 20.0, 1, {Trace(1.0, 1.0, 1.0, 0.0, 1)})};
    GroupSpec g1;
    g1.series = {s2};
    PulseSpec pulse;
    pulse.groups = {g0, g1};
    return pulse;
}

StimSpec TwoChannelStim() {
    StimSpec spec;
    std::vector<ChannelSpec>& channels = spec.stimulations[0].channels;
    const ChannelSpec model = channels[0];
    channels.resize(2, model);
    channels[0].holdingLevel = -0.07;
    channels[1].holdingLevel = 0.03;
    return spec;
}

struct NumericCase {
    const char* what;
    uint32_t traceOfInterest;
    std::function<double()> call;
    double expected;
    int32_t code;
};

void CheckNumericCases(const std::vector<NumericCase>& cases) {
    for (const NumericCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetTraceOfInterest(c.traceOfInterest);
        const Outcome out = Numeric(c.call);
        EXPECT_EQ(out.value, c.expected);
        EXPECT_EQ(out.code, c.code);
    }
}

class FenwickParamsNumeric : public testing::Test {
protected:
    Loaded rec{NumericTree(), TwoChannelStim()};
    void SetUp() override {
        ASSERT_EQ(rec.pulCode(), 0);
        ASSERT_EQ(rec.stimCode(), 0);
    }
};

// These read their own record and ignore the trace of interest: an invalid one sets no code.
TEST_F(FenwickParamsNumeric, WithoutTraceCheck) {
    TpmSeriesRecord* s0 = rec.series(0, 0);
    TpmSeriesRecord* s1 = rec.series(0, 1);
    const uint32_t invalid = 9;
    CheckNumericCases({
        {"GetSweepTime, sweep 0", invalid, [&] { return GetSweepTime(rec.sweep(0, 0, 0)); }, 12.5, 0},
        {"GetSweepTime, sweep 1", invalid, [&] { return GetSweepTime(rec.sweep(0, 0, 1)); }, 20.0, 0},
        {"GetTraceRange", invalid, [&] { return GetTraceRange(rec.trace(0, 0, 0, 1)); }, 2.5, 0},
        {"GetTraceResolution", invalid, [&] { return GetTraceResolution(rec.trace(0, 0, 0, 0)); }, 10.0 / 65535.0, 0},
        {"GetTraceResolution, tiny range", invalid, [&] { return GetTraceResolution(rec.trace(0, 1, 0, 0)); },
         1e-9 / 65535.0, 0},
        {"GetSeriesOffset", invalid, [&] { return GetSeriesOffset(s0); }, 0.125, 0},
        {"GetSeriesOffset, negative", invalid, [&] { return GetSeriesOffset(s1); }, -1.5, 0},
        {"GetSeriesClipping, 1", invalid, [&] { return double(GetSeriesClipping(s0)); }, 1.0, 0},
        {"GetSeriesClipping, 255", invalid, [&] { return double(GetSeriesClipping(s1)); }, 255.0, 0},
        {"GetSeriesGain of 5e8", invalid, [&] { return double(GetSeriesGain(s0)); }, double(0.5f), 0},
        {"GetSeriesGain of 2e9", invalid, [&] { return double(GetSeriesGain(s1)); }, double(2.0f), 0},
        {"GetSeriesRs", invalid, [&] { return GetSeriesRs(s0); }, 1.0 / 1e-7, 0},
        {"GetSeriesRs, SeriesConductance 0", invalid, [&] { return GetSeriesRs(s1); }, 0.0, 0},
        {"GetSeriesTemperature, first sweep's", invalid, [&] { return GetSeriesTemperature(s0); }, 21.5, 0},
        {"GetTraceVHold, channel 1", invalid, [&] { return double(GetTraceVHold(rec.trace(0, 0, 0, 0))); },
         double(static_cast<float>(-0.07)), 0},
        {"GetTraceVHold, channel 2", invalid, [&] { return double(GetTraceVHold(rec.trace(0, 0, 1, 1))); },
         double(static_cast<float>(0.03)), 0},
        {"GetRecTime", invalid, [] { return GetRecTime(); }, 12.5, 0},
        {"GetGroupTime(0)", invalid, [] { return GetGroupTime(0); }, 12.5, 0},
        {"GetGroupTime(1)", invalid, [] { return GetGroupTime(1); }, 50.0, 0},
    });
}

// The selected trace of a sweep is its trace with the index of the trace of interest; that of a series is the
// selected trace of its first sweep.
TEST_F(FenwickParamsNumeric, ThroughSelectedTrace) {
    TpmSeriesRecord* s0 = rec.series(0, 0);
    TpmSweepRecord* w1 = rec.sweep(0, 0, 1);
    CheckNumericCases({
        {"GetSweepRange, trace 0", 0, [&] { return GetSweepRange(w1); }, 20.0, 0},
        {"GetSweepRange, trace 1", 1, [&] { return GetSweepRange(w1); }, 5.0, 0},
        {"GetSweepRange, trace 2 of 2", 2, [&] { return GetSweepRange(w1); }, 0.0, 1},
        {"GetSweepResolution, trace 0", 0, [&] { return GetSweepResolution(w1); }, 20.0 / 65535.0, 0},
        {"GetSweepResolution, trace 1", 1, [&] { return GetSweepResolution(w1); }, 5.0 / 65535.0, 0},
        {"GetSweepResolution, trace 2 of 2", 2, [&] { return GetSweepResolution(w1); }, 0.0, 1},
        {"GetSeriesBandWidth, trace 0", 0, [&] { return GetSeriesBandWidth(s0); }, 3000.0, 0},
        {"GetSeriesBandWidth, trace 1", 1, [&] { return GetSeriesBandWidth(s0); }, 1000.0, 0},
        {"GetSeriesBandWidth, trace 2 of 2", 2, [&] { return GetSeriesBandWidth(s0); }, 0.0, 1},
        {"GetSeriesSamplingRate, trace 0", 0, [&] { return GetSeriesSamplingRate(s0); }, 1.0 / 5e-5, 0},
        {"GetSeriesSamplingRate, trace 1", 1, [&] { return GetSeriesSamplingRate(s0); }, 1.0 / 2e-5, 0},
        {"GetSeriesSamplingRate, XInterval 0", 0, [&] { return GetSeriesSamplingRate(rec.series(0, 1)); }, 0.0, 0},
        {"GetSeriesSamplingRate, trace 2 of 2", 2, [&] { return GetSeriesSamplingRate(s0); }, 0.0, 1},
        {"GetSeriesVHold, trace 0", 0, [&] { return double(GetSeriesVHold(s0)); }, double(static_cast<float>(-0.07)),
         0},
        {"GetSeriesVHold, trace 1", 1, [&] { return double(GetSeriesVHold(s0)); }, double(static_cast<float>(0.03)), 0},
        {"GetSeriesVHold, trace 2 of 2", 2, [&] { return double(GetSeriesVHold(s0)); }, 0.0, 1},
    });
}

// The trace's C-slow when it is not 0; otherwise, and when the trace of interest is invalid, the series' one,
// never with a code.
TEST_F(FenwickParamsNumeric, SweepCSlow) {
    TpmSweepRecord* w0 = rec.sweep(0, 0, 0);
    TpmSweepRecord* oneTrace = rec.sweep(0, 1, 0);
    CheckNumericCases({
        {"TraceCSlow of trace 0", 0, [&] { return GetSweepCSlow(w0); }, 3e-12, 0},
        {"TraceCSlow 0: SeriesCSlow", 1, [&] { return GetSweepCSlow(w0); }, 7e-12, 0},
        {"TraceCSlow of trace 1 of sweep 1", 1, [&] { return GetSweepCSlow(rec.sweep(0, 0, 1)); }, 6e-12, 0},
        {"trace 2 of 2: SeriesCSlow", 2, [&] { return GetSweepCSlow(w0); }, 7e-12, 0},
        {"one trace, trace 0", 0, [&] { return GetSweepCSlow(oneTrace); }, 8e-12, 0},
        {"one trace, trace 1: SeriesCSlow", 1, [&] { return GetSweepCSlow(oneTrace); }, 9e-12, 0},
        {"one trace, trace 65536: SeriesCSlow", 65536, [&] { return GetSweepCSlow(oneTrace); }, 9e-12, 0},
        {"one trace, trace -1: SeriesCSlow", 0xFFFFFFFFu, [&] { return GetSweepCSlow(oneTrace); }, 9e-12, 0},
    });
}

// A group index that names no group: code 4 with its message, 0.
TEST_F(FenwickParamsNumeric, GroupTimeBadIndex) {
    for (const uint32_t index : {2u, 3u, 65536u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        const Outcome out = Numeric([&] { return GetGroupTime(index); });
        EXPECT_EQ(out.value, 0.0);
        EXPECT_EQ(out.code, 4);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Group index out of range.");
    }
}

// GetSeriesGain is CurrentGain x 1e-9 as a 32-bit float.
TEST(FenwickParamsGain, CurrentGainAsFloat) {
    const std::vector<std::pair<double, float>> gains = {
        {5e8, 0.5f}, {1e9, 1.0f}, {2e7, 0.02f}, {0.0, 0.0f}, {-1e9, -1.0f}};
    GroupSpec group;
    group.series.clear();
    for (const auto& gain : gains) {
        SeriesSpec series;
        series.currentGain = gain.first;
        group.series.push_back(series);
    }
    PulseSpec pulse;
    pulse.groups = {group};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    for (size_t k = 0; k < gains.size(); ++k) {
        SCOPED_TRACE(gains[k].first);
        EXPECT_EQ(GetSeriesGain(rec.series(0, static_cast<uint32_t>(k))), gains[k].second);
    }
}

// Every export of the selected-trace family on a series of one trace per sweep: with the trace of interest
// at 1, at 65536 (whose low 16 bits are 0) and at -1, each gives 0 or empty text with code 1, while
// GetSweepCSlow falls back to SeriesCSlow without a code. Trace 0 gives the stored values.
TEST(FenwickParamsSelected, OneTraceSeries) {
    TraceSpec trace;
    trace.label = "Imon";
    trace.yUnit = "A";
    trace.xUnit = "s";
    trace.recordingMode = 3;
    trace.yRange = 10.0;
    trace.bandwidth = 3000.0;
    trace.xInterval = 5e-5;
    trace.traceCSlow = 3e-12;
    trace.markers[0] = 0.25;
    SweepSpec sweep;
    sweep.sweepTime = 12.5;
    sweep.traces = {trace};
    SeriesSpec series;
    series.seriesTime = 10.0;
    series.seriesCSlow = 7e-12;
    series.sweeps = {sweep, sweep};
    GroupSpec group;
    group.series = {series};
    PulseSpec pulse;
    pulse.groups = {group};
    StimSpec stim;
    stim.stimulations[0].channels[0].holdingLevel = -0.07;
    Loaded rec(pulse, stim);
    ASSERT_EQ(rec.pulCode(), 0);
    ASSERT_EQ(rec.stimCode(), 0);
    SetTimeBase(3);

    TpmSeriesRecord* s = rec.series(0, 0);
    TpmSweepRecord* w = rec.sweep(0, 0, 0);
    struct Member {
        const char* what;
        std::function<double()> number;      // numeric members
        std::function<void(uint8_t*)> text;  // text members
        double valueAtTrace0;
        std::string textAtTrace0;
    };
    const std::vector<Member> family = {
        {"GetSweepRange", [&] { return GetSweepRange(w); }, nullptr, 10.0, ""},
        {"GetSweepResolution", [&] { return GetSweepResolution(w); }, nullptr, 10.0 / 65535.0, ""},
        {"GetSeriesBandWidth", [&] { return GetSeriesBandWidth(s); }, nullptr, 3000.0, ""},
        {"GetSeriesSamplingRate", [&] { return GetSeriesSamplingRate(s); }, nullptr, 1.0 / 5e-5, ""},
        {"GetSeriesVHold", [&] { return double(GetSeriesVHold(s)); }, nullptr, double(static_cast<float>(-0.07)), ""},
        {"GetIntTraceMarker", [&] { return GetIntTraceMarker(w, 0); }, nullptr, 0.25, ""},
        {"GetSelTraceName", nullptr, [&](uint8_t* b) { GetSelTraceName(b, w); }, 0.0, "Imon"},
        {"GetSeriesXUnit", nullptr, [&](uint8_t* b) { GetSeriesXUnit(b, s); }, 0.0, "s"},
        {"GetSeriesYUnit", nullptr, [&](uint8_t* b) { GetSeriesYUnit(b, s); }, 0.0, "A"},
        {"GetSeriesModeString", nullptr, [&](uint8_t* b) { GetSeriesModeString(b, s); }, 0.0, "Whole-cell"},
    };
    for (const uint32_t toi : {0u, 1u, 65536u, 0xFFFFFFFFu}) {
        SetTraceOfInterest(toi);
        const bool valid = toi == 0;
        for (const Member& m : family) {
            SCOPED_TRACE(std::string(m.what) + ", trace of interest " + std::to_string(toi));
            const Outcome out = m.number ? Numeric(m.number) : Textual(m.text);
            if (m.number)
                EXPECT_EQ(out.value, valid ? m.valueAtTrace0 : 0.0);
            else {
                EXPECT_EQ(out.text.text, valid ? m.textAtTrace0 : "");
                EXPECT_TRUE(out.text.restUntouched);
            }
            EXPECT_EQ(out.code, valid ? 0 : 1);
        }
        SCOPED_TRACE("GetSweepCSlow, trace of interest " + std::to_string(toi));
        const Outcome cslow = Numeric([&] { return GetSweepCSlow(w); });
        EXPECT_EQ(cslow.value, valid ? 3e-12 : 7e-12);
        EXPECT_EQ(cslow.code, 0);
    }
}

// The trace of interest is checked against the series' TraceCount (the trace count of its last sweep), never
// against a sweep's own count. Where a sweep holds fewer traces than TraceCount, the exports read nothing
// outside its traces and give 0 or empty text.
TEST(FenwickParamsSelected, SweepsWithDifferentTraceCounts) {
    TraceSpec a;
    a.label = "A";
    a.yRange = 1.0;
    a.bandwidth = 11.0;
    TraceSpec b;
    b.label = "B";
    b.yRange = 2.0;
    b.bandwidth = 22.0;
    SweepSpec two;
    two.traces = {a, b};
    SweepSpec one;
    one.traces = {a};
    SeriesSpec shrinking;  // 2 then 1 traces: TraceCount 1
    shrinking.sweeps = {two, one};
    SeriesSpec growing;  // 1 then 2 traces: TraceCount 2
    growing.sweeps = {one, two};
    GroupSpec group;
    group.series = {shrinking, growing};
    PulseSpec pulse;
    pulse.groups = {group};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    ASSERT_EQ(GetSweepTraceCount(rec.sweep(0, 0, 0)), 1u);
    ASSERT_EQ(GetSweepTraceCount(rec.sweep(0, 1, 0)), 2u);

    SetTraceOfInterest(1);
    // Shrinking: trace 1 exists in sweep 0 but not below TraceCount.
    Outcome out = Textual([&](uint8_t* t) { GetSelTraceName(t, rec.sweep(0, 0, 0)); });
    EXPECT_EQ(out.text.text, "");
    EXPECT_EQ(out.code, 1);
    out = Numeric([&] { return GetSweepRange(rec.sweep(0, 0, 0)); });
    EXPECT_EQ(out.value, 0.0);
    EXPECT_EQ(out.code, 1);
    out = Numeric([&] { return GetSeriesBandWidth(rec.series(0, 0)); });
    EXPECT_EQ(out.value, 0.0);
    EXPECT_EQ(out.code, 1);
    // Growing: trace 1 is below TraceCount, present in sweep 1, missing in sweep 0 (the series' first).
    EXPECT_EQ(Textual([&](uint8_t* t) { GetSelTraceName(t, rec.sweep(0, 1, 1)); }).text.text, "B");
    EXPECT_EQ(GetSweepRange(rec.sweep(0, 1, 1)), 2.0);
    EXPECT_EQ(Textual([&](uint8_t* t) { GetSelTraceName(t, rec.sweep(0, 1, 0)); }).text.text, "");
    EXPECT_EQ(GetSweepRange(rec.sweep(0, 1, 0)), 0.0);
    EXPECT_EQ(GetSeriesBandWidth(rec.series(0, 1)), 0.0);
    EXPECT_EQ(Textual([&](uint8_t* t) { GetSeriesXUnit(t, rec.series(0, 1)); }).text.text, "");
    EXPECT_EQ(GetIntTraceMarker(rec.sweep(0, 1, 0), 0), 0.0);
    EXPECT_EQ(GetSweepCSlow(rec.sweep(0, 1, 0)), 0.0);  // SeriesCSlow of the writer's default series
}

}  // namespace
