#include "TreeArena.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "NativeFile.h"

#if defined(HEKA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace heka {
namespace {

// The start of every block: the block before it and the block's size (padded to the alignment of what follows it
// where pointers are 32 bits wide).
struct alignas(kArenaAlignment) BlockHead {
    BlockHead* previous;
    size_t size;
};
static_assert(sizeof(BlockHead) % kArenaAlignment == 0);

// Larger requests cannot be met by any system (and their sizes could wrap when rounded).
constexpr size_t kLargestRequest = SIZE_MAX >> 2;

BlockHead* Linked(TreeArena& arena, void* memory, size_t size) {
    auto* block = static_cast<BlockHead*>(memory);
    block->previous = static_cast<BlockHead*>(arena.blocks);
    block->size = size;
    arena.blocks = block;
    arena.mapped += size;
    return block;
}

uint8_t* AfterHead(BlockHead* block) { return reinterpret_cast<uint8_t*>(block + 1); }

#if defined(HEKA_ADDRESS_SANITIZER)

// Every allocation is a block of the allocator's own; its head is poisoned, so that reaching before the first
// byte is reported as well as reaching past the last.
void* Cut(TreeArena& arena, size_t size) {
    void* memory = std::calloc(1, sizeof(BlockHead) + size);
    if (memory == nullptr) throw std::bad_alloc();
    BlockHead* block = Linked(arena, memory, sizeof(BlockHead) + size);
    ASAN_POISON_MEMORY_REGION(block, sizeof(BlockHead));
    return AfterHead(block);
}

BlockHead* GiveBack(BlockHead* block) {
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(BlockHead));
    BlockHead* previous = block->previous;
    std::free(block);
    return previous;
}

#else

// Blocks grow with the tree. The first is small and has ordinary pages, so that a small tree (an amplifier tree,
// a stimulus tree) takes little memory; every later one is as large as all before it together, in powers of two
// from kHugePageSize up to kLargestBlock, so that it is made of whole huge pages and first touching its memory
// costs one fault per huge page instead of one per page.
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kLargestBlock = size_t{64} << 20;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

size_t NextBlockSize(const TreeArena& arena) {
    if (arena.mapped == 0) return kFirstBlock;
    return std::clamp(std::bit_ceil(arena.mapped), kHugePageSize, kLargestBlock);
}

BlockHead* MapBlock(TreeArena& arena, size_t size) {
    const bool huge = size >= kHugePageSize;
    const size_t mapped = RoundUp(size, huge ? kHugePageSize : kPageSize);
    void* pages = MapZeroedPages(mapped, huge);
    if (pages == nullptr) throw std::bad_alloc();
    return Linked(arena, pages, mapped);
}

// Cuts from the block being filled; when it has no room, from a new block, or from a mapping of its own for a
// request larger than a quarter of the new block (the rest of the block being filled stays untouched).
void* Cut(TreeArena& arena, size_t size) {
    const size_t needed = RoundUp(std::max<size_t>(size, 1), kArenaAlignment);  // apart from the next even when empty
    if (needed <= static_cast<size_t>(arena.end - arena.next)) {
        uint8_t* first = arena.next;
        arena.next += needed;
        return first;
    }
    const size_t blockSize = NextBlockSize(arena);
    if (sizeof(BlockHead) + needed > blockSize / 4) return AfterHead(MapBlock(arena, sizeof(BlockHead) + needed));
    BlockHead* block = MapBlock(arena, blockSize);
    arena.next = AfterHead(block) + needed;
    arena.end = reinterpret_cast<uint8_t*>(block) + block->size;
    return AfterHead(block);
}

BlockHead* GiveBack(BlockHead* block) {
    BlockHead* previous = block->previous;
    UnmapPages(block, block->size);
    return previous;
}

#endif

}  // namespace

void* ArenaAllocate(TreeArena& arena, size_t size) {
    if (size > kLargestRequest) throw std::bad_alloc();
    return Cut(arena, size);
}

void ReleaseArena(TreeArena& arena) {
    for (auto* block = static_cast<BlockHead*>(arena.blocks); block != nullptr;) block = GiveBack(block);
    arena = TreeArena{};
}

}  // namespace heka
