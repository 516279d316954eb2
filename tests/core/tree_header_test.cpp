// The tree file header and the framing of records, read through the core's file reader from files made by the
// recording writer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "FileReader.h"
#include "GrowableArray.h"
#include "HEKAGlobals.h"
#include "TreeFile.h"
#include "core_test_util.h"

namespace {

using coretest::ReadOnlyFd;
using coretest::ScratchDir;
using heka::FailureKind;
using heka::FileReader;
using heka::TTreeRootRecord;
using rw::Bytes;

// Turns the outcome of a call into a value that tests can compare: a heka::Failure becomes its
// kind and message, and a body that returns normally gives {Other, "none"}. Other exception types,
// such as std::bad_alloc, are not caught here and pass through to the caller.
template <class Body>
std::pair<FailureKind, std::string> FailureOf(Body&& body) {
    try {
        body();
    } catch (const heka::Failure& failure) {
        return {failure.kind(), failure.message()};
    }
    return {FailureKind::Other, "none"};
}

// Must stay equal to the pair FailureOf returns when nothing is thrown. Tests compare whole pairs,
// so the kind and the exact message text both count.
const std::pair<FailureKind, std::string> kNone{FailureKind::Other, "none"};
const std::pair<FailureKind, std::string> kStream{FailureKind::Stream, "Stream read error"};
const std::pair<FailureKind, std::string> kRange{FailureKind::Range, "Range check error"};
const std::pair<FailureKind, std::string> kBadFormat{FailureKind::BadFileFormat,
                                                     "Not a HEKA file or file from different operating system."};

// A tree of the given level sizes whose root starts with the given version, followed by recognisable bytes.
rw::Tree TreeWithRoot(std::vector<uint32_t> sizes, uint32_t version) {
    rw::Tree tree;
    tree.levelSizes = std::move(sizes);
    rw::putVersion(tree.root, version);
    // The marks begin right behind the version: at byte 2 for versions up to 8 (first mark 0xB2),
    // at byte 4 otherwise (0xB4), and end with 0xBF at byte 15. Starting lower would overwrite the
    // version.
    for (size_t k = version <= 8 ? 2 : 4; k < 16; ++k) tree.root.u8(k, static_cast<uint8_t>(0xB0 + k));
    return tree;
}

// Writes value at offset with the low byte first, so 0x54726566 is stored as 66 65 72 54. The
// bytes are taken by value, which leaves the caller's buffer usable for the next case, and at()
// throws when the offset is out of range.
Bytes Patched(Bytes bytes, size_t offset, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes.at(offset + k) = static_cast<uint8_t>(value >> (8 * k));
    return bytes;
}

// What one header read left behind. It is filled in after a failure as well, so tests can check
// the state and position that a refused header leaves.
struct HeaderResult {
    std::pair<FailureKind, std::string> failure;
    TTreeRootRecord header;
    int64_t position = 0;
};

// All reads of one test go through the same header_, so a later read meets the level sizes of the
// one before it. Two tests below depend on that reuse. The destructor releases the header once,
// whether or not the last read failed.
class TreeHeader : public testing::Test {
protected:
    ~TreeHeader() override { heka::ReleaseTreeHeader(header_); }

    // Reads the header of the tree that starts at start in a file holding bytes.
    HeaderResult Read(const Bytes& bytes, int64_t start = 0) {
        // The counter gives every read a file of its own: t0.pul, t1.pul and so on.
        const std::string name = dir_.write("t" + std::to_string(files_++) + ".pul", bytes);
        ReadOnlyFd fd(name);
        FileReader reader(fd.native());
        HeaderResult result;
        // Both the seek and the read run inside FailureOf, so a failure becomes a value and the
        // header and position are still recorded below.
        result.failure = FailureOf([&] {
            reader.seek(start);
            heka::ReadTreeHeader(reader, header_);
        });
        result.header = header_;
        result.position = reader.position();
        return result;
    }

    ScratchDir dir_;
    TTreeRootRecord header_;
    int files_ = 0;
};

TEST_F(TreeHeader, ReadsMagicLevelsAndVersionAndStopsAfterTheVersion) {
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
        uint32_t version;  // as written: 2 bytes up to 8, else 4 bytes
        // The reader keeps the low 16 bits only: 0xABCD0009 is expected as 9.
        uint16_t expectVersion;
        // How far the reader advances depends on the version it read, not on the width written.
        // 0x00010005 is written as 4 bytes, but its low half is 5, which is at most 8, so the
        // reader stops after 2.
        int64_t versionBytes;
    };
    const Case cases[] = {
        {"PatchMaster pulse tree", {544, 128, 1408, 288, 408}, 1000, 1000, 4},
        {"version 9 is the first 4-byte version", {16, 4}, 9, 9, 4},
        {"version 8 is a 2-byte version", {438, 106, 398, 194}, 8, 8, 2},
        {"version 0", {2, 406, 50}, 0, 0, 2},
        {"upper half of a 4-byte version is not the version", {8}, 0xABCD0009u, 9, 4},
        {"upper half ignored for small versions too", {8}, 0x00010005u, 5, 2},
        {"largest 16-bit version", {8, 1, 2, 3, 4, 5, 6}, 0xFFFF, 0xFFFF, 4},
        {"no levels at all: the root version follows the level count", {}, 1000, 1000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeaderResult r = Read(TreeWithRoot(c.sizes, c.version).serialize());
        ASSERT_EQ(r.failure, kNone);
        EXPECT_EQ(r.header.Magic, 0x54726565u);
        EXPECT_EQ(r.header.LevelCount, static_cast<int32_t>(c.sizes.size()));
        for (size_t k = 0; k < c.sizes.size(); ++k) EXPECT_EQ(r.header.LevelSizes[k], c.sizes[k]) << "level " << k;
        EXPECT_EQ(r.header.Version, c.expectVersion);
        // Magic and level count take 4 bytes each, then come 4 per level and the version. Five
        // levels with version 1000 end at 8 + 20 + 4 = 32.
        EXPECT_EQ(r.position, 8 + 4 * static_cast<int64_t>(c.sizes.size()) + c.versionBytes);
    }
}

TEST_F(TreeHeader, ReadsATreeThatStartsInsideAFile) {
    // 300 filler bytes put the tree at a non-zero offset, so a reader that took offsets from the
    // start of the file would meet 0x77 bytes instead of the magic.
    Bytes bytes(300, 0x77);
    TreeWithRoot({544, 128, 1408, 288, 408}, 1000).appendTo(bytes);
    const HeaderResult r = Read(bytes, 300);
    ASSERT_EQ(r.failure, kNone);
    EXPECT_EQ(r.header.LevelCount, 5);
    EXPECT_EQ(r.header.LevelSizes[2], 1408u);
    // The position counts from the start of the file, not of the tree: 300, then 28 for magic,
    // count and five sizes, then the 4-byte version.
    EXPECT_EQ(r.position, 300 + 28 + 4);
}

TEST_F(TreeHeader, RejectsWrongMagicWithoutReadingFurther) {
    const Bytes good = TreeWithRoot({544, 128, 1408, 288, 408}, 1000).serialize();
    Bytes tree = good;
    // The magic is a little-endian number, so the text "Tree" (54 72 65 65) reads as 0x65657254
    // and is refused. An accepted file starts with the bytes 65 65 72 54.
    std::memcpy(tree.data(), "Tree", 4);
    Bytes zero = Patched(good, 0, 0);
    Bytes nearly = Patched(good, 0, 0x54726566);
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t magic;
    };
    const Case cases[] = {
        {"first four bytes \"Tree\"", tree, 0x65657254},
        {"other byte order", rw::byteSwapped32Header(good), 0x65657254},
        {"zero", zero, 0},
        {"one bit off", nearly, 0x54726566},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeaderResult r = Read(c.bytes);
        EXPECT_EQ(r.failure, kBadFormat);
        // The magic that was read is kept in the header even though it was refused.
        EXPECT_EQ(r.header.Magic, c.magic);
        // Position 4 shows that the level count was not touched.
        EXPECT_EQ(r.position, 4);
    }
}

TEST_F(TreeHeader, LevelCountsFollowTheCountRule) {
    const Bytes five = TreeWithRoot({544, 128, 1408, 288, 408}, 1000).serialize();
    struct Case {
        const char* what;
        // Held unsigned here, but the header's count is a signed 32-bit number: 0xFFFFFFFF is read
        // as -1 and 0x80000000 as the smallest int32_t.
        uint32_t levelCount;
        std::pair<FailureKind, std::string> failure;
    };
    const Case cases[] = {
        {"negative", 0xFFFFFFFFu, kRange},
        {"most negative", 0x80000000u, kRange},
        {"0x7FFFFFFF in a tiny file", 0x7FFFFFFFu, kStream},
        {"1000000 in a tiny file", 1000000, kStream},
        {"one more than the bytes left can hold", (static_cast<uint32_t>(five.size()) - 8) / 4 + 1, kStream},
        {"as many as the bytes left can hold, then no version", (static_cast<uint32_t>(five.size()) - 8) / 4, kStream},
        {"three: the root is read as a level size", 3, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Offset 4 is the level count, right behind the magic. The file is 28 header bytes, a
        // 544-byte root and a 4-byte child count, 576 in all, so (576 - 8) / 4 = 142 sizes fit
        // exactly and leave no byte for the version, while 143 do not fit.
        const HeaderResult r = Read(Patched(five, 4, c.levelCount));
        EXPECT_EQ(r.failure, c.failure);
        // With a count of 3 the fourth size, 288, stands where the version is expected. The header
        // read accepts it, since nothing in the header marks where the sizes end.
        if (c.failure == kNone) {
            EXPECT_EQ(r.header.LevelCount, static_cast<int32_t>(c.levelCount));
        }
    }
}

// A refused level count leaves no count larger than the size list it goes with.
TEST_F(TreeHeader, RefusedLevelCountsLeaveNoCountBeyondTheSizes) {
    const Bytes five = TreeWithRoot({544, 128, 1408, 288, 408}, 1000).serialize();
    for (uint32_t levelCount : {1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(levelCount);
        // A good read comes first so that header_ holds five sizes when the bad count arrives.
        // Without it, a count or list left over from an earlier file could not show up.
        ASSERT_EQ(Read(five).failure, kNone);
        const HeaderResult r = Read(Patched(five, 4, levelCount));
        EXPECT_NE(r.failure, kNone);
        // A negative count may stay in the header, because a loop up to it visits no size. A count
        // of 0 must come with a null list.
        EXPECT_LE(r.header.LevelCount, 0);
        if (r.header.LevelCount == 0) {
            EXPECT_EQ(r.header.LevelSizes, nullptr);
        }
    }
}

TEST_F(TreeHeader, MillionLevelsAreReadWhenTheFileHoldsThem) {
    std::vector<uint32_t> sizes(1000000);
    // Every level gets a different size, so a shifted or partly read list would show in the last
    // element, 999999 * 7 + 4 = 6999997.
    for (size_t k = 0; k < sizes.size(); ++k) sizes[k] = static_cast<uint32_t>(k * 7 + 4);
    sizes[0] = 8;
    const HeaderResult r = Read(TreeWithRoot(sizes, 1000).serialize());
    ASSERT_EQ(r.failure, kNone);
    ASSERT_EQ(r.header.LevelCount, 1000000);
    EXPECT_EQ(r.header.LevelSizes[999999], 999999u * 7 + 4);
    EXPECT_EQ(r.header.Version, 1000);
    EXPECT_EQ(r.position, 8 + 4000000 + 4);
}

// Every cut before the end of the 16-bit version fails; the upper half of a 4-byte version is stepped over, not
// read, so a cut inside it does not.
TEST_F(TreeHeader, EveryCutInsideTheHeaderIsAStreamFailure) {
    // One version of each width: 8 takes 2 bytes, 1000 takes 4.
    for (uint32_t version : {8u, 1000u}) {
        const Bytes bytes = TreeWithRoot({544, 128, 1408, 288, 408}, version).serialize();
        // The bytes that really have to be there: 28 up to the end of the five sizes, plus the low
        // 16 bits of the version. Cuts at 0 to 29 must fail, and 30 is the first that passes.
        const size_t read = 28 + 2;
        const size_t end = 28 + (version <= 8 ? 2 : 4);
        for (size_t cut = 0; cut <= end + 2; ++cut) {
            SCOPED_TRACE(testing::Message() << "version " << version << " cut at " << cut);
            const HeaderResult r = Read(rw::truncated(bytes, cut));
            if (cut < read) {
                EXPECT_EQ(r.failure, kStream);
            } else {
                EXPECT_EQ(r.failure, kNone);
                // For version 1000 and a cut at 30 the position is still 32, beyond the end of the
                // file, because stepping over bytes does not check that they exist.
                EXPECT_EQ(r.position, static_cast<int64_t>(end));
            }
        }
    }
}

TEST_F(TreeHeader, ASecondHeaderReplacesTheLevelSizes) {
    ASSERT_EQ(Read(TreeWithRoot({544, 128, 1408, 288, 408}, 1000).serialize()).failure, kNone);
    // Goes from five levels to two through the same header_, so count, sizes and version must all
    // come from the second file.
    const HeaderResult r = Read(TreeWithRoot({2, 406}, 8).serialize());
    ASSERT_EQ(r.failure, kNone);
    EXPECT_EQ(r.header.LevelCount, 2);
    EXPECT_EQ(r.header.LevelSizes[0], 2u);
    EXPECT_EQ(r.header.LevelSizes[1], 406u);
    EXPECT_EQ(r.header.Version, 8);
}

TEST_F(TreeHeader, LoadersRefuseTooFewLevelsAndRootsSmallerThanTheirVersion) {
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
        uint32_t version;
        int32_t levels;
        bool refused;
    };
    const Case cases[] = {
        {"five levels for a five-level loader", {544, 128, 1408, 288, 408}, 1000, 5, false},
        {"more levels than the loader reads", {544, 128, 1408, 288, 408, 12}, 1000, 5, false},
        {"four levels for a five-level loader", {544, 128, 1408, 288}, 1000, 5, true},
        {"no levels", {}, 1000, 5, true},
        {"root of 4 bytes holds a 4-byte version", {4, 128, 1408, 288, 408}, 1000, 5, false},
        {"root of 3 bytes cannot hold a 4-byte version", {3, 128, 1408, 288, 408}, 1000, 5, true},
        {"root of 0 bytes", {0, 128, 1408, 288, 408}, 1000, 5, true},
        {"root of 2 bytes holds a 2-byte version", {2, 406, 50}, 8, 3, false},
        {"root of 1 byte cannot hold a 2-byte version", {1, 406, 50}, 8, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading the header succeeds in every case, even for a root of 0 bytes. Level count and
        // root size are judged only by RequireLevels, so a loader has to call it before relying on
        // the sizes.
        ASSERT_EQ(Read(TreeWithRoot(c.sizes, c.version).serialize()).failure, kNone);
        // Having more levels than asked for is fine. Too few, or a root smaller than its version's
        // 2 or 4 bytes, is reported as a stream failure.
        EXPECT_EQ(FailureOf([&] { heka::RequireLevels(header_, c.levels); }), c.refused ? kStream : kNone);
    }
}

// ---- Framing of records ------------------------------------------------------------------------------------

class Framing : public testing::Test {
protected:
    Framing() : fd_(dir_.write("f.bin", coretest::PatternBytes(5000))), reader_(fd_.native()) {}
    // Declaration order matters: members are built from top to bottom, so the directory exists
    // before the file is written into it, and the descriptor is open before reader_ takes it.
    // Destruction runs the other way round.
    ScratchDir dir_;
    ReadOnlyFd fd_;
    FileReader reader_;
};

TEST_F(Framing, RecordsKeepAtMostTheirCapacityAndStepOverTheRest) {
    struct Case {
        // The size of the record in the file, against the capacity, which is the room for it in
        // memory.
        uint32_t stored;
        uint32_t capacity;
    };
    // Level sizes are unsigned: sizes of 2 GB and more are stepped over like any other excess.
    for (const Case c : {Case{408, 408}, Case{424, 408}, Case{100, 408}, Case{0, 408}, Case{1, 1}, Case{4000, 16},
                         Case{16, 4000}, Case{0x7FFFFFFF, 408}, Case{0x80000000u, 16}, Case{0xFFFFFFFFu, 408}}) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", capacity " << c.capacity);
        const int64_t start = 37;
        reader_.seek(start);
        // Eight guard bytes follow the capacity, and everything starts as 0xCC. That exposes a
        // write past the capacity, and also shows that a short record leaves the rest of the
        // buffer untouched rather than zeroed.
        std::vector<uint8_t> contents(c.capacity + 8, 0xCC);
        heka::ReadRecordContents(reader_, contents.data(), c.stored, c.capacity);
        // For stored 424 and capacity 408, 408 bytes are kept, 16 are stepped over, and the
        // position ends at 37 + 424 = 461.
        const uint32_t kept = std::min(c.stored, c.capacity);
        for (uint32_t k = 0; k < kept; ++k) ASSERT_EQ(contents[k], coretest::PatternByte(start + k)) << k;
        for (size_t k = kept; k < contents.size(); ++k) ASSERT_EQ(contents[k], 0xCC) << "byte " << k << " written";
        // The sum is made in 64 bits: a stored size of 0xFFFFFFFF ends at 4294967332, far beyond
        // the 5000-byte file, and is still no failure because the excess is not read.
        EXPECT_EQ(reader_.position(), start + c.stored);
    }
}

TEST_F(Framing, RootContentsAfterTheVersion) {
    struct Case {
        // Root bytes left after the version. It is signed because a root smaller than its version
        // gives a negative rest, which must count as nothing to read.
        int64_t rest;
        uint32_t capacity;
        int64_t kept;
    };
    for (const Case c : {Case{540, 540, 540}, Case{636, 540, 540}, Case{16, 540, 16}, Case{0, 540, 0}, Case{-2, 540, 0},
                         Case{-4, 444, 0}, Case{4000, 76, 76}}) {
        SCOPED_TRACE(testing::Message() << "rest " << c.rest << ", capacity " << c.capacity);
        reader_.seek(100);
        std::vector<uint8_t> buffer(c.capacity, 0xCC);
        heka::ReadRootContents(reader_, buffer.data(), c.rest, c.capacity);
        for (int64_t k = 0; k < c.kept; ++k) ASSERT_EQ(buffer[k], coretest::PatternByte(100 + k));
        for (size_t k = static_cast<size_t>(c.kept); k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xCC);
        // A negative rest must not move the reader backwards: -4 leaves it at 100. A rest of 636
        // with capacity 540 keeps 540 bytes, steps over 96 and ends at 736.
        EXPECT_EQ(reader_.position(), 100 + std::max<int64_t>(c.rest, 0));
    }
}

TEST_F(Framing, RecordRunningPastTheEndIsAStreamFailure) {
    // Only 10 bytes are left from here, so a read of 408 fails.
    reader_.seek(4990);
    std::vector<uint8_t> contents(408);
    EXPECT_EQ(FailureOf([&] { heka::ReadRecordContents(reader_, contents.data(), 408, 408); }), kStream);
    // Seeks again so that the second call does not depend on where the failed read stopped. This
    // time the 10 kept bytes are exactly there, and the other 414 are stepped over.
    reader_.seek(4990);
    EXPECT_EQ(FailureOf([&] { heka::ReadRecordContents(reader_, contents.data(), 424, 10); }), kNone)
        << "the excess is stepped over, not read";
    EXPECT_EQ(reader_.position(), 4990 + 424);
}

// A three-level walk built from the core's pieces the way every loader walks a tree: records keep at most their
// level's capacity, the rest of a longer record is stepped over, a shorter one leaves the rest zero, and the 4
// bytes after each deepest record are stepped over unread.
struct Walked {
    int level;
    Bytes contents;
};

void WalkRecord(FileReader& reader, const TTreeRootRecord& header, const uint32_t* capacity, int level,
                std::vector<Walked>& out) {
    // The buffer has the full capacity and starts as zeros, because ReadRecordContents does not
    // clear what a shorter record leaves unfilled.
    Walked record{level, Bytes(capacity[level], 0)};
    heka::ReadRecordContents(reader, record.contents.data(), header.LevelSizes[level], capacity[level]);
    // Stored before its children are visited, so the list is in file order: a group, then its
    // leaves, then the next group.
    out.push_back(record);
    if (level == 2) {
        reader.skip(4);
        return;
    }
    // The child count lies directly behind the stored record, so it is read correctly only if the
    // excess of a longer record has been stepped over first.
    const uint32_t children = heka::ReadChildCount(reader);
    for (uint32_t k = 0; k < children; ++k) WalkRecord(reader, header, capacity, level + 1, out);
}

// The contents a record of the writer keeps in memory: its stored bytes (cut or zero-padded to the level size),
// cut or zero-padded to the capacity.
Bytes Kept(const rw::Record& r, uint32_t stored, uint32_t capacity) {
    Bytes b = r.bytes;
    // Cutting to the stored size comes first, so that bytes the file never held turn into zeros
    // instead of surviving. A 30-byte group with stored size 5 and capacity 12 becomes 5 bytes,
    // then 12 with seven zeros; with stored size 30 it is cut to 12.
    b.resize(stored, 0);
    b.resize(std::min(stored, capacity), 0);
    b.resize(capacity, 0);
    return b;
}

TEST(TreeWalk, RecordsAreFramedByTheirLevelSizes) {
    // The root's 20 counts only the bytes behind its 4-byte version, which is why a root size of
    // 24 is the case that matches it.
    const uint32_t capacity[3] = {20, 12, 10};
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
        int32_t leafCount;  // what the file holds after every deepest record
    };
    const Case cases[] = {
        {"sizes equal to the capacities", {24, 12, 10}, 0},
        {"larger sizes: the excess is stepped over", {40, 30, 17}, 0},
        {"smaller sizes: the rest stays zero", {6, 5, 3}, 0},
        {"empty records", {4, 0, 0}, 0},
        {"deepest counts of -1 are not read", {24, 12, 10}, -1},
        {"deepest counts of 0x7FFFFFFF are not read", {40, 30, 17}, 0x7FFFFFFF},
        {"deepest counts of 3 have no children", {6, 5, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rw::Tree tree;
        tree.levelSizes = c.sizes;
        rw::putVersion(tree.root, 1000);
        for (size_t k = 4; k < 40; ++k) tree.root.u8(k, static_cast<uint8_t>(0x40 + k));
        std::vector<std::pair<int, rw::Record>> expected;
        // The group without leaves stands in the middle, so the walk has to carry on correctly
        // after a child count of 0.
        const size_t leavesPerGroup[] = {3, 0, 1};
        uint8_t mark = 1;
        for (size_t leaves : leavesPerGroup) {
            rw::Record group;
            for (size_t k = 0; k < 30; ++k) group.u8(k, static_cast<uint8_t>(mark * 16 + k));
            std::vector<rw::Record> leafRecords;
            for (size_t j = 0; j < leaves; ++j) {
                rw::Record leaf;
                for (size_t k = 0; k < 17; ++k) leaf.u8(k, static_cast<uint8_t>(0x80 + mark * 8 + j + k));
                // Replaces the count written behind the leaf without giving it children. The walk
                // must step over these 4 bytes, since -1 or 0x7FFFFFFF would fail if read as a
                // child count.
                leaf.childCountOverride = c.leafCount;
                group.add(leaf);
                leafRecords.push_back(leaf);
            }
            // The expected list is built in the order WalkRecord reports records: the group first,
            // then its leaves.
            expected.emplace_back(1, group);
            for (const rw::Record& leaf : leafRecords) expected.emplace_back(2, leaf);
            tree.root.add(group);
            ++mark;
        }
        ScratchDir dir;
        ReadOnlyFd fd(dir.write("w.pgf", tree.serialize()));
        FileReader reader(fd.native());
        TTreeRootRecord header;
        std::vector<Walked> walked;
        Bytes root(capacity[0], 0);
        const auto failure = FailureOf([&] {
            heka::ReadTreeHeader(reader, header);
            // Must come before the first use of LevelSizes, as the walk reads the sizes of levels
            // 0 to 2.
            heka::RequireLevels(header, 3);
            // The 4 version bytes were already consumed by ReadTreeHeader. The subtraction is done
            // in 64-bit signed arithmetic, so a root size below 4 would give a negative rest
            // instead of wrapping: 24 gives 20, 4 gives 0.
            heka::ReadRootContents(reader, root.data(), int64_t{header.LevelSizes[0]} - 4, capacity[0]);
            const uint32_t groups = heka::ReadChildCount(reader);
            for (uint32_t k = 0; k < groups; ++k) WalkRecord(reader, header, capacity, 1, walked);
        });
        // Released before the first ASSERT, which leaves the test at once on failure and would
        // skip the release.
        heka::ReleaseTreeHeader(header);
        ASSERT_EQ(failure, kNone);
        Bytes rootExpected = tree.root.bytes;
        // Same steps as Kept, with the version removed in between. A root size of 40 gives 36
        // bytes behind the version, cut to 20; a size of 6 gives 2, padded with zeros to 20.
        rootExpected.resize(c.sizes[0], 0);
        rootExpected.erase(rootExpected.begin(), rootExpected.begin() + 4);
        rootExpected.resize(std::min<size_t>(rootExpected.size(), capacity[0]));
        rootExpected.resize(capacity[0], 0);
        EXPECT_EQ(root, rootExpected);
        ASSERT_EQ(walked.size(), expected.size());
        for (size_t k = 0; k < walked.size(); ++k) {
            const int level = expected[k].first;
            EXPECT_EQ(walked[k].level, level) << "record " << k;
            EXPECT_EQ(walked[k].contents, Kept(expected[k].second, c.sizes[level], capacity[level])) << "record " << k;
        }
        EXPECT_EQ(reader.remaining(), 0) << "the walk did not end at the end of the file";
    }
}

// Child counts: a negative count is a range failure; a count that the bytes left in the file cannot hold (4 bytes
// per record at least) is a stream failure; every other count is given as it is.
TEST(CountRule, ChildCounts) {
    struct Case {
        int32_t count;
        size_t bytesAfter;
        std::pair<FailureKind, std::string> failure;
    };
    const Case cases[] = {
        {0, 0, kNone},
        {1, 4, kNone},
        {1, 3, kStream},
        {10, 40, kNone},
        {10, 43, kNone},
        {10, 39, kStream},
        {-1, 1000, kRange},
        {INT_MIN, 1000, kRange},
        {0x7FFFFFFF, 64, kStream},
        {0x7FFFFFFF, 0, kStream},
        {1000000, 4000000, kNone},
        {1000000, 3999999, kStream},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " with " << c.bytesAfter << " bytes after it");
        rw::Record r;
        r.i32(0, c.count);
        // The file is the 4-byte count followed by bytesAfter zeros. A count of 10 needs 40 bytes
        // behind it, so 40 and 43 pass and 39 fails.
        r.bytes.resize(4 + c.bytesAfter, 0);
        ReadOnlyFd fd(dir.write("c.bin", r.bytes));
        FileReader reader(fd.native());
        uint32_t count = 0;
        // 4 * 0x7FFFFFFF is 8589934588, which does not fit in 32 bits, so the comparison with the
        // bytes left has to be made in a wider type.
        EXPECT_EQ(FailureOf([&] { count = heka::ReadChildCount(reader); }), c.failure);
        if (c.failure == kNone) {
            EXPECT_EQ(count, static_cast<uint32_t>(c.count));
        }
    }
}

TEST(CountRule, AtTheEndOfAFileOnlyZeroIsACount) {
    ScratchDir dir;
    rw::Record r;
    // Two counts in a row, 0 and 1. After the second the file has ended, so even a single record
    // cannot follow and the count is refused.
    r.i32(0, 0).i32(4, 1);
    ReadOnlyFd fd(dir.write("e.bin", r.bytes));
    FileReader reader(fd.native());
    EXPECT_EQ(heka::ReadChildCount(reader), 0u);
    EXPECT_EQ(FailureOf([&] { heka::ReadChildCount(reader); }), kStream);
}

// ---- Lists ---------------------------------------------------------------------------------------------------

TEST(Lists, HoldTheirCountMinusOneBeforeTheFirstElement) {
    for (uint32_t count : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(count);
        void* first = heka::NewArray(count, 416);
        ASSERT_NE(first, nullptr);
        int32_t last = 0;
        // The four bytes just before the first element hold the highest index: 6 for a list of 7.
        // ArrayLength gives that number plus one, so both sides must agree on this layout.
        std::memcpy(&last, static_cast<uint8_t*>(first) - 4, 4);
        EXPECT_EQ(last, static_cast<int32_t>(count - 1));
        EXPECT_EQ(heka::ArrayLength(first), static_cast<int32_t>(count));
        const auto* bytes = static_cast<const uint8_t*>(first);
        for (size_t k = 0; k < size_t{count} * 416; ++k) ASSERT_EQ(bytes[k], 0) << "byte " << k << " not zero";
        heka::FreeArray(first);
    }
    // An empty list is a null pointer, not a block with -1 in front. ArrayLength and FreeArray
    // therefore have to accept null.
    EXPECT_EQ(heka::NewArray(0, 416), nullptr);
    EXPECT_EQ(heka::ArrayLength(nullptr), 0);
    heka::FreeArray(nullptr);
}

// Sizing a list touches no memory: the zero fill is left to the system, page by page.
TEST(Lists, LargeListsAreZeroFilledLazily) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its own bookkeeping for large blocks";
#else
    const uint32_t count = 1000000;  // 1.4 GB of series records
    const uint64_t before = coretest::ResidentBytes();
    void* first = heka::NewArray(count, 1434);
    ASSERT_NE(first, nullptr);
    // Measured before any element is looked at, because touching the bytes below can itself make
    // pages resident.
    const uint64_t grown = coretest::ResidentBytes() - before;
    auto* bytes = static_cast<uint8_t*>(first);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[size_t{count} * 1434 - 1], 0);
    EXPECT_EQ(heka::ArrayLength(first), 1000000);
    heka::FreeArray(first);
    // The list spans 1434000000 bytes, so a limit of 64 MiB leaves room for unrelated growth and
    // still catches a fill that touches every page.
    EXPECT_LT(grown, uint64_t{64} << 20) << "sizing the list made " << grown << " bytes resident";
#endif
}

TEST(Lists, AllocationsTheSystemRefusesAreReportedAsFailures) {
    // 0x7FFFFFFF series records are 3 TB: more than the system gives. The refusal must come back as a failure
    // (std::bad_alloc), never as a null list of the requested length or a crash.
    try {
        void* first = heka::NewArray(0x7FFFFFFF, 1434);
        // A system that does grant it lazily must hand out a usable list.
        ASSERT_NE(first, nullptr);
        // The largest length an int32_t can express. The number stored in front of the list is one
        // less, 0x7FFFFFFE.
        EXPECT_EQ(heka::ArrayLength(first), 0x7FFFFFFF);
        heka::FreeArray(first);
    } catch (const std::bad_alloc&) {
        SUCCEED();
    }
}

}  // namespace
