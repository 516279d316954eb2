// Navigation, length and parameter exports; the records' binary layout; the set of exported names.
#include <dlfcn.h>
#if !defined(_WIN32)
#include <elf.h>
#endif

#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>

#include "export_names.h"
#include "halyard_support.h"

namespace {

using namespace hy;
using rw::pl::DataSet;
using rw::pl::SeriesSpec;
using rw::pl::SweepSpec;

// ---- Layout of the records callers read ---------------------------------------------------------------------

static_assert(sizeof(TGroupRecord) == 118);
static_assert(offsetof(TGroupRecord, Label) == 0);
static_assert(offsetof(TGroupRecord, SeriesCount) == 106);
// The records are packed: the four-byte count at 106 ends at 110, and the eight-byte pointer fills
// the rest up to 118. With natural alignment the pointer could not start at 110, so padding added
// by a compiler would break callers that use these offsets.
static_assert(offsetof(TGroupRecord, SeriesList) == 110);
static_assert(sizeof(TSeriesRecord) == 440);
static_assert(offsetof(TSeriesRecord, Bandwidth) == 8);
static_assert(offsetof(TSeriesRecord, BaseVoltage) == 16);
static_assert(offsetof(TSeriesRecord, Temperature) == 56);
static_assert(offsetof(TSeriesRecord, RecordingMode) == 120);
static_assert(offsetof(TSeriesRecord, SeriesCompression) == 121);
// The two-byte gain code lies at an odd offset, which again holds only while the record is packed.
static_assert(offsetof(TSeriesRecord, GainCode) == 203);
static_assert(offsetof(TSeriesRecord, SeriesConductance) == 244);
static_assert(offsetof(TSeriesRecord, HoldingLevel) == 256);
static_assert(offsetof(TSeriesRecord, SeriesOffset) == 260);
static_assert(offsetof(TSeriesRecord, Clipping) == 289);
static_assert(offsetof(TSeriesRecord, Stimulation) == 398);
static_assert(offsetof(TSeriesRecord, SweepsCount) == 406);
// The name takes the 14 bytes from 410 up to the sweep pointer at 424, so a name of 14 characters
// fills it completely.
static_assert(offsetof(TSeriesRecord, SeriesName) == 410);
static_assert(offsetof(TSeriesRecord, Sweeps) == 424);
static_assert(offsetof(TSeriesRecord, ParentGroup) == 432);
static_assert(sizeof(TSweepRecord) == 210);
static_assert(offsetof(TSweepRecord, SweepTime) == 0);
static_assert(offsetof(TSweepRecord, StimIndex) == 8);
static_assert(offsetof(TSweepRecord, SweepNumber) == 12);
static_assert(offsetof(TSweepRecord, HasLeadingBlock) == 20);
// Tests further down patch file records by raw offset, 21 for this flag and 120 for PointCount, so
// those numbers have to agree with the ones here.
static_assert(offsetof(TSweepRecord, HasSecondTrace) == 21);
static_assert(offsetof(TSweepRecord, DataOffset) == 40);
static_assert(offsetof(TSweepRecord, DataScale) == 48);
static_assert(offsetof(TSweepRecord, SweepCSlow) == 64);
static_assert(offsetof(TSweepRecord, ZeroOffset) == 96);
static_assert(offsetof(TSweepRecord, PointCount) == 120);
static_assert(offsetof(TSweepRecord, SweepFlags) == 128);
static_assert(offsetof(TSweepRecord, DataFormat) == 174);
static_assert(offsetof(TSweepRecord, SweepVoltage) == 194);
static_assert(offsetof(TSweepRecord, ParentSeries) == 202);
static_assert(sizeof(TStimulationRecord) == 418);
static_assert(offsetof(TStimulationRecord, StimName) == 14);
static_assert(offsetof(TStimulationRecord, XInterval) == 28);
static_assert(offsetof(TStimulationRecord, VoltageSegment) == 208);
static_assert(offsetof(TStimulationRecord, SegmentCount) == 406);
// The pointer to the segments closes the record: 410 plus 8 gives 418.
static_assert(offsetof(TStimulationRecord, Segments) == 410);
static_assert(sizeof(TStimSegmentRecord) == 50);
static_assert(offsetof(TStimSegmentRecord, Voltage) == 2);
static_assert(offsetof(TStimSegmentRecord, VoltageFactor) == 18);
static_assert(offsetof(TStimSegmentRecord, VoltageIncrement) == 26);
static_assert(HALYARD_PUL_ROOT_SIZE == 436 && HALYARD_DATA_FILE_NAME == 14);

// ---- The exported names ---------------------------------------------------------------------------------------

const std::set<std::string>& kExports = heka_test::HalyardExportNames();

#if !defined(_WIN32)  // Windows: tests/windows checks the DLL's export table
// The defined global and weak names of a shared library's dynamic symbol table.
std::set<std::string> DefinedDynamicNames(const std::string& path) {
    // The whole file is kept in one string, and every pointer below points into it. The names are
    // copied into the set, so the result does not depend on the image once the function returns.
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that cannot be opened reads as an empty image and gives an empty set, which the
    // caller's comparison with the 57 names then reports.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* base = reinterpret_cast<const uint8_t*>(image.data());
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    for (int k = 0; k < header->e_shnum; ++k) {
        // The dynamic table is the one the loader uses, and it survives stripping, unlike the full
        // symbol table.
        if (sections[k].sh_type != SHT_DYNSYM) continue;
        // For a symbol table section, sh_link is the index of the string table that holds its
        // names; st_name is an offset into that table.
        const Elf64_Shdr& strings = sections[sections[k].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[k].sh_offset);
        const size_t count = sections[k].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is reserved and names nothing.
        for (size_t s = 1; s < count; ++s) {
            const int binding = ELF64_ST_BIND(symbols[s].st_info);
            // Undefined entries are imports from other libraries, not exports. Unique binding is
            // counted along with global and weak because such symbols are visible to other modules
            // too, so a leaked one has to show up in the comparison.
            if (symbols[s].st_shndx == SHN_UNDEF ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            names.insert(reinterpret_cast<const char*>(base + strings.sh_offset + symbols[s].st_name));
        }
    }
    return names;
}
#endif

TEST(HalyardExports, ExactlyThe57Functions) {
    // The list itself is checked first, so a name added to or dropped from it cannot pass just
    // because the library changed in the same way.
    ASSERT_EQ(kExports.size(), 57u);
#if !defined(_WIN32)
    const std::set<std::string> names = DefinedDynamicNames(HEKA_HALYARD_SO);
    // Comparing the sets works in both directions: a missing export and an extra one both fail.
    EXPECT_EQ(names, kExports);
#endif
    // RTLD_NOW resolves undefined functions at once, so an unresolved one fails here and not at a
    // later call. RTLD_LOCAL keeps the library's names out of the global scope. This part lies
    // outside the #if and so runs on Windows too.
    void* library = dlopen(HEKA_HALYARD_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // Internal helpers and Fenwick's own exports are not there.
    for (const char* name :
         {"SetHEKAError", "ReadTreeHeader", "FindRange", "ScaleInt16", "ScaleInt32", "ReportTraceIndexError", "LoadAmp",
          "SeriesPtrLength", "GetTraceName", "GetGroupTime", "GetSweepMarker", "SeriesTraceLength", "GetSeriesXUnit"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

// The shared time and gain exports, through Halyard.
TEST(HalyardSharedExports, TimeAndGains) {
    const double zero = 0.0, two = 2.0;
    EXPECT_EQ(HEKATimeToDateTime(&zero), 32874.0);
    // Seconds become fractions of a day: two seconds add 2/86400 to the value for time zero.
    EXPECT_EQ(HEKATimeToDateTime(&two), 32874.0 + 2.0 / 86400.0);
    EXPECT_EQ(FindGain(257), 1.0f);
    // Only the low 16 bits of the code count: 65536 + 257 finds the same gain as 257.
    EXPECT_EQ(FindGain(65536 + 257), 1.0f);
    EXPECT_EQ(FindGain(1282), 2000.0f);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// ---- Navigation ---------------------------------------------------------------------------------------------

using HalyardExportsTest = HalyardTest;

// Builds a ramp 0, 1, 2 and so on. Most callers care only about the number of points, which ends
// up in the record's PointCount. Setting second raises the flag for a second trace but supplies no
// samples for it here.
SweepSpec Sweep(size_t points, bool second = false) {
    SweepSpec w;
    std::vector<double> samples(points);
    for (size_t k = 0; k < points; ++k) samples[k] = static_cast<double>(k);
    w.trace0 = samples;
    w.hasSecondTrace = second;
    return w;
}

// A missing tree is an ordinary state for these exports: they answer null or zero and leave the
// error code at 0.
TEST_F(HalyardExportsTest, WithoutATreeEverythingIsEmptyAndNoCodeIsSet) {
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GroupsPTR(), nullptr);
    EXPECT_EQ(PulRootPTR(), nullptr);
    EXPECT_EQ(GetGroup(0), nullptr);
    EXPECT_EQ(SeriesLength(0, 0), 0);
    EXPECT_EQ(GroupLength(0), 0);
    EXPECT_EQ(GetRecTime(), 0.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardExportsTest, NullRecordsGiveTheFailureValue) {
    EXPECT_EQ(GetGroupSeriesCount(nullptr), 0u);
    EXPECT_EQ(GetGroupSeries(nullptr, 0), nullptr);
    EXPECT_EQ(GetSeriesSweepsCount(nullptr), 0u);
    EXPECT_EQ(GetSeriesSweep(nullptr, 0), nullptr);
    EXPECT_EQ(GetSweepTraceCount(nullptr), 0u);
    EXPECT_EQ(GetSweepLength(nullptr), 0);
    EXPECT_EQ(SeriesPTRLength(nullptr), 0);
    EXPECT_EQ(GroupPtrLength(nullptr), 0);
    EXPECT_EQ(DataFormat(nullptr), 0);
    EXPECT_EQ(GetSeriesSamplingRate(nullptr), 0.0);
    EXPECT_EQ(GetSeriesGain(nullptr), 0.0f);
    EXPECT_EQ(GetSweepRange(nullptr), 0.0);
    EXPECT_EQ(GetSweepVoltage(nullptr), 0.0);
    EXPECT_EQ(GetSeriesCompression(nullptr), 0);
    // A setter has no result to compare, so the check is that the call returns and that the error
    // code at the end is still 0.
    SetSeriesCompression(nullptr, 3);
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetSeriesName(b, nullptr); }), "");
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetGroupLabel(b, nullptr); }), "");
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetSweepName(b, nullptr); }), "");
    // The null here is the output buffer, not a record, as this export takes no record.
    GetRecFileName(nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardExportsTest, IndexAtTheCountGivesNullWithoutAnErrorAndRecordsLieAtTheirStrides) {
    DataSet set;
    // Each level is given a different count, and the last element of each is then reached, so a
    // wrong stride or a count taken from the wrong record shows up.
    set.pulse.groups.resize(3);
    set.pulse.groups[2].series.resize(4);
    set.pulse.groups[2].series[3].sweeps = {Sweep(2), Sweep(3), Sweep(4), Sweep(5), Sweep(6)};
    ASSERT_NE(Load(Write(set)), nullptr) << TextOf(GetHEKAErrorMessage);

    ASSERT_EQ(GroupsCount(), 3u);
    // GroupsPTR returns the address of a pointer to the first group, hence the extra dereference.
    const TGroupRecord* first = *GroupsPTR();
    EXPECT_EQ(GetGroup(0), first);
    // The distance is taken in bytes: two group records make 236.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetGroup(2)) - reinterpret_cast<const uint8_t*>(first), 2 * 118);
    EXPECT_EQ(GetGroup(3), nullptr);
    // The largest index would be -1 in a signed comparison and would pass a plain "less than
    // count" test, so it has to be treated as unsigned.
    EXPECT_EQ(GetGroup(0xFFFFFFFFu), nullptr);

    const TGroupRecord* group = GetGroup(2);
    ASSERT_EQ(GetGroupSeriesCount(group), 4u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetGroupSeries(group, 3)) -
                  reinterpret_cast<const uint8_t*>(GetGroupSeries(group, 0)),
              3 * 440);
    EXPECT_EQ(GetGroupSeries(group, 0), Val(group->SeriesList));
    EXPECT_EQ(GetGroupSeries(group, 4), nullptr);
    EXPECT_EQ(GetGroupSeries(group, 0xFFFFFFFFu), nullptr);

    const TSeriesRecord* series = GetGroupSeries(group, 3);
    ASSERT_EQ(GetSeriesSweepsCount(series), 5u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetSeriesSweep(series, 4)) -
                  reinterpret_cast<const uint8_t*>(GetSeriesSweep(series, 0)),
              4 * 210);
    // The sweeps were built with 2 to 6 points, so a count of 6 proves that this really is the
    // fifth record and not merely an address at the right distance.
    EXPECT_EQ(Val(GetSeriesSweep(series, 4)->PointCount), 6);
    EXPECT_EQ(GetSeriesSweep(series, 5), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);

    const auto* root = static_cast<const uint8_t*>(PulRootPTR());
    ASSERT_NE(root, nullptr);
}

// The expected length is the sweep's 7 points when traceOfInterest is below traces, and 0
// otherwise. The trace count depends on the second-trace flag alone.
struct TraceCountCase {
    bool second;
    uint32_t traceOfInterest;
    uint32_t traces;
    int32_t length;
};
void PrintTo(const TraceCountCase& c, std::ostream* os) {
    *os << (c.second ? "two traces" : "one trace") << ", trace of interest " << c.traceOfInterest;
}

class HalyardSweepTraces : public HalyardExportsTest, public testing::WithParamInterface<TraceCountCase> {};

TEST_P(HalyardSweepTraces, TraceCountAndLengthForTheTraceOfInterest) {
    const TraceCountCase& c = GetParam();
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {Sweep(7, c.second)};
    ASSERT_NE(Load(Write(set)), nullptr);
    // The trace of interest is global state that GetSweepLength consults when called, so it can be
    // set after the tree has been loaded.
    SetTraceOfInterest(c.traceOfInterest);
    const TSweepRecord* sweep = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
    EXPECT_EQ(GetSweepTraceCount(sweep), c.traces);
    EXPECT_EQ(GetSweepLength(sweep), c.length);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// The rows go on both sides of the limit: with one trace, index 0 gives 7 and index 1 gives 0;
// with two, index 1 still gives 7 and index 2 gives 0. The last row catches an index compared as
// signed, where it would be -1 and count as below 2.
INSTANTIATE_TEST_SUITE_P(Cases, HalyardSweepTraces,
                         testing::Values(TraceCountCase{false, 0, 1, 7}, TraceCountCase{false, 1, 1, 0},
                                         TraceCountCase{true, 0, 2, 7}, TraceCountCase{true, 1, 2, 7},
                                         TraceCountCase{true, 2, 2, 0}, TraceCountCase{true, 0xFFFFFFFFu, 2, 0}));

TEST_F(HalyardExportsTest, TraceOfInterestIsKeptAcrossLoadsAndDisposals) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {Sweep(7)};
    const std::string stem = Write(set);
    // Trace 1 does not exist in this one-trace sweep, so a length of 0 after two loads and a
    // disposal shows that the setting survived. Had it gone back to 0, the length would be 7.
    SetTraceOfInterest(1);
    ASSERT_NE(Load(stem), nullptr);
    DisposePulseTree();
    ASSERT_NE(Load(stem), nullptr);
    EXPECT_EQ(GetSweepLength(GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0)), 0);
    // The new setting applies to the tree already loaded, without another load.
    SetTraceOfInterest(0);
    EXPECT_EQ(GetSweepLength(GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0)), 7);
}

TEST_F(HalyardExportsTest, AnyNonZeroHasSecondTraceMeansTwoTraces) {
    DataSet set;
    // The path goes from the root through group and series to the sweep, whose flag is the byte at
    // 21. The value 0x80 is neither 1 nor odd, so a test for equality with 1 or of the lowest bit
    // would wrongly report one trace.
    set.editPul = [](rw::Tree& t) { t.root.children[0].children[0].children[0].u8(21, 0x80); };
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(GetSweepTraceCount(GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0)), 2u);
}

// ---- Lengths ------------------------------------------------------------------------------------------------

TEST_F(HalyardExportsTest, LengthsAddPointCountsOncePerSweepWhateverTheTraceOfInterest) {
    DataSet set;
    set.pulse.groups.resize(2);
    set.pulse.groups[0].series.resize(2);
    // Each sweep has two traces, yet the series length is 300 and not 600, since a sweep's points
    // count once.
    set.pulse.groups[0].series[0].sweeps = {Sweep(100, true), Sweep(100, true), Sweep(100, true)};
    set.pulse.groups[0].series[1].sweeps = {Sweep(5), Sweep(6)};
    // The second group keeps its default series but without sweeps, so its length is a sum over
    // nothing.
    set.pulse.groups[1].series[0].sweeps.clear();
    ASSERT_NE(Load(Write(set)), nullptr);
    // Trace 5 exists in no sweep and would make GetSweepLength return 0, but series and group
    // lengths must stay the same.
    for (uint32_t trace : {0u, 1u, 5u}) {
        SetTraceOfInterest(trace);
        const TGroupRecord* g0 = GetGroup(0);
        EXPECT_EQ(SeriesPTRLength(GetGroupSeries(g0, 0)), 300);
        EXPECT_EQ(SeriesLength(0, 0), 300);
        EXPECT_EQ(SeriesPTRLength(GetGroupSeries(g0, 1)), 11);
        EXPECT_EQ(SeriesLength(0, 1), 11);
        // The group is the sum of its series: 300 + 11.
        EXPECT_EQ(GroupPtrLength(g0), 311);
        EXPECT_EQ(GroupLength(0), 311);
        EXPECT_EQ(SeriesPTRLength(GetGroupSeries(GetGroup(1), 0)), 0);
        EXPECT_EQ(GroupLength(1), 0);
    }
    // An index equal to the count, for the series or for the group, gives length 0 and no error
    // code.
    EXPECT_EQ(SeriesLength(0, 2), 0);
    EXPECT_EQ(SeriesLength(2, 0), 0);
    EXPECT_EQ(GroupLength(2), 0);
    EXPECT_EQ(GroupLength(0xFFFFFFFFu), 0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardExportsTest, GroupWithoutSeriesHasLengthZero) {
    DataSet set;
    set.pulse.groups[0].series.clear();
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(GroupPtrLength(GetGroup(0)), 0);
    EXPECT_EQ(GroupLength(0), 0);
    // With no series at all, even index 0 is already at the count.
    EXPECT_EQ(SeriesLength(0, 0), 0);
}

TEST_F(HalyardExportsTest, GroupIndicesBeyondOneByteAreValid) {
    DataSet set;
    set.pulse.groups.resize(400);
    // Point counts repeat in a cycle of 1 to 7, so that a group index cut to one byte lands on a
    // different length. Index 300 expects 7, while its low byte, 44, would give 3; index 399
    // expects 1, while 143 would give 4.
    for (size_t g = 0; g < 400; ++g) set.pulse.groups[g].series[0].sweeps = {Sweep(g % 7 + 1)};
    ASSERT_NE(Load(Write(set)), nullptr);
    ASSERT_EQ(GroupsCount(), 400u);
    EXPECT_EQ(SeriesLength(300, 0), 300 % 7 + 1);
    EXPECT_EQ(GroupLength(399), 399 % 7 + 1);
    // Follows the record pointers directly, without the accessors, to check that the links
    // themselves are right.
    EXPECT_EQ(Val(GetGroup(399)->SeriesList->Sweeps->PointCount), 399 % 7 + 1);
}

TEST_F(HalyardExportsTest, SumsAre32BitAndWrap) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {Sweep(1), Sweep(1)};
    set.editPul = [](rw::Tree& t) {
        // Offset 120 is PointCount. Two sweeps of 0x7FFFFFFF add up to 0xFFFFFFFE, which is -2 as
        // a signed 32-bit number. The lengths come from these fields and not from the samples
        // stored, of which each sweep has only one.
        for (rw::Record& w : t.root.children[0].children[0].children) w.i32(120, 0x7FFFFFFF);
    };
    ASSERT_NE(Load(Write(set)), nullptr);
    EXPECT_EQ(SeriesLength(0, 0), -2);
    EXPECT_EQ(SeriesPTRLength(GetGroupSeries(GetGroup(0), 0)), -2);
    EXPECT_EQ(GroupLength(0), -2);
}

// ---- Parameters ---------------------------------------------------------------------------------------------

class HalyardParametersTest : public HalyardExportsTest {
protected:
    // Only fills in set_ and loads nothing, so a test can still change single values before it
    // calls LoadSet. A change to set_ made after that does not reach the loaded tree.
    void SetUp() override {
        HalyardExportsTest::SetUp();
        set_.stim.stimulations[0].name = "IV";
        set_.stim.stimulations[0].xInterval = 1e-4;
        SeriesSpec& s = set_.pulse.groups[0].series[0];
        s.bandwidth = 2900.0;
        s.temperature = 23.25;
        s.clipping = 1;
        s.seriesOffset = 0.0021f;
        s.seriesConductance = 2.5e-8f;
        s.holdingLevel = 0.05f;
        s.gainCode = 257;
        SweepSpec w;
        w.sweepTime = 1234.5;
        w.sweepNumber = 3;
        w.sweepCSlow = 1.25e-11;
        w.zeroOffset = -3.5e-12;
        // Replaces the default sweep list, so the series has exactly this one sweep.
        s.sweeps = {w};
        set_.pulse.groups[0].label = "Cell 7";
        set_.pulse.dataFileName = "E-17.dat";
    }
    void LoadSet() { ASSERT_NE(Load(Write(set_)), nullptr) << TextOf(GetHEKAErrorMessage); }
    // The record is looked up again at each call, so no pointer is kept from a tree that a later
    // load has replaced. LoadSet has to come first.
    TSeriesRecord* Series() { return GetGroupSeries(GetGroup(0), 0); }
    TSweepRecord* SweepRecord() { return GetSeriesSweep(Series(), 0); }
    DataSet set_;
};

TEST_F(HalyardParametersTest, ValuesFromTheRecords) {
    LoadSet();
    EXPECT_EQ(OnlyText([](uint8_t* b) { GetRecFileName(b); }), "E-17.dat");
    // The recording time is that of the first sweep of the first series in the first group.
    EXPECT_EQ(GetRecTime(), 1234.5);
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetGroupLabel(b, GetGroup(0)); }), "Cell 7");
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesName(b, Series()); }), "IV");
    // The sweep name is put together from the stimulation name set in SetUp, the text ".Sweep" and
    // the sweep's own number.
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, SweepRecord()); }), "IV.Sweep3");
    EXPECT_EQ(GetSweepTime(SweepRecord()), 1234.5);
    EXPECT_EQ(GetSweepCSlow(SweepRecord()), 1.25e-11);
    EXPECT_EQ(GetSweepZeroCurrent(SweepRecord()), -3.5e-12);
    EXPECT_EQ(GetSeriesBandWidth(Series()), 2900.0);
    EXPECT_EQ(GetSeriesTemperature(Series()), 23.25);
    EXPECT_EQ(GetSeriesClipping(Series()), 1);
    // The record holds a float. Widening the same float constant gives the identical double,
    // whereas the double constant 0.0021 would differ in its last digits and fail an exact
    // comparison.
    EXPECT_EQ(GetSeriesOffset(Series()), static_cast<double>(0.0021f));
    // The export returns the reciprocal of the stored conductance: 1 / 2.5e-8 is about 4e7.
    EXPECT_EQ(GetSeriesRs(Series()), 1.0 / static_cast<double>(2.5e-8f));
    // The rate is the reciprocal of the stimulation's sample interval, 1 / 1e-4. That interval has
    // no exact binary form, so a few units in the last place are allowed.
    EXPECT_DOUBLE_EQ(GetSeriesSamplingRate(Series()), 10000.0);
    EXPECT_EQ(GetSeriesGain(Series()), 1.0f);
    EXPECT_EQ(GetSweepRange(SweepRecord()), static_cast<double>(1e-8f));
    EXPECT_NEAR(GetSweepRange(SweepRecord()), 1e-8, 1e-8 * 1e-7);
    // The resolution is the range divided into 65535 steps, here about 1.5e-13.
    EXPECT_EQ(GetSweepResolution(SweepRecord()), static_cast<double>(1e-8f) / 65535.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardParametersTest, SweepNames) {
    // Fourteen characters fill the name field to its last byte with no room for a terminator, so
    // the name must be read by length and ".Sweep" must follow the N directly.
    set_.stim.stimulations[0].name = "ABCDEFGHIJKLMN";
    SeriesSpec& s = set_.pulse.groups[0].series[0];
    // The first sweep keeps its other values from SetUp; the two added ones are defaults. The
    // numbers cover two digits, a minus sign and zero.
    s.sweeps.resize(3);
    s.sweeps[0].sweepNumber = 12;
    s.sweeps[1].sweepNumber = -2;
    s.sweeps[2].sweepNumber = 0;
    LoadSet();
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, GetSeriesSweep(Series(), 0)); }), "ABCDEFGHIJKLMN.Sweep12");
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, GetSeriesSweep(Series(), 1)); }), "ABCDEFGHIJKLMN.Sweep-2");
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSweepName(b, GetSeriesSweep(Series(), 2)); }), "ABCDEFGHIJKLMN.Sweep0");
}

struct GainCase {
    uint16_t code;
    float gain;
    float range;
};
void PrintTo(const GainCase& c, std::ostream* os) { *os << "code " << c.code; }

class HalyardGains : public HalyardParametersTest, public testing::WithParamInterface<GainCase> {};

TEST_P(HalyardGains, GainRangeAndResolutionOfTheSeriesGainCode) {
    // The code has to be set before LoadSet, which writes set_ out and reads it back.
    set_.pulse.groups[0].series[0].gainCode = GetParam().code;
    LoadSet();
    EXPECT_EQ(GetSeriesGain(Series()), GetParam().gain);
    EXPECT_EQ(GetSweepRange(SweepRecord()), static_cast<double>(GetParam().range));
    EXPECT_EQ(GetSweepResolution(SweepRecord()), static_cast<double>(GetParam().range) / 65535.0);
}

// In every row the range is 1e-8 divided by the gain: a gain of 0.005 gives 2e-6, and 2000 gives
// 5e-12. A new row has to keep that relation.
INSTANTIATE_TEST_SUITE_P(Codes, HalyardGains,
                         testing::Values(GainCase{257, 1.0f, 1e-8f}, GainCase{0, 0.005f, 2e-6f},
                                         GainCase{1, 0.5f, 2e-8f}, GainCase{258, 100.0f, 1e-10f},
                                         GainCase{1280, 0.2f, 5e-8f}, GainCase{1282, 2000.0f, 5e-12f}));

TEST_F(HalyardParametersTest, UnknownGainCodeAndZeroDivisorsReturnNormally) {
    // The results are deliberately not compared: with a gain code the table lacks, a conductance
    // of 0 and a sample interval of 0, the test asks only that each call returns and leaves the
    // error code at 0.
    set_.pulse.groups[0].series[0].gainCode = 3;
    set_.pulse.groups[0].series[0].seriesConductance = 0.0f;
    set_.stim.stimulations[0].xInterval = 0.0;
    LoadSet();
    (void)GetSeriesGain(Series());
    (void)GetSweepRange(SweepRecord());
    (void)GetSweepResolution(SweepRecord());
    (void)GetSeriesRs(Series());
    (void)GetSeriesSamplingRate(Series());
    EXPECT_EQ(GetLastHEKAError(), 0);
}

struct ModeCase {
    uint8_t mode;
    const char* name;
    float vhold;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << int{c.mode}; }

class HalyardModes : public HalyardParametersTest, public testing::WithParamInterface<ModeCase> {};

// SetUp stores a holding level of 0.05, and the mode alone decides whether it comes back negated.
TEST_P(HalyardModes, ModeNameAndHoldingSign) {
    set_.pulse.groups[0].series[0].recordingMode = GetParam().mode;
    LoadSet();
    EXPECT_EQ(OnlyText([&](uint8_t* b) { GetSeriesModeString(b, Series()); }), GetParam().name);
    EXPECT_EQ(GetSeriesVHold(Series()), GetParam().vhold);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Modes 0 and 1 flip the sign and all the others here keep it. Modes 9 and 255 have no name and
// give empty text. The names are compared exactly, including the uneven use of hyphens in "Inside
// out" and "Outside-out".
INSTANTIATE_TEST_SUITE_P(All, HalyardModes,
                         testing::Values(ModeCase{0, "Inside out", -0.05f}, ModeCase{1, "Cell attached", -0.05f},
                                         ModeCase{2, "Outside-out", 0.05f}, ModeCase{3, "Whole-cell", 0.05f},
                                         ModeCase{4, "C-Clamp", 0.05f}, ModeCase{5, "V-Clamp", 0.05f},
                                         ModeCase{6, "No Rec", 0.05f}, ModeCase{7, "Test Internal", 0.05f},
                                         ModeCase{8, "Test External", 0.05f}, ModeCase{9, "", 0.05f},
                                         ModeCase{255, "", 0.05f}));

TEST_F(HalyardParametersTest, SeriesCompressionStoresTheLowByte) {
    LoadSet();
    // The field is one byte wide: 300 is stored as 300 - 256 = 44 and 256 as 0, while 255 still
    // fits.
    for (auto [value, stored] : {std::pair<uint32_t, uint8_t>{300, 44}, {256, 0}, {255, 255}, {7, 7}}) {
        SetSeriesCompression(Series(), value);
        EXPECT_EQ(GetSeriesCompression(Series()), stored) << value;
        // Reads the field itself, which shows that the setter changes the loaded record and that
        // the getter does not answer from a copy kept elsewhere.
        EXPECT_EQ(Val(Series()->SeriesCompression), stored);
    }
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardParametersTest, RecordingTimeWhenTheFirstSeriesOrSweepIsMissing) {
    // The series exists but has no sweep to take a time from, so the result is 0.0 and not an
    // error.
    set_.pulse.groups[0].series[0].sweeps.clear();
    LoadSet();
    EXPECT_EQ(GetRecTime(), 0.0);
    DataSet noSeries;
    noSeries.pulse.groups[0].series.clear();
    // The second set is written under its own stem and loaded without disposing of the first tree.
    // It covers the step before: a group with no series at all.
    ASSERT_NE(Load(Write(noSeries, "b")), nullptr);
    EXPECT_EQ(GetRecTime(), 0.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

}  // namespace
