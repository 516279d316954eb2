// LoadPGF: the Pulse stimulus tree, its version test and failure codes, and the list exports.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "halyard_support.h"

namespace {

using namespace hy;
using rw::pl::SegmentSpec;
using rw::pl::StimSpec;
using rw::pl::StimulationSpec;

// Compared as whole strings with the library's message, so a change of one character or space on
// either side fails the cases. They go with codes 6, 17 and 20 in this order.
constexpr char kPgfOpen[] = "Could not open PGF file. Does not exist or locked by other application?";
constexpr char kPgfNotTree[] = "Opening PGF: Not a HEKA file or file from different operating system.";
constexpr char kPatchMaster[] = "Unknown version (maybe, PatchMaster) of HEKA file. Use Fenwick library.";

// Shared good data: one stimulation with a single segment and one with three, with differing
// names, intervals and voltages so that mixed-up records or fields show. SegmentSpec lists
// voltage, factor and increment in that order.
StimSpec TwoStimulations() {
    StimSpec s;
    // The resize comes before the references below are taken, because growing the vector later
    // would leave them dangling.
    s.stimulations.resize(2);
    StimulationSpec& iv = s.stimulations[0];
    iv.name = "IV";
    iv.xInterval = 1e-4;
    iv.voltageSegment = 1;
    iv.segments[0].voltage = -0.1;
    iv.segments[0].voltageIncrement = 0.02;
    StimulationSpec& ramp = s.stimulations[1];
    ramp.name = "Ramp";
    ramp.xInterval = 5e-5;
    ramp.voltageSegment = 2;
    ramp.segments = {SegmentSpec{0.0, 1.0, 0.0}, SegmentSpec{-0.08, 2.0, 0.01}, SegmentSpec{0.03, 0.5, -0.01}};
    return s;
}

// Reads the 32-bit value stored just ahead of a list's first element. It is the highest index, not
// the count: two records give 1, one gives 0. The pointer must not be null, so an empty list
// cannot be passed. memcpy keeps the read valid at any alignment.
int32_t CountBefore(const void* first) {
    int32_t last;
    std::memcpy(&last, static_cast<const uint8_t*>(first) - 4, 4);
    return last;
}

class HalyardPgfTest : public HalyardTest {
protected:
    // The length-prefixed copy of the path is a temporary that lives until the call returns, so
    // its data pointer is good for the duration of the load and no longer.
    TStimulationRecord** LoadFile(const std::string& path) { return LoadPGF(LengthPrefixed(path).data()); }
    // Loads a good list of two stimulations first, so that a failure's effect on the list shows.
    void LoadGoodList() {
        rw::writeFile(Path("good.pgf"), rw::pl::toBytes(TwoStimulations()));
        ASSERT_NE(LoadFile(Path("good.pgf")), nullptr) << TextOf(GetHEKAErrorMessage);
        ASSERT_EQ(StimRecordsCount(), 2u);
        ASSERT_EQ(GetLastHEKAError(), 0);
    }
};

// ---- Records at their offsets, whatever the level sizes -------------------------------------------------------

struct LevelCase {
    const char* name;
    // Bytes per stored record for the root, stimulation and segment levels, in that order.
    std::vector<uint32_t> levelSizes;
    bool fullRecords;  // stimulation and segment sizes reach every field
};
// GoogleTest finds this overload by argument lookup and prints the case name in failure output
// instead of a dump of the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class HalyardPgfLevelSizes : public HalyardPgfTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(HalyardPgfLevelSizes, RecordsKeepTheirStoredBytesAndTheFramingHolds) {
    const LevelCase& c = GetParam();
    rw::Tree tree = rw::pl::toTree(TwoStimulations());
    tree.levelSizes = c.levelSizes;
    // Marks the last root byte. With a root size of 10 this is offset 9, so a loader that takes
    // the child count straight after the version would read the wrong bytes and lose the framing.
    if (c.levelSizes[0] > 2) tree.root.u8(c.levelSizes[0] - 1, 0x77);  // root bytes after the version
    for (rw::Record& stim : tree.root.children) {
        // A 420-byte stimulation has room for both marks, a 406-byte one ends at offset 405, and a
        // 36-byte one ends before either. Offset 409 still falls inside the 418-byte record in
        // memory, so the name, count and segment checks below must hold even when the file carries
        // that byte.
        stim.u8(100, 0xAB).u8(409, 0xCD);  // 409: beyond the stored capacity
        for (rw::Record& seg : stim.children) seg.u8(40, 0xEF).u8(55, 0x99);
    }
    rw::writeFile(Path("s.pgf"), tree.serialize());

    TStimulationRecord** list = LoadFile(Path("s.pgf"));
    ASSERT_NE(list, nullptr) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    // The load returns the address of the library's own list pointer, the same one StimRecPtr
    // hands out, hence the second dereference to reach the first record.
    EXPECT_EQ(list, StimRecPtr());
    ASSERT_EQ(StimRecordsCount(), 2u);
    const TStimulationRecord* first = *list;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CountBefore(first), 1);
    // Callers index the records with this stride, so it must stay 418 whatever record size the
    // file declares.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&first[1]) - reinterpret_cast<const uint8_t*>(first), 418);

    EXPECT_EQ(std::string(first[0].StimName), "IV");
    EXPECT_EQ(std::string(first[1].StimName), "Ramp");
    EXPECT_EQ(Val(first[0].XInterval), 1e-4);
    EXPECT_EQ(Val(first[1].XInterval), 5e-5);
    ASSERT_EQ(Val(first[0].SegmentCount), 1);
    ASSERT_EQ(Val(first[1].SegmentCount), 3);
    EXPECT_EQ(CountBefore(first[1].Segments), 2);
    const TStimSegmentRecord* seg = first[1].Segments;
    // Voltage is checked in every case because it lies within the first 10 bytes of a segment,
    // which even the smallest level size stores.
    EXPECT_EQ(Val(seg[1].Voltage), -0.08);
    EXPECT_EQ(Val(seg[2].Voltage), 0.03);
    if (c.fullRecords) {
        EXPECT_EQ(Val(first[0].VoltageSegment), 1);
        EXPECT_EQ(Val(first[1].VoltageSegment), 2);
        EXPECT_EQ(Val(seg[1].VoltageFactor), 2.0);
        EXPECT_EQ(Val(seg[1].VoltageIncrement), 0.01);
        EXPECT_EQ(Val(seg[2].VoltageFactor), 0.5);
        EXPECT_EQ(Val(seg[2].VoltageIncrement), -0.01);
        // Unread stored bytes are handed out as they are.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&first[1])[100], 0xAB);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&seg[2])[40], 0xEF);
    } else {
        // The missing tail of each record reads as zero.
        EXPECT_EQ(Val(first[1].VoltageSegment), 0);
        // The spec gave this segment a factor of 2.0, but a 10-byte segment record does not reach
        // that field, so zero is expected and not a default of 1.0.
        EXPECT_EQ(Val(seg[1].VoltageFactor), 0.0);
        EXPECT_EQ(Val(seg[1].VoltageIncrement), 0.0);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&first[1])[100], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HalyardPgfLevelSizes,
    testing::Values(LevelCase{"exact", {2, 406, 50}, true}, LevelCase{"larger", {2, 420, 64}, true},
                    LevelCase{"smaller", {2, 36, 10}, false},
                    // A root holding more than the version: the library steps over the rest before the count.
                    LevelCase{"longerRoot", {10, 406, 50}, true}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------------------------------------------

struct FailureCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters,
    // digits or underscores.
    const char* name;
    std::function<void(HalyardPgfTest&, const std::string& path)> make;  // writes (or not) the file at path
    int32_t code;
    std::string message;
    // True for the two version cases, where the earlier list must survive untouched. The other
    // failures, even a missing file, must leave the count at 0 and the pointer null.
    bool listKept;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class HalyardPgfFailures : public HalyardPgfTest, public testing::WithParamInterface<FailureCase> {};

rw::Bytes GoodBytes() { return rw::pl::toBytes(TwoStimulations()); }

TEST_P(HalyardPgfFailures, CodeMessageAndList) {
    const FailureCase& c = GetParam();
    LoadGoodList();
    TStimulationRecord** before = StimRecPtr();
    // Keeps the address of the first record, so the check below can tell the same storage from a
    // list that was rebuilt with equal contents.
    const TStimulationRecord* firstBefore = *before;
    const std::string path = Path("bad.pgf");
    c.make(*this, path);

    EXPECT_EQ(LoadFile(path), nullptr);
    EXPECT_EQ(GetLastHEKAError(), c.code);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
    if (c.listKept) {
        EXPECT_EQ(StimRecordsCount(), 2u);
        ASSERT_EQ(StimRecPtr(), before);
        EXPECT_EQ(*StimRecPtr(), firstBefore);
        EXPECT_EQ(std::string((*StimRecPtr())[1].StimName), "Ramp");
    } else {
        EXPECT_EQ(StimRecordsCount(), 0u);
        EXPECT_EQ(StimRecPtr(), nullptr);
        DisposeStimRecords();  // nothing left to release
        EXPECT_EQ(StimRecordsCount(), 0u);
    }
    // No load has succeeded since the code was checked above, yet it must now be 0: the error does
    // not stay set for a second query. Asked before CloseDATFile so that call cannot affect the
    // answer.
    EXPECT_EQ(GetLastHEKAError(), 0);
    // One case leaves the file open as a DAT file. It has to be closed before the lock test, which
    // would otherwise report that handle instead of one left by LoadPGF.
    CloseDATFile();
    if (std::filesystem::exists(path)) {
        EXPECT_TRUE(Lockable(path)) << "the stimulus file was left open";
    }
}

StimSpec Versioned(uint32_t version) {
    StimSpec s = TwoStimulations();
    s.version = version;
    return s;
}

// The edit runs between building the tree and writing it out, so it can produce headers and counts
// that contradict the records.
rw::Bytes Edited(const std::function<void(rw::Tree&)>& edit) {
    rw::Tree t = rw::pl::toTree(TwoStimulations());
    edit(t);
    return t.serialize();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalyardPgfFailures,
    testing::Values(
        FailureCase{"missing", [](HalyardPgfTest&, const std::string&) {}, 6, kPgfOpen, false},
        FailureCase{"heldOpenByThisLibrary",
                    [](HalyardPgfTest&, const std::string& p) {
                        rw::writeFile(p, GoodBytes());
                        // The file's content is good, so the failure can come only from its being
                        // open already. A fatal assertion is allowed here because the lambda
                        // returns void.
                        ASSERT_EQ(OpenDATFile(LengthPrefixed(p).data()), 1);
                    },
                    6, kPgfOpen, false},
        FailureCase{"version9",
                    [](HalyardPgfTest&, const std::string& p) { rw::writeFile(p, rw::pl::toBytes(Versioned(9))); }, 20,
                    kPatchMaster, true},
        FailureCase{"version1000",
                    [](HalyardPgfTest&, const std::string& p) { rw::writeFile(p, rw::pl::toBytes(Versioned(1000))); },
                    20, kPatchMaster, true},
        FailureCase{"wrongMagic",
                    [](HalyardPgfTest&, const std::string& p) {
                        rw::writeFile(p, Edited([](rw::Tree& t) { t.magic = 0x65657254; }));
                    },
                    17, kPgfNotTree, false},
        FailureCase{
            "otherByteOrder",
            [](HalyardPgfTest&, const std::string& p) { rw::writeFile(p, rw::byteSwapped32Header(GoodBytes())); }, 17,
            kPgfNotTree, false},
        FailureCase{"emptyFile", [](HalyardPgfTest&, const std::string& p) { rw::writeFile(p, {}); }, 10,
                    "Stream read error", false},
        FailureCase{"endsInSegment",
                    [](HalyardPgfTest&, const std::string& p) {
                        const rw::Bytes b = GoodBytes();
                        // Cutting 30 bytes removes the closing 4-byte child count and the last 26
                        // bytes of the segment before it; a 50-byte segment keeps 24.
                        rw::writeFile(p, rw::truncated(b, b.size() - 30));
                    },
                    10, "Stream read error", false},
        FailureCase{"negativeStimulationCount",
                    [](HalyardPgfTest&, const std::string& p) {
                        rw::writeFile(p, Edited([](rw::Tree& t) { t.root.childCountOverride = -1; }));
                    },
                    10, "Range check error", false},
        FailureCase{"negativeSegmentCount",
                    [](HalyardPgfTest&, const std::string& p) {
                        // The bad count sits on the second stimulation, so the first one is well
                        // formed, and the list must still end up empty rather than half filled.
                        rw::writeFile(p, Edited([](rw::Tree& t) { t.root.children[1].childCountOverride = -2; }));
                    },
                    10, "Range check error", false},
        FailureCase{"hugeSegmentCount",
                    [](HalyardPgfTest&, const std::string& p) {
                        // The largest int32 passes a sign check, so the expected error is the file
                        // running out, not a range error. Reserving space for the full count first
                        // would take about 107 GB at 50 bytes a segment.
                        rw::writeFile(p,
                                      Edited([](rw::Tree& t) { t.root.children[0].childCountOverride = 0x7FFFFFFF; }));
                    },
                    10, "Stream read error", false},
        FailureCase{"negativeLevelCount",
                    [](HalyardPgfTest&, const std::string& p) {
                        rw::writeFile(p, Edited([](rw::Tree& t) { t.levelCountOverride = -1; }));
                    },
                    10, "Range check error", false},
        FailureCase{"twoLevelsOnly",
                    [](HalyardPgfTest&, const std::string& p) {
                        rw::writeFile(p, Edited([](rw::Tree& t) { t.levelSizes = {2, 406}; }));
                    },
                    10, "Stream read error", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(HalyardPgfTest, EveryPrefixThatCutsAStoredRecordFailsWithCode10AndAnEmptyList) {
    const rw::Bytes full = GoodBytes();
    const std::string path = Path("cut.pgf");
    // The last 4 bytes are the last segment's child count, which is stepped over and never read.
    for (size_t n = 0; n + 4 < full.size(); ++n) {
        // Loaded anew each round, so the count of 0 below is the work of this failed load and not
        // left over from the round before.
        LoadGoodList();
        rw::writeFile(path, rw::truncated(full, n));
        ASSERT_EQ(LoadFile(path), nullptr) << "prefix of " << n << " bytes";
        ASSERT_EQ(GetLastHEKAError(), 10) << "prefix of " << n << " bytes";
        ASSERT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
        ASSERT_EQ(StimRecordsCount(), 0u);
    }
    // Five lengths, from the whole count missing to the full file, must all load.
    for (size_t n = full.size() - 4; n <= full.size(); ++n) {
        rw::writeFile(path, rw::truncated(full, n));
        EXPECT_NE(LoadFile(path), nullptr) << "prefix of " << n << " bytes";
        EXPECT_EQ(GetLastHEKAError(), 0);
        EXPECT_EQ(StimRecordsCount(), 2u);
    }
}

TEST_F(HalyardPgfTest, VersionsUpTo8AreAccepted) {
    // 8 is the upper edge: the failure cases expect 9 to be refused with code 20. Version 0 counts
    // as valid.
    for (uint32_t version : {0u, 1u, 8u}) {
        rw::writeFile(Path("v.pgf"), rw::pl::toBytes(Versioned(version)));
        EXPECT_NE(LoadFile(Path("v.pgf")), nullptr) << "version " << version << ": " << TextOf(GetHEKAErrorMessage);
        EXPECT_EQ(GetLastHEKAError(), 0);
        EXPECT_EQ(StimRecordsCount(), 2u);
    }
}

// ---- The list exports -----------------------------------------------------------------------------------------

TEST_F(HalyardPgfTest, EmptyTreeGivesTheReferenceOfAnEmptyList) {
    StimSpec s;
    // A default spec already holds one stimulation, as the tests that fill stimulations[0]
    // directly rely on, so it must be cleared to get an empty tree.
    s.stimulations.clear();
    rw::writeFile(Path("empty.pgf"), rw::pl::toBytes(s));
    TStimulationRecord** list = LoadFile(Path("empty.pgf"));
    ASSERT_NE(list, nullptr) << TextOf(GetHEKAErrorMessage);
    // Success with no records gives a non-null return that points at a null list, while StimRecPtr
    // gives null. A caller must therefore judge the load by LoadPGF's result, not by StimRecPtr.
    EXPECT_EQ(*list, nullptr);
    EXPECT_EQ(StimRecordsCount(), 0u);
    EXPECT_EQ(StimRecPtr(), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardPgfTest, DisposeEmptiesTheListAndASecondDisposeDoesNothing) {
    LoadGoodList();
    EXPECT_NE(StimRecPtr(), nullptr);
    DisposeStimRecords();
    EXPECT_EQ(StimRecordsCount(), 0u);
    EXPECT_EQ(StimRecPtr(), nullptr);
    DisposeStimRecords();
    EXPECT_EQ(StimRecordsCount(), 0u);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardPgfTest, ANewLoadReplacesTheListWithExactlyTheNewRecords) {
    LoadGoodList();
    StimSpec one;
    one.stimulations[0].name = "Only";
    one.stimulations[0].segments = {SegmentSpec{0.01, 1.0, 0.0}, SegmentSpec{0.02, 1.0, 0.0}};
    rw::writeFile(Path("one.pgf"), rw::pl::toBytes(one));
    TStimulationRecord** list = LoadFile(Path("one.pgf"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(StimRecordsCount(), 1u);
    EXPECT_EQ(CountBefore(*list), 0);
    EXPECT_EQ(std::string((*list)[0].StimName), "Only");
    ASSERT_EQ(Val((*list)[0].SegmentCount), 2);
    EXPECT_EQ(CountBefore((*list)[0].Segments), 1);
    EXPECT_EQ(Val((*list)[0].Segments[1].Voltage), 0.02);
}

TEST_F(HalyardPgfTest, FourteenCharacterNameFillsTheWholeField) {
    StimSpec s;
    s.stimulations[0].name = "ABCDEFGHIJKLMN";
    rw::writeFile(Path("n.pgf"), rw::pl::toBytes(s));
    TStimulationRecord** list = LoadFile(Path("n.pgf"));
    ASSERT_NE(list, nullptr);
    // The length is passed because 14 characters leave no room for a terminator in the field;
    // building the string from the pointer alone would read on into the bytes that follow.
    EXPECT_EQ(std::string((*list)[0].StimName, 14), "ABCDEFGHIJKLMN");
}

}  // namespace
