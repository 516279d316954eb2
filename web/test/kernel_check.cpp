// The WebAssembly module's vector kernels (128-bit vectors, no fused multiply-add) against its portable path, the
// extended-precision formula that the native tests hold to the x87 unit bit for bit: every 16-bit value in both
// byte orders for the scales of the exactness tests, random 32-bit, float and double samples, products near
// midpoints, every count and address around a block of lanes, runs with gaps between them, and points. Built by
// make web as kernel-check.cjs (Node); kernel.test.js runs it. Prints what differs, and exits with 1 when anything
// does.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ExactScale.h"
#include "kernel_samples.h"
#include "scale_table.h"

namespace {

using coretest::AllInt16;
using coretest::RandomRaws;
using coretest::RandomScale;
using coretest::SpreadRuns;
using heka::SampleFormat;
using heka::ScaleLevel;

int failures = 0;

void Fail(const std::string& what) {
    if (++failures <= 20) std::printf("%s\n", what.c_str());
}

std::string Hex(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// Runs of count samples (all of them as one run when runs is 1), gap bytes apart, at an odd address when shifted,
// through the vector kernel and the portable one: the same bits, and nothing written around them.
template <class Raw>
void Compare(const char* what, SampleFormat format, const std::vector<Raw>& raws, bool bigEndian, double scale,
             size_t shift = 0, size_t count = 0, size_t gap = 0) {
    if (count == 0) count = raws.size();
    const size_t runs = count == 0 ? 1 : raws.size() / count;
    const size_t stride = count * sizeof(Raw) + gap;
    const std::vector<uint8_t> spread = SpreadRuns(raws, count, runs, gap, bigEndian, shift);
    std::vector<double> expected(runs * count + 2, -1.0), actual(runs * count + 2, -1.0);
    for (bool streaming : {false, true}) {
        heka::RunsKernelOf(format, bigEndian, ScaleLevel::Portable, false)(spread.data() + shift, count, stride, runs,
                                                                           scale, expected.data() + 1);
        heka::RunsKernelOf(format, bigEndian, ScaleLevel::Simd128, streaming)(spread.data() + shift, count, stride,
                                                                              runs, scale, actual.data() + 1);
        if (actual.front() != -1.0 || actual.back() != -1.0) Fail(std::string(what) + ": wrote outside the output");
        for (size_t k = 0; k < runs * count; ++k) {
            if (std::bit_cast<uint64_t>(actual[k + 1]) == std::bit_cast<uint64_t>(expected[k + 1])) continue;
            Fail(std::string(what) + ", scale " + Hex(scale) + ", sample " + std::to_string(k) + " (" +
                 Hex(static_cast<double>(raws[k])) + (bigEndian ? ", swapped" : "") + "): " + Hex(actual[k + 1]) +
                 ", the formula gives " + Hex(expected[k + 1]));
            break;
        }
    }
}

// Scales whose product with one 16-bit sample (in the comment) lies on a midpoint of doubles next to 1/2, or within
// half a unit of 64 bits of one, below it or above: at the power of two itself and at the double above it.
const double kMidpointScales[] = {
    0x1.ff007fc01ff00p-13,  // 2052: on the midpoint below 1/2
    0x1.ecc07b301ecc0p-13,  // 2128
    0x1.12f6d6362c81dp-14,  // 7627: half a unit of 64 bits below it
    0x1.bc5be3404e1c2p-15,  // 9439
    0x1.904bd65e1cd47p-14,  // 5239: half a unit of 64 bits above it
    0x1.904bd65e1cd47p-15,  // 10478
    0x1.9852f0d8ec100p-13,  // 2568: on the midpoint above 1/2
    0x1.5555555555556p-13,  // 3072
    0x1.1e9310b8b4c9dp-13,  // 3659: half a unit of 64 bits below it
    0x1.1e9310b8b4c9dp-14,  // 7318
    0x1.de9552d738e6fp-13,  // 2191: half a unit of 64 bits above it
    0x1.a5f650f8e449dp-13,  // 2485
};

void EverySixteenBitValue() {
    const std::vector<int16_t> all = AllInt16();
    std::vector<double> scales = coretest::ScaleTable();
    for (double scale : kMidpointScales) scales.insert(scales.end(), {scale, -scale});
    for (double scale : scales)
        for (bool bigEndian : {false, true}) Compare("every 16-bit value", SampleFormat::Int16, all, bigEndian, scale);
}

void RandomWiderSamples() {
    std::mt19937_64 random(20261225);
    constexpr size_t kSamples = 20000;
    const auto int32 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        return static_cast<int32_t>(bits & 1 ? static_cast<uint32_t>(bits >> 32)
                                             : static_cast<uint32_t>((bits >> 40) % 200001) - 100000u);
    };
    const auto near11 = [](std::mt19937_64& r) { return static_cast<int32_t>(r() % 4301) - 2150; };
    const auto near26 = [](std::mt19937_64& r) {
        const int32_t magnitude = static_cast<int32_t>((1 << 26) - 64 + static_cast<int32_t>(r() % 128));
        return r() & 1 ? -magnitude : magnitude;
    };
    const auto float32 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        if (bits & 1) return std::bit_cast<float>(static_cast<uint32_t>(bits >> 32));
        return static_cast<float>(static_cast<double>(static_cast<int64_t>((bits >> 20) % 2000001) - 1000000) / 7.0);
    };
    const auto float64 = [](std::mt19937_64& r) {
        const uint64_t bits = r();
        if (bits & 1) return std::bit_cast<double>(r());
        return static_cast<double>(static_cast<int64_t>((bits >> 20) % 2000001) - 1000000) / 7.0;
    };
    for (int round = 0; round < 16; ++round) {
        const double scale = RandomScale(random, round < 10 ? 60 : 1070);
        const auto raws32 = RandomRaws<int32_t>(random, kSamples, int32);
        Compare("random 32-bit samples", SampleFormat::Int32, raws32, false, scale);
        Compare("random 32-bit samples", SampleFormat::Int32, raws32, true, scale, 3);
        Compare("32-bit samples near 11 bits", SampleFormat::Int32, RandomRaws<int32_t>(random, kSamples, near11),
                round % 2 == 0, scale);
        Compare("32-bit samples near 26 bits", SampleFormat::Int32, RandomRaws<int32_t>(random, kSamples, near26),
                false, scale, 2);
        Compare("random float samples", SampleFormat::Float32, RandomRaws<float>(random, kSamples, float32), false,
                scale, 1);
        Compare("random double samples", SampleFormat::Float64, RandomRaws<double>(random, kSamples, float64), false,
                scale, 5);
    }
    for (double scale : coretest::ScaleTable()) {
        Compare("random 32-bit samples", SampleFormat::Int32, RandomRaws<int32_t>(random, 2000, int32), true, scale);
        Compare("random double samples", SampleFormat::Float64, RandomRaws<double>(random, 2000, float64), false,
                scale);
    }
}

void ProductsNearMidpoints() {
    std::mt19937_64 random(77);
    for (int round = 0; round < 8; ++round) {
        const double scale = RandomScale(random, 40);
        std::vector<double> raws;
        for (int k = 0; k < 4000; ++k) {
            const double target =
                std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, static_cast<int>(random() % 40) - 20);
            const double midpoint = target + std::ldexp(std::nextafter(target, INFINITY) - target, -1);
            double raw = midpoint / scale;
            for (int step = static_cast<int>(random() % 5); step > 0; --step)
                raw = std::nextafter(raw, random() & 1 ? INFINITY : -INFINITY);
            raws.push_back(raw);
        }
        Compare("doubles near midpoints", SampleFormat::Float64, raws, false, scale);
        std::vector<float> floats(raws.begin(), raws.end());
        Compare("floats near midpoints", SampleFormat::Float32, floats, false, scale);
    }
}

void EveryCountAddressAndRun() {
    const std::vector<int16_t> all = AllInt16();
    constexpr double kRealScale = 0x1.19799812dea11p-44;
    for (size_t count = 0; count <= 40; ++count) {
        for (size_t shift : {0u, 1u, 7u}) {
            const std::vector<int16_t> raws(all.begin() + 30000, all.begin() + 30000 + static_cast<long>(count));
            Compare("a count of 16-bit samples", SampleFormat::Int16, raws, false, kRealScale, shift);
            Compare("a count of 32-bit samples", SampleFormat::Int32, std::vector<int32_t>(raws.begin(), raws.end()),
                    true, 1e-12 / 3.0, shift);
            Compare("a count of floats", SampleFormat::Float32, std::vector<float>(raws.begin(), raws.end()), false,
                    0.1, shift);
            Compare("a count of doubles", SampleFormat::Float64, std::vector<double>(raws.begin(), raws.end()), false,
                    0.1, shift);
        }
    }
    std::mt19937_64 random(4242);
    for (size_t count : {1u, 7u, 100u, 137u}) {
        for (size_t runs : {1u, 3u, 480u}) {
            std::vector<int16_t> raws16(count * runs);
            for (size_t k = 0; k < raws16.size(); ++k) raws16[k] = all[(1000 + k) % all.size()];
            Compare("runs of 16-bit samples", SampleFormat::Int16, raws16, false, kRealScale, 0, count, 202);
            Compare("runs of 16-bit samples", SampleFormat::Int16, raws16, true, 0x1p-1070, 1, count, 6);
            const auto any32 = [](std::mt19937_64& r) { return static_cast<int32_t>(r()); };
            Compare("runs of 32-bit samples", SampleFormat::Int32, RandomRaws<int32_t>(random, count * runs, any32),
                    true, 1e-12 / 3.0, 0, count, 12);
            const auto any64 = [](std::mt19937_64& r) { return std::bit_cast<double>(r()); };
            Compare("runs of doubles", SampleFormat::Float64, RandomRaws<double>(random, count * runs, any64), false,
                    0.1, 0, count, 8);
        }
    }
}

void Points() {
    std::mt19937_64 random(5);
    for (size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 1000u}) {
        for (uint64_t first : {uint64_t{0}, uint64_t{3}, uint64_t{4294967295u}, uint64_t{1} << 40}) {
            const double interval = RandomScale(random, 30), start = RandomScale(random, 10);
            std::vector<double> values(count);
            for (double& v : values) v = RandomScale(random, 20);
            std::vector<double> expected(2 * count + 1, -1.0), actual(2 * count + 1, -1.0);
            heka::PointsKernelOf(ScaleLevel::Portable)(values.data(), count, first, interval, start, expected.data());
            heka::PointsKernelOf(ScaleLevel::Simd128)(values.data(), count, first, interval, start, actual.data());
            if (std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)) != 0)
                Fail("points of " + std::to_string(count) + " values from " + std::to_string(first) + " differ");
        }
    }
}

}  // namespace

int main() {
    if (heka::BestScaleLevel() != ScaleLevel::Simd128) {
        std::printf("the module does not run the 128-bit vector path\n");
        return 1;
    }
    EverySixteenBitValue();
    RandomWiderSamples();
    ProductsNearMidpoints();
    EveryCountAddressAndRun();
    Points();
    if (failures > 0) std::printf("%d comparisons differ\n", failures);
    return failures > 0 ? 1 : 0;
}
