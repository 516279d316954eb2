// Little-endian fields of stored records, read and written without regard to alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace heka {

template <class T>
inline T LoadLE(const void* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

template <class T>
inline void StoreLE(void* base, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

}  // namespace heka
