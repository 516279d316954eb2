// The portable extended arithmetic against the x87 unit, per value: the scaling formula applied to every one of
// 1,000,000 samples (no vector kernel, no table), prepared once for the run as the loaders prepare it, into an
// output array: ScaleFormula<PortableExtended>, as builds without the x87 unit (ARM64, WebAssembly) and builds with
// HEKA_PORTABLE_EXACT run it, against ScaleFormula<long double> in the same iteration. Each iteration runs the x87
// loop, then the portable one, then the portable operations one sample at a time (as the vector kernels recompute
// a lane), then both formulas again as the loaders' loop over stored bytes runs them; the reported time is the
// portable loop's, and the counters give
//   x87_ns, portable_ns   the time per value of each,   ratio   portable_ns / x87_ns (goal: at most 4),
//   one_by_one_ns         PortableExtended's operations for one sample,
//   stored_x87_ns, stored_portable_ns, stored_ratio   the same from stored bytes.
// The samples: 16-bit ones over their whole range at the real recording's scale, 32-bit ones, floats and doubles,
// each with the factor 1 (the loaders' own) and 1e12 (pA from A).
//
// Run: build/bench/bench_exact [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ExactScale.h"
#include "ScaleFormula.h"
#include "Scaling.h"

namespace {

#if LDBL_MANT_DIG == 64  // nothing to compare with elsewhere

constexpr size_t kValues = 1'000'000;

template <class Real, class Raw>
[[gnu::noinline]] void ScaleEvery(const Raw* raw, size_t count, double scale, double factor, double* out) {
    const heka::ScaleFormula<Real> formula(scale, factor, 0.0);
    for (size_t k = 0; k < count; ++k) out[k] = formula.summand(raw[k]);
}

// The same as the loaders' own loop over stored bytes does it (ConverterFor in core/SampleConversion.h, with a
// factor the vector code does not serve, or everywhere in a build without it).
template <class Real, heka::SampleFormat Format>
[[gnu::noinline]] void ScaleStored(const uint8_t* bytes, size_t count, bool swap, double scale, double factor,
                                   double* out) {
    const heka::ScaleFormula<Real> formula(scale, factor, 0.0);
    for (size_t k = 0; k < count; ++k) out[k] = formula.summand(heka::StoredSample<Format>(bytes, k, swap));
}

template <class Raw>
[[gnu::noinline]] void ScaleOneByOne(const Raw* raw, size_t count, double scale, double factor, double* out) {
    for (size_t k = 0; k < count; ++k) out[k] = 0.0 + heka::ScaleIn<heka::PortableExtended>(raw[k], scale, factor, 0.0);
}

template <class Raw>
std::vector<Raw> Samples() {
    std::mt19937_64 random(7);
    std::vector<Raw> raws(kValues);
    for (Raw& raw : raws) {
        const uint64_t bits = random();
        if constexpr (std::is_integral_v<Raw>)
            raw = static_cast<Raw>(bits);
        else
            raw = static_cast<Raw>(static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) / 7.0);
    }
    return raws;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

template <class Raw, heka::SampleFormat Format>
void PerValue(benchmark::State& state, double scale) {
    const double factor = state.range(0) == 0 ? 1.0 : 1e12;
    const std::vector<Raw> raws = Samples<Raw>();
    std::vector<uint8_t> stored(raws.size() * sizeof(Raw));
    std::memcpy(stored.data(), raws.data(), stored.size());
    const bool swap = state.range(0) < 0;  // never: the byte order is known at run time only, as in a load
    std::vector<double> out(kValues, 1.0);
    double x87 = 0, portable = 0, single = 0, storedX87 = 0, storedPortable = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        ScaleEvery<long double>(raws.data(), kValues, scale, factor, out.data());
        benchmark::DoNotOptimize(out.data());
        x87 += Seconds(start);
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        ScaleEvery<heka::PortableExtended>(raws.data(), kValues, scale, factor, out.data());
        benchmark::DoNotOptimize(out.data());
        portable += Seconds(start);
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        ScaleOneByOne(raws.data(), kValues, scale, factor, out.data());
        benchmark::DoNotOptimize(out.data());
        single += Seconds(start);
        start = std::chrono::steady_clock::now();
        ScaleStored<long double, Format>(stored.data(), kValues, swap, scale, factor, out.data());
        benchmark::DoNotOptimize(out.data());
        storedX87 += Seconds(start);
        start = std::chrono::steady_clock::now();
        ScaleStored<heka::PortableExtended, Format>(stored.data(), kValues, swap, scale, factor, out.data());
        benchmark::DoNotOptimize(out.data());
        storedPortable += Seconds(start);
        state.ResumeTiming();
    }
    const double values = static_cast<double>(state.iterations()) * kValues;
    state.counters["x87_ns"] = x87 / values * 1e9;
    state.counters["portable_ns"] = portable / values * 1e9;
    state.counters["ratio"] = portable / x87;
    state.counters["one_by_one_ns"] = single / values * 1e9;
    state.counters["stored_x87_ns"] = storedX87 / values * 1e9;
    state.counters["stored_portable_ns"] = storedPortable / values * 1e9;
    state.counters["stored_ratio"] = storedPortable / storedX87;
}

using heka::SampleFormat;
void Int16(benchmark::State& state) { PerValue<int16_t, SampleFormat::Int16>(state, 6.25e-14); }
void Int32(benchmark::State& state) { PerValue<int32_t, SampleFormat::Int32>(state, 1e-12 / 3.0); }
void Float32(benchmark::State& state) { PerValue<float, SampleFormat::Float32>(state, 0.1); }
void Float64(benchmark::State& state) { PerValue<double, SampleFormat::Float64>(state, 0.1); }

BENCHMARK(Int16)->ArgName("factor_1e12")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Int32)->ArgName("factor_1e12")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Float32)->ArgName("factor_1e12")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Float64)->ArgName("factor_1e12")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
