// Opening speed: OpenDATFile + CloseDATFile + releasing the trees, against a plain read of the same file's bytes
// into memory. Two bundles are written by the recording writer into a fresh temporary directory:
//   sweeps2000x4    2,000 sweeps of 4 traces (20 series of 100 sweeps, 1,000 16-bit samples per trace);
//   traces200000    200,000 traces (50 series of 1,000 sweeps of 4 traces, 16 samples per trace).
// Goals: the first opens in well under 10 ms; the second takes no more than three times its plain read.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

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

void BM_OpenDATFile(benchmark::State& state, BenchFile* file) {
  for (auto _ : state) {
    const uint8_t opened = OpenDATFile(file->lengthPrefixed.data());
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    if (opened != 1 || GetLastHEKAError() != 0) {
      state.SkipWithError("OpenDATFile failed");
      break;
    }
  }
  state.counters["file_MB"] = static_cast<double>(file->bytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

// The same file's bytes read into a freshly allocated buffer, as a program that slurps the file would.
void BM_PlainRead(benchmark::State& state, BenchFile* file) {
  for (auto _ : state) {
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    const size_t size = static_cast<size_t>(info.st_size);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd, buffer.get() + done, size - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
    if (done != size) {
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
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("PlainRead/") + file.name).c_str(), BM_PlainRead, &file)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
