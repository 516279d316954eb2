// Marker times: GetSweepMarker, GetTraceMarker and GetIntTraceMarker under the four time bases, unset markers,
// and the marker index checks (code 21, message kept).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "params_support.h"

namespace {

using namespace params;
using rw::pm::GroupSpec;
using rw::pm::PulseSpec;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

SweepSpec Sweep(double time, std::array<double, 4> markers, std::vector<TraceSpec> traces) {
    SweepSpec sweep;
    sweep.sweepTime = time;
    sweep.markers = markers;
    sweep.traces = std::move(traces);
    return sweep;
}

TraceSpec Trace(std::array<double, 10> markers) {
    TraceSpec trace;
    trace.markers = markers;
    return trace;
}

SeriesSpec Series(double time, std::vector<SweepSpec> sweeps) {
    SeriesSpec series;
    series.seriesTime = time;
    series.sweeps = std::move(sweeps);
    return series;
}

// Group 0: series at 100 (sweep at 101). Group 1: series at 200 (sweep at 201), series at 300 with sweeps at
// 305 and 310, and a series at 10 with a sweep at 12.5. All values are exact in binary.
PulseSpec MarkerTree() {
    const TraceSpec plain = Trace({0.5});
    const std::vector<TraceSpec> marked = {Trace({0.75, 0, 0, 0, 0, 0.0, 0, 0, 0, 2.25}),
                                           Trace({3.5, 0, 0, 0, 0, 0, 0, 0, 0, 4.0})};
    GroupSpec g0;
    g0.series = {Series(100.0, {Sweep(101.0, {0.5}, {plain, plain})})};
    GroupSpec g1;
    g1.series = {Series(200.0, {Sweep(201.0, {0.5}, {plain, plain})}),
                 Series(300.0, {Sweep(305.0, {0.5, 0.0, 1.25, 1.5}, marked), Sweep(310.0, {0.5}, marked)}),
                 Series(10.0, {Sweep(12.5, {0.25}, {plain, plain})})};
    PulseSpec pulse;
    pulse.groups = {g0, g1};
    return pulse;
}

struct MarkerCase {
    const char* what;
    uint32_t traceOfInterest;
    std::function<double()> call;
    std::array<double, 4> byTimeBase;  // expected under time bases 0, 1, 2, 3
};

// Time base 0 counts from the first series of the first group, 1 from the first series of the sweep's group,
// 2 from the sweep's own series, 3 from the sweep itself; a marker stored as 0 is unset and gives 0.
TEST(FenwickParamsMarkers, TimeBases) {
    Loaded rec(MarkerTree());
    ASSERT_EQ(rec.pulCode(), 0);
    TpmSweepRecord* w = rec.sweep(1, 1, 0);
    TpmSweepRecord* later = rec.sweep(1, 1, 1);
    TpmTraceRecord* t = rec.trace(1, 1, 0, 0);
    const std::vector<MarkerCase> cases = {
        {"sweep marker 0", 0, [&] { return GetSweepMarker(w, 0); }, {205.5, 105.5, 5.5, 0.5}},
        {"sweep marker 1, unset", 0, [&] { return GetSweepMarker(w, 1); }, {0.0, 0.0, 0.0, 0.0}},
        {"sweep marker 3", 0, [&] { return GetSweepMarker(w, 3); }, {206.5, 106.5, 6.5, 1.5}},
        {"sweep marker 259: low byte 3", 0, [&] { return GetSweepMarker(w, 259); }, {206.5, 106.5, 6.5, 1.5}},
        {"later sweep, its own SweepTime", 0, [&] { return GetSweepMarker(later, 0); }, {210.5, 110.5, 10.5, 0.5}},
        {"sweep in the first series", 0, [&] { return GetSweepMarker(rec.sweep(0, 0, 0), 0); }, {1.5, 1.5, 1.5, 0.5}},
        {"series at 10, sweep at 12.5, marker 0.25",
         0,
         [&] { return GetSweepMarker(rec.sweep(1, 2, 0), 0); },
         {-87.25, -187.25, 2.75, 0.25}},
        {"trace marker 0", 0, [&] { return GetTraceMarker(t, 0); }, {205.75, 105.75, 5.75, 0.75}},
        {"trace marker 5, unset", 0, [&] { return GetTraceMarker(t, 5); }, {0.0, 0.0, 0.0, 0.0}},
        {"trace marker 9", 0, [&] { return GetTraceMarker(t, 9); }, {207.25, 107.25, 7.25, 2.25}},
        {"trace marker 265: low byte 9", 0, [&] { return GetTraceMarker(t, 265); }, {207.25, 107.25, 7.25, 2.25}},
        {"trace marker of the later sweep",
         0,
         [&] { return GetTraceMarker(rec.trace(1, 1, 1, 1), 9); },
         {214.0, 114.0, 14.0, 4.0}},
        {"GetIntTraceMarker, trace 0", 0, [&] { return GetIntTraceMarker(w, 0); }, {205.75, 105.75, 5.75, 0.75}},
        {"GetIntTraceMarker, trace 1", 1, [&] { return GetIntTraceMarker(w, 9); }, {209.0, 109.0, 9.0, 4.0}},
        {"GetIntTraceMarker, unset", 0, [&] { return GetIntTraceMarker(w, 1); }, {0.0, 0.0, 0.0, 0.0}},
    };
    for (int32_t base = 0; base < 4; ++base) {
        SetTimeBase(base);
        for (const MarkerCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", time base " + std::to_string(base));
            SetTraceOfInterest(c.traceOfInterest);
            const Outcome out = Numeric(c.call);
            EXPECT_EQ(out.value, c.byTimeBase[base]);
            EXPECT_EQ(out.code, 0);
        }
    }
}

// Trace markers 0 to 9 and sweep markers 0 to 3 exist (only the low byte of the index counts); any other
// index gives 0 and code 21 without touching the message.
TEST(FenwickParamsMarkers, IndexOutOfRange) {
    Loaded rec(MarkerTree());
    ASSERT_EQ(rec.pulCode(), 0);
    SetTimeBase(3);
    TpmSweepRecord* w = rec.sweep(1, 1, 0);
    TpmTraceRecord* t = rec.trace(1, 1, 0, 0);

    // Leave a known message behind.
    EXPECT_EQ(GetGroup(1000), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 4);
    ASSERT_EQ(TextOf(GetHEKAErrorMessage), "Group index out of range.");

    const std::vector<std::pair<const char*, std::function<double()>>> bad = {
        {"GetTraceMarker 10", [&] { return GetTraceMarker(t, 10); }},
        {"GetTraceMarker 255", [&] { return GetTraceMarker(t, 255); }},
        {"GetTraceMarker 266: low byte 10", [&] { return GetTraceMarker(t, 266); }},
        {"GetSweepMarker 4", [&] { return GetSweepMarker(w, 4); }},
        {"GetSweepMarker 9", [&] { return GetSweepMarker(w, 9); }},
        {"GetSweepMarker 260: low byte 4", [&] { return GetSweepMarker(w, 260); }},
        {"GetIntTraceMarker 10", [&] { return GetIntTraceMarker(w, 10); }},
    };
    for (const auto& [what, call] : bad) {
        SCOPED_TRACE(what);
        const Outcome out = Numeric(call);
        EXPECT_EQ(out.value, 0.0);
        EXPECT_EQ(out.code, 21);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Group index out of range.");
    }
    // The last valid indices.
    EXPECT_EQ(Numeric([&] { return GetTraceMarker(t, 9); }).value, 2.25);
    EXPECT_EQ(Numeric([&] { return GetSweepMarker(w, 3); }).value, 1.5);
}

// GetIntTraceMarker with an invalid trace of interest: code 1 and 0.
TEST(FenwickParamsMarkers, IntTraceMarkerInvalidTrace) {
    Loaded rec(MarkerTree());
    ASSERT_EQ(rec.pulCode(), 0);
    for (const uint32_t toi : {2u, 65536u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(toi);
        SetTraceOfInterest(toi);
        const Outcome out = Numeric([&] { return GetIntTraceMarker(rec.sweep(1, 1, 0), 0); });
        EXPECT_EQ(out.value, 0.0);
        EXPECT_EQ(out.code, 1);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Trace index out of range.");
    }
}

}  // namespace
