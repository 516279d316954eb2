// Opening speed: OpenDATFile + CloseDATFile + releasing the trees, against a plain read of the same file's bytes
// into memory. Two bundles are written by the recording writer into a fresh temporary directory:
//   sweeps2000x4    2,000 sweeps of 4 traces (20 series of 100 sweeps, 1,000 16-bit samples per trace);
//   traces200000    200,000 traces (50 series of 1,000 sweeps of 4 traces, 16 samples per trace).
// Goals: the first opens in well under 10 ms; the second takes no more than twice its plain read.
// Each benchmark of OpenDATFile also reads the file's bytes into a buffer kept from one iteration to the next (as a
// program that reads many files would) in the same run, and reports
//   open_ms, read_ms   the mean time of one open (with closing and releasing the trees) and of one plain read,
//   ratio              open_ms / read_ms.
// The trees' memory is mapped from the system afresh at every open (each tree's arena, given back when the tree is
// released), so the figures do not depend on what the allocator kept from the iteration before.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fenwick.h"
#include "recwriter.h"

namespace {

struct BenchFile {
    const char* name;
    uint32_t series, sweeps, traces, samples;
    std::string path;
    std::vector<uint8_t> lengthPrefixed;
    uint64_t bytes = 0;
};

BenchFile g_files[] = {
    {"sweeps2000x4", 20, 100, 4, 1000, {}, {}, 0},
    {"traces200000", 50, 1000, 4, 16, {}, {}, 0},
};

void Write(BenchFile& file, const std::string& dir) {
    rw::pm::LargeBundle bundle;
    bundle.series = file.series;
    bundle.sweeps = file.sweeps;
    bundle.traces = file.traces;
    bundle.samples = file.samples;
    bundle.pulseFields.levelSizes = {640, 144, 1408, 288, 424};  // as PatchMaster writes them
    bundle.stim.stimulations[0].sweepCount = static_cast<int32_t>(file.sweeps);
    bundle.amp = rw::pm::AmpSpec{};
    file.path = dir + "/" + file.name + ".dat";
    bundle.write(file.path);
    file.bytes = std::filesystem::file_size(file.path);
    file.lengthPrefixed.assign(1, static_cast<uint8_t>(file.path.size()));
    file.lengthPrefixed.insert(file.lengthPrefixed.end(), file.path.begin(), file.path.end());
}

// Reads the whole file into buffer (grown to the file's size once); false on a short read.
bool ReadWhole(const BenchFile& file, std::vector<uint8_t>& buffer) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    const size_t size = static_cast<size_t>(info.st_size);
    if (buffer.size() < size) buffer.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer.data() + done, size - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return done == size;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void BM_OpenDATFile(benchmark::State& state, BenchFile* file) {
    std::vector<uint8_t> buffer;
    ReadWhole(*file, buffer);
    double openSeconds = 0.0, readSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const uint8_t opened = OpenDATFile(file->lengthPrefixed.data());
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        const auto t1 = Clock::now();
        const bool read = ReadWhole(*file, buffer);
        const auto t2 = Clock::now();
        openSeconds += Seconds(t0, t1);
        readSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
        if (opened != 1 || GetLastHEKAError() != 0 || !read) {
            state.SkipWithError("OpenDATFile or the plain read failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(file->bytes) / 1e6;
    state.counters["open_ms"] = 1e3 * openSeconds / n;
    state.counters["read_ms"] = 1e3 * readSeconds / n;
    state.counters["ratio"] = openSeconds / readSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

// The same file's bytes read into a freshly allocated buffer, as a program that slurps the file would.
void BM_PlainRead(benchmark::State& state, BenchFile* file) {
    for (auto _ : state) {
        std::vector<uint8_t> buffer;
        if (!ReadWhole(*file, buffer)) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(file->bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string dir = (std::filesystem::temp_directory_path() / "bench_open_XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    for (BenchFile& file : g_files) {
        Write(file, dir);
        benchmark::RegisterBenchmark((std::string("OpenDATFile/") + file.name).c_str(), BM_OpenDATFile, &file)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("PlainRead/") + file.name).c_str(), BM_PlainRead, &file)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
