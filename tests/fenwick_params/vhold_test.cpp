// Holding levels: GetTraceVHold and GetSeriesVHold through the stimulus list (stimulation StimIndex of the
// trace's sweep, channel StimChannel of the trace, both 1-based), as 32-bit floats; and every reference that
// names nothing, which gives 0.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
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

// Builds a sweep of two traces that both resolve through the same stimulation; channel0 and
// channel1 become the 1-based StimChannel of trace 0 and trace 1.
SweepSpec Sweep(int32_t stimIndex, int32_t channel0, int32_t channel1) {
    TraceSpec t0;
    t0.stimChannel = channel0;
    TraceSpec t1;
    t1.stimChannel = channel1;
    SweepSpec sweep;
    sweep.stimIndex = stimIndex;
    sweep.traces = {t0, t1};
    return sweep;
}

// Series 0 holds one sweep per reference case, series 1 and 2 serve the series lookup. The levels
// these references resolve to are set in VHoldStim, so the two functions must be changed together.
PulseSpec VHoldTree() {
    SeriesSpec s0;
    // The position in this list is the sweep number used by the case table in ThroughStimulusList,
    // so inserting or reordering sweeps shifts every expectation after it.
    s0.sweeps = {Sweep(2, 1, 2),  Sweep(1, 1, 2),         Sweep(0, 1, 2), Sweep(3, 1, 2),         Sweep(4, 1, 2),
                 Sweep(-1, 1, 2), Sweep(INT32_MIN, 1, 2), Sweep(1, 0, 3), Sweep(1, -1, INT32_MAX)};
    SeriesSpec s1;  // the first sweep decides
    // The channels are swapped, so trace 0 of the first sweep reads channel 2 of stimulation 1,
    // 0.03. The second sweep would give 0.1 instead, which tells the two apart.
    s1.sweeps = {Sweep(1, 2, 1), Sweep(2, 1, 2)};
    SeriesSpec s2;  // a first sweep that names no stimulation
    // StimIndex 9 lies beyond the three stimulations. The second sweep does resolve, to -0.07, so
    // a lookup that fell through to it would not give the expected 0.
    s2.sweeps = {Sweep(9, 1, 1), Sweep(1, 1, 1)};
    GroupSpec group;
    group.series = {s0, s1, s2};
    PulseSpec pulse;
    pulse.groups = {group};
    return pulse;
}

// Stimulation 1: channels at -0.07 and 0.03; stimulation 2: 0.1 and -0.3; stimulation 3: no channels.
StimSpec VHoldStim() {
    StimSpec stim;
    // Copied by value because the resize may move the elements. The default StimSpec must bring at
    // least one stimulation with at least one channel to serve as the pattern.
    const StimulationSpec stimulation = stim.stimulations[0];
    stim.stimulations.resize(3, stimulation);
    const double levels[2][2] = {{-0.07, 0.03}, {0.1, -0.3}};
    for (size_t k = 0; k < 2; ++k) {
        std::vector<ChannelSpec>& channels = stim.stimulations[k].channels;
        const ChannelSpec channel = channels[0];
        channels.resize(2, channel);
        channels[0].holdingLevel = levels[k][0];
        channels[1].holdingLevel = levels[k][1];
    }
    // The emptied stimulation stays in the list, so StimIndex 3 is within range and fails only at
    // the channel lookup, unlike StimIndex 4.
    stim.stimulations[2].channels.clear();
    return stim;
}

// Rounds an expected level as the 32-bit result is rounded: 0.1 as a double differs from 0.1f, and
// the comparisons in these tests are exact.
float F(double v) { return static_cast<float>(v); }

TEST(FenwickParamsVHold, ThroughStimulusList) {
    Loaded rec(VHoldTree(), VHoldStim());
    ASSERT_EQ(rec.pulCode(), 0);
    ASSERT_EQ(rec.stimCode(), 0);
    ASSERT_EQ(StimRecordsCount(), 3u);

    struct Case {
        const char* what;
        uint32_t sweep;
        float trace0, trace1;
    };
    const std::vector<Case> cases = {
        {"stimulation 2", 0, F(0.1), F(-0.3)},
        {"stimulation 1", 1, F(-0.07), F(0.03)},
        {"StimIndex 0", 2, 0.0f, 0.0f},
        {"stimulation without channels", 3, 0.0f, 0.0f},
        {"StimIndex above the stimulation count", 4, 0.0f, 0.0f},
        {"StimIndex -1", 5, 0.0f, 0.0f},
        {"smallest StimIndex", 6, 0.0f, 0.0f},
        {"StimChannel 0 and above the channel count", 7, 0.0f, 0.0f},
        {"StimChannel -1 and the largest", 8, 0.0f, 0.0f},
    };
    // No sweep has a trace 5, so a lookup that used this setting could not find the expected
    // levels.
    SetTraceOfInterest(5);  // GetTraceVHold does not look at it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Widening a float to double is exact, so comparing the results as doubles loses nothing.
        const Outcome out0 = Numeric([&] { return double(GetTraceVHold(rec.trace(0, 0, c.sweep, 0))); });
        const Outcome out1 = Numeric([&] { return double(GetTraceVHold(rec.trace(0, 0, c.sweep, 1))); });
        EXPECT_EQ(out0.value, double(c.trace0));
        EXPECT_EQ(out1.value, double(c.trace1));
        EXPECT_EQ(out0.code, 0);
        EXPECT_EQ(out1.code, 0);
    }

    // Each entry is {series, trace of interest} and the level. For {1, 0} the first sweep names
    // stimulation 1, channel 2, hence 0.03.
    const std::vector<std::pair<std::pair<uint32_t, uint32_t>, float>> series = {
        {{0, 0}, F(0.1)}, {{0, 1}, F(-0.3)}, {{1, 0}, F(0.03)}, {{1, 1}, F(-0.07)}, {{2, 0}, 0.0f}};
    for (const auto& [where, expected] : series) {
        SCOPED_TRACE("GetSeriesVHold of series " + std::to_string(where.first) + ", trace " +
                     std::to_string(where.second));
        // GetSeriesVHold has no trace parameter; the trace comes from this setting, which must be
        // in place before the call.
        SetTraceOfInterest(where.second);
        const Outcome out = Numeric([&] { return double(GetSeriesVHold(rec.series(0, where.first))); });
        EXPECT_EQ(out.value, double(expected));
        EXPECT_EQ(out.code, 0);
    }
}

// Without a stimulus list (never loaded, released, or loaded empty) every holding level is 0.
TEST(FenwickParamsVHold, NoStimulusList) {
    for (const bool emptyList : {false, true}) {
        SCOPED_TRACE(emptyList ? "empty stimulus list" : "no stimulus list");
        StimSpec empty;
        empty.stimulations = {};
        Loaded rec(VHoldTree(), emptyList ? std::optional<StimSpec>(empty) : std::nullopt);
        ASSERT_EQ(rec.pulCode(), 0);
        ASSERT_EQ(StimRecordsCount(), 0u);
        // With the list loaded these two sweeps name stimulations 2 and 1 and give non-zero
        // levels, so a 0 here comes from the missing list.
        for (uint32_t w = 0; w < 2; ++w) {
            EXPECT_EQ(GetTraceVHold(rec.trace(0, 0, w, 0)), 0.0f);
            EXPECT_EQ(GetTraceVHold(rec.trace(0, 0, w, 1)), 0.0f);
        }
        EXPECT_EQ(GetSeriesVHold(rec.series(0, 0)), 0.0f);
        EXPECT_EQ(GetLastHEKAError(), 0);
    }
    // A list that was loaded and then released.
    Loaded rec(VHoldTree(), VHoldStim());
    ASSERT_EQ(rec.stimCode(), 0);
    // Shows that the list was in effect, so that the zeros after the release are caused by the
    // release.
    ASSERT_EQ(GetTraceVHold(rec.trace(0, 0, 0, 0)), F(0.1));
    // Releases the stimulus list alone; the pulse tree stays loaded, so the trace and series can
    // still be looked up.
    DisposeStimRecords();
    EXPECT_EQ(GetTraceVHold(rec.trace(0, 0, 0, 0)), 0.0f);
    EXPECT_EQ(GetSeriesVHold(rec.series(0, 0)), 0.0f);
}

}  // namespace
