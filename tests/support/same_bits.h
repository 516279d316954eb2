// Comparing doubles bit for bit, with the first differences shown in hexadecimal: the libraries promise exact values,
// so the tests never compare with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace heka_test {

inline std::string Hex(double v) {
    std::ostringstream s;
    s << std::hexfloat << v << " (0x" << std::hex << std::bit_cast<uint64_t>(v) << ")";
    return s.str();
}

// The doubles at `actual` are bit for bit those of `expected`.
inline ::testing::AssertionResult SameBits(const double* actual, const std::vector<double>& expected) {
    size_t wrong = 0;
    std::ostringstream first;
    for (size_t k = 0; k < expected.size(); ++k) {
        if (std::bit_cast<uint64_t>(actual[k]) == std::bit_cast<uint64_t>(expected[k])) continue;
        if (wrong++ < 5) first << "\n  [" << k << "] " << Hex(actual[k]) << " expected " << Hex(expected[k]);
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " of " << expected.size() << " doubles differ:" << first.str();
}

inline ::testing::AssertionResult SameBits(const std::vector<double>& actual, const std::vector<double>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " doubles, expected " << expected.size();
    return SameBits(actual.data(), expected);
}

}  // namespace heka_test
