// Per-sweep voltages computed while the stimulus tree loads (voltage sources, factors, increments and the order
// of every increment mode), and GetSweepVoltage / GetSweepZeroCurrent over the pulse tree, including every
// lookup that points outside the stimulus list.
#include <climits>

#include "open_support.h"

namespace fwt {
namespace {

using rw::pm::ChannelSpec;
using rw::pm::SegmentSpec;
using rw::pm::StimSpec;
using rw::pm::StimulationSpec;

struct VoltageCase {
    const char* name;
    int32_t sweeps;
    uint8_t mode;
    int32_t source;
    double voltage, factor, increment;
    std::vector<double> expected;
};

// Base -80, factor 1, increment 10: v = -80, -70, -60, -50, -40 (n = 5) or -80 ... -50 (n = 4).
VoltageCase Stepped(const char* name, int32_t n, uint8_t mode, std::vector<double> expected) {
    return {name, n, mode, 0, -80.0, 1.0, 10.0, std::move(expected)};
}

constexpr double kHolding = -65.0;
constexpr std::array<double, 10> kRootParams{1.5, -0.025, 3, 4, 5, 6, 7, 8, 9, 10.5};

const std::vector<VoltageCase>& Cases() {
    static const std::vector<VoltageCase> cases = {
        Stepped("n5 mode 0", 5, 0, {-80, -70, -60, -50, -40}),
        Stepped("n5 mode 5", 5, 5, {-80, -70, -60, -50, -40}),
        Stepped("n5 mode 1", 5, 1, {-40, -50, -60, -70, -80}),
        Stepped("n5 mode 6", 5, 6, {-40, -50, -60, -70, -80}),
        Stepped("n5 mode 2", 5, 2, {-80, -60, -70, -40, -50}),
        Stepped("n5 mode 7", 5, 7, {-80, -60, -70, -40, -50}),
        Stepped("n5 mode 3", 5, 3, {-40, -60, -50, -80, -70}),
        Stepped("n5 mode 8", 5, 8, {-40, -60, -50, -80, -70}),
        Stepped("n5 mode 4", 5, 4, {-80, -40, -70, -50, -60}),
        Stepped("n5 mode 9", 5, 9, {-80, -40, -70, -50, -60}),
        Stepped("n5 mode 10", 5, 10, {0, 0, 0, 0, 0}),
        Stepped("n5 mode 11", 5, 11, {0, 0, 0, 0, 0}),
        Stepped("n5 mode 255", 5, 255, {0, 0, 0, 0, 0}),
        Stepped("n4 mode 0", 4, 0, {-80, -70, -60, -50}),
        Stepped("n4 mode 5", 4, 5, {-80, -70, -60, -50}),
        Stepped("n4 mode 1", 4, 1, {-50, -60, -70, -80}),
        Stepped("n4 mode 6", 4, 6, {-50, -60, -70, -80}),
        // Even counts in the pairing modes: the one sweep that the pairs leave out gets the one value left over
        // (rising: the last sweep gets v[n-1]; falling: sweep 1 gets v[n-2]).
        Stepped("n4 mode 2", 4, 2, {-80, -60, -70, -50}),
        Stepped("n4 mode 7", 4, 7, {-80, -60, -70, -50}),
        Stepped("n4 mode 3", 4, 3, {-50, -60, -80, -70}),
        Stepped("n4 mode 8", 4, 8, {-50, -60, -80, -70}),
        Stepped("n6 mode 2", 6, 2, {-80, -60, -70, -40, -50, -30}),
        Stepped("n6 mode 3", 6, 3, {-30, -40, -60, -50, -80, -70}),
        Stepped("n2 mode 2", 2, 2, {-80, -70}),
        Stepped("n2 mode 3", 2, 3, {-70, -80}),
        Stepped("n4 mode 4", 4, 4, {-80, -50, -70, -60}),
        Stepped("n4 mode 9", 4, 9, {-80, -50, -70, -60}),
        Stepped("n4 mode 10", 4, 10, {0, 0, 0, 0}),
        Stepped("n1 mode 1", 1, 1, {-80}),
        Stepped("n1 mode 3", 1, 3, {-80}),
        Stepped("n1 mode 4", 1, 4, {-80}),
        Stepped("n1 mode 10", 1, 10, {0}),
        Stepped("n0", 0, 0, {}),
        {"factor 2", 4, 0, 0, 1.0, 2.0, 0.0, {1, 2, 4, 8}},
        {"factor 0.5", 3, 0, 0, -80.0, 0.5, 10.0, {-80, -30, 0}},
        {"factor 0: base only in sweep 1", 4, 0, 0, 5.0, 0.0, 1.0, {5, 1, 2, 3}},
        {"factor 0 falling", 4, 1, 0, 5.0, 0.0, 1.0, {3, 2, 1, 5}},
        {"source 1 ignores steps and order", 4, 1, 1, 99.0, 2.0, 10.0, {kHolding, kHolding, kHolding, kHolding}},
        {"source 1 with mode 10", 3, 10, 1, 99.0, 1.0, 0.0, {kHolding, kHolding, kHolding}},
        {"source 2: first root parameter", 3, 0, 2, 99.0, 1.0, 0.5, {1.5, 2.0, 2.5}},
        {"source 3: second root parameter", 2, 0, 3, 99.0, 1.0, 0.0, {-0.025, -0.025}},
        {"source 11: last root parameter", 2, 1, 11, 99.0, 1.0, 1.0, {11.5, 10.5}},
    };
    return cases;
}

// One stimulation per case, with one channel holding one segment.
StimSpec CasesTree() {
    StimSpec spec;
    spec.rootParams = kRootParams;
    spec.stimulations.clear();
    for (const VoltageCase& c : Cases()) {
        StimulationSpec st;
        st.sweepCount = c.sweeps;
        st.channels[0].holdingLevel = kHolding;
        st.channels[0].segments[0] = SegmentSpec{c.mode, c.voltage, c.source, c.factor, c.increment};
        spec.stimulations.push_back(st);
    }
    return spec;
}

class SweepVoltages : public LibraryTest {};

TEST_F(SweepVoltages, EverySourceFactorAndIncrementMode) {
    const TpmStimulationRecord* list = Pgf(Write("cases.pgf", rw::pm::toBytes(CasesTree())));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(StimRecordsCount(), Cases().size());
    for (size_t k = 0; k < Cases().size(); ++k) {
        const VoltageCase& c = Cases()[k];
        SCOPED_TRACE(c.name);
        const double* out = list[k].Channels[0].Segments[0].SweepVoltages;
        ASSERT_EQ(ArrayCount(out), c.sweeps);
        for (int32_t w = 0; w < c.sweeps; ++w) EXPECT_DOUBLE_EQ(out[w], c.expected[w]) << "sweep " << w;
    }
}

TEST_F(SweepVoltages, VoltsStepLikeMillivolts) {
    StimSpec spec;
    spec.stimulations[0].sweepCount = 5;
    spec.stimulations[0].channels[0].segments[0] = SegmentSpec{4, -0.08, 0, 1.0, 0.01};
    const TpmStimulationRecord* list = Pgf(Write("volts.pgf", rw::pm::toBytes(spec)));
    ASSERT_NE(list, nullptr);
    const double* out = list[0].Channels[0].Segments[0].SweepVoltages;
    const double expected[] = {-0.08, -0.04, -0.07, -0.05, -0.06};
    for (int w = 0; w < 5; ++w) EXPECT_NEAR(out[w], expected[w], 1e-15) << "sweep " << w;
}

// Every segment takes the SweepCount of its own stimulation, reached through its channel.
TEST_F(SweepVoltages, EachSegmentCountsTheSweepsOfItsOwnStimulation) {
    StimSpec spec;
    spec.stimulations.clear();
    for (int32_t n : {3, 0, 7}) {
        StimulationSpec st;
        st.sweepCount = n;
        st.channels = {ChannelSpec{}, ChannelSpec{}};
        st.channels[1].segments = {SegmentSpec{}, SegmentSpec{}, SegmentSpec{}};
        spec.stimulations.push_back(st);
    }
    const TpmStimulationRecord* list = Pgf(Write("counts.pgf", rw::pm::toBytes(spec)));
    ASSERT_NE(list, nullptr);
    const int32_t expected[] = {3, 0, 7};
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < list[s].Channels[c].SegmentCount; ++g) {
                const double* out = list[s].Channels[c].Segments[g].SweepVoltages;
                EXPECT_EQ(ArrayCount(out), expected[s]);
                if (expected[s] == 0) {
                    EXPECT_EQ(out, nullptr);
                }
            }
}

// ---- GetSweepVoltage and GetSweepZeroCurrent --------------------------------------------------------------

// Stimulation 1: 3 sweeps; channel 1 (VoltageSegment 1) segment 1 = 1, 2, 3; channel 2 (VoltageSegment 2)
// segment 1 = 10, 20, 30 and segment 2 = 100, 200, 300.
// Stimulation 2: 4 sweeps; channel 1 (VoltageSegment 2) segments -1.. and 1000, 1001, 1002, 1003; channel 2
// (VoltageSegment 1) segment 5000, 5001, 5002, 5003; channel 3 (VoltageSegment 3, only 2 segments),
// channel 4 (VoltageSegment 0), channel 5 (VoltageSegment -1).
// Stimulation 3: 0 sweeps, so its segments have no voltages at all.
StimSpec LookupStim() {
    auto segment = [](double v, double inc) { return SegmentSpec{0, v, 0, 1.0, inc}; };
    StimSpec spec;
    spec.stimulations.assign(3, StimulationSpec{});
    StimulationSpec& s1 = spec.stimulations[0];
    s1.sweepCount = 3;
    s1.channels = {ChannelSpec{1, -0.06, {segment(1, 1)}}, ChannelSpec{2, -0.07, {segment(10, 10), segment(100, 100)}}};
    StimulationSpec& s2 = spec.stimulations[1];
    s2.sweepCount = 4;
    s2.channels = {ChannelSpec{2, -0.08, {segment(-1, -1), segment(1000, 1)}},
                   ChannelSpec{1, -0.09, {segment(5000, 1)}}, ChannelSpec{3, 0.0, {segment(7, 0), segment(8, 0)}},
                   ChannelSpec{0, 0.0, {segment(7, 0)}}, ChannelSpec{-1, 0.0, {segment(7, 0)}}};
    StimulationSpec& s3 = spec.stimulations[2];
    s3.sweepCount = 0;
    return spec;
}

struct SweepAt {
    int32_t stimIndex, sweepNumber;
};

// A series of sweeps with two traces each (StimChannel c0 and c1, ZeroOffset 0.25 and -0.5 + sweep).
rw::pm::SeriesSpec Series(std::vector<SweepAt> sweeps, int32_t c0 = 1, int32_t c1 = 2) {
    rw::pm::SeriesSpec series;
    series.sweeps.clear();
    for (size_t k = 0; k < sweeps.size(); ++k) {
        rw::pm::SweepSpec w;
        w.stimIndex = sweeps[k].stimIndex;
        w.sweepNumber = sweeps[k].sweepNumber;
        w.traces = {rw::pm::TraceSpec{}, rw::pm::TraceSpec{}};
        w.traces[0].stimChannel = c0;
        w.traces[0].zeroOffset = 0.25;
        w.traces[1].stimChannel = c1;
        w.traces[1].zeroOffset = -0.5 + static_cast<double>(k);
        series.sweeps.push_back(w);
    }
    return series;
}

class SweepVoltageLookup : public LibraryTest {
protected:
    void Load(std::vector<rw::pm::SeriesSpec> series) {
        rw::pm::Recording rec;
        rec.pulse.groups[0].series = std::move(series);
        rec.stim = LookupStim();
        rec.sibling(Dir(), "rec");
        ASSERT_NE(Pul(Path("rec.pul")), nullptr);
        ASSERT_NE(Pgf(Path("rec.pgf")), nullptr);
        ASSERT_EQ(GetLastHEKAError(), 0);
    }
    static const TpmSweepRecord* Sweep(uint32_t series, uint32_t sweep) {
        return GetSeriesSweep(GetGroupSeries(GetGroup(0), series), sweep);
    }
    static double Voltage(uint32_t series, uint32_t sweep, uint32_t trace) {
        SetTraceOfInterest(trace);
        return GetSweepVoltage(Sweep(series, sweep));
    }
};

TEST_F(SweepVoltageLookup, TakesTheSeriesFirstStimIndexAndTheSweepNumber) {
    // The later sweeps name stimulation 1, but the series' first sweep names 2, and that one counts.
    Load({Series({{2, 3}, {1, 1}, {1, 4}}), Series({{1, 2}, {2, 1}})});
    EXPECT_EQ(Voltage(0, 0, 0), 1002.0);  // stimulation 2, channel 1, segment 2, entry 3
    EXPECT_EQ(Voltage(0, 1, 0), 1000.0);
    EXPECT_EQ(Voltage(0, 2, 0), 1003.0);
    EXPECT_EQ(Voltage(0, 0, 1), 5002.0);  // stimulation 2, channel 2, segment 1
    EXPECT_EQ(Voltage(0, 1, 1), 5000.0);
    EXPECT_EQ(Voltage(1, 0, 0), 2.0);    // stimulation 1, channel 1, segment 1, entry 2
    EXPECT_EQ(Voltage(1, 0, 1), 200.0);  // stimulation 1, channel 2, segment 2
    EXPECT_EQ(Voltage(1, 1, 1), 100.0);  // sweep 2 names stimulation 2, still stimulation 1 is used
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Lookups that name a record, channel, segment or entry that is not there give 0.0. Every list is an exact
// allocation, so a read just beyond one of them is caught by the sanitizer build.
TEST_F(SweepVoltageLookup, RecordsThatAreNotThereGiveZero) {
    Load({
        Series({{0, 1}}),               // 0: StimIndex 0
        Series({{4, 1}}),               // 1: StimIndex one past the list
        Series({{-1, 1}}),              // 2: negative StimIndex
        Series({{INT_MIN, 1}}),         // 3
        Series({{1, 1}}, 0, 3),         // 4: StimChannel 0 and one past the channels
        Series({{1, 1}}, -5, INT_MAX),  // 5
        Series({{2, 1}}, 3, 4),         // 6: VoltageSegment 3 of 2 segments, VoltageSegment 0
        Series({{2, 1}}, 5, 6),         // 7: VoltageSegment -1; StimChannel 6 of 5
        Series({{1, 0}, {1, 4}, {1, -1}, {1, INT_MAX}, {1, INT_MIN}}),  // 8: SweepNumber 0, n+1, negative, huge
        Series({{3, 1}}),  // 9: stimulation without sweeps: no voltages at all
    });
    const struct {
        uint32_t series, sweeps;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 5}, {9, 1}};
    for (const auto& c : cases)
        for (uint32_t w = 0; w < c.sweeps; ++w)
            for (uint32_t t = 0; t < 2; ++t)
                EXPECT_EQ(Voltage(c.series, w, t), 0.0) << "series " << c.series << " sweep " << w << " trace " << t;
    GetLastHEKAError();
    // The same sweeps with the stimulus list released.
    DisposeStimRecords();
    for (const auto& c : cases)
        for (uint32_t w = 0; w < c.sweeps; ++w) EXPECT_EQ(Voltage(c.series, w, 0), 0.0);
    EXPECT_EQ(GetSweepVoltage(nullptr), 0.0);
    GetLastHEKAError();
}

TEST_F(SweepVoltageLookup, NoStimulusListGivesZero) {
    Load({Series({{1, 1}, {1, 2}})});
    ASSERT_EQ(Voltage(0, 1, 0), 2.0);
    DisposeStimRecords();
    EXPECT_EQ(Voltage(0, 0, 0), 0.0);
    EXPECT_EQ(Voltage(0, 1, 1), 0.0);
}

TEST_F(SweepVoltageLookup, TraceOfInterestOutsideTheSeriesIsCode1) {
    Load({Series({{1, 1}, {1, 2}})});
    SetTraceOfInterest(2);  // the series' TraceCount
    EXPECT_EQ(GetSweepVoltage(Sweep(0, 1)), 0.0);
    EXPECT_EQ(GetLastHEKAError(), 1);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Trace index out of range.");
    EXPECT_EQ(GetSweepZeroCurrent(Sweep(0, 1)), 0.0);
    EXPECT_EQ(GetLastHEKAError(), 1);
    SetTraceOfInterest(UINT32_MAX);
    EXPECT_EQ(GetSweepVoltage(Sweep(0, 0)), 0.0);
    EXPECT_EQ(GetLastHEKAError(), 1);
}

TEST_F(SweepVoltageLookup, ZeroCurrentIsTheZeroOffsetOfTheTraceOfInterest) {
    Load({Series({{1, 1}, {1, 2}})});
    SetTraceOfInterest(0);
    EXPECT_EQ(GetSweepZeroCurrent(Sweep(0, 1)), 0.25);
    SetTraceOfInterest(1);
    EXPECT_EQ(GetSweepZeroCurrent(Sweep(0, 0)), -0.5);
    EXPECT_EQ(GetSweepZeroCurrent(Sweep(0, 1)), 0.5);
    DisposeStimRecords();  // not used for the zero level
    EXPECT_EQ(GetSweepZeroCurrent(Sweep(0, 1)), 0.5);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

}  // namespace
}  // namespace fwt
