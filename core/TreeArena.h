// The memory of one loaded tree. Every growable array of a tree is cut from the tree's arena, and releasing or
// replacing the tree gives the arena back whole.
//
// Why: a tree of 200,000 traces is some 250,000 small arrays. One allocation each, with the system's zero fill of
// their fresh pages one page at a time, costs more than reading the file. The arena cuts the arrays one after the
// other from a few large blocks of zero-filled pages that the system maps (huge pages where it offers them), and
// gives each block back in one call.
//
// What stays as it was: the zero fill is the system's own and lazy (a block's pages are filled when first
// touched), so sizing a list touches no memory; a list larger than a quarter of the block it would be cut from
// gets a mapping of its own; a mapping that the system refuses raises std::bad_alloc. Under AddressSanitizer each
// allocation stays one of the allocator's own (calloc), so that an access past the end of an array reaches a red
// zone; the arena then only keeps the list of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Builds with AddressSanitizer (gcc defines the first name, clang answers the second).
#if defined(__SANITIZE_ADDRESS__)
#define HEKA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEKA_ADDRESS_SANITIZER 1
#endif
#endif

namespace heka {

// Whether every allocation of an arena is one of the allocator's own (with AddressSanitizer) or cut from blocks.
#if defined(HEKA_ADDRESS_SANITIZER)
inline constexpr bool kArenaPerAllocation = true;
#else
inline constexpr bool kArenaPerAllocation = false;
#endif

// Trivially destructible with a constant initial state: trees are members of the libraries' default instances,
// which need no code at load time. Its owner releases it.
struct TreeArena {
    void* blocks = nullptr;   // the newest block; every block starts with the link to the one before it
    uint8_t* next = nullptr;  // where the next allocation starts in the block being filled
    uint8_t* end = nullptr;   // the end of the block being filled
    size_t mapped = 0;        // bytes of every block together, which sets the size of the next one
};
static_assert(std::is_trivially_destructible_v<TreeArena>);

// Alignment of every allocation.
inline constexpr size_t kArenaAlignment = 16;

// size zero-filled bytes (an address of its own even for 0), valid until the arena is released. Raises
// std::bad_alloc when the system refuses them.
void* ArenaAllocate(TreeArena& arena, size_t size);
// Gives every block back to the system; the arena is then empty and ready for the next tree.
void ReleaseArena(TreeArena& arena);

}  // namespace heka
