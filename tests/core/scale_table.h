// The one table of scales and factors that the exactness tests take every 16-bit sample through: the vector
// kernels (exact_scale_test.cpp) and the portable extended arithmetic against the x87 unit (extended_test.cpp).
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace coretest {

// Random scales of physical units and of any size, the real recordings' own (tests/data/recordings; the first,
// 0x1.19799812dea11p-44, is one whose products plain doubles round otherwise for many samples), powers of two,
// scales whose products are subnormal or overflow, and the special ones.
inline std::vector<double> ScaleTable() {
    std::vector<double> scales = {
        0x1.19799812dea11p-44,
        0x1.5fd7fe1796496p-43,
        0x1.0624dd2f1a9fcp-15,  // ehp-1
        0x1.05f4fad38ebdcp-15,
        0x1.061145a126a7p-15,
        0x1.0611d5c6db5b2p-15,
        0x1.063382f04e598p-15,
        0x1.0667d1e53b89bp-15,
        0x1.066e02c5ba293p-15,
        0x1.06777166a6008p-15,
        0x1.0690e431f56d4p-15,  // pv-190604s1c2r1
        0x1.0643370e33d06p-15,  // pv-test_singleFP
        6.25e-14,               // the current scale of ehp-1
        3.0517578125e-13 / 3.0,
        1e-12 / 3.0,
        0.1,
        1.0 / 3.0,
        3.0517578125e-14 / 3.0,
        1.0,
        0x1p-15,
        0x1p-30,
        0x1p20,
        -0x1p-3,
        0x1p-1074,
        0x1p-1060,
        0x1p-1022,
        0x1p1023,
        3e-320,
        1e-310,
        2.5e-308,
        0x1.fffffffffffffp-1022,
        1e-300,
        0x1p-960,
        0x1.3p-968,
        1e300,
        DBL_MAX,
        0x1.fffffffffffffp1008,
        0x1.8p1009,
        -7e307,
        0.0,
        -0.0,
        -6.25e-14,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    std::mt19937_64 random(1313);
    for (int k = 0; k < 24; ++k) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const int exponent = k < 16 ? static_cast<int>(random() % 60) - 60 : static_cast<int>(random() % 2100) - 1080;
        scales.push_back((random() & 1 ? -1.0 : 1.0) * std::ldexp(mantissa, exponent));
    }
    return scales;
}

// The callers' factors: 1, those of the units that recdump and the Python package offer (pA, mV, ...), and
// hostile ones: just below and above 1, a third, one that brings the real scale's products near 1, the ends of
// the double range, zeros, an infinity and a NaN (with a payload).
inline std::vector<double> FactorTable() {
    return {1.0,
            1e12,
            1e3,
            1e-3,
            1e6,
            1e9,
            1e-12,
            -1.0,
            2.0,
            0x1.fffffffffffffp-1,
            0x1.0000000000001p0,
            1.0 / 3.0,
            1.0 / 0x1.19799812dea11p-44,
            1e300,
            1e-300,
            0x1p-1074,
            DBL_MAX,
            0.0,
            -0.0,
            std::numeric_limits<double>::infinity(),
            std::bit_cast<double>(uint64_t{0xFFF8000000A5A5A5})};
}

}  // namespace coretest
