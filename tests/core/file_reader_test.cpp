// Files as the core reads them: exclusive opening, and the buffered sequential reader with absolute positions.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "FileReader.h"
#include "HEKAGlobals.h"
#include "core_test_util.h"

namespace {

using coretest::PatternByte;
using coretest::PatternBytes;
using coretest::ReadOnlyFd;
using coretest::ScratchDir;
using heka::FailureKind;
using heka::FileReader;
using heka::LockedFile;

// Runs body and returns the kind and message of the failure it raises (kind Other and "none" when it raises none).
template <class Body>
std::pair<FailureKind, std::string> FailureOf(Body&& body) {
    // Only heka::Failure is caught; any other exception goes through and fails the test. Since a
    // real failure can also be of kind Other, it is the message "none" that tells success.
    try {
        body();
    } catch (const heka::Failure& failure) {
        return {failure.kind(), failure.message()};
    }
    return {FailureKind::Other, "none"};
}

// Tests compare kind and text together, so rewording the reader's message breaks them.
const std::pair<FailureKind, std::string> kStreamFailure{FailureKind::Stream, "Stream read error"};

TEST(LockedFile, OpensReadOnlyClosedOnExecAndLocked) {
    ScratchDir dir;
    const std::string name = dir.write("a.pul", {1, 2, 3});
    LockedFile file = LockedFile::Open(name);
    ASSERT_TRUE(file.isOpen());
#if defined(_WIN32)
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(file.file()), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "child processes would inherit the file";
    char byte = 0;
    DWORD written = 0;
    // The handle must lack write access, so even a single byte has to be refused.
    EXPECT_FALSE(::WriteFile(reinterpret_cast<HANDLE>(file.file()), &byte, 1, &written, nullptr)) << "writable";
#else
    // O_RDONLY is not a bit that can be tested by itself, so the access mode is masked out and
    // compared as a whole.
    EXPECT_EQ(::fcntl(static_cast<int>(file.file()), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(static_cast<int>(file.file()), F_GETFD) & FD_CLOEXEC, 0);
#endif
    // A flock lock belongs to the open file description, not to the process, so a second opening
    // conflicts even within this test. A refused shared request proves that the lock is exclusive,
    // since a shared one would have let it in.
    ReadOnlyFd other(name);
    EXPECT_NE(::flock(other.fd(), LOCK_SH | LOCK_NB), 0) << "the file is not held exclusively";
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
    // An exclusive request succeeds only when nobody else holds a lock of either kind, so this
    // shows that close gave the lock up.
    EXPECT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0) << "closing did not release the file";
}

TEST(LockedFile, RefusedOpensAreOpenFailuresAndLeaveNoDescriptor) {
    ScratchDir dir;
    const std::string held = dir.write("held.dat", {1, 2, 3, 4});
    const std::string missing = dir.path() + "/missing.dat";
    // This holder has to live until the loop is done, or the first name could be opened. The same
    // goes for the locker below, whose shared lock is already enough to refuse an exclusive
    // opening.
    LockedFile first = LockedFile::Open(held);
    ReadOnlyFd locker(dir.write("locked.pgf", {5}));
    ASSERT_EQ(::flock(locker.fd(), LOCK_SH | LOCK_NB), 0);
    const std::string locked = dir.path() + "/locked.pgf";

    for (const std::string& name : {held, missing, locked}) {
        SCOPED_TRACE(name);
        // Counted after the holders are open, so only a descriptor that the refused opening leaves
        // behind can change the number.
        const int before = coretest::OpenDescriptors();
        const auto failure = FailureOf([&] { LockedFile::Open(name); });
        EXPECT_EQ(failure.first, FailureKind::Open);
        EXPECT_EQ(failure.second, "Unable to open file \"" + name + "\"");
        EXPECT_EQ(coretest::OpenDescriptors(), before);
    }
}

TEST(LockedFile, MovingHandsOverTheDescriptor) {
    ScratchDir dir;
    const std::string name = dir.write("m.pul", {1});
    LockedFile a = LockedFile::Open(name);
    const heka::NativeFile fd = a.file();
    LockedFile b(std::move(a));
    // The moved-from object must no longer count as open; otherwise two objects would close the
    // same descriptor, and the second close could hit a file opened since.
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(b.file(), fd);
    LockedFile c;
    c = std::move(b);
    EXPECT_EQ(c.file(), fd);
    // After release the caller owns the descriptor, so the test closes it itself. That this close
    // succeeds shows that none of the three objects closed it before.
    const heka::NativeFile released = c.release();
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(released, fd);
#if defined(_WIN32)
    EXPECT_TRUE(::CloseHandle(reinterpret_cast<HANDLE>(released)));
#else
    EXPECT_EQ(::close(static_cast<int>(released)), 0);
#endif
}

TEST(LockedFile, SharedHoldersShareAndExcludeExclusiveHolders) {
    using heka::FileLock;
    ScratchDir dir;
    const std::string name = dir.write("s.dat", {1, 2});
    {
        // The inner block ends the shared holders; while they live, the exclusive opening that
        // follows would be refused.
        LockedFile first = LockedFile::Open(name, FileLock::Shared);
        LockedFile second = LockedFile::Open(name, FileLock::Shared);
        EXPECT_TRUE(first.isOpen() && second.isOpen());
        EXPECT_EQ(FailureOf([&] { LockedFile::Open(name, FileLock::Exclusive); }).first, FailureKind::Open);
    }
    LockedFile exclusive = LockedFile::Open(name, FileLock::Exclusive);
    EXPECT_EQ(FailureOf([&] { LockedFile::Open(name, FileLock::Shared); }).first, FailureKind::Open);
}

TEST(FileReader, ReadsLittleEndianValues) {
    ScratchDir dir;
    ReadOnlyFd fd(dir.write("v.bin", {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xAA}));
    FileReader reader(fd.native());
    EXPECT_EQ(reader.remaining(), 11);
    EXPECT_EQ(reader.readU16(), 0x1234);
    EXPECT_EQ(reader.readI32(), -2);
    EXPECT_EQ(reader.readU32(), 0x12345678u);
    EXPECT_EQ(reader.position(), 10);
    EXPECT_EQ(reader.remaining(), 1);
    // One byte is left, so both wider reads fail. They must not consume it: the single-byte read
    // afterwards still gets 0xAA.
    EXPECT_EQ(FailureOf([&] { reader.readU16(); }), kStreamFailure);
    EXPECT_EQ(FailureOf([&] { reader.readI32(); }), kStreamFailure);
    uint8_t last = 0;
    reader.read(&last, 1);
    EXPECT_EQ(last, 0xAA);
    reader.read(&last, 0);  // nothing asked at the end: no failure
    EXPECT_EQ(reader.remaining(), 0);
}

TEST(FileReader, ShortReadsFailWithStreamReadError) {
    ScratchDir dir;
    ReadOnlyFd fd(dir.write("s.bin", PatternBytes(100)));
    struct Case {
        int64_t position;
        size_t size;
        bool fails;
    };
    // The last case asks for SIZE_MAX / 2 bytes at position 1. With 64-bit sizes their sum no
    // longer fits an int64_t, so a check of the form position + size <= length would overflow
    // where comparing with the bytes remaining does not.
    const Case cases[] = {{0, 100, false}, {0, 101, true}, {99, 1, false},         {99, 2, true},
                          {100, 0, false}, {100, 1, true}, {5000, 1, true},        {0, size_t{1} << 40, true},
                          {50, 50, false}, {50, 51, true}, {1, SIZE_MAX / 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.size << " at " << c.position);
        // Each case has its own reader on the same descriptor, so a reader must not depend on the
        // file offset an earlier one left.
        FileReader reader(fd.native());
        reader.seek(c.position);
        // Failing cases get only four bytes of room, so the reader has to refuse before it copies
        // anything: 101 bytes asked at position 0 would otherwise bring 100 into this buffer.
        std::vector<uint8_t> out(c.fails ? 4 : c.size);
        const auto failure = FailureOf([&] { reader.read(out.data(), c.size); });
        if (c.fails) {
            EXPECT_EQ(failure, kStreamFailure);
        } else {
            EXPECT_EQ(failure.second, "none");
            for (size_t k = 0; k < c.size; ++k) ASSERT_EQ(out[k], PatternByte(c.position + k));
            EXPECT_EQ(reader.position(), c.position + static_cast<int64_t>(c.size));
        }
    }
}

TEST(FileReader, SkippingPastTheEndIsAllowedAndTheNextReadFails) {
    ScratchDir dir;
    ReadOnlyFd fd(dir.write("k.bin", PatternBytes(64)));
    FileReader reader(fd.native());
    reader.skip(60);
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    EXPECT_EQ(reader.readI32(), static_cast<int32_t>(PatternByte(60) | PatternByte(61) << 8 | PatternByte(62) << 16 |
                                                     uint32_t{PatternByte(63)} << 24));
    reader.skip(4);
    EXPECT_EQ(reader.position(), 68);
    // The position is 4 past the end of 64 bytes, yet what remains is 0 and not -4.
    EXPECT_EQ(reader.remaining(), 0);
    reader.skip(int64_t{1} << 40);
    EXPECT_EQ(reader.position(), (int64_t{1} << 40) + 68);
    EXPECT_EQ(FailureOf([&] { reader.readU16(); }), kStreamFailure);
    reader.seek(2);  // an absolute position brings the reader back
    uint8_t byte = 0;
    reader.read(&byte, 1);
    EXPECT_EQ(byte, PatternByte(2));
}

TEST(FileReader, NegativePositionsAreReadFailures) {
    ScratchDir dir;
    ReadOnlyFd fd(dir.write("n.bin", PatternBytes(16)));
    FileReader reader(fd.native());
    EXPECT_EQ(FailureOf([&] { reader.seek(-1); }), kStreamFailure);
    reader.seek(3);
    // 3 - 4 would be position -1. Unlike a skip past the end, this fails at once and not at the
    // next read.
    EXPECT_EQ(FailureOf([&] { reader.skip(-4); }), kStreamFailure);
}

// Random reads of random sizes at random positions, crossing the reader's buffer in every way, must give the
// file's bytes.
TEST(FileReader, RandomReadsGiveTheFileBytes) {
    ScratchDir dir;
    const size_t size = 300000;
    ReadOnlyFd fd(dir.write("r.bin", PatternBytes(size)));
    FileReader reader(fd.native());
    std::mt19937_64 random(20240611);
    std::vector<uint8_t> out;
    for (int step = 0; step < 3000; ++step) {
        // A value of 3 moves nothing, so the read continues where the last one ended.
        const int move = static_cast<int>(random() % 4);
        if (move == 0) reader.seek(static_cast<int64_t>(random() % size));
        if (move == 1) reader.skip(static_cast<int64_t>(random() % 70000));
        // The test for a position above 0 also keeps the remainder from dividing by zero. The step
        // back is at most position - 1, so it never reaches a negative position.
        if (move == 2 && reader.position() > 0) reader.skip(-static_cast<int64_t>(random() % reader.position()));
        const size_t want = random() % 3 == 0 ? random() % 100000 : random() % 600;
        const int64_t at = reader.position();
        // Cleared each time, so that bytes from an earlier step cannot pass for freshly read ones.
        out.assign(want, 0);
        if (static_cast<uint64_t>(reader.remaining()) < want) {
            ASSERT_EQ(FailureOf([&] { reader.read(out.data(), want); }), kStreamFailure);
            // Returns to the known position, so the test does not depend on where a failed read
            // leaves the reader.
            reader.seek(at);
            continue;
        }
        reader.read(out.data(), want);
        ASSERT_EQ(reader.position(), at + static_cast<int64_t>(want));
        for (size_t k = 0; k < want; ++k)
            ASSERT_EQ(out[k], PatternByte(static_cast<uint64_t>(at) + k)) << "step " << step << " byte " << k;
    }
}

#if !defined(_WIN32)
// Reading a file value by value asks the system for whole buffers, not for each value (Linux counts the calls).
TEST(FileReader, ReadsThroughABuffer) {
    ScratchDir dir;
    const size_t size = 400000;
    ReadOnlyFd fd(dir.write("b.bin", PatternBytes(size)));
    // Reading the counter may itself take read calls. Two queries in a row give the cost of one,
    // and that cost is taken off the final difference, which also contains one query.
    const uint64_t idle0 = coretest::ReadSyscalls();
    const uint64_t idle = coretest::ReadSyscalls() - idle0;  // what reading the counter itself costs
    const uint64_t before = coretest::ReadSyscalls();
    FileReader reader(fd.native());
    uint64_t sum = 0;
    for (size_t k = 0; k + 4 <= size; k += 4) sum += reader.readU32();
    for (size_t k = 0; k < 1000; ++k) {  // and record-sized reads with small steps between them
        // Records start 300 bytes apart; reading 288 and skipping 8 leaves a step of 4 to the
        // next. The first seek goes back from the end of the file to its start.
        reader.seek(static_cast<int64_t>(k * 300));
        uint8_t record[288];
        reader.read(record, sizeof record);
        reader.skip(8);
        sum += record[0];
    }
    const uint64_t calls = coretest::ReadSyscalls() - before - idle;
    EXPECT_NE(sum, 0u);
    // Both passes cover about 700,000 bytes, so twenty calls mean some 35,000 bytes or more per
    // call on average. A reader that dropped its buffer at each seek or skip would need a call for
    // each of the 1000 records.
    EXPECT_LE(calls, 20u) << "100000 values and 1000 records took " << calls << " read calls";
}
#endif

}  // namespace
