// Time stamps to day counts, the gain table and the four scaling functions, against their arithmetic written out
// independently in 80-bit extended precision.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "HEKAGlobals.h"
#include "SampleLoop.h"
#include "expected_values.h"

namespace {

// The 80-bit extended arithmetic of the references: the x87 unit's where long double is its format.
using Wide = heka_test::ExtendedReference;

// Comparing representations rather than values tells -0.0 from 0.0, which == takes as equal.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// The %a form writes the exact binary value in hexadecimal, so two doubles that differ in the last
// bit read differently in a failure message, where the default decimal output could show the same
// digits.
std::string Hex(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// Same value, bit for bit (every NaN counts as the same value).
::testing::AssertionResult SameDouble(double actual, double expected) {
    // NaNs are settled before the bits are compared, because sign and payload may differ between
    // two NaNs that are equally right here.
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    if (Bits(actual) == Bits(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Hex(actual) << " instead of " << Hex(expected);
}

// ---- Time ------------------------------------------------------------------------------------------------------

// The day count of whole second n since 1970, formed in extended precision and rounded once.
double DaysOfSecond(int64_t n) {
    // Quotient and sum both stay in Wide, and the cast at the end is the one rounding to double;
    // narrowing the quotient first would round twice and could change the last bit. For n =
    // 631152000 the quotient is 7305 and the sum 32874.
    const Wide quotient = Wide(n) / Wide(86400.0);
    const Wide sum = quotient + Wide(25569.0);
    return static_cast<double>(sum);
}

// The comparison is strict: second 1000000000 keeps its own day count, while 1000000001 is taken
// as 1000023297. The argument must already be rounded to a whole second, since the shift is
// decided on the rounded value.
double ExpectedDays(int64_t secondsSince1970) {
    return DaysOfSecond(secondsSince1970 > 1000000000 ? secondsSince1970 + 23296 : secondsSince1970);
}

// HEKA time 0 is second 631152000 since 1970, and halves round to the even second of the 1970
// count: 0.5 stays at 631152000, 1.5 and 2.5 both give 631152002, and -631152001.5, which is
// second -1.5, gives -2. Around the step, 368848000.5 rounds down to 1000000000 and is not
// shifted, while 368848000.75 rounds up to 1000000001 and is.
TEST(HEKATime, KnownMoments) {
    struct Case {
        double heka;
        int64_t second;  // whole second since 1970 that the stamp rounds to
    };
    const Case cases[] = {
        {0.0, 631152000},          {2.0, 631152002},           {0.5, 631152000},
        {1.5, 631152002},          {2.5, 631152002},           {3.5, 631152004},
        {-0.5, 631152000},         {0.49999, 631152000},       {0.50001, 631152001},
        {86400.0, 631238400},      {-631152000.0, 0},          {-631152000.5, 0},
        {-631152001.5, -2},        {368847999.5, 1000000000},  {368848000.0, 1000000000},
        {368848000.5, 1000000000}, {368848000.75, 1000000001}, {368848001.0, 1000000001},
        {368848001.5, 1000000002}, {1516308351.0, 2147460351},  // the last second whose shifted count is still a 32-bit
                                                                // number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "HEKA time " << Hex(c.heka));
        EXPECT_TRUE(SameDouble(heka::HEKATimeToDays(c.heka), ExpectedDays(c.second)));
    }
    // These literals check the result without ExpectedDays, so a mistake shared by the helper and
    // the tested function would still show: 631152000 / 86400 is exactly 7305, and 7305 + 25569 =
    // 32874.
    EXPECT_EQ(heka::HEKATimeToDays(0.0), 32874.0);
    EXPECT_EQ(heka::HEKATimeToDays(0.5), 32874.0);
}

// The two stamps are one second apart, so their results differ by 1 + 23296 = 23297 seconds.
// Neighbouring doubles near 37143 are about 7e-12 days apart, under a microsecond, which leaves
// the tolerance of 1e-3 seconds ample room.
TEST(HEKATime, StepsBy23296SecondsAfterSecondOneBillion) {
    const double before = heka::HEKATimeToDays(368848000.0);
    const double after = heka::HEKATimeToDays(368848001.0);
    EXPECT_NEAR(before, 37143.074074, 1e-6);
    EXPECT_NEAR(after, 37143.343715, 1e-6);
    EXPECT_NEAR((after - before) * 86400.0, 23297.0, 1e-3);
    EXPECT_TRUE(SameDouble(before, DaysOfSecond(1000000000)));
    EXPECT_TRUE(SameDouble(after, DaysOfSecond(1000000001 + 23296)));
}

// Whole and half seconds across 1901..2038: the result is the extended-precision day count of the second, which
// for many of them differs from what double arithmetic gives.
TEST(HEKATime, MatchesTheExtendedPrecisionDayCount) {
    // The fixed seed draws the same stamps on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    int differFromDouble = 0;
    for (int k = 0; k < 4000; ++k) {
        // The remainder runs from 0 to 4294967294, so the second lies between -2147483647 and
        // 2147483647 and fits a signed 32-bit count.
        const int64_t second = static_cast<int64_t>(random() % 4294967295u) - 2147483647;
        const double half = (k % 4 == 0) ? 0.5 : 0.0;
        // The sum is exact: whole and half seconds of this size need far fewer than the 53 bits of
        // a double, so the stamp is a true tie whenever half is 0.5.
        const double heka = static_cast<double>(second - 631152000) + half;
        int64_t rounded = second;
        // The half is added upwards, also for negative seconds, so an even second is the result
        // itself and an odd one moves up by one: 6.5 gives 6, 7.5 gives 8, and -3 + 0.5 = -2.5
        // gives -2.
        if (half != 0.0 && (second & 1) != 0) rounded = second + 1;  // a half goes to the even neighbour
        if (rounded > 2147483647 - 23296) continue;                  // shifted past the 32-bit second count: not fixed
        SCOPED_TRACE(testing::Message() << "HEKA time " << Hex(heka));
        const double expected = ExpectedDays(rounded);
        ASSERT_TRUE(SameDouble(heka::HEKATimeToDays(heka), expected));
        const int64_t shifted = rounded > 1000000000 ? rounded + 23296 : rounded;
        // The same formula in doubles rounds the quotient and then the sum. At least one stamp
        // must come out differently this way, or an implementation in plain doubles would pass
        // this test too.
        if (static_cast<double>(shifted) / 86400.0 + 25569.0 != expected) ++differFromDouble;
    }
    EXPECT_GT(differFromDouble, 0) << "the sample does not tell extended from double arithmetic";
}

// The results are discarded: the test asks that the calls return, not what they return. Besides
// the NaN and the infinities, 3e9 and -3e9 lie just far enough out that their second since 1970 no
// longer fits 32 bits.
TEST(HEKATime, UnusualStampsDoNotFail) {
    for (double heka : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e9, -3e9}) {
        SCOPED_TRACE(heka);
        (void)heka::HEKATimeToDays(heka);
    }
}

// Time bases 0, 1 and 2 select the recording, the group and the series; other values, negative
// ones included, fall back to the sweep's own time, as do 0 to 2 when the references are null.
TEST(TimeBase, ChoosesTheReferenceSweepOfPointTimes) {
    const int recording = 0, group = 1, series = 2, own = 3;
    struct Case {
        int32_t timeBase;
        bool referencesPresent;
        const int* expected;
    };
    const Case cases[] = {
        {0, true, &recording}, {1, true, &group},       {2, true, &series}, {3, true, &own},  {-1, true, &own},
        {4, true, &own},       {INT32_MAX, true, &own}, {0, false, &own},   {1, false, &own}, {2, false, &own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time base " << c.timeBase
                                        << (c.referencesPresent ? "" : ", no references"));
        const int* r = c.referencesPresent ? &recording : nullptr;
        const int* g = c.referencesPresent ? &group : nullptr;
        const int* s = c.referencesPresent ? &series : nullptr;
        // Pointers are compared, not the numbers behind them, so the result must be the very
        // object passed in. The values 0 to 3 play no part.
        EXPECT_EQ(heka::ReferenceSweep(c.timeBase, r, g, s, &own), c.expected);
    }
}

// ---- Gains -------------------------------------------------------------------------------------------------------

struct GainEntry {
    // The code is step * 256 + group: 257 is step 1 of group 1, with gain 1, and 1282 is step 5 of
    // group 2, with gain 2000.
    uint32_t code;
    float gain;
    float range;
};

// Low byte: group 0..2; high byte: step 0..5; gains 1-2-5; range 1e-8 / gain; each the float nearest the decimal.
constexpr GainEntry kTable[18] = {
    {0, 0.005f, 2e-6f},      {256, 0.01f, 1e-6f},     {512, 0.02f, 5e-7f},   {768, 0.05f, 2e-7f},
    {1024, 0.1f, 1e-7f},     {1280, 0.2f, 5e-8f},     {1, 0.5f, 2e-8f},      {257, 1.0f, 1e-8f},
    {513, 2.0f, 5e-9f},      {769, 5.0f, 2e-9f},      {1025, 10.0f, 1e-9f},  {1281, 20.0f, 5e-10f},
    {2, 50.0f, 2e-10f},      {258, 100.0f, 1e-10f},   {514, 200.0f, 5e-11f}, {770, 500.0f, 2e-11f},
    {1026, 1000.0f, 1e-11f}, {1282, 2000.0f, 5e-12f},
};

// The expected ranges are literals, not quotients, so a range computed by dividing must still land
// on exactly the same float.
TEST(Gains, EveryCodeOfTheTable) {
    for (const GainEntry& e : kTable) {
        SCOPED_TRACE(e.code);
        EXPECT_EQ(std::bit_cast<uint32_t>(heka::FindGainValue(e.code)), std::bit_cast<uint32_t>(e.gain));
        EXPECT_EQ(std::bit_cast<uint32_t>(heka::FindRangeValue(e.code)), std::bit_cast<uint32_t>(e.range));
    }
}

TEST(Gains, OnlyTheLow16BitsOfTheCodeCount) {
    for (const GainEntry& e : kTable) {
        // The low halves of these patterns are zero, so OR-ing one in leaves the table code
        // intact. They include the sign bit alone and all upper bits set, which would disturb a
        // lookup that used the code as a whole or as a signed number.
        for (uint32_t high : {0x00010000u, 0x00FF0000u, 0x7FFF0000u, 0x80000000u, 0xFFFF0000u}) {
            SCOPED_TRACE(testing::Message() << "code " << (e.code | high));
            EXPECT_EQ(heka::FindGainValue(e.code | high), e.gain);
            EXPECT_EQ(heka::FindRangeValue(e.code | high), e.range);
        }
    }
    EXPECT_EQ(heka::FindGainValue(65536 + 257), 1.0f);
    EXPECT_EQ(heka::FindGainValue(1282), 2000.0f);
}

// ---- Scaling -------------------------------------------------------------------------------------------------------

// raw × scale × factor − factor × zero, left to right in extended precision, rounded once to a double.
double ExpectedScaled(long double raw, double scale, double factor, double zero) {
    // The raw value arrives as a long double, which holds 16-bit and 32-bit integers, floats and
    // doubles without rounding, so one reference serves all four functions. With raw 1.5, scale 2,
    // factor 3 and zero 0.25 the product is 9, the offset 0.75 and the result 8.25.
    Wide product = heka_test::ExtendedOf(raw) * Wide(scale);
    product = product * Wide(factor);
    const Wide offset = Wide(factor) * Wide(zero);
    const Wide difference = product - offset;
    return static_cast<double>(difference);
}

double InDoubles(double raw, double scale, double factor, double zero) {
    // Being volatile, each intermediate is stored as a 64-bit double, so no wider register or
    // fused operation can carry extra digits into the next step and blur the contrast with the
    // extended result.
    volatile double product = raw * scale;
    product = product * factor;
    volatile double offset = factor * zero;
    return product - offset;
}

// A double of random sign and magnitude, including some from raw bit patterns.
double RandomDouble(std::mt19937_64& random) {
    // One draw in eight takes any finite bit pattern, reaching subnormals and the ends of the
    // range; one in eight is a multiple of 1/8 from -125 to 125, zero included; the rest have
    // magnitudes from 2^-80 up to just under 2^40.
    switch (random() % 8) {
        case 0: {
            double v;
            do v = std::bit_cast<double>(random());
            while (!std::isfinite(v));
            return v;
        }
        case 1: return static_cast<double>(static_cast<int64_t>(random() % 2001) - 1000) / 8.0;
        default: {
            const double magnitude = std::ldexp(1.0 + static_cast<double>(random() % (1u << 30)) / (1u << 30),
                                                static_cast<int>(random() % 120) - 80);
            return random() % 2 ? magnitude : -magnitude;
        }
    }
}

TEST(Scaling, KnownValues) {
    EXPECT_EQ(heka::ScaleInt16(-32768, 0.5, 2.0, 0.0), -32768.0);
    EXPECT_EQ(heka::ScaleDouble(1.5, 2.0, 3.0, 0.25), 8.25);
    EXPECT_EQ(heka::ScaleInt32(INT32_MIN, 1.0, 1.0, 0.0), -2147483648.0);
    EXPECT_EQ(heka::ScaleInt32(INT32_MAX, 1.0, -1.0, 0.0), -2147483647.0);
    // The expected value is the float widened to double, not the double 0.1: widening is exact, so
    // the float's own rounding of 0.1 must remain.
    EXPECT_EQ(heka::ScaleSingle(0.1f, 1.0, 1.0, 0.0), static_cast<double>(0.1f));
    EXPECT_EQ(heka::ScaleInt16(32767, 1e-12, 1.0, 0.0), static_cast<double>(Wide(32767) * Wide(1e-12)));
}

// Intermediate values that overflow or lose digits in doubles keep them in extended precision.
TEST(Scaling, IntermediatesAreExtended) {
    // 1e308 * 10 exceeds the largest double, about 1.8e308, but not the extended range, so
    // multiplying by 0.1 brings it back to a finite result.
    EXPECT_EQ(heka::ScaleDouble(1e308, 10.0, 0.1, 0.0), ExpectedScaled(1e308, 10.0, 0.1, 0.0));
    EXPECT_TRUE(std::isfinite(heka::ScaleDouble(1e308, 10.0, 0.1, 0.0)));
    EXPECT_TRUE(std::isinf(InDoubles(1e308, 10.0, 0.1, 0.0)));
    // 1e-300 * 1e-300 is about 1e-600, which a double turns into 0; in extended precision it
    // survives until the factor lifts it to about 1e-300.
    EXPECT_EQ(heka::ScaleDouble(1e-300, 1e-300, 1e300, 0.0), ExpectedScaled(1e-300, 1e-300, 1e300, 0.0));
    EXPECT_NE(heka::ScaleDouble(1e-300, 1e-300, 1e300, 0.0), 0.0);
    // Product and offset are both 1e309 and cancel to 0, whereas in doubles both would be infinite
    // and their difference a NaN.
    EXPECT_EQ(heka::ScaleDouble(1.0, 1e308, 10.0, 1e308), ExpectedScaled(1.0, 1e308, 10.0, 1e308));
}

TEST(Scaling, AllFourMatchTheExtendedFormulaOnRandomInputs) {
    std::mt19937_64 random(1990);
    int differFromDouble = 0;
    const int perFunction = 1500;
    for (int k = 0; k < perFunction; ++k) {
        const double scale = RandomDouble(random), factor = RandomDouble(random);
        // Every third round has a zero offset, so the result then rests on the products alone.
        const double zero = k % 3 == 0 ? 0.0 : RandomDouble(random);
        SCOPED_TRACE(testing::Message() << "scale " << Hex(scale) << " factor " << Hex(factor) << " zero "
                                        << Hex(zero));

        const auto raw16 = static_cast<int16_t>(random());
        ASSERT_TRUE(
            SameDouble(heka::ScaleInt16(raw16, scale, factor, zero), ExpectedScaled(raw16, scale, factor, zero)))
            << "int16 " << raw16;

        const auto raw32 = static_cast<int32_t>(random());
        const double s32 = heka::ScaleInt32(raw32, scale, factor, zero);
        ASSERT_TRUE(SameDouble(s32, ExpectedScaled(raw32, scale, factor, zero))) << "int32 " << raw32;
        // Differences from double arithmetic are counted here and for the double samples below, so
        // a round adds at most two; more than 15 are needed over the 1,500 rounds.
        if (!SameDouble(s32, InDoubles(raw32, scale, factor, zero))) ++differFromDouble;

        float rawSingle;
        // NaNs and infinities are drawn again; the special values have a test of their own below.
        do rawSingle = std::bit_cast<float>(static_cast<uint32_t>(random()));
        while (!std::isfinite(rawSingle));
        ASSERT_TRUE(SameDouble(heka::ScaleSingle(rawSingle, scale, factor, zero),
                               ExpectedScaled(rawSingle, scale, factor, zero)))
            << "single " << rawSingle;

        const double rawDouble = RandomDouble(random);
        const double sd = heka::ScaleDouble(rawDouble, scale, factor, zero);
        ASSERT_TRUE(SameDouble(sd, ExpectedScaled(rawDouble, scale, factor, zero))) << "double " << rawDouble;
        if (!SameDouble(sd, InDoubles(rawDouble, scale, factor, zero))) ++differFromDouble;
    }
    EXPECT_GT(differFromDouble, perFunction / 100) << "the inputs do not tell extended from double arithmetic";
}

TEST(Scaling, SpecialValuesPassThroughTheFormula) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denormal = std::numeric_limits<double>::denorm_min();
    const float finf = std::numeric_limits<float>::infinity();
    // This array and singles are walked with one index that runs to the length of this one, so
    // they must keep the same number of entries.
    const double raws[] = {0.0, -0.0, inf, -inf, nan, denormal, -denormal, DBL_MAX, -DBL_MAX};
    const float singles[] = {0.0f,         -0.0f,   finf,     -finf, std::numeric_limits<float>::quiet_NaN(),
                             FLT_TRUE_MIN, FLT_MAX, -FLT_MAX, 1e-30f};
    const double others[] = {0.0, -0.0, 1.0, -1.0, inf, nan, denormal, DBL_MAX, 1e-12};
    for (size_t r = 0; r < std::size(raws); ++r)
        for (double scale : others)
            for (double factor : others)
                for (double zero : {0.0, 1.0, inf}) {
                    SCOPED_TRACE(testing::Message() << Hex(raws[r]) << " " << Hex(singles[r]) << " " << Hex(scale)
                                                    << " " << Hex(factor) << " " << Hex(zero));
                    // Bitwise comparison matters here: -0.0 with scale and factor 1 and zero 0.0
                    // must stay -0.0. Combinations such as infinity times 0 give a NaN on both
                    // sides, which SameDouble accepts, and DBL_MAX cubed stays finite in extended
                    // precision and becomes infinite when it is rounded to a double.
                    ASSERT_TRUE(SameDouble(heka::ScaleDouble(raws[r], scale, factor, zero),
                                           ExpectedScaled(raws[r], scale, factor, zero)));
                    ASSERT_TRUE(SameDouble(heka::ScaleSingle(singles[r], scale, factor, zero),
                                           ExpectedScaled(singles[r], scale, factor, zero)));
                }
}

}  // namespace
