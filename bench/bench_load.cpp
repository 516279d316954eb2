// Sample loading speed: LoadSweepTrace and LoadSweepPoints on traces of 4,000,000 samples, each measured in the
// same benchmark against plain code doing the same job over the same file: one pread of the trace's bytes, then a
// loop compiled with -O3 -march=native (plain_loops.cpp) that multiplies each sample by the scale in double
// precision into the output. The 16-bit trace is also measured against writing its output alone (memset).
// Group loads of many short sweeps (LoadGroupTrace, and Tiller's request over every sweep) are measured against
// the long trace, per value.
//
// The file is in the page cache (it was just written and every benchmark loads it once before timing). Each
// iteration runs the plain code and then the library; the reported time is the library's, and the counters give
//   plain_ms   the plain code's mean time per load,    lib_ms  the library's,
//   ratio      lib_ms / plain_ms (goals: at most 1.2 for 16-bit samples, 1.3 for the other jobs),
//   memset_ms, ratio_memset   the output's memset and lib_ms / memset_ms (goal: at most 1.6),
//   ns_per_value, long_ns_per_value, ratio_long   for group loads: their cost per value, the long trace's, and
//              the ratio of the two (goal: at most 2),
//   plain_ns_per_value, ratio_plain   for LoadGroupTrace: plain code doing the group's job (one pread of all the
//              sweeps' bytes, then trace 0 of every sweep converted at the sweeps' stride) and lib / plain,
//   equal_long_ns_per_value, ratio_equal_long   the same against one trace as long as the whole group (20M
//              values, an output far larger than the caches, as the group's is; the 4M-sample trace's output of
//              32 MB mostly stays in a 32 MB L3 cache).
//
// Run: build/bench/bench_load [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>
#include <fenwick.h>
#include <stdlib.h>
#include <tiller.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "load_frame.h"

namespace {

namespace fs = std::filesystem;

using namespace loadbench;

constexpr int32_t kWideBlock = 4096;  // bytes per interleave block of the interleaved bundles
constexpr int32_t kNarrowBlock = 64;
constexpr uint32_t kShortSweeps = 200'000;  // sweeps of the group of short sweeps
constexpr uint32_t kShortSamples = 100;     // samples per trace of each of them

// The bundles, each written when a benchmark first needs it into a directory of their own, removed at exit.
class Bundles {
public:
    Bundles() {
        std::string pattern = (fs::temp_directory_path() / "bench_load_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    ~Bundles() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    const std::string& int16() {
        return Once(int16_, [&] { return Large(0, kScale16, RampValue, "int16.dat"); });
    }
    const std::string& int16RealScale() {
        return Once(realScale_, [&] { return Large(0, kRealScale16, RampValue, "int16_real_scale.dat"); });
    }
    const std::string& int16Spread() {
        return Once(spread_, [&] { return Large(0, kScale16, SpreadValue, "int16_spread.dat"); });
    }
    const std::string& int16Swapped() {
        return Once(swapped16_, [&] { return Large(0, kScale16, RampValue, "int16_swapped.dat", false); });
    }
    const std::string& int32() {
        return Once(int32_, [&] { return Large(1, 1e-12 / 3.0, RampValue, "int32.dat"); });
    }
    const std::string& int32Swapped() {
        return Once(swapped32_, [&] { return Large(1, 1e-12 / 3.0, RampValue, "int32_swapped.dat", false); });
    }
    const std::string& shortSweeps() {
        return Once(short_, [&] { return ShortSweeps("short_sweeps.dat"); });
    }
    // One 16-bit trace of as many samples as the group of short sweeps gives.
    const std::string& groupLong() {
        return Once(groupLong_, [&] {
            return Large(0, kScale16, RampValue, "group_long.dat", true, kShortSweeps * kShortSamples);
        });
    }
    const std::string& float32() {
        return Once(float32_, [&] { return Large(2, 0.1, RampValue, "float32.dat"); });
    }
    const std::string& float64() {
        return Once(float64_, [&] { return Large(3, 0.1, RampValue, "float64.dat"); });
    }
    const std::string& interleavedWide() {
        return Once(wide_, [&] { return Interleaved(kWideBlock, "wide.dat"); });
    }
    const std::string& interleavedNarrow() {
        return Once(narrow_, [&] { return Interleaved(kNarrowBlock, "narrow.dat"); });
    }

private:
    template <class Make>
    static const std::string& Once(std::string& path, Make&& make) {
        if (path.empty()) path = make();
        return path;
    }

    std::string Large(int format, double scale, Value value, const std::string& name, bool littleEndian = true,
                      uint32_t samples = kSamples) const {
        const std::string path = (dir_ / name).string();
        WriteLargeTrace(path, format, scale, value, littleEndian, samples);
        return path;
    }

    // A group of kShortSweeps sweeps (200 series of 1,000) of two 16-bit traces of kShortSamples samples each.
    std::string ShortSweeps(const std::string& name) const {
        rw::pm::LargeBundle bundle;
        bundle.series = kShortSweeps / 1000;
        bundle.sweeps = 1000;
        bundle.traces = 2;
        bundle.samples = kShortSamples;
        bundle.trace.dataScale = kScale16;
        bundle.trace.xInterval = kInterval;
        const std::string path = (dir_ / name).string();
        bundle.write(path);
        return path;
    }

    // One sweep of two 16-bit traces of kSamples samples sharing round-robin blocks of `block` bytes.
    std::string Interleaved(int32_t block, const std::string& name) const {
        rw::pm::Recording rec;
        rw::pm::SweepSpec& sweep = rec.pulse.groups[0].series[0].sweeps[0];
        sweep.interleaveBlock = block;
        sweep.traces.assign(2, rw::pm::TraceSpec{});
        for (rw::pm::TraceSpec& t : sweep.traces) {
            t.dataScale = kScale16;
            t.xInterval = kInterval;
            t.samples = rw::Samples::generated(kSamples, [](size_t i) { return RampValue(0, 0, i); });
        }
        const std::string path = (dir_ / name).string();
        rec.writeBundle(path);
        return path;
    }

    fs::path dir_;
    std::string int16_, spread_, swapped16_, int32_, swapped32_, float32_, float64_, wide_, narrow_, short_, groupLong_,
        realScale_;
};

Bundles* g_bundles = nullptr;

// ---- Plain code -----------------------------------------------------------------------------------------------

void PlainAveraged16(Reference& ref, const Trace& t, uint32_t compression, double* out) {
    plain::Averaged16(ref.Read(t.offset, size_t{t.count} * 2), t.count, compression, t.scale, out);
}

// One pread of the whole interleaved region of the trace, then its samples block by block.
void PlainInterleaved16(Reference& ref, const Trace& t, double* out) {
    const size_t perBlock = static_cast<size_t>(t.interleaveSize / 2);
    const size_t stride = static_cast<size_t>(t.interleaveSkip);
    const size_t blocks = (t.count + perBlock - 1) / perBlock;
    const uint8_t* raw = ref.Read(t.offset, (blocks - 1) * stride + (t.count - (blocks - 1) * perBlock) * 2);
    plain::Interleaved16(raw, t.count, perBlock, stride, t.scale, out);
}

void PlainPoints16(Reference& ref, const Trace& t, double start, double interval, double* out) {
    plain::Points16(ref.Read(t.offset, size_t{t.count} * 2), t.count, start, interval, t.scale, out);
}

// ---- Benchmark frame ----------------------------------------------------------------------------------------

// Opens the bundle, loads once to warm the page cache, then times the plain code and the library in turn (and the
// output's memset, when one is given).
template <class RunPlain, class RunLibrary>
void Compare(benchmark::State& state, const std::string& path, RunPlain&& reference, RunLibrary&& library,
             double* zeroed = nullptr, size_t zeroedCount = 0) {
    if (!Open(path)) {
        state.SkipWithError("cannot open the bundle");
        return;
    }
    Reference ref(path);
    reference(ref);
    library();
    double refSeconds = 0.0, libSeconds = 0.0, zeroSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        reference(ref);
        const auto t1 = Clock::now();
        if (zeroed != nullptr) plain::Zero(zeroed, zeroedCount);
        const auto t2 = Clock::now();
        const int32_t loaded = library();
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(loaded);
        benchmark::ClobberMemory();
        refSeconds += Seconds(t0, t1);
        zeroSeconds += Seconds(t1, t2);
        libSeconds += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t2, t3));
    }
    if (GetLastHEKAError() != 0) state.SkipWithError("the library reported an error");
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1e3 * refSeconds / n;
    state.counters["lib_ms"] = 1e3 * libSeconds / n;
    state.counters["ratio"] = libSeconds / refSeconds;
    if (zeroed != nullptr) {
        state.counters["memset_ms"] = 1e3 * zeroSeconds / n;
        state.counters["ratio_memset"] = libSeconds / zeroSeconds;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
    CloseAll();
}

template <class Sample, bool Swapped = false>
void ValuesOf(benchmark::State& state, const std::string& path, bool withMemset = false) {
    std::vector<double> refOut = Touched(kSamples), libOut = Touched(kSamples), zeroed = Touched(kSamples);
    Compare(
        state, path, [&](Reference& ref) { PlainValues<Sample, Swapped>(ref, TraceOf(0), refOut.data()); },
        [&] {
            double* cursor = libOut.data();
            return LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
        },
        withMemset ? zeroed.data() : nullptr, kSamples);
}

void BM_LoadSweepTrace_Int16(benchmark::State& state) { ValuesOf<int16_t>(state, g_bundles->int16(), true); }
void BM_LoadSweepTrace_Int16_RealScale(benchmark::State& state) {
    ValuesOf<int16_t>(state, g_bundles->int16RealScale(), true);
}
void BM_LoadSweepTrace_Int16_Spread(benchmark::State& state) {
    ValuesOf<int16_t>(state, g_bundles->int16Spread(), true);
}
void BM_LoadSweepTrace_Int16_Swapped(benchmark::State& state) {
    ValuesOf<int16_t, true>(state, g_bundles->int16Swapped());
}
void BM_LoadSweepTrace_Int32(benchmark::State& state) { ValuesOf<int32_t>(state, g_bundles->int32()); }
void BM_LoadSweepTrace_Int32_Swapped(benchmark::State& state) {
    ValuesOf<int32_t, true>(state, g_bundles->int32Swapped());
}
void BM_LoadSweepTrace_Float32(benchmark::State& state) { ValuesOf<float>(state, g_bundles->float32()); }
void BM_LoadSweepTrace_Float64(benchmark::State& state) { ValuesOf<double>(state, g_bundles->float64()); }

void BM_LoadSweepTrace_Int16_Compression10(benchmark::State& state) {
    std::vector<double> refOut = Touched(kSamples / 10 + 1), libOut = Touched(kSamples / 10 + 1);
    Compare(
        state, g_bundles->int16(), [&](Reference& ref) { PlainAveraged16(ref, TraceOf(0), 10, refOut.data()); },
        [&] {
            double* cursor = libOut.data();
            return LoadSweepTrace(&cursor, 0, 0, 0, 0, 10, 1.0);
        });
}

void Interleaved(benchmark::State& state, const std::string& path) {
    std::vector<double> refOut = Touched(kSamples), libOut = Touched(kSamples);
    Compare(
        state, path, [&](Reference& ref) { PlainInterleaved16(ref, TraceOf(1), refOut.data()); },
        [&] {
            double* cursor = libOut.data();
            return LoadSweepTrace(&cursor, 0, 0, 0, 1, 1, 1.0);
        });
}

void BM_LoadSweepTrace_Int16_Interleaved4096(benchmark::State& state) {
    Interleaved(state, g_bundles->interleavedWide());
}
void BM_LoadSweepTrace_Int16_Interleaved64(benchmark::State& state) {
    Interleaved(state, g_bundles->interleavedNarrow());
}

void BM_LoadSweepPoints_Int16(benchmark::State& state) {
    std::vector<double> refOut = Touched(2 * size_t{kSamples}), libOut = Touched(2 * size_t{kSamples});
    SetTimeBase(3);
    Compare(
        state, g_bundles->int16(),
        [&](Reference& ref) { PlainPoints16(ref, TraceOf(0), 0.0, kInterval, refOut.data()); },
        [&] {
            double* cursor = libOut.data();
            return LoadSweepPoints(&cursor, 0, 0, 0, 0, 1, 1.0);
        });
}

// ---- Many short sweeps against one long trace -----------------------------------------------------------------

// The library's mean time per value of the long 16-bit trace (a few loads after one to warm up).
// The time per value of LoadSweepTrace of the one trace of the bundle, which holds `samples` samples.
double LongTraceSecondsPerValue(const std::string& path = g_bundles->int16(), uint32_t samples = kSamples) {
    if (!Open(path)) return 0.0;
    std::vector<double> out = Touched(samples);
    constexpr int kLoads = 8;
    double seconds = 0.0;
    for (int k = 0; k <= kLoads; ++k) {
        double* cursor = out.data();
        const auto t0 = Clock::now();
        LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
        if (k > 0) seconds += Seconds(t0, Clock::now());
    }
    CloseAll();
    return seconds / kLoads / samples;
}

// Where trace 0 of each series of the open group starts, and the distance from one sweep's to the next one's.
struct SeriesRun {
    uint64_t offset;
    size_t stride;
};

std::vector<SeriesRun> SeriesRunsOfGroup() {
    std::vector<SeriesRun> runs;
    const TpmGroupRecord* group = GetGroup(0);
    for (int32_t s = 0; s < group->SeriesCount; ++s) {
        const TpmSeriesRecord* series = GetGroupSeries(group, s);
        const uint64_t first = static_cast<uint64_t>(GetSeriesSweep(series, 0)->Traces[0].DataOffset);
        const uint64_t second = static_cast<uint64_t>(GetSeriesSweep(series, 1)->Traces[0].DataOffset);
        runs.push_back({first, static_cast<size_t>(second - first)});
    }
    return runs;
}

// Plain code doing the group load's job: one pread of the bytes of all the group's sweeps, then trace 0 of every
// sweep of each series converted as blocks of kShortSamples samples at the series' stride.
void PlainGroup16(Reference& ref, const std::vector<SeriesRun>& runs, uint32_t sweepsPerSeries, double scale,
                  double* out) {
    const uint64_t base = runs.front().offset;
    const SeriesRun& last = runs.back();
    const uint64_t end = last.offset + (sweepsPerSeries - 1) * uint64_t{last.stride} + kShortSamples * 2;
    const uint8_t* raw = ref.Read(base, static_cast<size_t>(end - base));
    const size_t values = size_t{sweepsPerSeries} * kShortSamples;
    for (size_t s = 0; s < runs.size(); ++s)
        plain::Interleaved16(raw + (runs[s].offset - base), values, kShortSamples, runs[s].stride, scale,
                             out + s * values);
}

void BM_LoadGroupTrace_ShortSweeps(benchmark::State& state) {
    const double longPerValue = LongTraceSecondsPerValue();
    const double equalPerValue = LongTraceSecondsPerValue(g_bundles->groupLong(), kShortSweeps * kShortSamples);
    if (longPerValue <= 0.0 || equalPerValue <= 0.0 || !Open(g_bundles->shortSweeps())) {
        state.SkipWithError("cannot open the bundles");
        return;
    }
    const size_t values = size_t{kShortSweeps} * kShortSamples;
    const std::vector<SeriesRun> runs = SeriesRunsOfGroup();
    const uint32_t sweepsPerSeries = kShortSweeps / static_cast<uint32_t>(runs.size());
    Reference ref(g_bundles->shortSweeps());
    std::vector<double> out = Touched(values), plainOut = Touched(values);
    double* warm = out.data();
    LoadGroupTrace(&warm, 0, 0, 1, 1.0);
    PlainGroup16(ref, runs, sweepsPerSeries, TraceOf(0).scale, plainOut.data());
    double seconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PlainGroup16(ref, runs, sweepsPerSeries, TraceOf(0).scale, plainOut.data());
        const auto t1 = Clock::now();
        double* cursor = out.data();
        const int32_t loaded = LoadGroupTrace(&cursor, 0, 0, 1, 1.0);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(loaded);
        benchmark::ClobberMemory();
        if (static_cast<size_t>(loaded) != values) state.SkipWithError("short group load");
        plainSeconds += Seconds(t0, t1);
        seconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    const double perValue = seconds / static_cast<double>(state.iterations()) / static_cast<double>(values);
    const double plainPerValue = plainSeconds / static_cast<double>(state.iterations()) / static_cast<double>(values);
    state.counters["ns_per_value"] = 1e9 * perValue;
    state.counters["long_ns_per_value"] = 1e9 * longPerValue;
    state.counters["ratio_long"] = perValue / longPerValue;
    state.counters["plain_ns_per_value"] = 1e9 * plainPerValue;
    state.counters["ratio_plain"] = perValue / plainPerValue;
    state.counters["equal_long_ns_per_value"] = 1e9 * equalPerValue;
    state.counters["ratio_equal_long"] = perValue / equalPerValue;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values));
    CloseAll();
}

// Tiller: a request over every sweep of the group of short sweeps against the long trace's request, per value,
// both recordings open at once.
void BM_Tiller_ShortSweeps(benchmark::State& state) {
    tiller_recording* longTrace = nullptr;
    tiller_recording* shortSweeps = nullptr;
    if (tiller_open(g_bundles->int16().c_str(), &longTrace) != TILLER_OK ||
        tiller_open(g_bundles->shortSweeps().c_str(), &shortSweeps) != TILLER_OK) {
        state.SkipWithError("cannot open the bundles");
        tiller_close(longTrace);
        return;
    }
    const tiller_request one = TILLER_REQUEST(0, 0, 0, 0);
    const tiller_request all = TILLER_REQUEST(0, TILLER_ALL, TILLER_ALL, 0);
    const size_t values = size_t{kShortSweeps} * kShortSamples;
    std::vector<double> longOut = Touched(kSamples), shortOut = Touched(values);
    uint64_t written = 0;
    tiller_load_values(longTrace, &one, longOut.data(), longOut.size(), &written);
    tiller_load_values(shortSweeps, &all, shortOut.data(), shortOut.size(), &written);
    double longSeconds = 0.0, shortSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const tiller_status a = tiller_load_values(longTrace, &one, longOut.data(), longOut.size(), &written);
        const auto t1 = Clock::now();
        const tiller_status b = tiller_load_values(shortSweeps, &all, shortOut.data(), shortOut.size(), &written);
        const auto t2 = Clock::now();
        if (a != TILLER_OK || b != TILLER_OK || written != values) state.SkipWithError("a load failed");
        longSeconds += Seconds(t0, t1);
        shortSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ns_per_value"] = 1e9 * shortSeconds / n / static_cast<double>(values);
    state.counters["long_ns_per_value"] = 1e9 * longSeconds / n / kSamples;
    state.counters["ratio_long"] = (shortSeconds / static_cast<double>(values)) / (longSeconds / kSamples);
    tiller_close(longTrace);
    tiller_close(shortSweeps);
}

}  // namespace

BENCHMARK(BM_LoadSweepTrace_Int16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_RealScale)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Spread)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Swapped)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int32_Swapped)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Float32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Float64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Compression10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Interleaved4096)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Interleaved64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepPoints_Int16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGroupTrace_ShortSweeps)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiller_ShortSweeps)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto bundles = std::make_unique<Bundles>();
    g_bundles = bundles.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bundles = nullptr;
    return 0;
}
