// The navigation, setting and length exports over a loaded pulse tree, as tables of cases.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tree_fixture.h"

namespace ft {
namespace {

// G0: S0 with sweeps of PointCounts {10, 11}, {20, 21}, {30, 31}; S1 without sweeps.
// G1: no series.
// G2: S0 with sweeps {0x7FFFFFFF}, {2}; S1 with a sweep {0x7FFFFFFE}: sums that wrap around.
class Navigation : public PulseTreeTest {
protected:
    // A fatal ASSERT here makes googletest skip the test body, so the tests can use the cached
    // pointers without null checks of their own. The pointers belong to the tree loaded here; a
    // test that disposes of it has to look the records up again.
    void SetUp() override {
        PulseTreeTest::SetUp();
        LoadOk(Pulse({Group({Series({{10, 11}, {20, 21}, {30, 31}}, "S00"), Series({}, "S01")}, "G0"), Group({}, "G1"),
                      Group({Series({{0x7FFFFFFF}, {2}}, "S20"), Series({{0x7FFFFFFE}}, "S21")}, "G2")}));
        g0 = GetGroup(0);
        g1 = GetGroup(1);
        g2 = GetGroup(2);
        s00 = GetGroupSeries(g0, 0);
        s01 = GetGroupSeries(g0, 1);
        s20 = GetGroupSeries(g2, 0);
        s21 = GetGroupSeries(g2, 1);
        w001 = GetSeriesSweep(s00, 1);
        // Confirms in one go that neither the load nor the lookups above left an error code
        // behind.
        ASSERT_EQ(Collect(), (Error{0, ""}));
        // w001 can be non-null only if g0 and s00 were found, and s21 only if g2 was, so these two
        // checks cover the longest chains of lookups.
        ASSERT_NE(w001, nullptr);
        ASSERT_NE(s21, nullptr);
    }
    TpmGroupRecord *g0 = nullptr, *g1 = nullptr, *g2 = nullptr;
    TpmSeriesRecord *s00 = nullptr, *s01 = nullptr, *s20 = nullptr, *s21 = nullptr;
    // Sweep 1 of S00, with PointCounts 20 and 21. The two differ, so a length read from the wrong
    // trace shows up.
    TpmSweepRecord* w001 = nullptr;
};

// One row of a table. The call is stored as a function and runs later inside RunCalls, after the
// pending error has been dropped, while the expected value is worked out when the table is built.
struct Call {
    std::string what;
    std::function<int64_t()> call;
    // 64 bits wide so that counts, signed lengths and addresses fit the same column. A wrapped
    // length must come back negative: INT32_MIN + 1 would not match the same bits returned as
    // unsigned, 2147483649.
    int64_t value;
    int32_t code;  // the code the call leaves (-1: not checked)
};

// Runs the rows in order. Successful calls leave an older error standing, so the pending one is
// fetched and dropped before each call; otherwise a row expecting 0 would see the code of the row
// before it. EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace
// text names the failing row.
void RunCalls(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        (void)GetLastHEKAError();
        EXPECT_EQ(c.call(), c.value);
        // Rows with a negative code skip the check; whatever they leave is dropped at the start of
        // the next row.
        if (c.code >= 0) {
            EXPECT_EQ(Collect(), Expected(c.code));
        }
    }
}

// Byte view of a record, so that adding a multiple of a record size moves by that many bytes.
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
// Turns a pointer into a table value. A null result becomes 0, which is how the tables state a
// failed lookup.
int64_t Address(const void* p) { return reinterpret_cast<intptr_t>(p); }

// An empty list is a valid answer here: G1 has 0 series and S01 has 0 sweeps, and both calls must
// leave code 0.
TEST_F(Navigation, Counts) {
    RunCalls({
        {"GroupsCount", [] { return GroupsCount(); }, 3, 0},
        {"GetGroupSeriesCount G0", [&] { return GetGroupSeriesCount(g0); }, 2, 0},
        {"GetGroupSeriesCount G1", [&] { return GetGroupSeriesCount(g1); }, 0, 0},
        {"GetGroupSeriesCount G2", [&] { return GetGroupSeriesCount(g2); }, 2, 0},
        {"GetSeriesSweepsCount S00", [&] { return GetSeriesSweepsCount(s00); }, 3, 0},
        {"GetSeriesSweepsCount S01", [&] { return GetSeriesSweepsCount(s01); }, 0, 0},
        {"GetSeriesSweepsCount S20", [&] { return GetSeriesSweepsCount(s20); }, 2, 0},
        {"GetSweepTraceCount S00 sweep 1", [&] { return GetSweepTraceCount(w001); }, 2, 0},
        {"GetSweepTraceCount S21 sweep 0", [&] { return GetSweepTraceCount(GetSeriesSweep(s21, 0)); }, 1, 0},
    });
}

// Records of one list lie next to each other, so record i is expected at the list start plus i
// times the record size. A failed lookup gives null and a code that tells the level: 4 for a
// group, 3 for a series, 2 for a sweep. The index is compared in full, so 65536 is out of range
// and does not become 0 as it does in the length functions.
TEST_F(Navigation, RecordsByIndex) {
    // The expected addresses come from the links stored in the records, not from the getters under
    // test. Dereferencing GroupsPTR() needs a loaded tree, since it returns null without one.
    const void* groups = *GroupsPTR();
    const void* g0Series = Link(g0, kGroupSeriesList);
    const void* g2Series = Link(g2, kGroupSeriesList);
    const void* s00Sweeps = Link(s00, kSeriesSweeps);
    const void* s20Sweeps = Link(s20, kSeriesSweeps);
    RunCalls({
        {"GetGroup 0", [] { return Address(GetGroup(0)); }, Address(groups), 0},
        {"GetGroup 2 (the last)", [] { return Address(GetGroup(2)); }, Address(Bytes(groups) + 2 * kGroupSize), 0},
        {"GetGroup at the count", [] { return Address(GetGroup(3)); }, 0, 4},
        {"GetGroup -1", [] { return Address(GetGroup(0xFFFFFFFFu)); }, 0, 4},
        {"GetGroup 65536 (indices are 32-bit)", [] { return Address(GetGroup(65536)); }, 0, 4},
        {"GetGroup 0x80000000", [] { return Address(GetGroup(0x80000000u)); }, 0, 4},
        {"GetGroupSeries G0 0", [&] { return Address(GetGroupSeries(g0, 0)); }, Address(g0Series), 0},
        {"GetGroupSeries G0 1", [&] { return Address(GetGroupSeries(g0, 1)); }, Address(Bytes(g0Series) + kSeriesSize),
         0},
        {"GetGroupSeries G2 1", [&] { return Address(GetGroupSeries(g2, 1)); }, Address(Bytes(g2Series) + kSeriesSize),
         0},
        {"GetGroupSeries at the count", [&] { return Address(GetGroupSeries(g0, 2)); }, 0, 3},
        {"GetGroupSeries of a group without series", [&] { return Address(GetGroupSeries(g1, 0)); }, 0, 3},
        {"GetGroupSeries -1", [&] { return Address(GetGroupSeries(g0, 0xFFFFFFFFu)); }, 0, 3},
        {"GetGroupSeries 65536", [&] { return Address(GetGroupSeries(g0, 65536)); }, 0, 3},
        {"GetSeriesSweep S00 0", [&] { return Address(GetSeriesSweep(s00, 0)); }, Address(s00Sweeps), 0},
        {"GetSeriesSweep S00 2 (the last)", [&] { return Address(GetSeriesSweep(s00, 2)); },
         Address(Bytes(s00Sweeps) + 2 * kSweepSize), 0},
        {"GetSeriesSweep S20 1", [&] { return Address(GetSeriesSweep(s20, 1)); },
         Address(Bytes(s20Sweeps) + kSweepSize), 0},
        {"GetSeriesSweep at the count", [&] { return Address(GetSeriesSweep(s00, 3)); }, 0, 2},
        {"GetSeriesSweep of a series without sweeps", [&] { return Address(GetSeriesSweep(s01, 0)); }, 0, 2},
        {"GetSeriesSweep -1", [&] { return Address(GetSeriesSweep(s00, 0xFFFFFFFFu)); }, 0, 2},
        {"GetSeriesSweep 65536", [&] { return Address(GetSeriesSweep(s00, 65536)); }, 0, 2},
    });
}

// Ties the two ways to the groups together: the link at offset 0 behind GroupsPTR() must be the
// same address that GetGroup(0) returns, and the count kept with that list must be 3.
TEST_F(Navigation, RootAndGroupList) {
    EXPECT_EQ(Link(GroupsPTR(), 0), GetGroup(0));
    EXPECT_NE(PulRootPTR(), nullptr);
    EXPECT_EQ(ListCount(*GroupsPTR()), 3);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

// A length is the sum of one trace's PointCounts over the sweeps: for S00, trace 0 gives 10 + 20 +
// 30 = 60 and trace 1 gives 11 + 21 + 31 = 63. Sums wrap at 32 bits: S20 gives 0x7FFFFFFF + 2,
// which is INT32_MIN + 1, and adding S21's 0x7FFFFFFE brings G2 to -1.
TEST_F(Navigation, LengthsOfAGivenTrace) {
    // Trace numbers count modulo 65536 in these functions, and so do the group and series numbers
    // of the index-based ones. The row with 0x10002, 0x20001, 0x30000 therefore means group 2,
    // series 1, trace 0, which is S21 with 2147483646.
    RunCalls({
        // Pointer-based: a trace not below the series' TraceCount is error 1.
        {"SeriesPtrTraceLength S00 0", [&] { return SeriesPtrTraceLength(s00, 0); }, 60, 0},
        {"SeriesPtrTraceLength S00 1", [&] { return SeriesPtrTraceLength(s00, 1); }, 63, 0},
        {"SeriesPtrTraceLength S00 2", [&] { return SeriesPtrTraceLength(s00, 2); }, 0, 1},
        {"SeriesPtrTraceLength S00 65536 is trace 0", [&] { return SeriesPtrTraceLength(s00, 65536); }, 60, 0},
        {"SeriesPtrTraceLength S00 65537 is trace 1", [&] { return SeriesPtrTraceLength(s00, 65537); }, 63, 0},
        {"SeriesPtrTraceLength S00 -1 is trace 65535", [&] { return SeriesPtrTraceLength(s00, 0xFFFFFFFFu); }, 0, 1},
        {"SeriesPtrTraceLength of a series without sweeps", [&] { return SeriesPtrTraceLength(s01, 0); }, 0, 1},
        {"SeriesPtrTraceLength wraps", [&] { return SeriesPtrTraceLength(s20, 0); }, INT32_MIN + 1, 0},
        {"SeriesPtrTraceLength S21", [&] { return SeriesPtrTraceLength(s21, 0); }, 2147483646, 0},
        // A series for which the trace is out of range adds 0 and leaves error 1 set.
        {"GroupPtrTraceLength G0 0", [&] { return GroupPtrTraceLength(g0, 0); }, 60, 1},
        {"GroupPtrTraceLength G0 1", [&] { return GroupPtrTraceLength(g0, 1); }, 63, 1},
        {"GroupPtrTraceLength G0 65537", [&] { return GroupPtrTraceLength(g0, 65537); }, 63, 1},
        {"GroupPtrTraceLength G0 2", [&] { return GroupPtrTraceLength(g0, 2); }, 0, 1},
        {"GroupPtrTraceLength of a group without series", [&] { return GroupPtrTraceLength(g1, 0); }, 0, 0},
        {"GroupPtrTraceLength wraps", [&] { return GroupPtrTraceLength(g2, 0); }, -1, 0},
        {"GroupPtrTraceLength G2 1", [&] { return GroupPtrTraceLength(g2, 1); }, 0, 1},
        // Index-based: bad group or series is error 1; a trace out of range gives 0 without error.
        {"SeriesTraceLength 0 0 0", [] { return SeriesTraceLength(0, 0, 0); }, 60, 0},
        {"SeriesTraceLength 0 0 1", [] { return SeriesTraceLength(0, 0, 1); }, 63, 0},
        {"SeriesTraceLength 0 0 2", [] { return SeriesTraceLength(0, 0, 2); }, 0, 0},
        {"SeriesTraceLength 0 0 65535", [] { return SeriesTraceLength(0, 0, 0xFFFFFFFFu); }, 0, 0},
        {"SeriesTraceLength of a series without sweeps", [] { return SeriesTraceLength(0, 1, 0); }, 0, 0},
        {"SeriesTraceLength series at the count", [] { return SeriesTraceLength(0, 2, 0); }, 0, 1},
        {"SeriesTraceLength in a group without series", [] { return SeriesTraceLength(1, 0, 0); }, 0, 1},
        {"SeriesTraceLength group at the count", [] { return SeriesTraceLength(3, 0, 0); }, 0, 1},
        {"SeriesTraceLength group 65535", [] { return SeriesTraceLength(0xFFFF, 0, 0); }, 0, 1},
        {"SeriesTraceLength 16-bit group", [] { return SeriesTraceLength(65536, 0, 0); }, 60, 0},
        {"SeriesTraceLength 16-bit series", [] { return SeriesTraceLength(0, 65536, 1); }, 63, 0},
        {"SeriesTraceLength 16-bit trace", [] { return SeriesTraceLength(0, 0, 65537); }, 63, 0},
        {"SeriesTraceLength 16-bit everything", [] { return SeriesTraceLength(0x10002, 0x20001, 0x30000); }, 2147483646,
         0},
        {"SeriesTraceLength wraps", [] { return SeriesTraceLength(2, 0, 0); }, INT32_MIN + 1, 0},
        // GroupTraceLength: a bad group is error 4; series with the trace out of range add 0 without error.
        {"GroupTraceLength 0 0", [] { return GroupTraceLength(0, 0); }, 60, 0},
        {"GroupTraceLength 0 1", [] { return GroupTraceLength(0, 1); }, 63, 0},
        {"GroupTraceLength 0 2", [] { return GroupTraceLength(0, 2); }, 0, 0},
        {"GroupTraceLength of a group without series", [] { return GroupTraceLength(1, 0); }, 0, 0},
        {"GroupTraceLength wraps", [] { return GroupTraceLength(2, 0); }, -1, 0},
        {"GroupTraceLength group at the count", [] { return GroupTraceLength(3, 0); }, 0, 4},
        {"GroupTraceLength group 65535", [] { return GroupTraceLength(0xFFFFFFFFu, 0); }, 0, 4},
        {"GroupTraceLength 16-bit group", [] { return GroupTraceLength(65538, 0); }, -1, 0},
        {"GroupTraceLength 16-bit trace", [] { return GroupTraceLength(0, 65537); }, 63, 0},
    });
}

// These functions take no trace argument and use the one set by SetTraceOfInterest, so the whole
// table is run again for each setting. The setting counts modulo 65536 too: 65537 and 0x80000001
// both select trace 1, and 0xFFFFFFFF selects 65535, which is out of range.
TEST_F(Navigation, LengthsOfTheTraceOfInterest) {
    // Expected results for one setting. The group2 and ptrGroup2 columns hold the same sum by
    // index and by pointer; they differ in the error. With trace 1, which G2's series lack, both
    // give 0, but only the pointer form leaves error 1.
    struct Row {
        uint32_t trace;
        int64_t sweep, series, group, indexedSeries, indexedGroup, group2, ptrGroup2;
        int32_t sweepCode, seriesCode, ptrGroup2Code;
    };
    // GroupPtrLength(G0) always leaves error 1 from its series without sweeps; SeriesLength and GroupLength set
    // no error for a trace out of range.
    const Row rows[] = {
        {0, 20, 60, 60, 60, 60, -1, -1, 0, 0, 0},    {1, 21, 63, 63, 63, 63, 0, 0, 0, 0, 1},
        {2, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},           {65536, 20, 60, 60, 60, 60, -1, -1, 0, 0, 0},
        {65537, 21, 63, 63, 63, 63, 0, 0, 0, 0, 1},  {0x80000001u, 21, 63, 63, 63, 63, 0, 0, 0, 0, 1},
        {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "trace of interest " << r.trace);
        // Must precede the table, because the calls below read this setting when they run.
        SetTraceOfInterest(r.trace);
        RunCalls({
            {"GetSweepLength", [&] { return GetSweepLength(w001); }, r.sweep, r.sweepCode},
            {"SeriesPtrLength", [&] { return SeriesPtrLength(s00); }, r.series, r.seriesCode},
            {"SeriesPtrLength of a series without sweeps", [&] { return SeriesPtrLength(s01); }, 0, 1},
            {"GroupPtrLength", [&] { return GroupPtrLength(g0); }, r.group, 1},
            {"GroupPtrLength of a group without series", [&] { return GroupPtrLength(g1); }, 0, 0},
            {"GroupPtrLength G2", [&] { return GroupPtrLength(g2); }, r.ptrGroup2, r.ptrGroup2Code},
            {"SeriesLength", [] { return SeriesLength(0, 0); }, r.indexedSeries, 0},
            {"SeriesLength 16-bit", [] { return SeriesLength(65536, 65536); }, r.indexedSeries, 0},
            {"SeriesLength bad series", [] { return SeriesLength(0, 2); }, 0, 1},
            {"SeriesLength bad group", [] { return SeriesLength(3, 0); }, 0, 1},
            {"GroupLength", [] { return GroupLength(0); }, r.indexedGroup, 0},
            {"GroupLength G2", [] { return GroupLength(2); }, r.group2, 0},
            {"GroupLength 16-bit", [] { return GroupLength(65536); }, r.indexedGroup, 0},
            {"GroupLength bad group", [] { return GroupLength(3); }, 0, 4},
        });
    }
}

// The error is sticky: a call that succeeds must not reset it to 0. Code 4 is raised first and
// read only at the end, so a single call in between that cleared or replaced it would fail the
// test.
TEST_F(Navigation, SuccessfulCallsLeaveAnEarlierErrorInPlace) {
    EXPECT_EQ(GetGroup(7), nullptr);  // error 4
    (void)GroupsCount();
    (void)GetGroup(1);
    (void)GetGroupSeries(g0, 1);
    (void)GetSeriesSweep(s00, 2);
    (void)GetSweepLength(w001);
    (void)SeriesTraceLength(0, 0, 5);  // out-of-range trace, no error of its own
    (void)GroupTraceLength(0, 1);
    // The setter is held to the same rule as the getters.
    SetSeriesCompression(s00, 3);
    EXPECT_EQ(Collect(), Expected(4));
}

// The setting is kept apart from the tree, so disposing and loading again must not reset it. The
// new sweep holds 4 and 5: a result of 5 shows that trace 1 is still selected, while a reset to
// trace 0 would give 4.
TEST_F(Navigation, TheTraceOfInterestOutlivesTheTree) {
    SetTraceOfInterest(1);
    DisposePulseTree();
    LoadOk(Pulse({Group({Series({{4, 5}})})}));
    // Looks the sweep up from the top, since the pointers cached by SetUp belonged to the disposed
    // tree.
    EXPECT_EQ(GetSweepLength(GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0)), 5);
}

TEST_F(Navigation, SeriesCompression) {
    struct Case {
        uint32_t value;
        uint8_t stored;
    };
    // Only the low 8 bits of the value are kept: 256 is stored as 0 and 0x1FF as 0xFF.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{200, 200}, Case{255, 255}, Case{256, 0}, Case{0x1FF, 0xFF},
                         Case{0xFFFFFFFFu, 0xFF}}) {
        SCOPED_TRACE(c.value);
        SetSeriesCompression(s00, c.value);
        EXPECT_EQ(GetSeriesCompression(s00), c.stored);
        // Reads the raw field to see the high byte as well. It must be zero: 200 is stored as
        // 0x00C8, not sign-extended to 0xFFC8.
        EXPECT_EQ(Field<uint16_t>(s00, kSeriesCompression), c.stored) << "stored widened to 16 bits";
    }
    // The loop wrote only to S00, so S01 still has its loaded value here.
    EXPECT_EQ(GetSeriesCompression(s01), 0) << "0 after loading";
    SetSeriesCompression(s01, 9);
    EXPECT_EQ(GetSeriesCompression(s01), 9);
    // 0xFF is what the last case of the loop left in S00; writing 9 to S01 must not disturb it.
    EXPECT_EQ(GetSeriesCompression(s00), 0xFF) << "each series keeps its own";
    // The field is 16 bits wide; the export hands out its low byte.
    const uint16_t wide = 0x1234;
    // The setter cannot produce a value above 255, so the wide one is copied straight into the
    // record.
    std::memcpy(reinterpret_cast<uint8_t*>(s20) + kSeriesCompression, &wide, 2);
    EXPECT_EQ(GetSeriesCompression(s20), 0x34);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

// A tree is loaded, so the null argument is the sole reason for failure. The result is fixed, 0 or
// null except for DataFormat, which gives 4; the error code is left unchecked.
TEST_F(Navigation, NullRecordsGiveTheFailureValue) {
    RunCalls({
        {"GetGroupSeriesCount", [] { return GetGroupSeriesCount(nullptr); }, 0, -1},
        {"GetGroupSeries", [] { return Address(GetGroupSeries(nullptr, 0)); }, 0, -1},
        {"GetSeriesSweepsCount", [] { return GetSeriesSweepsCount(nullptr); }, 0, -1},
        {"GetSeriesSweep", [] { return Address(GetSeriesSweep(nullptr, 0)); }, 0, -1},
        {"GetSweepTraceCount", [] { return GetSweepTraceCount(nullptr); }, 0, -1},
        {"GetSweepLength", [] { return GetSweepLength(nullptr); }, 0, -1},
        {"SeriesPtrTraceLength", [] { return SeriesPtrTraceLength(nullptr, 0); }, 0, -1},
        {"SeriesPtrLength", [] { return SeriesPtrLength(nullptr); }, 0, -1},
        {"GroupPtrTraceLength", [] { return GroupPtrTraceLength(nullptr, 0); }, 0, -1},
        {"GroupPtrLength", [] { return GroupPtrLength(nullptr); }, 0, -1},
        {"GetSeriesCompression", [] { return GetSeriesCompression(nullptr); }, 0, -1},
        {"DataFormat", [] { return DataFormat(nullptr); }, 4, -1},
    });
    // Returns nothing to compare, so the test asks just that the call comes back.
    SetSeriesCompression(nullptr, 5);
}

using NavigationWithoutTree = PulseTreeTest;

// With no tree loaded, the count and the two root pointers are plain 0 or null without an error.
// Lookups by index fail as for a bad index: 4 where a group is asked for, 1 from the series
// lengths.
TEST_F(NavigationWithoutTree, EverythingIsEmpty) {
    RunCalls({
        {"GroupsCount", [] { return GroupsCount(); }, 0, 0},
        {"GroupsPTR", [] { return Address(GroupsPTR()); }, 0, 0},
        {"PulRootPTR", [] { return Address(PulRootPTR()); }, 0, 0},
        {"GetGroup 0", [] { return Address(GetGroup(0)); }, 0, 4},
        {"GroupLength 0", [] { return GroupLength(0); }, 0, 4},
        {"GroupTraceLength 0 0", [] { return GroupTraceLength(0, 0); }, 0, 4},
        {"SeriesLength 0 0", [] { return SeriesLength(0, 0); }, 0, 1},
        {"SeriesTraceLength 0 0 0", [] { return SeriesTraceLength(0, 0, 0); }, 0, 1},
    });
}

// 400 groups take the indices past 255, so a group number cut to 8 bits would be caught. Index
// 65536 + 300 shows both rules side by side: GetGroup refuses it, while SeriesTraceLength takes it
// as group 300.
TEST_F(NavigationWithoutTree, ManyGroups) {
    std::vector<rw::pm::GroupSpec> groups;
    for (int g = 0; g < 400; ++g) groups.push_back(Group({}, "G" + std::to_string(g)));
    // The one group with a series. Its sums are 7 + 70 = 77 for trace 0 and 8 + 80 = 88 for trace
    // 1, so reaching a neighbouring group by mistake gives 0 instead.
    groups[300].series = {Series({{7, 8}, {70, 80}})};
    LoadOk(Pulse(groups));
    RunCalls({
        {"GroupsCount", [] { return GroupsCount(); }, 400, 0},
        {"GetGroup 399", [] { return Address(GetGroup(399)); }, Address(Bytes(*GroupsPTR()) + 399 * kGroupSize), 0},
        {"GetGroup 400", [] { return Address(GetGroup(400)); }, 0, 4},
        {"GetGroup 65536 + 300", [] { return Address(GetGroup(65536 + 300)); }, 0, 4},
        {"SeriesTraceLength 300 0 1", [] { return SeriesTraceLength(300, 0, 1); }, 88, 0},
        {"SeriesTraceLength 65536 + 300 0 1", [] { return SeriesTraceLength(65536 + 300, 0, 1); }, 88, 0},
        {"SeriesTraceLength 299 0 0", [] { return SeriesTraceLength(299, 0, 0); }, 0, 1},
        {"GroupTraceLength 300 0", [] { return GroupTraceLength(300, 0); }, 77, 0},
        {"GroupTraceLength 399 0", [] { return GroupTraceLength(399, 0); }, 0, 0},
        {"GroupTraceLength 400 0", [] { return GroupTraceLength(400, 0); }, 0, 4},
    });
    // Checks the record by its content and not just its address: the text stored in it must be the
    // name given to group 300.
    EXPECT_EQ(Text(GetGroup(300), 4, 32), "G300");
}

// A series whose first sweep holds 1 trace and whose last holds 3: TraceCount is 3, and nothing may read past the
// first sweep's one trace (the sanitizer build checks every read). What the missing traces count is not fixed;
// the traces that exist count as stored.
TEST_F(NavigationWithoutTree, SweepsWithFewerTracesThanTheSeries) {
    LoadOk(Pulse({Group({Series({{100}, {200, 201, 202}})})}));
    TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    TpmSweepRecord* few = GetSeriesSweep(series, 0);
    TpmSweepRecord* all = GetSeriesSweep(series, 1);
    ASSERT_EQ(Field<int32_t>(series, kSeriesTraceCount), 3);
    // The count reported for a sweep is the series' TraceCount, 3, although this sweep's own list
    // has 1 entry. A trace number below the reported count may therefore still have no record in
    // the sweep.
    EXPECT_EQ(GetSweepTraceCount(few), 3u);
    EXPECT_EQ(ListCount(Link(few, kSweepTraces)), 1);
    // Results for the short sweep are discarded, as traces 1 and 2 have no fixed value there; the
    // calls are made for the reads they perform. Both the explicit trace and the trace of interest
    // are set to t, so the two families of functions meet the same gap.
    for (uint32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        SetTraceOfInterest(t);
        (void)GetSweepLength(few);
        (void)DataFormat(few);
        (void)SeriesPtrTraceLength(series, t);
        (void)SeriesTraceLength(0, 0, t);
        (void)GroupTraceLength(0, t);
        (void)GroupPtrTraceLength(GetGroup(0), t);
        (void)SeriesLength(0, 0);
        (void)GroupLength(0);
        (void)GroupPtrLength(GetGroup(0));
        (void)SeriesPtrLength(series);
        // The complete sweep must still give its stored 200, 201 and 202.
        EXPECT_EQ(GetSweepLength(all), 200 + static_cast<int32_t>(t));
        (void)GetLastHEKAError();
    }
    // Trace 0 exists in both sweeps, so its results are exact: 100 from the short sweep and 100 +
    // 200 = 300 for the series.
    SetTraceOfInterest(0);
    EXPECT_EQ(GetSweepLength(few), 100);
    EXPECT_EQ(SeriesPtrTraceLength(series, 0), 300);
    EXPECT_EQ(SeriesTraceLength(0, 0, 0), 300);
    EXPECT_EQ(Collect(), (Error{0, ""}));
    // Trace 3 is not below TraceCount, so here the outcome is fixed again: length 0 and error 1.
    SetTraceOfInterest(3);
    EXPECT_EQ(GetSweepLength(few), 0);
    EXPECT_EQ(Collect(), Expected(1));
}

}  // namespace
}  // namespace ft
