// The exact scaling forms raw * scale * factor in the 80-bit extended type and rounds once; the Windows build must
// keep that type (mingw-w64 does) or its values would differ from Linux's in the last bit.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "HEKAGlobals.h"

namespace {

uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(LongDouble, IsTheExtendedType) {
    EXPECT_EQ(LDBL_MANT_DIG, 64);
    EXPECT_EQ(sizeof(long double), 16u);
}

// A case whose product rounded twice in doubles ends one unit lower than rounded once: the value Linux gives.
TEST(LongDouble, ScalingRoundsOnceAsOnLinux) {
    const double scale = 0x1.199999999999ap-15, factor = 0x1.4d55555555555p+8;
    EXPECT_EQ(BitsOf(heka::ScaleInt16(5, scale, factor, 0.0)), 0x3faca55555555556u);
    volatile double twice = 5.0 * scale;
    EXPECT_EQ(BitsOf(twice * factor), 0x3faca55555555555u) << "the case no longer tells the two apart";
}

}  // namespace
