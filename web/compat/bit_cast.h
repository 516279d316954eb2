// The libc++ of the WebAssembly toolchain (emscripten 3.1.6) lacks std::bit_cast, which its compiler can do
// (__builtin_bit_cast). Included before every source of the WebAssembly build.
#pragma once

#ifdef __cplusplus
#include <bit>
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif
