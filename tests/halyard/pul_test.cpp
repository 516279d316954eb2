// LoadPul: the sibling stimulus tree first, the four-level pulse tree, links, names and sweep voltages;
// DisposePulseTree and DataFormat.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "halyard_support.h"

namespace {

using namespace hy;
using rw::pl::DataSet;
using rw::pl::SegmentSpec;
using rw::pl::SeriesSpec;
using rw::pl::StimulationSpec;
using rw::pl::SweepSpec;

// The tests compare these texts in full with what GetHEKAErrorMessage gives, so a change of a
// single character or space in the library's message fails the matching case.
constexpr char kPgfOpen[] = "Could not open PGF file. Does not exist or locked by other application?";
constexpr char kPatchMaster[] = "Unknown version (maybe, PatchMaster) of HEKA file. Use Fenwick library.";
constexpr char kNotHeka[] = "Not a HEKA file or file from different operating system.";

// stimIndex counts from 1: index 2 links a series to stims[1]. The sweep number is a stored value
// of its own and need not match the sweep's position in its series.
SweepSpec Sweep(int32_t stimIndex, int32_t number, double time = 0.0) {
    SweepSpec w;
    w.stimIndex = stimIndex;
    w.sweepNumber = number;
    w.sweepTime = time;
    return w;
}

// A data set of `groups` groups, each with one series of one sweep, labelled G1, G2, ...
DataSet Groups(int groups) {
    DataSet set;
    // A default DataSet already holds a group, which other tests use as groups[0]. Without the
    // clear, Groups(0) would not be empty and the label G1 would not be on the first group.
    set.pulse.groups.clear();
    for (int g = 0; g < groups; ++g) {
        rw::pl::GroupSpec group;
        group.label = "G" + std::to_string(g + 1);
        set.pulse.groups.push_back(group);
    }
    return set;
}

using HalyardPulTest = HalyardTest;

// ---- Root record --------------------------------------------------------------------------------------------

struct RootCase {
    const char* name;
    uint32_t rootSize;
    std::string fileName;  // what GetRecFileName gives
};
// GoogleTest finds PrintTo by argument lookup and uses it to show the parameter in failure output.
// Without it the struct would be printed as raw bytes.
void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

// HalyardPulTest is an alias of a plain fixture, so the parameter support is mixed in with
// WithParamInterface. GetParam then works beside the fixture's own helpers such as Write and Load.
class HalyardPulRoot : public HalyardPulTest, public testing::WithParamInterface<RootCase> {};

// The root buffer leaves out the 2-byte version, so record offset n is found at buffer offset n -
// 2. Of a 500-byte root, bytes 2 to 437 are kept and the last 62 must be stepped over. If they
// were not, the group count would be read from inside the root and the checks on the two groups
// would fail.
TEST_P(HalyardPulRoot, StoresAtMost436BytesAfterTheVersionAndReadsTheGroupCountAfterTheRoot) {
    const RootCase& c = GetParam();
    DataSet set = Groups(2);
    set.pulse.levelSizes[0] = c.rootSize;
    set.pulse.dataFileName = "E-ABC.dat";
    // Marker bytes go on the first byte after the version, the last byte that is kept and, for a
    // longer root, the first and last bytes that are dropped. The size tests keep each write
    // inside the record: the 20-byte root gets only the marker at offset 2.
    set.editPul = [&](rw::Tree& t) {
        t.root.u8(2, 0x11);
        if (c.rootSize >= 438) t.root.u8(437, 0x22);
        if (c.rootSize > 438) t.root.u8(438, 0x33).u8(c.rootSize - 1, 0x44);
    };
    const std::string path = Write(set);
    TGroupRecord** groups = Load(path);
    ASSERT_NE(groups, nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(groups, GroupsPTR());
    ASSERT_EQ(GroupsCount(), 2u);
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetGroupLabel(b, GetGroup(1)); }), "G2");
    // The file name starts at buffer offset 14. A 20-byte root leaves 18 bytes after the version,
    // so 18 - 14 = 4 characters of the name survive.
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetRecFileName(b); }), c.fileName);

    const auto* root = static_cast<const uint8_t*>(PulRootPTR());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root[0], 0x11);  // root-record offset 2
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root + 14), c.fileName.size()), c.fileName);
    if (c.rootSize >= 438) {
        EXPECT_EQ(root[435], 0x22);  // root-record offset 437, the last byte kept
    } else {
        // A short root fills only the start of the buffer, and the remainder must read as zero.
        // For the 20-byte root that is bytes 18 to 435.
        for (uint32_t k = c.rootSize - 2; k < 436; ++k) ASSERT_EQ(root[k], 0) << "root buffer byte " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HalyardPulRoot,
                         testing::Values(RootCase{"root438", 438, "E-ABC.dat"}, RootCase{"root500", 500, "E-ABC.dat"},
                                         // 18 bytes after the version: DataFileName keeps its first 4 bytes.
                                         RootCase{"root20", 20, "E-AB"}),
                         [](const testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

// Ten letters and ".dat" fill the 14-byte field exactly, so the reader has to stop at the field's
// length and cannot rely on finding a zero byte.
TEST_F(HalyardPulTest, DataFileNameOfFourteenBytesHasNoTerminator) {
    DataSet set;
    set.pulse.dataFileName = "ABCDEFGHIJ.dat";
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetRecFileName(b); }), "ABCDEFGHIJ.dat");
}

TEST_F(HalyardPulTest, ShorterRootDoesNotKeepThePreviousRootBytes) {
    DataSet a;
    a.pulse.dataFileName = "LONGNAME.dat";
    ASSERT_NE(Load(Write(a, "a")), nullptr);
    DataSet b;
    // Fifteen bytes follow the version and the name starts at the fifteenth, so only "X" is
    // stored. If the buffer still held the first file's root, the name would come out as
    // "XONGNAME.dat".
    b.pulse.levelSizes[0] = 17;  // root-record bytes 2..16: DataFileName keeps one byte
    b.pulse.dataFileName = "XY.dat";
    ASSERT_NE(Load(Write(b, "b")), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(OnlyText([](uint8_t* buf) { GetRecFileName(buf); }), "X");
}

TEST_F(HalyardPulTest, PulseTreeVersionIsNotExamined) {
    DataSet set = Groups(1);
    set.pulse.version = 1000;  // a 4-byte version; the data set's version test is made on the ".pgf"
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    ASSERT_EQ(GroupsCount(), 1u);
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetGroupLabel(b, GetGroup(0)); }), "G1");
}

TEST_F(HalyardPulTest, NoGroupsLoadsAnEmptyTree) {
    DataSet set = Groups(0);
    TGroupRecord** groups = Load(Write(set));
    // An empty tree is a success, so the returned pointer is not null and can be told from a
    // failed load. What it points to is null, and GroupsPTR gives null as well, so here the two
    // differ, unlike after a load that finds groups.
    ASSERT_NE(groups, nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(*groups, nullptr);
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GroupsPTR(), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// ---- Records at their offsets, whatever the level sizes -------------------------------------------------------

struct SizesCase {
    const char* name;
    // Stored record sizes in the order root, group, series, sweep. The loader must follow the
    // sizes the file declares, not the sizes of its own structures.
    std::vector<uint32_t> levelSizes;
    bool full;  // every field lies inside the stored sizes
};
void PrintTo(const SizesCase& c, std::ostream* os) { *os << c.name; }

class HalyardPulLevelSizes : public HalyardPulTest, public testing::WithParamInterface<SizesCase> {};

// The checked values sit in the last sweep of the last series of the last group. Where that record
// lies in the file depends on the size of every record before it, so a wrong step at any level
// shows up here.
TEST_P(HalyardPulLevelSizes, FieldsAndLinksOfTheLastRecords) {
    const SizesCase& c = GetParam();
    DataSet set = Groups(2);
    set.pulse.levelSizes = c.levelSizes;
    SeriesSpec s;
    s.bandwidth = 2500.0;
    s.baseVoltage = -0.06;
    s.temperature = 21.5;
    s.recordingMode = 2;
    s.seriesCompression = 7;
    s.gainCode = 257;
    s.seriesConductance = 2e-8f;
    s.holdingLevel = 0.04f;
    s.seriesOffset = 0.003f;
    s.clipping = 1;
    // The number 9 differs from the sweep's position, which is second, so the test can tell a
    // stored sweep number from one that was counted.
    SweepSpec w = Sweep(1, 9, 12.5);
    w.hasSecondTrace = true;
    w.dataScale = 3.125e-13;
    w.sweepCSlow = 1.5e-11;
    w.zeroOffset = -2.5e-12;
    w.sweepFlags = 4;
    w.dataFormat = 2;
    // Five points in the first trace are what PointCount is expected to report below.
    w.trace0 = {1, 2, 3, 4, 5};
    s.sweeps = {Sweep(1, 1), w};
    set.pulse.groups[1].series = {SeriesSpec{}, s};
    // These bytes lie just past the exact sizes of 106, 398 and 194. In the "larger" case they are
    // stored, as a group record then runs to offset 119, a series to 399 and a sweep to 199. The
    // loader must skip them without letting them reach the fields and links it keeps in memory.
    set.editPul = [](rw::Tree& t) {
        for (rw::Record& g : t.root.children) {
            g.u8(106, 0xAA).u8(113, 0xAA);
            for (rw::Record& sr : g.children) {
                sr.u8(398, 0xBB).u8(399, 0xBB);
                for (rw::Record& sw : sr.children) sw.u8(194, 0xCC).u8(199, 0xCC);
            }
        }
    };
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);

    ASSERT_EQ(GroupsCount(), 2u);
    TGroupRecord* group = GetGroup(1);
    ASSERT_NE(group, nullptr);
    // In memory the groups are 118 bytes apart for every stored size, be it 14, 106 or 120, so
    // callers may step through them as an array of fixed-size records.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group) - reinterpret_cast<uint8_t*>(GetGroup(0)), 118);
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetGroupLabel(b, group); }), "G2");
    ASSERT_EQ(Val(group->SeriesCount), 2);
    TSeriesRecord* series = GetGroupSeries(group, 1);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(Val(series->ParentGroup), group);
    // The first group is checked too, since links that all pointed to the last group would pass
    // the check above.
    EXPECT_EQ(Val(GetGroupSeries(GetGroup(0), 0)->ParentGroup), GetGroup(0));
    ASSERT_EQ(Val(series->SweepsCount), 2);
    TSweepRecord* sweep = GetSeriesSweep(series, 1);
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(Val(sweep->ParentSeries), series);
    // StimRecPtr gives the address of the pointer to the stimulation array, so one dereference
    // yields the first stimulation, which is the one that stimIndex 1 selects.
    EXPECT_EQ(Val(series->Stimulation), *StimRecPtr());

    EXPECT_EQ(Val(series->Bandwidth), 2500.0);
    EXPECT_EQ(Val(series->BaseVoltage), -0.06);
    EXPECT_EQ(Val(series->Temperature), 21.5);
    EXPECT_EQ(Val(series->RecordingMode), 2);
    EXPECT_EQ(Val(series->SeriesCompression), 7);
    EXPECT_EQ(Val(sweep->SweepTime), 12.5);
    EXPECT_EQ(Val(sweep->StimIndex), 1);
    EXPECT_EQ(Val(sweep->SweepNumber), 9);
    EXPECT_EQ(Val(sweep->HasSecondTrace), 1);
    EXPECT_EQ(Val(sweep->DataScale), 3.125e-13);
    EXPECT_EQ(Val(sweep->SweepCSlow), 1.5e-11);
    EXPECT_EQ(Val(sweep->ZeroOffset), -2.5e-12);
    EXPECT_EQ(Val(sweep->PointCount), 5);
    EXPECT_EQ(Val(sweep->SweepFlags), 4);
    // The fields above lie within the stored sizes of all three cases. Those below lie past the
    // end of the "smaller" records and must then read as 0, although the data set gave them other
    // values, such as 257 for GainCode.
    if (c.full) {
        EXPECT_EQ(Val(series->GainCode), 257);
        EXPECT_EQ(Val(series->SeriesConductance), 2e-8f);
        EXPECT_EQ(Val(series->HoldingLevel), 0.04f);
        EXPECT_EQ(Val(series->SeriesOffset), 0.003f);
        EXPECT_EQ(Val(series->Clipping), 1);
        EXPECT_EQ(Val(sweep->DataFormat), 2);
    } else {
        EXPECT_EQ(Val(series->GainCode), 0);
        EXPECT_EQ(Val(series->Clipping), 0);
        EXPECT_EQ(Val(sweep->DataFormat), 0);
    }
    // The series has a base voltage of -0.06, so -0.07 shows that the value came from the
    // stimulation's segment and not from the fallback.
    EXPECT_EQ(Val(sweep->SweepVoltage), -0.07);  // the default stimulation's segment voltage
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HalyardPulLevelSizes,
    testing::Values(SizesCase{"exact", {438, 106, 398, 194}, true}, SizesCase{"larger", {438, 120, 400, 200}, true},
                    // group: the label only; series: up to SeriesCompression; sweep: up to SweepFlags.
                    SizesCase{"smaller", {438, 14, 130, 130}, false}),
    [](const testing::TestParamInfo<SizesCase>& info) { return std::string(info.param.name); });

// ---- Links and names ----------------------------------------------------------------------------------------

TEST_F(HalyardPulTest, EverySeriesLinksToTheStimulationOfItsFirstSweepAndTakesItsName) {
    DataSet set;
    set.stim.stimulations.clear();
    // The middle name has exactly 14 characters and so fills the name field with no room for a
    // terminator.
    for (const char* name : {"One", "Two-fourteen..", "Three"}) {
        StimulationSpec st;
        st.name = name;
        set.stim.stimulations.push_back(st);
    }
    SeriesSpec a, b;
    // The second sweep of each series names another stimulation than the first, so linking by the
    // last sweep would give a wrong result. Index 2 selects stims[1], "Two-fourteen..", and the
    // later index 3 must not change that.
    a.sweeps = {Sweep(2, 1), Sweep(3, 2)};
    b.sweeps = {Sweep(3, 1), Sweep(1, 2)};
    set.pulse.groups[0].series = {a, b};
    rw::pl::GroupSpec g2;
    g2.series[0].sweeps = {Sweep(1, 1)};
    set.pulse.groups.push_back(g2);
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);

    const TStimulationRecord* stims = *StimRecPtr();
    const TSeriesRecord* sa = GetGroupSeries(GetGroup(0), 0);
    const TSeriesRecord* sb = GetGroupSeries(GetGroup(0), 1);
    const TSeriesRecord* sc = GetGroupSeries(GetGroup(1), 0);
    EXPECT_EQ(Val(sa->Stimulation), &stims[1]);
    EXPECT_EQ(Val(sb->Stimulation), &stims[2]);
    EXPECT_EQ(Val(sc->Stimulation), &stims[0]);
    EXPECT_EQ(OnlyText([&](uint8_t* buf) { GetSeriesName(buf, sa); }), "Two-fourteen..");
    EXPECT_EQ(OnlyText([&](uint8_t* buf) { GetSeriesName(buf, sb); }), "Three");
    EXPECT_EQ(OnlyText([&](uint8_t* buf) { GetSeriesName(buf, sc); }), "One");
    // The name is also copied into the series record itself. The length is passed explicitly
    // because the 14 characters have no zero after them.
    EXPECT_EQ(std::string(sa->SeriesName, 14), "Two-fourteen..");
}

// ---- Sweep voltages -------------------------------------------------------------------------------------------

struct VoltageCase {
    const char* name;
    std::vector<SegmentSpec> segments;
    // Counts from 1. In the "increment" case 2 selects the segment that starts at -0.1; taking the
    // first one, at 0.0, would give the base voltage for every sweep.
    int16_t voltageSegment;
    uint8_t mode;
    double baseVoltage;
    std::vector<double> expected;
    bool exact;  // bit-exact; otherwise within double rounding
};
void PrintTo(const VoltageCase& c, std::ostream* os) { *os << c.name; }

class HalyardPulVoltages : public HalyardPulTest, public testing::WithParamInterface<VoltageCase> {};

// Sweep n, counted from 0, gets voltage * factor^n + n * increment, with the segments written as
// voltage, factor, increment. With -0.1, 1 and 0.02 that gives -0.1, -0.08, -0.06. A result of 0
// or NaN is replaced by the base voltage, unchanged in recording modes 2 and 3 and with its sign
// turned in modes 0 and 1.
TEST_P(HalyardPulVoltages, SteppedFormulaWithTheBaseVoltageFallback) {
    const VoltageCase& c = GetParam();
    DataSet set;
    set.stim.stimulations[0].segments = c.segments;
    set.stim.stimulations[0].voltageSegment = c.voltageSegment;
    SeriesSpec& s = set.pulse.groups[0].series[0];
    s.recordingMode = c.mode;
    s.baseVoltage = c.baseVoltage;
    s.sweeps.clear();
    // The length of the expected list sets the number of sweeps, so a table row needs no separate
    // count. All sweeps use the first stimulation.
    for (size_t n = 0; n < c.expected.size(); ++n) s.sweeps.push_back(Sweep(1, static_cast<int32_t>(n + 1)));
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    const TSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    // The count is asserted before the loop because GetSeriesSweep is dereferenced there for every
    // expected entry.
    ASSERT_EQ(GetSeriesSweepsCount(series), c.expected.size());
    for (size_t n = 0; n < c.expected.size(); ++n) {
        const TSweepRecord* sweep = GetSeriesSweep(series, static_cast<uint32_t>(n));
        // The stored field and the accessor must agree, so the checks below on the accessor hold
        // for the field too.
        EXPECT_EQ(Val(sweep->SweepVoltage), GetSweepVoltage(sweep));
        if (c.exact)
            EXPECT_EQ(GetSweepVoltage(sweep), c.expected[n]) << "sweep " << n;
        else
            EXPECT_DOUBLE_EQ(GetSweepVoltage(sweep), c.expected[n]) << "sweep " << n;
    }
}

const double kInf = std::numeric_limits<double>::infinity();
// Used only as an input. It could not serve as an expected value, since NaN compares unequal even
// to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// In "reachesZero" the steps are -0.02, -0.01, 0 and 0.01. Only the third is replaced, by 0.07,
// because mode 1 turns the sign of the base voltage -0.07. The fourth sweep goes on with the
// formula as if nothing had been replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, HalyardPulVoltages,
    testing::Values(VoltageCase{"increment", {{0.0, 1, 0}, {-0.1, 1, 0.02}}, 2, 3, -0.07, {-0.1, -0.08, -0.06}, false},
                    VoltageCase{"factor2", {{0.0, 1, 0}, {-0.1, 2, 0}}, 2, 3, -0.07, {-0.1, -0.2, -0.4, -0.8}, true},
                    VoltageCase{"increment001", {{-0.08, 1, 0.01}}, 1, 3, -0.07, {-0.08, -0.07, -0.06}, false},
                    // The power is 1 for sweep 0 whatever the factor, 0 included.
                    VoltageCase{"factor0", {{-0.05, 0, 0.01}}, 1, 3, -0.07, {-0.05, 0.01, 0.02}, true},
                    VoltageCase{"zeroMode3", {{0.0, 1, 0}}, 1, 3, -0.07, {-0.07, -0.07}, true},
                    VoltageCase{"zeroMode2", {{0.0, 1, 0}}, 1, 2, -0.07, {-0.07, -0.07}, true},
                    VoltageCase{"zeroMode0", {{0.0, 1, 0}}, 1, 0, -0.07, {0.07, 0.07}, true},
                    VoltageCase{"zeroMode1", {{0.0, 1, 0}}, 1, 1, 0.045, {-0.045, -0.045}, true},
                    // Only the sweep whose voltage comes out 0 takes the fallback.
                    VoltageCase{"reachesZero", {{-0.02, 1, 0.01}}, 1, 1, -0.07, {-0.02, -0.01, 0.07, 0.01}, false},
                    // A result that is not a number counts as 0: inf * 0 for sweeps 1 and on.
                    VoltageCase{"notANumber", {{0.0, kInf, 0}}, 1, 3, -0.065, {-0.065, -0.065, -0.065}, true},
                    VoltageCase{"nanVoltage", {{kNaN, 1, 0}}, 1, 0, -0.065, {0.065, 0.065}, true}),
    [](const testing::TestParamInfo<VoltageCase>& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------------------------------------------

struct LoadFailure {
    const char* name;
    // Writes dir/bad.* (or leaves parts out) for the failing load.
    std::function<void(HalyardPulTest&, const std::string& stemPath)> make;
    int32_t code;
    std::string message;  // empty: the open failure's message for stemPath + ".pul"
    bool treeKept;        // the previous tree stays (the failure came before the tree was read)
    // The count tells which stimulus tree is left: 2 is the one from the previous load, 1 is the
    // failing set's own ".pgf", which had already been read when the ".pul" failed, and 0 means
    // that none remains.
    uint32_t stimCount;   // StimRecordsCount() afterwards
};
void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class HalyardPulFailures : public HalyardPulTest, public testing::WithParamInterface<LoadFailure> {};

// The failing data set: one group of two series; its ".pgf" holds one stimulation.
DataSet BadSet() { return Groups(1); }

// The edit is applied to the tree before it is serialized, so one header value or count can be
// made wrong while the rest of the bytes stay well formed. Damage to the finished bytes, such as a
// cut, is done by the caller on the result.
rw::Bytes PulBytes(const std::function<void(rw::Tree&)>& edit) {
    DataSet set = BadSet();
    rw::Tree tree = set.pulseTree("bad");
    edit(tree);
    return tree.serialize();
}

TEST_P(HalyardPulFailures, CodeMessageAndWhatStays) {
    const LoadFailure& c = GetParam();
    // Three groups and two stimulations differ from the one group and one stimulation of the
    // failing set, so the counts afterwards show whose data is still loaded.
    DataSet previous = Groups(3);
    previous.stim.stimulations.resize(2);
    ASSERT_NE(Load(Write(previous, "prev")), nullptr);
    ASSERT_EQ(GroupsCount(), 3u);

    const std::string stem = Path("bad");
    c.make(*this, stem);
    EXPECT_EQ(Load(stem), nullptr);
    EXPECT_EQ(GetLastHEKAError(), c.code);
    // The open failure's text depends on the full path, which is not known when the table is
    // built, so an empty message stands for it and the text is made here.
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message.empty() ? OpenFailure(stem + ".pul") : c.message);
    if (c.treeKept) {
        ASSERT_EQ(GroupsCount(), 3u);
        EXPECT_EQ(OnlyText([](uint8_t* b) { GetGroupLabel(b, GetGroup(2)); }), "G3");
    } else {
        // Once reading of the ".pul" has begun, the old tree is gone, and records read before the
        // error must not stay visible either. A caller therefore sees an empty tree, never half of
        // one.
        EXPECT_EQ(GroupsCount(), 0u);
        EXPECT_EQ(GroupsPTR(), nullptr);
        EXPECT_EQ(GetGroup(0), nullptr);
    }
    EXPECT_EQ(StimRecordsCount(), c.stimCount);
    // The code was already fetched above, and a later fetch must give 0, so one failure is not
    // reported twice.
    EXPECT_EQ(GetLastHEKAError(), 0);
    // The "pulHeldOpen" case opened the ".pul" as a data file. It has to be closed before the lock
    // check, or the test's own handle would look like one left behind by LoadPul.
    CloseDATFile();
    for (const char* ext : {".pul", ".pgf"}) {
        // The cases for missing files delete one of the two, so only files that are still there
        // are checked.
        if (std::filesystem::exists(stem + ext)) {
            EXPECT_TRUE(Lockable(stem + ext)) << ext << " left open";
        }
    }
}

// Writes the complete data set first and then replaces its ".pul", so the ".pgf" beside it is good
// unless the case damages it afterwards. The stem must end in "bad", because the set is written
// under that fixed name in the stem's directory.
void WriteAll(const std::string& stem, const rw::Bytes& pul) {
    DataSet set = BadSet();
    set.write(std::filesystem::path(stem).parent_path().string(), "bad");
    WriteBytes(stem + ".pul", pul);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalyardPulFailures,
    testing::Values(LoadFailure{"pgfMissing",
                                [](HalyardPulTest&, const std::string& stem) {
                                    // The edit does nothing, so the ".pul" is sound and the
                                    // failure can only come from the ".pgf".
                                    WriteAll(stem, PulBytes([](rw::Tree&) {}));
                                    std::filesystem::remove(stem + ".pgf");
                                },
                                6, kPgfOpen, true, 0},
                    LoadFailure{"pgfVersion9",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree&) {}));
                                    rw::pl::StimSpec s;
                                    // A refused version leaves both previous trees in place: the
                                    // three groups and the two stimulations. A ".pgf" that is
                                    // missing or is not a tree also keeps the groups but empties
                                    // the stimulations.
                                    s.version = 9;
                                    WriteBytes(stem + ".pgf", rw::pl::toBytes(s));
                                },
                                20, kPatchMaster, true, 2},
                    LoadFailure{"pgfNotTree",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree&) {}));
                                    WriteBytes(stem + ".pgf", rw::Bytes{'T', 'r', 'e', 'e', 0, 0, 0, 0});
                                },
                                17, "Opening PGF: Not a HEKA file or file from different operating system.", true, 0},
                    LoadFailure{"pulMissing",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, {});
                                    // The stimulus tree is read first, so its one new stimulation
                                    // is already loaded when the ".pul" cannot be opened, while
                                    // the previous groups are still untouched.
                                    std::filesystem::remove(stem + ".pul");
                                },
                                5, "", true, 1},
                    LoadFailure{"pulHeldOpen",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree&) {}));
                                    // OpenDATFile returns 1 on success and keeps the file open,
                                    // which makes LoadPul's own open fail. An ASSERT inside the
                                    // lambda leaves only the lambda, so the test body would still
                                    // run on.
                                    ASSERT_EQ(OpenDATFile(LengthPrefixed(stem + ".pul").data()), 1);
                                },
                                5, "", true, 1},
                    LoadFailure{"pulWrongMagic",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree& t) { t.magic = 0x65657254; }));
                                },
                                9, kNotHeka, false, 1},
                    LoadFailure{"pulOtherByteOrder",
                                [](HalyardPulTest&, const std::string& stem) {
                                    // The swap is made on the serialized bytes. The loader does
                                    // not convert such a file but refuses it with the same code
                                    // and message as a wrong magic number.
                                    WriteAll(stem, rw::byteSwapped32Header(PulBytes([](rw::Tree&) {})));
                                },
                                9, kNotHeka, false, 1},
                    LoadFailure{"pulEndsInSweep",
                                [](HalyardPulTest&, const std::string& stem) {
                                    const rw::Bytes b = PulBytes([](rw::Tree&) {});
                                    // The last 4 bytes are a child count that is not read, so
                                    // cutting 10 takes 6 bytes from the last sweep record itself.
                                    // Cutting only 4 would still load.
                                    WriteAll(stem, rw::truncated(b, b.size() - 10));
                                },
                                9, "Stream read error", false, 1},
                    LoadFailure{"pulNegativeSeriesCount",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem,
                                             PulBytes([](rw::Tree& t) { t.root.children[0].childCountOverride = -1; }));
                                },
                                9, "Range check error", false, 1},
                    LoadFailure{"pulHugeGroupCount",
                                [](HalyardPulTest&, const std::string& stem) {
                                    // The count is positive, so it passes the range check that
                                    // stops -1. The load fails only when the data runs out, which
                                    // is why the message differs from that of the negative count.
                                    WriteAll(stem,
                                             PulBytes([](rw::Tree& t) { t.root.childCountOverride = 0x7FFFFFFF; }));
                                },
                                9, "Stream read error", false, 1},
                    LoadFailure{"pulNegativeLevelCount",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree& t) { t.levelCountOverride = -1; }));
                                },
                                9, "Range check error", false, 1},
                    // A tree that declares fewer levels than the loader reads is refused as a read failure.
                    LoadFailure{"pulThreeLevels",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree& t) { t.levelSizes = {438, 106, 398}; }));
                                },
                                9, "Stream read error", false, 1},
                    // So is a root smaller than its version.
                    LoadFailure{"pulRootOfOneByte",
                                [](HalyardPulTest&, const std::string& stem) {
                                    WriteAll(stem, PulBytes([](rw::Tree& t) { t.levelSizes[0] = 1; }));
                                },
                                9, "Stream read error", false, 1}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

TEST_F(HalyardPulTest, EveryPrefixThatCutsAStoredRecordFailsWithCode9) {
    DataSet set = Groups(2);
    // Two sweeps in the last series let the cuts fall inside a sweep, between two sweeps and in
    // the child count that follows the first.
    set.pulse.groups[1].series[0].sweeps = {Sweep(1, 1), Sweep(1, 2)};
    const std::string stem = Write(set);
    const rw::Bytes full = set.pulseTree("rec").serialize();
    // The last 4 bytes are the last sweep's child count, which is stepped over and never read.
    for (size_t n = 0; n + 4 < full.size(); ++n) {
        // Only the ".pul" is shortened. The ".pgf" stays whole and is read first, so one
        // stimulation is present after every failure.
        WriteBytes(stem + ".pul", rw::truncated(full, n));
        ASSERT_EQ(Load(stem), nullptr) << "prefix of " << n << " bytes";
        ASSERT_EQ(GetLastHEKAError(), 9) << "prefix of " << n << " bytes";
        ASSERT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
        ASSERT_EQ(GroupsCount(), 0u);
        ASSERT_EQ(StimRecordsCount(), 1u);
    }
    // The five lengths from size - 4 to size lack at most the final child count, so each must
    // load. The first of them also shows that a load succeeds right after a long run of failures.
    for (size_t n = full.size() - 4; n <= full.size(); ++n) {
        WriteBytes(stem + ".pul", rw::truncated(full, n));
        EXPECT_NE(Load(stem), nullptr) << "prefix of " << n << " bytes";
        EXPECT_EQ(GroupsCount(), 2u);
    }
}

TEST_F(HalyardPulTest, TreeFilesAreClosedAfterALoad) {
    const std::string stem = Write(Groups(1));
    ASSERT_NE(Load(stem), nullptr);
    // The failure cases make the same check, so the files must be released on both ways out of
    // LoadPul.
    EXPECT_TRUE(Lockable(stem + ".pul"));
    EXPECT_TRUE(Lockable(stem + ".pgf"));
}

// ---- The sibling ".pgf" name --------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string pul;    // relative to the test directory
    std::string pgf;    // where the stimulus tree must be looked for
    std::string decoy;  // where it must not be looked for (a PatchMaster stimulus tree lies there), or empty
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class HalyardPulSiblingName : public HalyardPulTest, public testing::WithParamInterface<NameCase> {};

// Only a dot after the last separator starts an extension, and backslash and colon count as
// separators too. For "d.x/rec" the last dot belongs to the directory, so ".pgf" is appended;
// cutting at that dot would lead to "d.pgf". Where backslash and colon are ordinary file name
// characters, those cases create files with such names directly in the test directory.
TEST_P(HalyardPulSiblingName, ExtensionAfterTheLastSeparatorIsReplaced) {
    const NameCase& c = GetParam();
    std::filesystem::create_directories(Path("d.x"));
    DataSet set = Groups(1);
    WriteBytes(Path(c.pul), set.pulseTree("rec").serialize());
    WriteBytes(Path(c.pgf), rw::pl::toBytes(set.stim));
    if (!c.decoy.empty()) {
        rw::pl::StimSpec patchMaster;
        // A tree of this version is refused, so a loader that picked the decoy's name would fail
        // instead of quietly loading something similar.
        patchMaster.version = 1000;
        WriteBytes(Path(c.decoy), rw::pl::toBytes(patchMaster));
    }
    // LoadPul is called directly because Load takes a stem, while these cases need the exact name,
    // with ".PUL" or with no extension. The temporary buffer lives until the end of the full
    // expression and so outlasts the call.
    EXPECT_NE(LoadPul(LengthPrefixed(Path(c.pul)).data()), nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(GroupsCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, HalyardPulSiblingName,
                         testing::Values(NameCase{"plain", "rec.pul", "rec.pgf", ""},
                                         NameCase{"twoDots", "a.b.pul", "a.b.pgf", "a.pgf"},
                                         NameCase{"upperCase", "rec.PUL", "rec.pgf", ""},
                                         NameCase{"noExtension", "rec", "rec.pgf", ""},
                                         NameCase{"dotInDirectory", "d.x/rec", "d.x/rec.pgf", "d.pgf"},
                                         NameCase{"backslashSeparates", "d.x\\rec", "d.x\\rec.pgf", "d.pgf"},
                                         NameCase{"colonSeparates", "d.x:rec", "d.x:rec.pgf", "d.pgf"}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// ---- Reloading and disposing ----------------------------------------------------------------------------------

TEST_F(HalyardPulTest, ANewLoadReplacesTheTreeAndReadsStoredBytesAgain) {
    DataSet a = Groups(3);
    a.pulse.groups[0].series[0].seriesCompression = 5;
    a.pulse.groups[0].series[0].sweeps = {Sweep(1, 1), Sweep(1, 2), Sweep(1, 3)};
    const std::string stem = Write(a, "a");
    ASSERT_NE(Load(stem), nullptr);
    // Changes the record in memory only. The file still holds 5, and the reload below must bring
    // that value back instead of the 9.
    SetSeriesCompression(GetGroupSeries(GetGroup(0), 0), 9);
    DataSet b = Groups(1);
    b.pulse.groups[0].label = "Other";
    ASSERT_NE(Load(Write(b, "b")), nullptr);
    ASSERT_EQ(GroupsCount(), 1u);
    EXPECT_EQ(OnlyText([](uint8_t* buf) { GetGroupLabel(buf, GetGroup(0)); }), "Other");
    // The first file had three sweeps in this series, so a count of 1 shows that nothing of the
    // old tree was merged into the new one.
    EXPECT_EQ(GetSeriesSweepsCount(GetGroupSeries(GetGroup(0), 0)), 1u);
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_EQ(GroupsCount(), 3u);
    EXPECT_EQ(GetSeriesCompression(GetGroupSeries(GetGroup(0), 0)), 5);
    EXPECT_EQ(GetSeriesSweepsCount(GetGroupSeries(GetGroup(0), 0)), 3u);
}

TEST_F(HalyardPulTest, DisposeEmptiesTheTree) {
    ASSERT_NE(Load(Write(Groups(2))), nullptr);
    DisposePulseTree();
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GroupsPTR(), nullptr);
    EXPECT_EQ(PulRootPTR(), nullptr);
    EXPECT_EQ(GetGroup(0), nullptr);
    // Disposing an already empty tree must be harmless: the count stays 0 and no error is set.
    DisposePulseTree();
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// ---- DataFormat -----------------------------------------------------------------------------------------------

struct FormatCase {
    uint16_t flags;
    uint8_t format;
    uint8_t expected;
};
// The format is widened to int because a uint8_t would be streamed as a character, not as a
// number.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << "flags " << c.flags << " format " << int{c.format}; }

class HalyardPulDataFormat : public HalyardPulTest, public testing::WithParamInterface<FormatCase> {};

// Bit 2 has the value 4. With flags 4 and format 2 the result is 2, while with flags 0 the same
// format byte is ignored and the result is 0.
TEST_P(HalyardPulDataFormat, FormatByteOnlyWhenSweepFlagsBit2IsSet) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps[0].sweepFlags = GetParam().flags;
    set.pulse.groups[0].series[0].sweeps[0].dataFormat = GetParam().format;
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(DataFormat(GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0)), GetParam().expected);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// 0xFFFB has every bit set except bit 2, so its format 3 must give 0, which shows that no other
// flag counts. With 0xFFFF the format 7 comes back unchanged, so the byte is not limited to a
// range.
INSTANTIATE_TEST_SUITE_P(Flags, HalyardPulDataFormat,
                         testing::Values(FormatCase{4, 2, 2}, FormatCase{0, 2, 0}, FormatCase{0xFFFB, 3, 0},
                                         FormatCase{0xFFFF, 7, 7}, FormatCase{4, 0, 0}));

}  // namespace
