// Malformed pulse tree files: each gives the loader's code 9 (or 14) with the failure's message, never a crash,
// a hang or a memory blow-up, and leaves a tree whose counts never lead outside its lists.
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "tree_fixture.h"

namespace ft {
namespace {

using BadInput = PulseTreeTest;

rw::Bytes Patched(rw::Bytes bytes, size_t offset, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes.at(offset + k) = static_cast<uint8_t>(value >> (8 * k));
    return bytes;
}

// The loaded tree in words: counts, labels and PointCounts, read through the exports and the list headers.
std::string Describe() {
    std::ostringstream out;
    out << GroupsCount() << " groups";
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        out << " [" << Text(group, 4, 32) << ":";
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            out << " (" << Text(series, 4, 32) << " tc " << Field<int32_t>(series, kSeriesTraceCount);
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const void* traces = Link(GetSeriesSweep(series, w), kSweepTraces);
                out << " {";
                for (int32_t t = 0; traces && t < ListCount(traces); ++t)
                    out << Field<int32_t>(static_cast<const uint8_t*>(traces) + t * kTraceSize, 44) << ",";
                out << "}";
            }
            out << ")";
        }
        out << "]";
    }
    return out.str();
}

class BadInputWithPrevious : public PulseTreeTest {
protected:
    void SetUp() override {
        PulseTreeTest::SetUp();
        previous_ = Write("previous.pul", Pulse({Group({Series({{5, 6}})}, "previous"), Group({}, "second")}));
        ASSERT_NE(Load(previous_), nullptr);
        ASSERT_EQ(Collect(), (Error{0, ""}));
        described_ = Describe();
    }
    void LoadPrevious() {
        DisposePulseTree();
        ASSERT_NE(Load(previous_), nullptr);
        ASSERT_EQ(Collect(), (Error{0, ""}));
    }
    void ExpectPreviousTree() { EXPECT_EQ(Describe(), described_); }

    std::string previous_, described_;
};

const rw::Bytes& SmallTree() {
    static const rw::Bytes bytes = rw::pm::toBytes(Pulse({Group({Series({{1, 2}, {3}})}, "g")}));
    return bytes;
}

TEST_F(BadInputWithPrevious, FilesThatAreNotTreeFiles) {
    rw::Bytes tree = SmallTree();
    std::memcpy(tree.data(), "Tree", 4);
    rw::Bytes bundle = SmallTree();
    std::memcpy(bundle.data(), "DAT2", 4);
    struct Case {
        const char* what;
        rw::Bytes bytes;
        Error error;
    };
    const Case cases[] = {
        {"first four bytes \"Tree\"", tree, {9, kBadFormat}},
        {"other byte order", rw::byteSwapped32Header(SmallTree()), {9, kBadFormat}},
        {"zero magic", Patched(SmallTree(), 0, 0), {9, kBadFormat}},
        {"a bundle file", bundle, {9, kBadFormat}},
        {"text", rw::Bytes(3000, 'a'), {9, kBadFormat}},
        {"empty file", {}, {9, kStreamReadError}},
        {"three bytes of the magic", rw::truncated(SmallTree(), 3), {9, kStreamReadError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Load(Write("bad.pul", c.bytes)), nullptr);
        EXPECT_EQ(Collect(), c.error);
        ExpectPreviousTree();
    }
}

TEST_F(BadInputWithPrevious, LevelCountsAndRootSizes) {
    struct Case {
        const char* what;
        rw::Bytes bytes;
        int32_t code;
        const char* message;  // null: any message of a read failure
    };
    const Case cases[] = {
        {"level count 0", Patched(SmallTree(), 4, 0), 9, nullptr},
        {"level count 3", Patched(SmallTree(), 4, 3), 9, nullptr},
        {"level count 4", Patched(SmallTree(), 4, 4), 9, nullptr},
        {"level count 1000000 in a small file", Patched(SmallTree(), 4, 1000000), 9, kStreamReadError},
        {"level count 0x7FFFFFFF", Patched(SmallTree(), 4, 0x7FFFFFFF), 9, kStreamReadError},
        {"level count -1", Patched(SmallTree(), 4, 0xFFFFFFFFu), 9, kRangeCheckError},
        {"level count INT_MIN", Patched(SmallTree(), 4, 0x80000000u), 9, kRangeCheckError},
        {"root size 0", Patched(SmallTree(), 8, 0), 9, nullptr},
        {"root size 1", Patched(SmallTree(), 8, 1), 9, nullptr},
        {"root size 3", Patched(SmallTree(), 8, 3), 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Load(Write("levels.pul", c.bytes)), nullptr);
        const Error e = Collect();
        EXPECT_EQ(e.code, c.code);
        if (c.message) {
            EXPECT_EQ(e.message, c.message);
        } else {
            EXPECT_FALSE(e.message.empty());
        }
        ExpectPreviousTree();
    }
    // A Pulse program root of 2 bytes is a Pulse file before it is anything else.
    rw::pm::PulseSpec pulse = Pulse({Group({})});
    pulse.rootVersion = 8;
    pulse.levelSizes[0] = 2;
    EXPECT_NE(Load(Write("pulse.pul", pulse)), nullptr);
    EXPECT_EQ(Collect(), (Error{14, kPulseFile}));
    ExpectPreviousTree();
}

TEST_F(BadInput, MoreLevelsThanTheLoaderReads) {
    for (size_t levels : {6u, 1000000u}) {
        SCOPED_TRACE(levels);
        DisposePulseTree();
        rw::pm::PulseSpec desc = Pulse({Group({Series({{1, 2}, {3}})}, "many levels")});
        desc.levelSizes.resize(levels, 12);
        LoadOk(desc);
        EXPECT_EQ(Describe(), "1 groups [many levels: (Series tc 1 {1,2,} {3,})]");
    }
}

// Negative counts at every level: "Range check error", with the records read before them kept.
TEST_F(BadInput, NegativeCounts) {
    struct Case {
        const char* what;
        int level;  // whose child count is negative: 0 root, 1 group, 2 series, 3 sweep
        int32_t count;
        std::string tree;  // what remains
    };
    const Case cases[] = {
        {"group count", 0, -1, "0 groups"},
        {"series count", 1, -1, "2 groups [g0: (s00 tc 2 {1,2,})] [g1:]"},
        {"sweep count", 2, INT_MIN, "2 groups [g0: (s00 tc 2 {1,2,})] [g1: (s10 tc 0)]"},
        // The series' TraceCount after a negative trace count is not fixed; the sweep holds no traces.
        {"trace count", 3, -2, "2 groups [g0: (s00 tc 2 {1,2,})] [g1: (s10 tc * {})]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisposePulseTree();
        rw::Tree tree =
            rw::pm::toTree(Pulse({Group({Series({{1, 2}}, "s00")}, "g0"), Group({Series({{3}}, "s10")}, "g1")}));
        rw::Record* r = &tree.root;
        if (c.level >= 1) r = &r->children[1];
        if (c.level >= 2) r = &r->children[0];
        if (c.level >= 3) r = &r->children[0];
        r->childCountOverride = c.count;
        ASSERT_NE(Load(Write("negative.pul", tree.serialize())), nullptr);
        EXPECT_EQ(Collect(), (Error{9, kRangeCheckError}));
        ExpectConsistentTree();
        if (c.level >= 1) {
            std::string described = Describe();
            const size_t star = c.tree.find('*');
            if (star != std::string::npos) described.replace(star, described.find(' ', star) - star, "*");
            EXPECT_EQ(described, c.tree);
        } else {
            EXPECT_EQ(GroupsCount(), 0u);
        }
    }
}

// A count that the bytes left in the file cannot hold is refused before any memory is reserved for it, and the
// count left for that list is 0.
TEST_F(BadInput, CountsOfTheLargestValueInATinyFile) {
    for (int level = 0; level < 4; ++level) {
        for (uint32_t count : {0x7FFFFFFFu, 100000000u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " count " << count);
            DisposePulseTree();
            rw::Tree tree = rw::pm::toTree(Pulse({Group({Series({{1, 2}}, "s00")}, "g0")}));
            rw::Record* r = &tree.root;
            for (int k = 0; k < level; ++k) r = &r->children[0];
            r->childCountOverride = count;
            ASSERT_NE(Load(Write("huge.pul", tree.serialize())), nullptr);
            EXPECT_EQ(Collect(), (Error{9, kStreamReadError}));
            ExpectConsistentTree();
            const char* remains[] = {"0 groups", "1 groups [g0:]", "1 groups [g0: (s00 tc 0)]",
                                     "1 groups [g0: (s00 tc 0 {})]"};
            EXPECT_EQ(Describe(), remains[level]);
        }
    }
}

// Every other count sizes its list as it says; the records that the file does not reach stay zero.
TEST_F(BadInput, CountsTheFileHoldsRoomForSizeTheirLists) {
    rw::Tree tree = rw::pm::toTree(Pulse({Group({}, "real")}));
    tree.root.childCountOverride = 1000;
    rw::Bytes bytes = tree.serialize();
    bytes.resize(bytes.size() + 4000 * 4, 0);  // room for 1000 counts, not for 1000 groups
    ASSERT_NE(Load(Write("sized.pul", bytes)), nullptr);
    EXPECT_EQ(Collect(), (Error{9, kStreamReadError}));
    ASSERT_EQ(GroupsCount(), 1000u);
    ExpectConsistentTree();
    EXPECT_EQ(ListCount(*GroupsPTR()), 1000);
    EXPECT_EQ(Text(GetGroup(0), 4, 32), "real");
    const auto* last = reinterpret_cast<const uint8_t*>(GetGroup(999));
    for (size_t k = 0; k < kGroupSize; ++k) ASSERT_EQ(last[k], 0) << "byte " << k << " of a group never read";
    EXPECT_EQ(GroupTraceLength(999, 0), 0);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

// Level sizes are unsigned 32-bit numbers: records declared larger than the whole file end it early.
TEST_F(BadInput, HugeLevelSizes) {
    const rw::Bytes bytes = SmallTree();
    for (size_t level = 0; level < 5; ++level) {
        for (uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " size " << size);
            DisposePulseTree();
            ASSERT_NE(Load(Write("sizes.pul", Patched(bytes, 8 + 4 * level, size))), nullptr);
            EXPECT_EQ(Collect(), (Error{9, kStreamReadError})) << "the records cannot be in the file";
            ExpectConsistentTree();
        }
    }
}

// The file cut at every byte: a cut before the end of the version keeps the previous tree; every later cut
// before the last trace's (unread) child count leaves a consistent partial tree with "Stream read error"; a
// cut inside that last child count loses nothing.
TEST_F(BadInputWithPrevious, EveryTruncationPoint) {
    rw::pm::PulseSpec desc = Pulse({Group({Series({{1, 2}, {3, 4}}, "s0"), Series({}, "s1")}, "g0"), Group({}, "g1"),
                                    Group({Series({{5}}, "s2")}, "g2")});
    desc.levelSizes = {12, 40, 48, 52, 60};
    const rw::Bytes bytes = rw::pm::toBytes(desc);
    ASSERT_LT(bytes.size(), 2000u);
    DisposePulseTree();
    ASSERT_NE(Load(Write("whole.pul", bytes)), nullptr);
    ASSERT_EQ(Collect(), (Error{0, ""}));
    const std::string whole = Describe();
    ASSERT_EQ(whole, "3 groups [g0: (s0 tc 2 {1,2,} {3,4,}) (s1 tc 0)] [g1:] [g2: (s2 tc 1 {5,})]");

    const size_t versionEnd = 28 + 2;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
        LoadPrevious();
        ASSERT_NE(Load(Write("cut.pul", rw::truncated(bytes, cut))), nullptr);
        const Error e = Collect();
        if (cut + 4 >= bytes.size()) {
            EXPECT_EQ(e, (Error{0, ""}));
            EXPECT_EQ(Describe(), whole);
            continue;
        }
        ASSERT_EQ(e, (Error{9, kStreamReadError}));
        ExpectConsistentTree();
        if (cut < versionEnd) ExpectPreviousTree();
    }
}

}  // namespace
}  // namespace ft
