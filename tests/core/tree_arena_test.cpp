// The memory of a tree: allocations from a tree's arena are zero-filled, aligned and apart, however their sizes
// mix; sizing a huge list touches no memory; a refusal is std::bad_alloc; releasing gives the memory back. With
// AddressSanitizer every allocation stays one of its own, and reaching outside one is reported.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "GrowableArray.h"
#include "NativeFile.h"
#include "TreeArena.h"
#include "core_test_util.h"

namespace {

using heka::TreeArena;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// A sequence of request sizes, repeated `times` times.
struct Sizes {
    std::string name;
    std::vector<size_t> sizes;
    size_t times;
};

void PrintTo(const Sizes& c, std::ostream* out) { *out << c.name; }

std::vector<size_t> Expanded(const Sizes& c) {
    std::vector<size_t> all;
    for (size_t k = 0; k < c.times; ++k) all.insert(all.end(), c.sizes.begin(), c.sizes.end());
    return all;
}

bool AllZero(const uint8_t* bytes, size_t size) {
    for (size_t k = 0; k < size; ++k)
        if (bytes[k] != 0) return false;
    return true;
}

uint8_t Mark(size_t index) { return static_cast<uint8_t>(index % 251 + 1); }

const std::vector<Sizes> kMixes = {
    {"a few bytes each", {1, 2, 3, 7, 8, 15, 16, 17}, 500},
    {"trace lists of 4 traces, as a large bundle has them", {8 + 4 * 416}, 20000},
    {"sweep lists and trace lists", {8 + 1000 * 304, 8 + 4 * 416, 8 + 4 * 416, 8 + 4 * 416}, 40},
    {"around a quarter of the first block", {16 * kKiB - 32, 16 * kKiB - 16, 16 * kKiB, 16 * kKiB + 16}, 8},
    {"around a quarter of a huge-page block", {512 * kKiB - 16, 512 * kKiB, 512 * kKiB + 16}, 6},
    {"lists larger than any block", {100, 70 * kMiB, 100, 3 * kMiB, 100}, 2},
    {"nothing", {0, 0, 24, 0}, 10},
};

class ArenaMixes : public ::testing::TestWithParam<Sizes> {};

// Every allocation is zero when it is handed out, starts at a multiple of the alignment, and keeps what is written
// into it while all the others are written too.
TEST_P(ArenaMixes, AreZeroAlignedAndApart) {
    const std::vector<size_t> sizes = Expanded(GetParam());
    TreeArena arena;
    std::vector<uint8_t*> blocks;
    for (size_t k = 0; k < sizes.size(); ++k) {
        auto* bytes = static_cast<uint8_t*>(heka::ArenaAllocate(arena, sizes[k]));
        ASSERT_NE(bytes, nullptr) << "allocation " << k;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % heka::kArenaAlignment, 0u) << "allocation " << k;
        ASSERT_TRUE(AllZero(bytes, sizes[k])) << "allocation " << k << " of " << sizes[k] << " bytes not zero";
        std::memset(bytes, Mark(k), sizes[k]);
        blocks.push_back(bytes);
    }
    for (size_t k = 0; k < sizes.size(); ++k)
        for (size_t b = 0; b < sizes[k]; ++b)
            ASSERT_EQ(blocks[k][b], Mark(k)) << "allocation " << k << " overwritten at byte " << b;
    heka::ReleaseArena(arena);
}

INSTANTIATE_TEST_SUITE_P(Mixes, ArenaMixes, ::testing::ValuesIn(kMixes), [](const auto& info) {
    std::string name;
    for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(TreeArena, StartsEmptyAndIsEmptyAgainAfterRelease) {
    constexpr TreeArena initial;  // the state of a default instance's tree before anything runs
    EXPECT_EQ(initial.blocks, nullptr);
    TreeArena arena;
    heka::ReleaseArena(arena);  // releasing an empty arena does nothing
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 1000; ++k) {
            auto* bytes = static_cast<uint8_t*>(heka::ArenaAllocate(arena, 3000));
            ASSERT_TRUE(AllZero(bytes, 3000));
            std::memset(bytes, 0xA5, 3000);
        }
        heka::ReleaseArena(arena);
        EXPECT_EQ(arena.blocks, nullptr);
        EXPECT_EQ(arena.next, nullptr);
        EXPECT_EQ(arena.end, nullptr);
        EXPECT_EQ(arena.mapped, 0u);
    }
}

TEST(TreeArena, ListsHoldTheirCountMinusOneBeforeTheFirstElement) {
    TreeArena arena;
    for (uint32_t count : {1u, 2u, 7u, 1000u, 100000u}) {
        SCOPED_TRACE(count);
        void* first = heka::NewArray(arena, count, 416);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(heka::ArrayLength(first), static_cast<int32_t>(count));
        EXPECT_TRUE(AllZero(static_cast<const uint8_t*>(first), size_t{count} * 416));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    }
    EXPECT_EQ(heka::NewArray(arena, 0, 416), nullptr);
    heka::ReleaseArena(arena);
}

// Sizing a list touches no memory, whether it is cut from a block or gets a mapping of its own.
TEST(TreeArena, ListsAreZeroFilledLazily) {
    if (heka::kArenaPerAllocation) GTEST_SKIP() << "the address sanitizer maps its own bookkeeping for large blocks";
#ifdef HEKA_TEST_EMULATOR
    GTEST_SKIP() << "under the emulator the resident memory holds its bookkeeping of every page mapped (qemu-aarch64: "
                    "8 MB for the 1.4 GB list)";
#endif
    for (const uint32_t count : {10000u, 1000000u}) {  // 14 MB (cut from a block), 1.4 GB (a mapping of its own)
        SCOPED_TRACE(count);
        TreeArena arena;
        // Blocks grow with what the arena holds: after 40 MB of (untouched) lists, 14 MB fit in the next block.
        for (int k = 0; k < 40; ++k) heka::ArenaAllocate(arena, kMiB);
        const uint64_t before = coretest::ResidentBytes();
        auto* first = static_cast<uint8_t*>(heka::NewArray(arena, count, 1434));
        ASSERT_NE(first, nullptr);
        const uint64_t grown = coretest::ResidentBytes() - before;
        EXPECT_EQ(heka::ArrayLength(first), static_cast<int32_t>(count));
        EXPECT_EQ(first[size_t{count} * 1434 - 1], 0);
        heka::ReleaseArena(arena);
        EXPECT_LT(grown, uint64_t{8} << 20) << "sizing the list made " << grown << " bytes resident";
    }
}

TEST(TreeArena, RefusedAllocationsRaiseBadAllocAndKeepWhatTheArenaHolds) {
    TreeArena arena;
    auto* kept = static_cast<uint8_t*>(heka::ArenaAllocate(arena, 1000));
    std::memset(kept, 0x5A, 1000);
    EXPECT_THROW(heka::ArenaAllocate(arena, SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(heka::ArenaAllocate(arena, SIZE_MAX - 8), std::bad_alloc);
    // 0x7FFFFFFF series records are 3 TB: a system that grants them lazily must hand out a usable list.
    try {
        void* first = heka::NewArray(arena, 0x7FFFFFFF, 1434);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(heka::ArrayLength(first), 0x7FFFFFFF);
    } catch (const std::bad_alloc&) {
        SUCCEED();
    }
    for (size_t k = 0; k < 1000; ++k) ASSERT_EQ(kept[k], 0x5A);
    EXPECT_TRUE(AllZero(static_cast<uint8_t*>(heka::ArenaAllocate(arena, 5000)), 5000));
    heka::ReleaseArena(arena);
}

TEST(TreeArena, ReleaseGivesTheMemoryBack) {
    if (heka::kArenaPerAllocation) GTEST_SKIP() << "the address sanitizer holds freed memory in quarantine";
    const uint64_t before = coretest::ResidentBytes();
    TreeArena arena;
    for (int k = 0; k < 100000; ++k) std::memset(heka::ArenaAllocate(arena, 8 + 4 * 416), 1, 8 + 4 * 416);
    const uint64_t filled = coretest::ResidentBytes();
    heka::ReleaseArena(arena);
    const uint64_t after = coretest::ResidentBytes();
    EXPECT_GT(filled, before + (uint64_t{150} << 20)) << "166 MB written, but not resident";
    EXPECT_LT(after, before + (uint64_t{16} << 20)) << (after - before) << " bytes still resident after release";
}

#if !defined(_WIN32)
// Blocks of huge-page size start at a multiple of it, as the system needs to back them with huge pages: a list
// larger than a quarter of a block is alone in its block, right after the block's 16-byte head.
TEST(TreeArena, LargeBlocksStartAtHugePageBoundaries) {
    if (heka::kArenaPerAllocation) GTEST_SKIP() << "every allocation is the allocator's own";
    TreeArena arena;
    heka::ArenaAllocate(arena, 100);
    for (const size_t size : {3 * kMiB, 5 * kMiB + 100, 70 * kMiB}) {
        SCOPED_TRACE(size);
        const auto first = reinterpret_cast<uintptr_t>(heka::ArenaAllocate(arena, size));
        EXPECT_EQ((first - 16) % heka::kHugePageSize, 0u);
    }
    heka::ReleaseArena(arena);
}
#endif

#if defined(HEKA_ADDRESS_SANITIZER)
// Each allocation is one of its own: reaching one byte past its end, or into the bytes before it, is reported.
TEST(TreeArenaDeathTest, ReachingOutsideAnAllocationIsReported) {
    TreeArena arena;
    auto* bytes = static_cast<uint8_t*>(heka::ArenaAllocate(arena, 8 + 4 * 416));
    heka::ArenaAllocate(arena, 8 + 4 * 416);  // a neighbour that an overrun could otherwise land in
    volatile uint8_t* volatileBytes = bytes;
    EXPECT_DEATH(volatileBytes[8 + 4 * 416] = 1, "heap-buffer-overflow");
    EXPECT_DEATH(volatileBytes[-1] = 1, "use-after-poison|heap-buffer-overflow");
    heka::ReleaseArena(arena);
}
#endif

}  // namespace
