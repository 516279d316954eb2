// Tiller against Fenwick, each comparison in one run: loading a 4,000,000-sample 16-bit trace (tiller_load_values
// against LoadSweepTrace of the same trace), loading a whole series of 10,000 short sweeps (the series request
// against LoadSeriesTrace), and opening a bundle of 200,000 traces (tiller_open + tiller_close against
// OpenDATFile + CloseDATFile + releasing the trees). Each iteration runs Fenwick and then Tiller; the counters give
//   fenwick_ms, tiller_ms  the mean time of one call of each,
//   ratio                  tiller_ms / fenwick_ms (the goal: no slower than Fenwick, about 1).
// Run: build/bench/bench_tiller [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>
#include <fenwick.h>
#include <stdlib.h>
#include <tiller.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "recwriter.h"

namespace {

namespace fs = std::filesystem;

struct BenchFile {
    std::string path;
    std::vector<uint8_t> lengthPrefixed;
};

fs::path g_dir;

BenchFile Write(const std::string& name, uint32_t series, uint32_t sweeps, uint32_t traces, uint32_t samples) {
    rw::pm::LargeBundle bundle;
    bundle.series = series;
    bundle.sweeps = sweeps;
    bundle.traces = traces;
    bundle.samples = samples;
    bundle.trace.dataScale = 6.25e-14;
    bundle.pulseFields.levelSizes = {640, 144, 1408, 288, 424};
    bundle.stim.stimulations[0].sweepCount = static_cast<int32_t>(sweeps);
    BenchFile file;
    file.path = (g_dir / name).string();
    bundle.write(file.path);
    file.lengthPrefixed.assign(1, static_cast<uint8_t>(file.path.size()));
    file.lengthPrefixed.insert(file.lengthPrefixed.end(), file.path.begin(), file.path.end());
    return file;
}

const BenchFile& LongTrace() {
    static const BenchFile file = Write("long.dat", 1, 1, 1, 4'000'000);
    return file;
}
const BenchFile& ShortSweeps() {
    static const BenchFile file = Write("short.dat", 1, 10'000, 1, 100);
    return file;
}
const BenchFile& ManyTraces() {
    static const BenchFile file = Write("many.dat", 50, 1000, 4, 16);
    return file;
}

template <class Call>
double Milliseconds(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, double fenwick, double tiller) {
    const double n = static_cast<double>(state.iterations());
    state.counters["fenwick_ms"] = fenwick / n;
    state.counters["tiller_ms"] = tiller / n;
    state.counters["ratio"] = tiller / fenwick;
}

void Fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// Loads through both libraries into the same buffer, each with its recording already open; the time reported
// for an iteration is Tiller's.
template <class FenwickLoad>
void Compare(benchmark::State& state, const BenchFile& file, const tiller_request& request, FenwickLoad&& fenwickLoad) {
    tiller_recording* r = nullptr;
    if (tiller_open(file.path.c_str(), &r) != TILLER_OK) return Fail(state, tiller_last_message());
    uint64_t count = 0;
    tiller_value_count(r, &request, &count);
    std::vector<double> out(count, 1.0);
    // Tiller holds the file shared, Fenwick exclusively: Fenwick's loads read a copy of the same bytes.
    const std::string copy = file.path + ".copy";
    fs::copy_file(file.path, copy, fs::copy_options::overwrite_existing);
    std::vector<uint8_t> name(1, static_cast<uint8_t>(copy.size()));
    name.insert(name.end(), copy.begin(), copy.end());
    if (OpenDATFile(name.data()) != 1) return Fail(state, "OpenDATFile failed");
    double fenwick = 0.0, tiller = 0.0;
    for (auto _ : state) {
        const double f = Milliseconds([&] { fenwickLoad(out.data()); });
        const double t = Milliseconds([&] {
            uint64_t written = 0;
            if (tiller_load_values(r, &request, out.data(), out.size(), &written) != TILLER_OK)
                Fail(state, "load failed");
        });
        benchmark::DoNotOptimize(out.data());
        fenwick += f;
        tiller += t;
        state.SetIterationTime(t / 1000.0);
    }
    Report(state, fenwick, tiller);
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    tiller_close(r);
    fs::remove(copy);
}

void BM_LongTrace(benchmark::State& state) {
    Compare(state, LongTrace(), TILLER_REQUEST(0, 0, 0, 0), [](double* out) {
        double* cursor = out;
        LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
    });
}

void BM_SeriesOfShortSweeps(benchmark::State& state) {
    Compare(state, ShortSweeps(), TILLER_REQUEST(0, 0, TILLER_ALL, 0), [](double* out) {
        double* cursor = out;
        LoadSeriesTrace(&cursor, 0, 0, 0, 1, 1.0);
    });
}

void BM_Open200000Traces(benchmark::State& state) {
    const BenchFile& file = ManyTraces();
    double fenwick = 0.0, tiller = 0.0;
    for (auto _ : state) {
        fenwick += Milliseconds([&] {
            if (OpenDATFile(file.lengthPrefixed.data()) != 1) Fail(state, "OpenDATFile failed");
            CloseDATFile();
            DisposePulseTree();
            DisposeStimRecords();
        });
        tiller += Milliseconds([&] {
            tiller_recording* r = nullptr;
            if (tiller_open(file.path.c_str(), &r) != TILLER_OK) Fail(state, tiller_last_message());
            tiller_close(r);
        });
    }
    Report(state, fenwick, tiller);
}

BENCHMARK(BM_LongTrace)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SeriesOfShortSweeps)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Open200000Traces)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "bench_tiller_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    g_dir = pattern;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_dir);
    return 0;
}
