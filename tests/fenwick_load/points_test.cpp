// Point times: the reference sweep that each time base chooses, XStart where HasXStart is set, the time of a
// point being that of its block's first sample, one time axis over a series or a group, and the sweep's own
// start where the time base is outside 0 to 3 or its reference sweep does not exist.
#include <climits>

#include "load_support.h"

namespace {

using namespace loadtest;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

constexpr double kBase = 1.5e9 + 0.125;  // sweep times as a recording stores them, far from 0
constexpr double kInterval = 1e-3;

// A sweep starting at kBase + offset with one 16-bit trace of ten samples.
SweepSpec SweepAt(double offset, double first, bool hasXStart, double xStart) {
    std::vector<double> values(10);
    for (size_t i = 0; i < values.size(); ++i) values[i] = first + static_cast<double>(i * i);
    TraceSpec t = Trace(0, values, 0.5);
    t.xInterval = kInterval;
    t.hasXStart = hasXStart;
    t.xStart = xStart;
    SweepSpec w;
    w.sweepTime = kBase + offset;
    w.traces = {t};
    return w;
}

SeriesSpec SeriesOf(std::vector<SweepSpec> sweeps) {
    SeriesSpec s;
    s.sweeps = std::move(sweeps);
    return s;
}

class PointTimesTest : public LoadTest {
protected:
    // The points of one sweep whose times count from refTime.
    static std::vector<double> Expected(const SweepSpec& w, double refTime, uint32_t compression) {
        const TraceSpec& t = w.traces[0];
        double start = w.sweepTime - refTime;
        if (t.hasXStart) start += t.xStart;
        return AsPoints(ExpectedValues(RawsOf(t.samples.values, 0), t.dataScale, 1.0, compression), compression, start,
                        t.xInterval);
    }

    void ExpectSweepPoints(uint32_t g, uint32_t s, uint32_t w, uint32_t compression,
                           const std::vector<double>& expected) {
        Buffer out(expected.size() + 8);
        ASSERT_EQ(LoadSweepPoints(out.at(), g, s, w, 0, compression, 1.0), static_cast<int32_t>(expected.size() / 2));
        EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
        EXPECT_TRUE(SameBits(out.data.data(), expected));
        EXPECT_TRUE(out.untouchedFrom(expected.size()));
    }
};

// Group 0: series 0 with sweeps at 10, 12, 14 s; series 1 at 20, 22 s with an XStart that HasXStart leaves unused.
// Group 1: series 0 at 30, 32 s; series 1 at 40, 42, 44 s with HasXStart and XStart 0.0005 s.
rw::pm::Recording TimedRecording() {
    rw::pm::Recording rec;
    rec.pulse.groups.resize(2);
    rec.pulse.groups[0].series = {
        SeriesOf({SweepAt(10, 1, false, 0), SweepAt(12, 2, false, 0), SweepAt(14, 3, false, 0)}),
        SeriesOf({SweepAt(20, 4, false, 0.25), SweepAt(22, 5, false, 0.25)})};
    rec.pulse.groups[1].series = {
        SeriesOf({SweepAt(30, 6, false, 0), SweepAt(32, 7, false, 0)}),
        SeriesOf({SweepAt(40, 8, true, 5e-4), SweepAt(42, 9, true, 5e-4), SweepAt(44, 10, true, 5e-4)})};
    return rec;
}

TEST_F(PointTimesTest, EachTimeBaseCountsFromItsReferenceSweep) {
    const rw::pm::Recording rec = TimedRecording();
    OpenBundle(rec);
    const auto& groups = rec.pulse.groups;
    for (int32_t base : {0, 1, 2, 3}) {
        SetTimeBase(base);
        for (uint32_t g = 0; g < groups.size(); ++g)
            for (uint32_t s = 0; s < groups[g].series.size(); ++s)
                for (uint32_t w = 0; w < groups[g].series[s].sweeps.size(); ++w) {
                    SCOPED_TRACE("time base " + std::to_string(base) + ", sweep " + std::to_string(g) + "/" +
                                 std::to_string(s) + "/" + std::to_string(w));
                    const SweepSpec& sweep = groups[g].series[s].sweeps[w];
                    const double reference = base == 0   ? groups[0].series[0].sweeps[0].sweepTime
                                             : base == 1 ? groups[g].series[0].sweeps[0].sweepTime
                                             : base == 2 ? groups[g].series[s].sweeps[0].sweepTime
                                                         : sweep.sweepTime;
                    for (uint32_t compression : {1u, 4u})
                        ExpectSweepPoints(g, s, w, compression, Expected(sweep, reference, compression));
                }
    }
}

TEST_F(PointTimesTest, TimesOfTheGivenExamples) {
    OpenBundle(TimedRecording());
    Buffer out(64);
    // Time base 3: the first point lies at 0.0, or at XStart where HasXStart is set.
    SetTimeBase(3);
    ASSERT_EQ(LoadSweepPoints(out.at(), 0, 1, 1, 0, 1, 1.0), 10);
    EXPECT_EQ(out.data[0], 0.0);
    out.cursor = out.data.data();
    ASSERT_EQ(LoadSweepPoints(out.at(), 1, 1, 2, 0, 1, 1.0), 10);
    EXPECT_EQ(out.data[0], 5e-4);
    // Compression 4 with XInterval 0.001: points 0.004 s apart, the partial last block at its own first sample.
    out.cursor = out.data.data();
    ASSERT_EQ(LoadSweepPoints(out.at(), 1, 0, 1, 0, 4, 1.0), 3);
    EXPECT_EQ(out.data[0], 0.0);
    EXPECT_EQ(out.data[2], 0.004);
    EXPECT_EQ(out.data[4], 0.008);
    EXPECT_EQ(out.data[5], 0.5 * ((7 + 64) + (7 + 81)) / 2);  // mean of samples 8 and 9 of that sweep
    // Time base 2 in a series whose sweeps start 2.0 s apart: sweep k begins at 2.0 x k (+ XStart).
    SetTimeBase(2);
    Buffer series(64);
    ASSERT_EQ(LoadSeriesPoints(series.at(), 1, 1, 0, 1, 1.0), 30);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(series.data[20 * k], 2.0 * k + 5e-4) << k;
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

TEST_F(PointTimesTest, SeriesAndGroupPointsShareOneTimeAxis) {
    const rw::pm::Recording rec = TimedRecording();
    OpenBundle(rec);
    const auto& groups = rec.pulse.groups;
    for (int32_t base : {0, 1, 2, 3}) {
        SetTimeBase(base);
        for (uint32_t g = 0; g < 2; ++g) {
            SCOPED_TRACE("time base " + std::to_string(base) + ", group " + std::to_string(g));
            std::vector<double> whole;
            for (uint32_t s = 0; s < groups[g].series.size(); ++s) {
                std::vector<double> ofSeries;
                for (const SweepSpec& sweep : groups[g].series[s].sweeps) {
                    const double reference = base == 0   ? groups[0].series[0].sweeps[0].sweepTime
                                             : base == 1 ? groups[g].series[0].sweeps[0].sweepTime
                                             : base == 2 ? groups[g].series[s].sweeps[0].sweepTime
                                                         : sweep.sweepTime;
                    const std::vector<double> p = Expected(sweep, reference, 3);
                    ofSeries.insert(ofSeries.end(), p.begin(), p.end());
                }
                Buffer out(ofSeries.size() + 8);
                ASSERT_EQ(LoadSeriesPoints(out.at(), g, s, 0, 3, 1.0), static_cast<int32_t>(ofSeries.size() / 2));
                EXPECT_TRUE(SameBits(out.data.data(), ofSeries));
                EXPECT_TRUE(out.untouchedFrom(ofSeries.size()));
                whole.insert(whole.end(), ofSeries.begin(), ofSeries.end());
            }
            Buffer out(whole.size() + 8);
            ASSERT_EQ(LoadGroupPoints(out.at(), g, 0, 3, 1.0), static_cast<int32_t>(whole.size() / 2));
            EXPECT_TRUE(SameBits(out.data.data(), whole));
            EXPECT_TRUE(out.untouchedFrom(whole.size()));
        }
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

TEST_F(PointTimesTest, TimeBaseOutsideZeroToThreeCountsFromTheSweepItself) {
    const rw::pm::Recording rec = TimedRecording();
    OpenBundle(rec);
    for (int32_t base : {4, 5, -1, 1000, INT_MIN, INT_MAX}) {
        SetTimeBase(base);
        SCOPED_TRACE(base);
        const SweepSpec& plain = rec.pulse.groups[1].series[0].sweeps[1];
        const SweepSpec& shifted = rec.pulse.groups[1].series[1].sweeps[2];
        ExpectSweepPoints(1, 0, 1, 1, Expected(plain, plain.sweepTime, 1));
        ExpectSweepPoints(1, 1, 2, 4, Expected(shifted, shifted.sweepTime, 4));
    }
}

TEST_F(PointTimesTest, MissingReferenceSweepCountsFromTheSweepItself) {
    // Group 0 has no series; group 1's first series has no sweeps; group 2 is complete.
    rw::pm::Recording rec;
    rec.pulse.groups.resize(3);
    rec.pulse.groups[0].series = {};
    rec.pulse.groups[1].series = {SeriesOf({}), SeriesOf({SweepAt(5, 1, false, 0), SweepAt(7, 2, true, 0.125)})};
    rec.pulse.groups[2].series = {SeriesOf({SweepAt(9, 3, false, 0), SweepAt(11, 4, false, 0)})};
    OpenBundle(rec);
    const auto& g1 = rec.pulse.groups[1].series[1].sweeps;
    const auto& g2 = rec.pulse.groups[2].series[0].sweeps;
    struct Case {
        int32_t base;
        uint32_t g, s, w;
        const SweepSpec* sweep;
        double reference;
        const char* why;
    };
    const Case cases[] = {
        {0, 1, 1, 1, &g1[1], g1[1].sweepTime, "the first group has no series"},
        {0, 2, 0, 1, &g2[1], g2[1].sweepTime, "the first group has no series"},
        {1, 1, 1, 0, &g1[0], g1[0].sweepTime, "the group's first series has no sweeps"},
        {1, 1, 1, 1, &g1[1], g1[1].sweepTime, "the group's first series has no sweeps"},
        {1, 2, 0, 1, &g2[1], g2[0].sweepTime, "the group's first series is there"},
        {2, 1, 1, 1, &g1[1], g1[0].sweepTime, "the series' first sweep is there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetTimeBase(c.base);
        for (uint32_t compression : {1u, 4u})
            ExpectSweepPoints(c.g, c.s, c.w, compression, Expected(*c.sweep, c.reference, compression));
    }
}

}  // namespace
