// Links into the stimulus list that must not be followed, and stimulus numbers outside the lists.
//
// The library's choice: whenever the stimulus list is replaced or released by anything but the LoadPul that
// built the tree, every series of the loaded tree loses its Stimulation link (null). The tree stays loaded; its
// names and sweep voltages, copied when it was built, stay; GetSeriesSamplingRate gives 0 and the point loaders
// use a time step of 0, so every point of a sweep lies at the sweep's start. A series whose first sweep names no
// stimulation in the list is left without a link in the same way, and its sweeps take the BaseVoltage fallback;
// so do the sweeps of a stimulation whose VoltageSegment names no segment.
#include <climits>
#include <filesystem>

#include "halyard_support.h"

namespace {

using namespace hy;
using rw::pl::DataSet;
using rw::pl::SegmentSpec;
using rw::pl::SeriesSpec;
using rw::pl::StimulationSpec;
using rw::pl::SweepSpec;

// Two series linked to two stimulations ("IV", 1 ms; "Ramp", 2 ms); series 0 has two sweeps of 3 samples.
DataSet Linked() {
    DataSet set;
    set.stim.stimulations.resize(2);
    StimulationSpec& iv = set.stim.stimulations[0];
    StimulationSpec& ramp = set.stim.stimulations[1];
    iv.name = "IV";
    iv.xInterval = 0.001;
    iv.segments[0].voltage = -0.1;
    iv.segments[0].voltageIncrement = 0.02;
    ramp.name = "Ramp";
    ramp.xInterval = 0.002;
    SeriesSpec a, b;
    SweepSpec w;
    w.trace0 = {1, 2, 3};
    w.dataScale = 1.0;
    a.sweeps = {w, w};
    a.sweeps[1].sweepTime = 5.0;
    a.sweeps[1].sweepNumber = 2;
    w.stimIndex = 2;
    b.sweeps = {w};
    set.pulse.groups[0].series = {a, b};
    return set;
}

class HalyardLinksTest : public HalyardTest {
protected:
    void LoadLinked() {
        stem_ = Write(Linked());
        ASSERT_NE(Load(stem_), nullptr) << TextOf(GetHEKAErrorMessage);
        ASSERT_TRUE(Open(stem_));
        SetTimeBase(3);
        ASSERT_EQ(GetSeriesSamplingRate(Series(0)), 1000.0);
        ASSERT_EQ(GetSeriesSamplingRate(Series(1)), 500.0);
    }
    TSeriesRecord* Series(uint32_t s) { return GetGroupSeries(GetGroup(0), s); }

    // The tree is still there, unlinked, and everything that reads it stays inside it.
    void ExpectUnlinkedTree() {
        ASSERT_EQ(GroupsCount(), 1u);
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(Val(Series(s)->Stimulation), nullptr) << "series " << s;
            EXPECT_EQ(GetSeriesSamplingRate(Series(s)), 0.0);
        }
        EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesName(b, Series(0)); }), "IV");
        EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, GetSeriesSweep(Series(0), 1)); }), "IV.Sweep2");
        EXPECT_DOUBLE_EQ(GetSweepVoltage(GetSeriesSweep(Series(0), 1)), -0.08);
        double points[6];
        double* cursor = points;
        ASSERT_EQ(LoadSweepPoints(&cursor, 0, 0, 1, 0, 1, 1.0), 3) << TextOf(GetHEKAErrorMessage);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(points[2 * k], 0.0);
            EXPECT_EQ(points[2 * k + 1], 1.0 + k);
        }
        double values[3];
        cursor = values;
        EXPECT_EQ(LoadSweepTrace(&cursor, 0, 1, 0, 0, 1, 1.0), 3);
        EXPECT_EQ(GetLastHEKAError(), 0);
    }
    std::string stem_;
};

TEST_F(HalyardLinksTest, AfterDisposeStimRecords) {
    LoadLinked();
    DisposeStimRecords();
    ExpectUnlinkedTree();
}

TEST_F(HalyardLinksTest, AfterADirectLoadPGF) {
    LoadLinked();
    rw::pl::StimSpec other;
    other.stimulations.resize(3);
    WriteBytes(Path("other.pgf"), rw::pl::toBytes(other));
    ASSERT_NE(LoadPGF(LengthPrefixed(Path("other.pgf")).data()), nullptr);
    ASSERT_EQ(StimRecordsCount(), 3u);
    ExpectUnlinkedTree();
    // The same list loaded again does not relink either; the next LoadPul does.
    ASSERT_NE(LoadPGF(LengthPrefixed(stem_ + ".pgf").data()), nullptr);
    ExpectUnlinkedTree();
    ASSERT_NE(Load(stem_), nullptr);
    EXPECT_EQ(Val(Series(1)->Stimulation), &(*StimRecPtr())[1]);
    EXPECT_EQ(GetSeriesSamplingRate(Series(1)), 500.0);
}

TEST_F(HalyardLinksTest, AfterADirectLoadPGFThatFails) {
    LoadLinked();
    WriteBytes(Path("cut.pgf"), rw::truncated(rw::pl::toBytes(rw::pl::StimSpec{}), 30));
    ASSERT_EQ(LoadPGF(LengthPrefixed(Path("cut.pgf")).data()), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 10);
    ExpectUnlinkedTree();
}

TEST_F(HalyardLinksTest, AfterAMissingPGF) {
    LoadLinked();
    ASSERT_EQ(LoadPGF(LengthPrefixed(Path("none.pgf")).data()), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 6);
    ExpectUnlinkedTree();
}

// A PatchMaster stimulus tree is refused before the list is touched: the links stay good.
TEST_F(HalyardLinksTest, APGFRefusedByTheVersionTestKeepsTheLinks) {
    LoadLinked();
    rw::pl::StimSpec patchMaster;
    patchMaster.version = 9;
    WriteBytes(Path("pm.pgf"), rw::pl::toBytes(patchMaster));
    ASSERT_EQ(LoadPGF(LengthPrefixed(Path("pm.pgf")).data()), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 20);
    EXPECT_EQ(Val(Series(0)->Stimulation), *StimRecPtr());
    EXPECT_EQ(GetSeriesSamplingRate(Series(1)), 500.0);
}

// A later LoadPul that loads its own ".pgf" and then cannot open its ".pul": the earlier tree stays, unlinked.
TEST_F(HalyardLinksTest, AfterALaterLoadPulWhosePulseTreeCannotBeOpened) {
    LoadLinked();
    DataSet other;
    other.stim.stimulations.resize(4);
    Write(other, "other");
    std::filesystem::remove(Path("other.pul"));
    ASSERT_EQ(Load(Path("other")), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 5);
    ASSERT_EQ(StimRecordsCount(), 4u);
    ExpectUnlinkedTree();
}

TEST_F(HalyardLinksTest, AfterALaterLoadPulWhoseStimulusTreeIsMissing) {
    LoadLinked();
    Write(DataSet{}, "other");
    std::filesystem::remove(Path("other.pgf"));
    ASSERT_EQ(Load(Path("other")), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 6);
    ExpectUnlinkedTree();
}

// A later LoadPul whose pulse tree is broken: the earlier tree is gone, and no loader reaches it.
TEST_F(HalyardLinksTest, AfterALaterLoadPulWhosePulseTreeIsBroken) {
    LoadLinked();
    DataSet other;
    const std::string stem = Write(other, "other");
    WriteBytes(stem + ".pul", rw::truncated(other.pulseTree("other").serialize(), 500));
    ASSERT_EQ(Load(stem), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 9);
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GetGroup(0), nullptr);
    double points[6];
    double* cursor = points;
    EXPECT_EQ(LoadSweepPoints(&cursor, 0, 0, 0, 0, 1, 1.0), 0);
    EXPECT_EQ(GetLastHEKAError(), 2);
    EXPECT_EQ(LoadGroupPoints(&cursor, 0, 0, 1, 1.0), 0);
    EXPECT_EQ(GetLastHEKAError(), 4);
}

// ---- Stimulus numbers outside the lists -------------------------------------------------------------------

class HalyardStimIndexOutside : public HalyardTest, public testing::WithParamInterface<int32_t> {};

TEST_P(HalyardStimIndexOutside, SeriesStaysUnlinkedAndSweepsTakeTheFallback) {
    DataSet set = Linked();
    SeriesSpec& s = set.pulse.groups[0].series[0];
    s.recordingMode = 0;
    s.baseVoltage = -0.06;
    for (SweepSpec& w : s.sweeps) w.stimIndex = GetParam();
    const std::string stem = Write(set);
    ASSERT_NE(Load(stem), nullptr) << TextOf(GetHEKAErrorMessage);
    ASSERT_TRUE(Open(stem));
    EXPECT_EQ(GetLastHEKAError(), 0);
    const TSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    EXPECT_EQ(Val(series->Stimulation), nullptr);
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesName(b, series); }), "");
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, GetSeriesSweep(series, 1)); }), ".Sweep2");
    for (uint32_t n = 0; n < 2; ++n) EXPECT_EQ(GetSweepVoltage(GetSeriesSweep(series, n)), 0.06);
    EXPECT_EQ(GetSeriesSamplingRate(series), 0.0);
    SetTimeBase(3);
    double points[6];
    double* cursor = points;
    ASSERT_EQ(LoadSweepPoints(&cursor, 0, 0, 0, 0, 1, 1.0), 3);
    EXPECT_EQ(points[4], 0.0);
    EXPECT_EQ(points[5], 3.0);
    // The other series is linked as usual.
    EXPECT_EQ(Val(GetGroupSeries(GetGroup(0), 1)->Stimulation), &(*StimRecPtr())[1]);
}

INSTANTIATE_TEST_SUITE_P(Indices, HalyardStimIndexOutside, testing::Values(0, -1, 3, INT_MAX, INT_MIN));

struct SegmentCase {
    const char* name;
    int16_t voltageSegment;
    size_t segments;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class HalyardVoltageSegmentOutside : public HalyardTest, public testing::WithParamInterface<SegmentCase> {};

TEST_P(HalyardVoltageSegmentOutside, LinkedButTheSweepsTakeTheFallback) {
    DataSet set = Linked();
    set.stim.stimulations[0].voltageSegment = GetParam().voltageSegment;
    set.stim.stimulations[0].segments.assign(GetParam().segments, SegmentSpec{-0.1, 1.0, 0.02});
    SeriesSpec& s = set.pulse.groups[0].series[0];
    s.recordingMode = 3;
    s.baseVoltage = -0.06;
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    const TSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    EXPECT_EQ(Val(series->Stimulation), *StimRecPtr());
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesName(b, series); }), "IV");
    EXPECT_EQ(GetSeriesSamplingRate(series), 1000.0);
    for (uint32_t n = 0; n < 2; ++n) EXPECT_EQ(GetSweepVoltage(GetSeriesSweep(series, n)), -0.06);
}

INSTANTIATE_TEST_SUITE_P(Segments, HalyardVoltageSegmentOutside,
                         testing::Values(SegmentCase{"zero", 0, 2}, SegmentCase{"negative", -1, 2},
                                         SegmentCase{"pastTheEnd", 3, 2}, SegmentCase{"largest", 32767, 2},
                                         SegmentCase{"noSegments", 1, 0}),
                         [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST_F(HalyardLinksTest, OnlyTheFirstSweepNamesTheStimulation) {
    DataSet set = Linked();
    set.pulse.groups[0].series[0].sweeps[1].stimIndex = 99;
    set.pulse.groups[0].series[1].sweeps.push_back(set.pulse.groups[0].series[1].sweeps[0]);
    set.pulse.groups[0].series[1].sweeps[1].stimIndex = 1;
    ASSERT_NE(Load(Write(set)), nullptr);
    const TStimulationRecord* stims = *StimRecPtr();
    EXPECT_EQ(Val(Series(0)->Stimulation), &stims[0]);
    EXPECT_DOUBLE_EQ(GetSweepVoltage(GetSeriesSweep(Series(0), 1)), -0.08);
    EXPECT_EQ(Val(Series(1)->Stimulation), &stims[1]);
    EXPECT_EQ(GetSweepVoltage(GetSeriesSweep(Series(1), 1)), -0.07);
}

TEST_F(HalyardLinksTest, SeriesWithoutSweepsHasNoStimulation) {
    DataSet set = Linked();
    set.pulse.groups[0].series[0].sweeps.clear();
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(Val(Series(0)->Stimulation), nullptr);
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesName(b, Series(0)); }), "");
    EXPECT_EQ(GetSeriesSamplingRate(Series(0)), 0.0);
    EXPECT_EQ(Val(Series(1)->Stimulation), &(*StimRecPtr())[1]);
}

}  // namespace
