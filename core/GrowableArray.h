// Growable arrays as callers see them: one allocation, an 8-byte header, then the packed elements.
// Header bytes -8..-5 are the module's own bookkeeping; bytes -4..-1 hold the element count minus one.
// An array reference is a cell holding the address of the first element, or null when the array is empty.
// The lists of a tree come from the tree's arena (TreeArena.h); other arrays are allocations of their own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TreeArena.h"

namespace heka {

inline constexpr size_t kArrayHeader = 8;

// Count of the array whose first element is first (0 for null).
inline int32_t ArrayLength(const void* first) {
    if (first == nullptr) return 0;
    int32_t last;
    std::memcpy(&last, static_cast<const uint8_t*>(first) - 4, 4);
    return last + 1;
}

// Writes the header of an array of count elements (count > 0) into the first kArrayHeader bytes of block; the
// address of the first element.
inline void* StartArray(void* block, uint32_t count) {
    auto* first = static_cast<uint8_t*>(block) + kArrayHeader;
    const int32_t last = static_cast<int32_t>(count - 1);
    std::memcpy(first - 4, &last, 4);
    return first;
}

// A tree's zero-filled list of count elements of elementSize bytes, from the tree's arena; null for 0. Released
// with the arena. Raises std::bad_alloc when the system refuses the memory.
inline void* NewArray(TreeArena& arena, uint32_t count, size_t elementSize) {
    if (count == 0) return nullptr;
    return StartArray(ArenaAllocate(arena, kArrayHeader + size_t{count} * elementSize), count);
}

template <class T>
inline T* NewArrayOf(TreeArena& arena, uint32_t count) {
    return static_cast<T*>(NewArray(arena, count, sizeof(T)));
}

// A zero-filled array of its own (for arrays that are not part of a tree), released with FreeArray; null for 0.
// The zero fill is lazy (calloc), so sizing a large array touches no memory. Raises std::bad_alloc when the system
// refuses the memory.
inline void* NewArray(uint32_t count, size_t elementSize) {
    if (count == 0) return nullptr;
    void* block = std::calloc(1, kArrayHeader + size_t{count} * elementSize);
    if (block == nullptr) throw std::bad_alloc();
    return StartArray(block, count);
}

template <class T>
inline T* NewArrayOf(uint32_t count) {
    return static_cast<T*>(NewArray(count, sizeof(T)));
}

// A record's count of a list bounded by the list actually held, so that a count can never lead outside it.
inline uint32_t HeldCount(int32_t count, const void* list) {
    const int32_t held = ArrayLength(list);
    return count < 0 ? 0u : static_cast<uint32_t>(count < held ? count : held);
}
inline uint32_t HeldCount(uint32_t count, const void* list) {
    const uint32_t held = static_cast<uint32_t>(ArrayLength(list));
    return count < held ? count : held;
}

// Releases an array of its own (never a tree's list: those go with their arena).
inline void FreeArray(void* first) {
    if (first != nullptr) std::free(static_cast<uint8_t*>(first) - kArrayHeader);
}

}  // namespace heka
