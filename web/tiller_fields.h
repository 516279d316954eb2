// The entries of the table of structure layouts that tiller_fields() gives (tiller_fields.cpp): one per field (its
// structure, name, offset, kind and element count) and one per structure (its size, under the field name "").
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tillerweb {

// What a field holds: a number of one of these types, an array of count of them, or zero-terminated text.
enum Kind : uint32_t { F64 = 1, U64 = 2, I32 = 3, U32 = 4, U16 = 5, U8 = 6, Text = 7, Pointer = 8 };

struct FieldEntry {
    const char* structure;
    const char* field;
    uint32_t offset;
    uint32_t kind;
    uint32_t count;
};

template <class T>
constexpr Kind KindOf() {
    using E = std::remove_all_extents_t<T>;
    if constexpr (std::is_pointer_v<E>)
        return Pointer;
    else if constexpr (std::is_same_v<E, double>)
        return F64;
    else if constexpr (std::is_same_v<E, uint64_t>)
        return U64;
    else if constexpr (std::is_same_v<E, int32_t>)
        return I32;
    else if constexpr (std::is_same_v<E, uint32_t>)
        return U32;
    else if constexpr (std::is_same_v<E, uint16_t>)
        return U16;
    else if constexpr (std::is_same_v<E, uint8_t>)
        return U8;
    else if constexpr (std::is_same_v<E, char>)
        return Text;
}

#define TILLER_WEB_FIELD(S, F)                                                                             \
    {                                                                                                      \
#S, #F, static_cast < uint32_t>(offsetof(S, F)), ::tillerweb::KindOf < decltype(S::F)>(),          \
            static_cast < uint32_t>(std::is_array_v <decltype(S::F)> ? std::extent_v <decltype(S::F)> : 1) \
    }
#define TILLER_WEB_SIZE(S) \
    { #S, "", static_cast < uint32_t>(sizeof(S)), 0, 0 }

// The Pulse program's records (tiller_fields_pulse.cpp: halyard.h and fenwick.h declare the same function names).
extern const FieldEntry kPulseFields[];
extern const size_t kPulseFieldCount;

}  // namespace tillerweb
