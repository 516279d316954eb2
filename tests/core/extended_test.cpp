// The portable extended arithmetic against the x87 unit, bit for bit: PortableExtended's operations on random
// numbers of every kind, every 16-bit sample times the table of scales and factors (scale_table.h) through the
// prepared formula and through the operations one by one, random 32-bit, float and double samples, samples near the
// midpoints between doubles, time stamps and stepped values. Each test also folds its results into a digest and
// compares it with the one recorded here: where long double is not x87's (ARM64, WebAssembly) the digests are the
// proof, which the comparison fixes on x86.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PortableExtended.h"
#include "ScaleFormula.h"
#include "Scaling.h"
#include "SteppedValues.h"
#include "Time.h"
#include "scale_table.h"

namespace {

using heka::PortableExtended;
using X = PortableExtended;

// Optimised builds run the whole tables; the unoptimised sanitizer builds a part of them.
#if defined(__OPTIMIZE__)
constexpr bool kWhole = true;
#else
constexpr bool kWhole = false;
#endif

// Results folded in order into 64 bits.
class Digest {
public:
    void add(uint64_t value) {
        state_ = (state_ ^ value) * 0x9E3779B97F4A7C15u;
        state_ ^= state_ >> 29;
    }
    void add(double value) { add(std::bit_cast<uint64_t>(value)); }
    void add(X value) {
        add(value.significand());
        add(uint64_t{value.signExponent()});
    }
    uint64_t value() const { return state_; }

private:
    uint64_t state_ = 0x243F6A8885A308D3u;
};

// The recorded digest of a test, for the whole tables or the part.
::testing::AssertionResult SameDigest(const Digest& digest, uint64_t whole, uint64_t part) {
    const uint64_t expected = kWhole ? whole : part;
    if (digest.value() == expected) return ::testing::AssertionSuccess();
    std::ostringstream s;
    s << std::hex << "digest 0x" << digest.value() << ", recorded 0x" << expected
      << " (where every value equals the x87 unit's, the inputs changed: record the new digest)";
    return ::testing::AssertionFailure() << s.str();
}

std::string Hex(double v) {
    std::ostringstream s;
    s << std::hexfloat << v << " (0x" << std::hex << std::bit_cast<uint64_t>(v) << ")";
    return s.str();
}
std::string Hex(X v) {
    std::ostringstream s;
    s << std::hex << "0x" << v.signExponent() << ":" << v.significand();
    return s.str();
}

// ---- The x87 unit ------------------------------------------------------------------------------------------------

#if LDBL_MANT_DIG == 64
constexpr bool kX87 = true;
using Reference = long double;
long double NearestInteger(long double v) { return std::nearbyint(v); }

X OfX87(long double v) {
    uint64_t significand;
    uint16_t signExponent;
    std::memcpy(&significand, &v, 8);
    std::memcpy(&signExponent, reinterpret_cast<const char*>(&v) + 8, 2);
    return X::FromBits(signExponent, significand);
}
long double X87Of(X v) {
    long double x = 0;
    const uint64_t significand = v.significand();
    const uint16_t signExponent = v.signExponent();
    std::memcpy(&x, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &signExponent, 2);
    return x;
}
#else
constexpr bool kX87 = false;
using Reference = PortableExtended;  // compiles the comparisons, which do not run
X NearestInteger(X v) { return RoundedToInteger(v); }
X OfX87(X v) { return v; }
X X87Of(X v) { return v; }
#endif

bool Same(X a, X b) { return a.signExponent() == b.signExponent() && a.significand() == b.significand(); }
bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// ---- Random numbers ----------------------------------------------------------------------------------------------

// Significands with long runs of zeros or ones at the end (ties and carries), single bits, or random.
uint64_t RandomSignificand(std::mt19937_64& random) {
    const uint64_t bits = random();
    const uint64_t low = (uint64_t{1} << (random() % 64)) - 1;
    switch (random() % 4) {
        case 0: return X::kIntegerBit | (bits & low);
        case 1: return ~(bits & low);
        case 2: return X::kIntegerBit | (uint64_t{1} << (random() % 63));
        default: return X::kIntegerBit | bits;
    }
}

// A number of the encodings the operations meet: zeros, infinities, quiet and signalling NaNs, subnormals, normal
// numbers near the ends of the range and near 1, and any. (Every draw of a random number has a statement of its
// own: the order in which the operands of one expression are evaluated differs between compilers and processors.)
X RandomExtended(std::mt19937_64& random) {
    const uint16_t sign = random() % 2 ? X::kSignBit : 0;
    const uint64_t significand = RandomSignificand(random);
    switch (random() % 12) {
        case 0: return X::FromBits(sign, 0);
        case 1: return X::FromBits(sign | X::kExponentBits, X::kIntegerBit);
        case 2: return X::FromBits(sign | X::kExponentBits, X::kIntegerBit | X::kQuietBit | (random() >> 2));
        case 3: return X::FromBits(sign | X::kExponentBits, X::kIntegerBit | ((random() >> 2) | 1));
        case 4: return X::FromBits(sign, significand >> (1 + random() % 63));
        case 5: return X::FromBits(sign | static_cast<uint16_t>(1 + random() % 80), significand);
        case 6: return X::FromBits(sign | static_cast<uint16_t>(0x7FFE - random() % 80), significand);
        case 7:
        case 8: return X::FromBits(sign | static_cast<uint16_t>(16383 - 70 + random() % 140), significand);
        case 9: return X(std::bit_cast<double>(random()));
        default: return X::FromBits(sign | static_cast<uint16_t>(1 + random() % 0x7FFE), significand);
    }
}

// A number of the same size as x, or a few to 130 binades below or above it: sums that cancel, carry and lose bits.
X Nearby(std::mt19937_64& random, X x) {
    const int32_t exponent = x.signExponent() & X::kExponentBits;
    const int32_t moved = exponent + static_cast<int32_t>(random() % 261) - 130;
    if (exponent == 0 || exponent == X::kExponentBits || moved < 1 || moved >= X::kExponentBits)
        return RandomExtended(random);
    const uint16_t sign = random() % 2 ? X::kSignBit : 0;
    const uint64_t significand = random() % 4 == 0 ? x.significand() : RandomSignificand(random);
    return X::FromBits(static_cast<uint16_t>(sign | moved), significand);
}

// ---- The operations ----------------------------------------------------------------------------------------------

TEST(PortableExtended, OperationsAreTheX87Units) {
    std::mt19937_64 random(1987);
    Digest digest;
    const int cases = kWhole ? 2'000'000 : 40'000;
    for (int k = 0; k < cases; ++k) {
        const X a = RandomExtended(random);
        const X b = k % 2 == 0 ? RandomExtended(random) : Nearby(random, a);
        const X results[] = {a * b, a + b, a - b, a / b, RoundedToInteger(a), -a};
        const double toDouble = static_cast<double>(a);
        const bool below = a < b;
        for (const X& r : results) digest.add(r);
        digest.add(toDouble);
        digest.add(uint64_t{below});
        if constexpr (kX87) {
            const Reference x = X87Of(a), y = X87Of(b);
            const Reference expected[] = {x * y, x + y, x - y, x / y, NearestInteger(x), -x};
            static const char* const kNames[] = {"*", "+", "-", "/", "nearest integer", "negation"};
            for (size_t op = 0; op < std::size(results); ++op)
                ASSERT_TRUE(Same(results[op], OfX87(expected[op])))
                    << Hex(a) << " " << kNames[op] << " " << Hex(b) << ": " << Hex(results[op]) << " instead of "
                    << Hex(OfX87(expected[op]));
            ASSERT_TRUE(Same(toDouble, static_cast<double>(x))) << Hex(a) << " as a double: " << Hex(toDouble);
            ASSERT_EQ(below, x < y) << Hex(a) << " < " << Hex(b);
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0x7fde0ab137c07d1f, 0x7de935b33d336f70));
}

TEST(PortableExtended, ConversionsAreTheX87Units) {
    std::mt19937_64 random(2027);
    Digest digest;
    const int cases = kWhole ? 2'000'000 : 40'000;
    for (int k = 0; k < cases; ++k) {
        const double d = std::bit_cast<double>(random());
        const float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
        const int64_t i = static_cast<int64_t>(random()) >> (random() % 64);
        const uint64_t u = random() >> (random() % 64);
        const X results[] = {X(d), X(f), X(i), X(u), X(static_cast<int32_t>(i)), X(static_cast<int16_t>(i))};
        // Whole numbers within the 64-bit range, converted back.
        const auto exponent = static_cast<uint16_t>(16383 - 2 + random() % 66);
        const uint16_t sign = random() % 2 ? X::kSignBit : 0;
        const X whole = RoundedToInteger(X::FromBits(exponent | sign, RandomSignificand(random)));
        const int64_t back = static_cast<int64_t>(whole);
        for (const X& r : results) digest.add(r);
        digest.add(static_cast<uint64_t>(back));
        if constexpr (kX87) {
            const Reference expected[] = {static_cast<Reference>(d),
                                          static_cast<Reference>(f),
                                          static_cast<Reference>(i),
                                          static_cast<Reference>(u),
                                          static_cast<Reference>(static_cast<int32_t>(i)),
                                          static_cast<Reference>(static_cast<int16_t>(i))};
            for (size_t c = 0; c < std::size(results); ++c)
                ASSERT_TRUE(Same(results[c], OfX87(expected[c])))
                    << "conversion " << c << " of " << Hex(d) << " / " << i << ": " << Hex(results[c]);
            ASSERT_EQ(back, static_cast<int64_t>(X87Of(whole))) << Hex(whole);
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0x76c30ac38fc71bcf, 0x52d414b5b987acf0));
}

// ---- The scaling formula -----------------------------------------------------------------------------------------

// Compares the portable formula, prepared for the run (as the kernels and the table use it) and operation by
// operation (as single samples do), with the x87 unit's for each raw sample; folds the values into the digest.
class FormulaCheck {
public:
    FormulaCheck(double scale, double factor, double zero)
        : scale_(scale), factor_(factor), zero_(zero), prepared_(scale, factor, zero) {}

    template <class Raw>
    ::testing::AssertionResult operator()(Raw raw, Digest& digest, bool alsoSingle = true) const {
        const double value = prepared_(raw);
        digest.add(value);
        const double single = alsoSingle ? heka::ScaleIn<X>(raw, scale_, factor_, zero_) : value;
        if (!Same(single, value)) return Failure(raw, "operation by operation", single, value);
        const double summand = prepared_.summand(raw);
        if (!Same(summand, 0.0 + value)) return Failure(raw, "as a summand", summand, 0.0 + value);
        if constexpr (kX87) {
            const double expected = X87Scaled(raw);
            if (!Same(value, expected)) return Failure(raw, "prepared", value, expected);
        }
        return ::testing::AssertionSuccess();
    }

private:
    // raw * scale * factor - factor * zero in the unit, each number first converted into it, as the formula has
    // it. (Converting makes a signalling NaN quiet; a multiplication straight from memory would keep it signalling
    // and return the other operand's NaN, if that is quiet.)
    template <class Raw>
    double X87Scaled(Raw raw) const {
        volatile Reference r = raw, s = scale_, f = factor_, z = zero_;
        return static_cast<double>(r * s * f - f * z);
    }

    template <class Raw>
    ::testing::AssertionResult Failure(Raw raw, const char* how, double value, double expected) const {
        return ::testing::AssertionFailure()
               << "raw " << Hex(static_cast<double>(raw)) << " scale " << Hex(scale_) << " factor " << Hex(factor_)
               << " zero " << Hex(zero_) << ", " << how << ": " << Hex(value) << " instead of " << Hex(expected);
    }

    double scale_, factor_, zero_;
    heka::ScaleFormula<X> prepared_;
};

TEST(PortableExtended, EverySixteenBitSampleForTheTableOfScalesAndFactors) {
    const std::vector<double> scales = coretest::ScaleTable(), factors = coretest::FactorTable();
    Digest digest;
    for (size_t s = 0; s < scales.size(); ++s) {
        for (size_t f = 0; f < factors.size(); ++f) {
            if (!kWhole && (s % 4 != 0 || f % 4 != 0)) continue;
            const FormulaCheck check(scales[s], factors[f], 0.0);
            for (uint32_t word = 0; word < 65536; ++word)
                ASSERT_TRUE(check(static_cast<int16_t>(word), digest, word % 3 == 0 || f < 2));
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0x424aec2fbab8abe0, 0xf381ffc101fab4e4));
}

// A double of random bits or of a random magnitude (2^-range to 2^range), random sign; made with exact operations
// only.
double RandomDouble(std::mt19937_64& random, int range) {
    if (random() % 4 == 0) return std::bit_cast<double>(random());
    const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
    const double magnitude =
        std::ldexp(mantissa, static_cast<int>(random() % static_cast<uint64_t>(2 * range + 1)) - range);
    return random() % 2 ? -magnitude : magnitude;
}

// A float of a random magnitude (2^-range to 2^range), random sign; made with exact operations only, so that it is
// the same number everywhere.
float RandomFloat(std::mt19937_64& random, int range) {
    const float mantissa = 1.0f + static_cast<float>(random() >> 41) * 0x1p-23f;
    const float magnitude =
        std::ldexp(mantissa, static_cast<int>(random() % static_cast<uint64_t>(2 * range + 1)) - range);
    return random() % 2 ? -magnitude : magnitude;
}

TEST(PortableExtended, RandomWiderSamples) {
    std::mt19937_64 random(20270101);
    const std::vector<double> scales = coretest::ScaleTable(), factors = coretest::FactorTable();
    Digest digest;
    const int runs = kWhole ? 12'000 : 300;
    constexpr int kSamples = 100;  // of each format per run
    for (int run = 0; run < runs; ++run) {
        const double scale = random() % 2 ? scales[random() % scales.size()] : RandomDouble(random, 1100);
        const double factor = random() % 2 ? factors[random() % factors.size()] : RandomDouble(random, 40);
        const double zero = random() % 8 != 0 ? (random() % 2 ? 0.0 : -0.0) : RandomDouble(random, 40);
        const FormulaCheck check(scale, factor, zero);
        for (int k = 0; k < kSamples; ++k) {
            // Full range and small numbers as recordings hold them; floats and doubles of any bits too.
            const uint64_t bits = random();
            const auto int32 =
                static_cast<int32_t>(bits % 3 == 0 ? static_cast<uint32_t>(bits >> 32)
                                                   : static_cast<uint32_t>((bits >> 40) % 200001) - 100000u);
            const float float32 =
                bits % 3 == 0 ? std::bit_cast<float>(static_cast<uint32_t>(bits >> 32)) : RandomFloat(random, 30);
            const double float64 = bits % 3 == 0 ? std::bit_cast<double>(random()) : RandomDouble(random, 30);
            ASSERT_TRUE(check(int32, digest));
            ASSERT_TRUE(check(float32, digest));
            ASSERT_TRUE(check(float64, digest));
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0xcc81a5e35740ba1c, 0x811266d156225027));
}

// The unbiased exponent of a finite number other than zero, subnormal ones too, from its bits (which every C library
// gives alike); 2^32 for zeros, infinities and NaNs.
int64_t BinaryExponent(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v) << 1 >> 1;
    const auto field = static_cast<int64_t>(bits >> 52);
    if (bits == 0 || field == 0x7FF) return int64_t{1} << 32;
    return field != 0 ? field - 1023 : 63 - std::countl_zero(bits) - 1074;
}

// Raw doubles and floats whose products with each scale and factor of the table lie within a few binades of the
// smallest and the largest normal double, where the prepared formula's own path ends: significands that carry
// (all ones), that are exact (1) and that round (1 + 2^-52, 1.5), of either sign.
TEST(PortableExtended, SamplesAtTheEndsOfTheDoubleRange) {
    const std::vector<double> scales = coretest::ScaleTable(), factors = coretest::FactorTable();
    const uint64_t significands[] = {0, 1, uint64_t{1} << 51, (uint64_t{1} << 52) - 1};
    Digest digest;
    for (double scale : scales) {
        for (double factor : factors) {
            const int64_t exponents = BinaryExponent(scale) + BinaryExponent(factor);
            if (exponents < -4000 || exponents > 4000) continue;
            const auto product = static_cast<int>(exponents);
            const FormulaCheck check(scale, factor, 0.0);
            for (const int end : {-1022, 1023}) {
                for (int exponent = end - product - 3; exponent <= end - product + 3; ++exponent) {
                    for (const uint64_t significand : significands) {
                        for (const uint64_t sign : {uint64_t{0}, uint64_t{1} << 63}) {
                            if (exponent >= -1022 && exponent <= 1023) {
                                const uint64_t field = static_cast<uint64_t>(exponent + 1023) << 52;
                                ASSERT_TRUE(check(std::bit_cast<double>(sign | field | significand), digest));
                            }
                            if (exponent >= -126 && exponent <= 127) {
                                const auto field = static_cast<uint32_t>(exponent + 127) << 23;
                                const auto bits = static_cast<uint32_t>(sign >> 32) | field |
                                                  static_cast<uint32_t>((significand >> 29) | (significand & 1));
                                ASSERT_TRUE(check(std::bit_cast<float>(bits), digest));
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0xf318d8aef32e928c, 0xf318d8aef32e928c));  // the same cases in every build
}

// Samples whose exact products with the scale's and the factor's significands lie within 7 units (of 2048, bit 63
// of the product in 64 bits) of a midpoint between two doubles, where the prepared formula's band of rests sent to
// the operations begins and ends for factors other than powers of two: random raw doubles and 32-bit integers,
// kept when their product with the significands' product (truncated to 64 bits, within 2 units) lies that near.
TEST(PortableExtended, SamplesNearTheMidpointsBetweenDoubles) {
    std::mt19937_64 random(1023);
    const std::vector<double> scales = coretest::ScaleTable(), factors = coretest::FactorTable();
    Digest digest;
    const int runs = kWhole ? 160 : 8;
    constexpr int kKept = 2000;  // samples of each run
    for (int run = 0; run < runs; ++run) {
        const double scale = random() % 2 ? scales[random() % scales.size()] : RandomDouble(random, 40);
        const double factor = random() % 2 ? factors[random() % factors.size()] : RandomDouble(random, 40);
        if (!std::isnormal(scale) || !std::isnormal(factor)) continue;
        const FormulaCheck check(scale, factor, 0.0);
        const auto significand = [](double v) {
            return (std::bit_cast<uint64_t>(v) << 11) | X::kIntegerBit;  // top bit at bit 63
        };
        const heka::Uint128 product = static_cast<heka::Uint128>(significand(scale)) * significand(factor);
        const auto both = static_cast<uint64_t>(product >> 64 >= X::kIntegerBit ? product >> 64 : product >> 63);
        for (int kept = 0, draws = 0; kept < kKept && draws < 1000 * kKept; ++draws) {
            const uint64_t bits = random();
            const bool integer = bits % 2 == 0;
            const auto int32 = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
            const double float64 =
                std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFu) | (uint64_t{1023 + bits % 16} << 52));
            const double raw = integer ? static_cast<double>(int32) : float64;
            if (raw == 0) continue;
            const heka::Uint128 whole = static_cast<heka::Uint128>(significand(raw)) * both;
            // The 64 bits below the double's 53: a unit is 2^53 of them, the midpoint 2^63.
            const auto rest = static_cast<uint64_t>(whole >> 127 != 0 ? whole >> 11 : whole >> 10);
            const uint64_t fromMidpoint =
                rest > (uint64_t{1} << 63) ? rest - (uint64_t{1} << 63) : (uint64_t{1} << 63) - rest;
            if (fromMidpoint > 7 * (uint64_t{1} << 53)) continue;
            ++kept;
            if (integer)
                ASSERT_TRUE(check(int32, digest, kept % 4 == 0));
            else
                ASSERT_TRUE(check(float64, digest, kept % 4 == 0));
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0x2a309317470252e8, 0xb343920aa8a2be81));
}

// ---- Time stamps and stepped values ------------------------------------------------------------------------------

TEST(PortableExtended, TimeStampsAreTheX87Units) {
    std::mt19937_64 random(1990);
    Digest digest;
    const int cases = kWhole ? 1'000'000 : 20'000;
    for (int k = 0; k < cases; ++k) {
        double stamp;
        switch (random() % 4) {
            case 0: stamp = std::bit_cast<double>(random()); break;  // any: NaNs, infinities, beyond every range
            case 1: {  // whole and half seconds from 1901 to 2106, and beyond the 32-bit count
                stamp = static_cast<double>(static_cast<int64_t>(random() % 12'000'000'000u) - 3'000'000'000);
                stamp += random() % 2 ? 0.5 : 0.0;
                break;
            }
            case 2: stamp = RandomDouble(random, 40); break;
            default: {  // near the halves of PatchMaster's own stamps, about 5.3e9 s
                const double half = 5.3e9 + static_cast<double>(random() % 1000) + 0.5;
                stamp = std::nextafter(half, random() % 2 ? 1e10 : 0.0);
            }
        }
        const double days = heka::HEKATimeToDaysIn<X>(stamp);
        digest.add(days);
        if constexpr (kX87) {
            ASSERT_TRUE(Same(days, heka::HEKATimeToDaysIn<Reference>(stamp)))
                << "stamp " << Hex(stamp) << ": " << Hex(days);
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0x15d18898df1eddb, 0xbd1cc49161154f70));
}

TEST(PortableExtended, SteppedValuesAreTheX87Units) {
    std::mt19937_64 random(1313);
    Digest digest;
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 1e10, 1e-10, 0.9, 1.1, INFINITY, NAN};
    const int series = kWhole ? 4000 : 100;
    for (int k = 0; k < series; ++k) {
        const auto pick = [&](int range) {
            return random() % 3 == 0 ? specials[random() % std::size(specials)] : RandomDouble(random, range);
        };
        const double factor = pick(4), base = pick(10), increment = pick(10);
        // Up to 600 sweeps: powers of 1e10 and 1e-10 overflow and underflow the extended range on the way.
        const uint64_t sweeps = random() % 600;
        heka::BasicSteppedVoltage<X> stepped(factor, base, increment);
        heka::BasicSteppedVoltage<Reference> expected(factor, base, increment);
        for (uint64_t w = 0; w < sweeps; ++w) {
            const double value = stepped.next();
            digest.add(value);
            if constexpr (kX87) {
                ASSERT_TRUE(Same(value, expected.next()))
                    << "factor " << Hex(factor) << " base " << Hex(base) << " increment " << Hex(increment)
                    << ", sweep " << w << ": " << Hex(value);
            }
        }
        const double skipped = heka::SteppedValue<X>(factor, base, increment, sweeps);
        digest.add(skipped);
        if constexpr (kX87) {
            ASSERT_TRUE(Same(skipped, heka::SteppedValue<Reference>(factor, base, increment, sweeps)));
        }
    }
    EXPECT_TRUE(SameDigest(digest, 0xa00928a4315bb432, 0x7f9184b6b2d4340b));
}

}  // namespace
