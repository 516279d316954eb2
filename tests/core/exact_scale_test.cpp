// The fast scaling kernels against the extended-precision formula, on every code path this machine runs: all
// 65,536 16-bit values in both byte orders for many scales, random 32-bit, float and double samples, the -0.0 rule,
// counts that leave a partial block of lanes and samples at odd addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "ExactScale.h"
#include "expected_values.h"
#include "kernel_samples.h"
#include "scale_table.h"

namespace {

using coretest::AllInt16;
using coretest::RandomRaws;
using coretest::RandomScale;
using coretest::SpreadRuns;
using coretest::StoredBytes;
using heka::SampleFormat;
using heka::ScaleLevel;

// 0.0 + raw × scale × 1 − 1 × 0, left to right in extended precision, rounded once to a double.
double Expected(long double raw, double scale) {
    using Wide = heka_test::ExtendedReference;  // the x87 unit's where long double is its format
    // The product and the difference stay in the wide format; the cast in the return is the one
    // place where the result is narrowed to a double.
    Wide product = heka_test::ExtendedOf(raw) * Wide(scale);
    product = product * Wide(1.0);
    const Wide difference = product - Wide(1.0) * Wide(0.0);
    // Adding to 0.0 turns a negative zero into a positive one: raw 0 with scale -1.0 gives -0.0,
    // which is still -0.0 after subtracting 0.0, and 0.0 + -0.0 is +0.0.
    return 0.0 + static_cast<double>(difference);
}

// Levels that this processor or build cannot run are left out, so the tests below pass over them
// without a message.
std::vector<ScaleLevel> LevelsHere() {
    std::vector<ScaleLevel> levels;
    for (ScaleLevel level :
         {ScaleLevel::Portable, ScaleLevel::Avx2, ScaleLevel::Avx512, ScaleLevel::Simd128, ScaleLevel::Neon})
        if (heka::RunsScaleLevel(level)) levels.push_back(level);
    return levels;
}

const char* NameOf(ScaleLevel level) {
    switch (level) {
        case ScaleLevel::Portable: return "portable";
        case ScaleLevel::Avx2: return "AVX2";
        case ScaleLevel::Avx512: return "AVX-512";
        case ScaleLevel::Simd128: return "WebAssembly SIMD";
        case ScaleLevel::Neon: return "NEON";
    }
    // Reached only by a value that is none of the enumerators; leaving out a default case lets
    // compilers warn when a new level has no name here.
    return "?";
}

// The hexadecimal form gives the exact bits, so a failing scale can be pasted back into a test;
// the decimal form is for reading.
std::string Describe(double scale) {
    std::ostringstream s;
    s << std::hexfloat << scale << " (" << std::defaultfloat << scale << ")";
    return s.str();
}

// Runs the kernel over the stored bytes (at an odd address when shifted) and counts the values that differ from
// the formula; reports the first few.
template <class Raw>
::testing::AssertionResult MatchesFormula(ScaleLevel level, SampleFormat format, const std::vector<Raw>& raws,
                                          bool bigEndian, double scale, size_t shift = 0, bool streaming = false) {
    const std::vector<uint8_t> stored = StoredBytes(raws, bigEndian);
    // The extra byte keeps the buffer from being empty, so the kernel gets a real pointer even for
    // a count of 0 with no shift.
    std::vector<uint8_t> shifted(stored.size() + shift + 1);
    if (!stored.empty()) std::memcpy(shifted.data() + shift, stored.data(), stored.size());
    // One guard value lies on each side of the output, and the kernel is given the address after
    // the first. For 5 samples there are 7 slots, of which 0 and 6 must still hold -1.0
    // afterwards.
    std::vector<double> out(raws.size() + 2, -1.0);
    heka::ScaleKernelOf(format, bigEndian, level, streaming)(shifted.data() + shift, raws.size(), scale,
                                                             out.data() + 1);
    if (out.back() != -1.0 || out.front() != -1.0) return ::testing::AssertionFailure() << "wrote outside the output";
    size_t wrong = 0;
    std::ostringstream first;
    for (size_t k = 0; k < raws.size(); ++k) {
        const double expected = Expected(static_cast<long double>(raws[k]), scale);
        // Bits are compared, not values: == would take -0.0 for 0.0 and would call a NaN different
        // from an identical NaN.
        if (std::bit_cast<uint64_t>(out[k + 1]) == std::bit_cast<uint64_t>(expected)) continue;
        // Each mismatch is counted but only the first four are described, which keeps the message
        // short when a kernel is wrong throughout.
        if (wrong++ < 4)
            first << "\n  raw " << static_cast<long double>(raws[k]) << ": " << std::hexfloat << out[k + 1]
                  << " expected " << expected << std::defaultfloat;
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << NameOf(level) << ", scale " << Describe(scale) << ": " << wrong << " of "
                                         << raws.size() << " differ" << first.str();
}

TEST(ExactScale, EverySixteenBitValueForManyScalesOnEveryPath) {
    const std::vector<int16_t> raws = AllInt16();
    for (ScaleLevel level : LevelsHere())
        for (double scale : coretest::ScaleTable())
            for (bool bigEndian : {false, true})
                ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int16, raws, bigEndian, scale))
                    << (bigEndian ? "swapped" : "");
}

TEST(ExactScale, TheRealRecordingsScaleIsOneWherePlainDoublesFail) {
    // The comparison above means something: with this scale plain double products differ from the formula.
    const double scale = 0x1.19799812dea11p-44;
    // The plain product is rounded once, straight to a double, while the formula rounds to the
    // wide format first and then again. In decimals, 1.4996 rounds to 1 directly, but to 2 by way
    // of 1.500. If no sample differed, a kernel of plain multiplications would pass the test above
    // with this scale.
    size_t differ = 0;
    for (int16_t raw : AllInt16())
        if (0.0 + static_cast<double>(raw) * scale != Expected(raw, scale)) ++differ;
    EXPECT_GT(differ, 0u);
}

TEST(ExactScale, ScaledNegativeZeroEntersAsPositiveZero) {
    // Nine samples make one block of eight doubles and a single one left over, so the zero rule is
    // checked in the vector loop and in the remainder.
    const std::vector<int16_t> zeros16 = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<double> zeros64 = {-0.0, 0.0, -0.0, -0.0, 0.0, -0.0, -0.0, -0.0, -0.0};
    for (ScaleLevel level : LevelsHere()) {
        SCOPED_TRACE(NameOf(level));
        // A negative zero arises from either side: raw 0 times -1.0, or raw -0.0 times 1.0. The
        // scales -0.0 and 0.0 make the product zero whatever the sample.
        for (double scale : {-1.0, 1.0, -0.0, 0.0, -1e-300}) {
            std::vector<double> out(zeros64.size(), 1.0);
            const std::vector<uint8_t> bytes16 = StoredBytes(zeros16, false), bytes64 = StoredBytes(zeros64, false);
            heka::ScaleKernelOf(SampleFormat::Int16, false, level)(bytes16.data(), zeros16.size(), scale, out.data());
            // The bits are tested because -0.0 == 0.0 holds, so a comparison of values would miss
            // the wrong sign.
            for (double v : out) EXPECT_EQ(std::bit_cast<uint64_t>(v), 0u) << Describe(scale);
            heka::ScaleKernelOf(SampleFormat::Float64, false, level)(bytes64.data(), zeros64.size(), scale, out.data());
            for (double v : out) EXPECT_EQ(std::bit_cast<uint64_t>(v), 0u) << Describe(scale);
        }
    }
}

TEST(ExactScale, RandomWiderSamplesOnEveryPath) {
    // A fixed seed repeats the same samples and scales on each run, so a failure can be
    // reproduced. Adding or moving a draw changes all that follow.
    std::mt19937_64 random(20261225);
    constexpr size_t kSamples = 20000;
    // The lowest bit picks the kind of sample. The small ones run from -100000 to 100000: a
    // remainder of 5 minus 100000u wraps around as unsigned and becomes -99995 in the cast.
    const auto int32 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        // Full range, and small values as recordings hold them.
        return static_cast<int32_t>(bits & 1 ? static_cast<uint32_t>(bits >> 32)
                                             : static_cast<uint32_t>((bits >> 40) % 200001) - 100000u);
    };
    // Division by 7 leaves fractions that do not end in binary, so these samples fill the whole
    // significand instead of having trailing zero bits that would make many products exact.
    const auto float32 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        if (bits & 1) return std::bit_cast<float>(static_cast<uint32_t>(bits >> 32));  // any pattern: NaN, subnormal
        return static_cast<float>(static_cast<double>(static_cast<int64_t>((bits >> 20) % 2000001) - 1000000) / 7.0);
    };
    // The bit pattern comes from a second draw, since the lowest bit of the first is always 1 in
    // this branch and would never vary in the samples.
    const auto float64 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        if (bits & 1) return std::bit_cast<double>(r());
        return static_cast<double>(static_cast<int64_t>((bits >> 20) % 2000001) - 1000000) / 7.0;
    };
    for (ScaleLevel level : LevelsHere()) {
        for (int round = 0; round < 12; ++round) {
            const double scale = RandomScale(random, round < 8 ? 60 : 1070);
            const auto raws32 = RandomRaws<int32_t>(random, kSamples, int32);
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int32, raws32, false, scale));
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int32, raws32, true, scale, 3));
            // Samples near the 11 bits whose products need no test: runs of lanes inside and outside them.
            const auto near11 = [](std::mt19937_64& r) { return static_cast<int32_t>(r() % 4301) - 2150; };
            // These samples run from -2150 to 2150 and so lie on both sides of 2048 in magnitude,
            // mixed within one block of lanes. Even rounds are stored big-endian, odd ones
            // little-endian.
            const auto narrow32 = RandomRaws<int32_t>(random, kSamples, near11);
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int32, narrow32, round % 2 == 0, scale));
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Float32, RandomRaws<float>(random, kSamples, float32),
                                       false, scale, 1));
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Float64, RandomRaws<double>(random, kSamples, float64),
                                       false, scale, 5));
        }
    }
}

TEST(ExactScale, ProductsNearMidpointsOfWiderSamples) {
    // Doubles whose product with the scale lies near a midpoint: raw = (m + 1/2) ulp / scale, nudged.
    std::mt19937_64 random(77);
    for (ScaleLevel level : LevelsHere()) {
        for (int round = 0; round < 8; ++round) {
            const double scale = RandomScale(random, 40);
            std::vector<double> raws;
            for (int k = 0; k < 4000; ++k) {
                // A random 52-bit fraction gives a number from 1 up to but not including 2, which
                // is then scaled by a power of two from -20 to 19.
                const double target = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52,
                                                 static_cast<int>(random() % 40) - 20);
                const double midpoint = target + std::ldexp(std::nextafter(target, INFINITY) - target, -1);
                double raw = midpoint / scale;
                // Takes zero to four steps to a neighbouring double, each up or down at random, so
                // the sample ends at most four doubles from the quotient.
                for (int step = static_cast<int>(random() % 5); step > 0; --step)
                    raw = std::nextafter(raw, random() & 1 ? INFINITY : -INFINITY);
                raws.push_back(raw);
            }
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Float64, raws, false, scale));
        }
    }
}

TEST(ExactScale, EveryCountAndAddress) {
    // Counts around the width of a block of lanes, so that the rest of every count is converted too.
    const std::vector<int16_t> all = AllInt16();
    for (ScaleLevel level : LevelsHere()) {
        // Going through 0 to 40 meets every remainder for blocks of up to 32 samples. Count 0
        // matters too: the kernel must then leave both guard values alone.
        for (size_t count = 0; count <= 40; ++count) {
            for (size_t shift : {0u, 1u, 7u}) {
                const std::vector<int16_t> raws(all.begin() + 30000,
                                                all.begin() + 30000 + static_cast<std::ptrdiff_t>(count));
                ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int16, raws, false, 0x1.19799812dea11p-44, shift))
                    << count;
                // The same whole numbers as doubles take the 8-byte kernel through the same counts
                // and shifts; 0.1 has no exact binary form, so the products need rounding.
                const std::vector<double> wide(raws.begin(), raws.end());
                ASSERT_TRUE(MatchesFormula(level, SampleFormat::Float64, wide, false, 0.1, shift)) << count;
            }
        }
    }
}

TEST(ExactScale, StreamingKernelsWriteTheSameValues) {
    // Outputs long enough to be streamed, at every alignment a double can have.
    const std::vector<int16_t> all = AllInt16();
    for (ScaleLevel level : LevelsHere()) {
        // Dropping samples from the front leaves 65,536, 65,535, 65,533 and 65,529 of them, which
        // is 0, 7, 5 and 1 beyond a multiple of eight.
        for (size_t skip : {0u, 1u, 3u, 7u}) {
            const std::vector<int16_t> raws(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
            ASSERT_TRUE(
                MatchesFormula(level, SampleFormat::Int16, raws, skip % 2 == 1, 0x1.19799812dea11p-44, 0, true));
            // With this scale the results are subnormal: even 32768 times 2^-1070 is 2^-1055,
            // below the smallest normal double, 2^-1022. Here skip also shifts the input address.
            ASSERT_TRUE(MatchesFormula(level, SampleFormat::Int16, raws, false, 0x1p-1070, skip, true));
        }
    }
}

// Runs of `count` samples of raws, `gap` bytes of other samples between one run and the next, through the kernel
// over runs: each run's summands follow the last one's, every one the formula's, and nothing is written past them.
template <class Raw>
::testing::AssertionResult RunsMatchFormula(ScaleLevel level, SampleFormat format, const std::vector<Raw>& raws,
                                            size_t count, size_t gap, bool bigEndian, double scale, bool streaming) {
    // A count of 0 would divide by zero, so it stands for three empty runs that must write
    // nothing. Otherwise samples beyond the last full run are not used.
    const size_t runs = count == 0 ? 3 : raws.size() / count;
    // The stride is in bytes from the start of one run to the start of the next: 100 samples of 2
    // bytes and a gap of 202 give 402.
    const size_t stride = count * sizeof(Raw) + gap;
    const std::vector<uint8_t> spread = SpreadRuns(raws, count, runs, gap, bigEndian);
    std::vector<double> out(runs * count + 2, -1.0);
    heka::RunsKernelOf(format, bigEndian, level, streaming)(spread.data(), count, stride, runs, scale, out.data() + 1);
    if (out.back() != -1.0 || out.front() != -1.0) return ::testing::AssertionFailure() << "wrote outside the output";
    // One index serves input and output because raws holds no gap bytes: with runs of 100, summand
    // 250 is sample 50 of run 2. A kernel that read into a gap or restarted its output would fail
    // here.
    for (size_t k = 0; k < runs * count; ++k) {
        const double expected = Expected(static_cast<long double>(raws[k]), scale);
        if (std::bit_cast<uint64_t>(out[k + 1]) != std::bit_cast<uint64_t>(expected))
            return ::testing::AssertionFailure() << NameOf(level) << ": summand " << k << " of run " << k / count
                                                 << " is " << std::hexfloat << out[k + 1] << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST(ExactScale, KernelsOverRunsGiveEachRunTheFormulasValues) {
    // Short runs with gaps between them, as the sweeps of a series lie in the file: few of them, and so many that
    // their summands together are streamed; counts that leave a partial block of lanes in every run.
    std::mt19937_64 random(4242);
    const std::vector<int16_t> all = AllInt16();
    const auto anyInt32 = [](std::mt19937_64& r) { return static_cast<int32_t>(r()); };
    const auto anyDouble = [](std::mt19937_64& r) { return std::bit_cast<double>(r()); };
    // The largest case takes 137 samples in each of 480 runs, 65,760 together, so 70,000 are
    // enough for the iterator ranges below; larger counts or runs need more.
    const std::vector<int32_t> wide = RandomRaws<int32_t>(random, 70000, anyInt32);
    const std::vector<double> doubles = RandomRaws<double>(random, 70000, anyDouble);
    constexpr double kRealScale = 0x1.19799812dea11p-44;
    for (ScaleLevel level : LevelsHere()) {
        // The streaming kernels are also asked for tiny outputs, down to none at all, so they must
        // cope with runs shorter than a block of lanes.
        for (bool streaming : {false, true}) {
            for (size_t count : {0u, 1u, 7u, 100u, 137u}) {
                for (size_t runs : {1u, 3u, 480u}) {
                    SCOPED_TRACE(std::to_string(count) + " samples, " + std::to_string(runs) + " runs" +
                                 (streaming ? ", streaming" : ""));
                    // Count 0 still makes a few samples here, one for each run; RunsMatchFormula
                    // then converts none of them.
                    const auto n = static_cast<std::ptrdiff_t>(std::max<size_t>(count, 1) * runs);
                    std::vector<int16_t> raws16(static_cast<size_t>(n));
                    // The index wraps because the largest case needs 65,760 samples, more than the
                    // 65,536 that exist.
                    for (size_t k = 0; k < raws16.size(); ++k) raws16[k] = all[(1000 + k) % all.size()];
                    ASSERT_TRUE(
                        RunsMatchFormula(level, SampleFormat::Int16, raws16, count, 202, false, kRealScale, streaming));
                    // A short gap and swapped bytes: runs of 7 samples then start 20 bytes apart,
                    // so most begin inside a vector's width of the one before.
                    ASSERT_TRUE(
                        RunsMatchFormula(level, SampleFormat::Int16, raws16, count, 6, true, 0x1p-1070, streaming));
                    const std::vector<int32_t> raws32(wide.begin(), wide.begin() + n);
                    ASSERT_TRUE(
                        RunsMatchFormula(level, SampleFormat::Int32, raws32, count, 12, true, 1e-12 / 3.0, streaming));
                    const std::vector<double> raws64(doubles.begin(), doubles.begin() + n);
                    ASSERT_TRUE(
                        RunsMatchFormula(level, SampleFormat::Float64, raws64, count, 8, false, 0.1, streaming));
                }
            }
        }
    }
}

TEST(ExactScale, PointsAreTheTimeFormulaAndTheValues) {
    std::mt19937_64 random(5);
    for (ScaleLevel level : LevelsHere()) {
        SCOPED_TRACE(NameOf(level));
        for (size_t count : {0u, 1u, 7u, 8u, 9u, 31u, 1000u}) {
            // The second largest start is 2^32 - 1, so the index passes the 32-bit limit after the
            // first point; a kernel that counted in 32 bits would fall back to time 0 there.
            for (uint64_t first : {uint64_t{0}, uint64_t{3}, uint64_t{4294967295u}, uint64_t{1} << 40}) {
                const double interval = RandomScale(random, 30), start = RandomScale(random, 10);
                std::vector<double> values(count);
                for (double& v : values) v = RandomScale(random, 20);
                // Each point takes two slots, time then value, and one guard value follows the
                // last pair.
                std::vector<double> out(2 * count + 1, -1.0);
                heka::PointsKernelOf(level)(values.data(), count, first, interval, start, out.data());
                for (size_t k = 0; k < count; ++k) {
                    // The volatile store forces the product to be rounded to a double before the
                    // addition. Without it a compiler could fuse the two into one operation with a
                    // single rounding, and the expected time could differ in its last bit.
                    volatile double product = static_cast<double>(static_cast<int64_t>(first + k)) * interval;
                    const double time = product + start;
                    ASSERT_EQ(std::bit_cast<uint64_t>(out[2 * k]), std::bit_cast<uint64_t>(time)) << first + k;
                    ASSERT_EQ(std::bit_cast<uint64_t>(out[2 * k + 1]), std::bit_cast<uint64_t>(values[k]));
                }
                EXPECT_EQ(out.back(), -1.0);
            }
        }
    }
}

TEST(ExactScale, TheBestPathRunsHere) {
    EXPECT_TRUE(heka::RunsScaleLevel(heka::BestScaleLevel()));
    EXPECT_TRUE(heka::RunsScaleLevel(ScaleLevel::Portable));
    // A format without samples has no kernel, so the lookup gives null and a caller has to check
    // before calling the result.
    EXPECT_EQ(heka::ScaleKernelOf(SampleFormat::None, false, ScaleLevel::Portable), nullptr);
#if defined(__aarch64__)
    EXPECT_EQ(heka::BestScaleLevel(), ScaleLevel::Neon) << "an ARM64 build converts with NEON";
#else
    // NEON belongs to the ARM64 build alone, so on other targets the query must deny it, and
    // LevelsHere then leaves it out.
    EXPECT_FALSE(heka::RunsScaleLevel(ScaleLevel::Neon));
#endif
}

}  // namespace
