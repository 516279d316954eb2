// Samples and scales that the tests of the scaling kernels take through them, natively (exact_scale_test.cpp) and
// in WebAssembly (web/test/kernel_check.cpp): every 16-bit value, random scales and samples, and their stored bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace coretest {

// Every 16-bit value, from 0 up through 32767 and on from -32768 to -1.
inline std::vector<int16_t> AllInt16() {
    std::vector<int16_t> raws(65536);
    for (uint32_t k = 0; k < 65536; ++k) raws[k] = static_cast<int16_t>(static_cast<uint16_t>(k));
    return raws;
}

// A double of random magnitude within the exponent range given (2^-range to 2^range) and random sign.
inline double RandomScale(std::mt19937_64& random, int range) {
    const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
    const double magnitude =
        std::ldexp(mantissa, static_cast<int>(random() % static_cast<uint64_t>(2 * range)) - range);
    return random() & 1 ? -magnitude : magnitude;
}

template <class Raw, class Make>
std::vector<Raw> RandomRaws(std::mt19937_64& random, size_t count, Make&& make) {
    std::vector<Raw> raws(count);
    for (Raw& raw : raws) raw = make(random);
    return raws;
}

// Stored bytes of the samples (byte-reversed for integers stored big-endian).
template <class Raw>
std::vector<uint8_t> StoredBytes(const std::vector<Raw>& raws, bool bigEndian) {
    std::vector<uint8_t> bytes(raws.size() * sizeof(Raw));
    if (!bytes.empty()) std::memcpy(bytes.data(), raws.data(), bytes.size());
    if (bigEndian)
        for (size_t k = 0; k < raws.size(); ++k)
            std::reverse(bytes.begin() + k * sizeof(Raw), bytes.begin() + (k + 1) * sizeof(Raw));
    return bytes;
}

// The stored bytes of runs of `count` samples of raws, each run `gap` bytes of other bytes (0xA5) after the one
// before, from byte `shift` of the buffer, with one more byte of them at its end: as a kernel over runs reads them.
template <class Raw>
std::vector<uint8_t> SpreadRuns(const std::vector<Raw>& raws, size_t count, size_t runs, size_t gap, bool bigEndian,
                                size_t shift = 0) {
    const size_t stride = count * sizeof(Raw) + gap;
    const std::vector<uint8_t> stored = StoredBytes(raws, bigEndian);
    std::vector<uint8_t> spread(shift + runs * stride + 1, 0xA5);
    for (size_t r = 0; r < runs; ++r)
        if (count > 0)
            std::memcpy(spread.data() + shift + r * stride, stored.data() + r * count * sizeof(Raw),
                        count * sizeof(Raw));
    return spread;
}

}  // namespace coretest
