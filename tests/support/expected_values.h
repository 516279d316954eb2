// The arithmetic that loaded values must match, worked out here on its own: one raw sample in physical units, and
// the means of blocks of such values that a compression asks for.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../core/PortableExtended.h"

namespace heka_test {

// The extended precision that expected values are worked out in: the x87 unit's, where long double is its format;
// elsewhere (ARM64, WebAssembly) the libraries' portable arithmetic, which tests/core/extended_test.cpp holds to
// the x87 unit's values.
#if LDBL_MANT_DIG == 64
using ExtendedReference = long double;
inline long double ExtendedOf(long double raw) { return raw; }
#else
using ExtendedReference = heka::PortableExtended;
// Every raw number of the tests is a double (no stored format holds more), which holds it exactly.
inline heka::PortableExtended ExtendedOf(long double raw) { return heka::PortableExtended(static_cast<double>(raw)); }
#endif

// raw x scale x factor, in extended precision, rounded once to a double.
inline double Scaled(long double raw, double scale, double factor) {
    const ExtendedReference product = ExtendedOf(raw) * ExtendedReference(scale) * ExtendedReference(factor);
    return static_cast<double>(product);
}

// The values a block holds under a compression: 0 counts as 1.
inline uint32_t BlockLength(uint32_t compression) { return compression == 0 ? 1 : compression; }

// Means of blocks of values[first, first + count), each block summed in order in double from 0.0 and divided by
// the values it holds.
inline std::vector<double> Averaged(const std::vector<double>& values, size_t first, size_t count,
                                    uint32_t compression) {
    const size_t block = BlockLength(compression);
    std::vector<double> out;
    for (size_t start = first; start < first + count; start += block) {
        const size_t end = std::min(first + count, start + block);
        double sum = 0.0;
        for (size_t k = start; k < end; ++k) sum += values[k];
        out.push_back(sum / static_cast<double>(end - start));
    }
    return out;
}

inline std::vector<double> Averaged(const std::vector<double>& values, uint32_t compression) {
    return Averaged(values, 0, values.size(), compression);
}

}  // namespace heka_test
