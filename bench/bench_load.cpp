// Sample loading speed: LoadSweepTrace and LoadSweepPoints on traces of 4,000,000 samples, each measured in the
// same benchmark against a plain reference loop over the same file (one pread of the trace's bytes, then a loop
// that multiplies each sample by the scale in double precision into the output).
//
// The file is in the page cache (it was just written and every benchmark loads it once before timing). Each
// iteration runs the reference and then the library; the reported time is the library's, and the counters give
//   ref_ms  the reference loop's mean time per load,
//   lib_ms  the library's mean time per load,
//   ratio   lib_ms / ref_ms (the goal for 16-bit samples with compression 1 is at most 1.3).
//
// Run: build/bench/bench_load [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fenwick.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recwriter.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSamples = 4'000'000;
constexpr double kScale16 = 3.0517578125e-13 / 3.0;
constexpr double kInterval = 5e-5;
constexpr int32_t kWideBlock = 4096;  // bytes per interleave block of the interleaved bundles
constexpr int32_t kNarrowBlock = 64;

// Raw values spread over nearly the whole 16-bit range in no order: the worst case for a lookup by value.
double SpreadValue(uint64_t, uint32_t, uint64_t i) {
  return static_cast<double>(static_cast<int64_t>((i * 7919) % 60001) - 30000);
}
// The writer's default for large bundles is a small ramp, as close to a real signal's range as a few thousand
// values go.
double RampValue(uint64_t w, uint32_t t, uint64_t i) {
  return static_cast<double>(static_cast<int64_t>((w * 7 + t * 13 + i) % 2001) - 1000);
}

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

  const std::string& int16() { return Once(int16_, [&] { return Large(0, kScale16, RampValue, "int16.dat"); }); }
  const std::string& int16Spread() {
    return Once(spread_, [&] { return Large(0, kScale16, SpreadValue, "int16_spread.dat"); });
  }
  const std::string& int32() { return Once(int32_, [&] { return Large(1, 1e-12 / 3.0, RampValue, "int32.dat"); }); }
  const std::string& float32() { return Once(float32_, [&] { return Large(2, 0.1, RampValue, "float32.dat"); }); }
  const std::string& float64() { return Once(float64_, [&] { return Large(3, 0.1, RampValue, "float64.dat"); }); }
  const std::string& interleavedWide() { return Once(wide_, [&] { return Interleaved(kWideBlock, "wide.dat"); }); }
  const std::string& interleavedNarrow() { return Once(narrow_, [&] { return Interleaved(kNarrowBlock, "narrow.dat"); }); }

 private:
  template <class Make>
  static const std::string& Once(std::string& path, Make&& make) {
    if (path.empty()) path = make();
    return path;
  }

  using Value = double (*)(uint64_t, uint32_t, uint64_t);
  std::string Large(int format, double scale, Value value, const std::string& name) const {
    rw::pm::LargeBundle bundle;
    bundle.samples = kSamples;
    bundle.trace.dataFormat = format;
    bundle.trace.dataScale = scale;
    bundle.trace.xInterval = kInterval;
    bundle.value = [format, value](uint64_t w, uint32_t t, uint64_t i) { return value(w, t, i) / (format >= 2 ? 7.0 : 1.0); };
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
  std::string int16_, spread_, int32_, float32_, float64_, wide_, narrow_;
};

Bundles* g_bundles = nullptr;

std::vector<uint8_t> Name(const std::string& path) {
  std::vector<uint8_t> name(path.size() + 1);
  name[0] = static_cast<uint8_t>(path.size());
  std::memcpy(name.data() + 1, path.data(), path.size());
  return name;
}

// An output buffer whose pages are already mapped, so that neither side pays for first touches.
std::vector<double> Touched(size_t doubles) { return std::vector<double>(doubles, 1.0); }

// The trace the library loads, as the reference loop sees it.
struct Trace {
  uint64_t offset = 0;
  uint32_t count = 0;
  uint8_t format = 0;
  double scale = 1.0;
  int32_t interleaveSize = 0, interleaveSkip = 0;
};

Trace TraceOf(uint32_t index) {
  const TpmSweepRecord* sweep = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
  const TpmTraceRecord& t = sweep->Traces[index];
  return {static_cast<uint32_t>(t.DataOffset), static_cast<uint32_t>(t.PointCount), t.DataFormat, t.DataScale,
          t.InterleaveSize, t.InterleaveSkip};
}

// ---- Reference loops ------------------------------------------------------------------------------------------

class Reference {
 public:
  explicit Reference(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~Reference() { ::close(fd_); }

  // Reads `bytes` bytes at `offset` in one call.
  const uint8_t* Read(uint64_t offset, size_t bytes) {
    if (raw_.size() < bytes) raw_.resize(bytes);
    if (::pread(fd_, raw_.data(), bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes))
      throw std::runtime_error("short read");
    return raw_.data();
  }

 private:
  int fd_;
  std::vector<uint8_t> raw_;
};

template <class Sample>
void ReferenceValues(Reference& ref, const Trace& t, double* out) {
  const uint8_t* raw = ref.Read(t.offset, size_t{t.count} * sizeof(Sample));
  for (uint32_t k = 0; k < t.count; ++k) {
    Sample s;
    std::memcpy(&s, raw + size_t{k} * sizeof(Sample), sizeof(Sample));
    out[k] = static_cast<double>(s) * t.scale;
  }
}

void ReferenceAveraged16(Reference& ref, const Trace& t, uint32_t compression, double* out) {
  const uint8_t* raw = ref.Read(t.offset, size_t{t.count} * 2);
  size_t n = 0;
  for (uint32_t first = 0; first < t.count; first += compression) {
    const uint32_t end = std::min(t.count, first + compression);
    double sum = 0.0;
    for (uint32_t k = first; k < end; ++k) {
      int16_t s;
      std::memcpy(&s, raw + size_t{k} * 2, 2);
      sum += static_cast<double>(s) * t.scale;
    }
    out[n++] = sum / static_cast<double>(end - first);
  }
}

// One pread of the whole interleaved region of the trace, then its samples block by block.
void ReferenceInterleaved16(Reference& ref, const Trace& t, double* out) {
  const uint32_t perBlock = static_cast<uint32_t>(t.interleaveSize / 2);
  const size_t stride = static_cast<size_t>(t.interleaveSkip);
  const size_t blocks = (t.count + perBlock - 1) / perBlock;
  const uint8_t* raw = ref.Read(t.offset, (blocks - 1) * stride + size_t{t.count - (blocks - 1) * perBlock} * 2);
  uint32_t k = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* block = raw + b * stride;
    for (uint32_t j = 0; j < perBlock && k < t.count; ++j, ++k) {
      int16_t s;
      std::memcpy(&s, block + size_t{j} * 2, 2);
      out[k] = static_cast<double>(s) * t.scale;
    }
  }
}

void ReferencePoints16(Reference& ref, const Trace& t, double start, double interval, double* out) {
  const uint8_t* raw = ref.Read(t.offset, size_t{t.count} * 2);
  for (uint32_t k = 0; k < t.count; ++k) {
    int16_t s;
    std::memcpy(&s, raw + size_t{k} * 2, 2);
    out[2 * size_t{k}] = static_cast<double>(k) * interval + start;
    out[2 * size_t{k} + 1] = static_cast<double>(s) * t.scale;
  }
}

// ---- Benchmark frame ----------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Opens the bundle, loads once to warm the page cache, then times reference and library in turn.
template <class RunReference, class RunLibrary>
void Compare(benchmark::State& state, const std::string& path, RunReference&& reference, RunLibrary&& library) {
  if (OpenDATFile(Name(path).data()) != 1 || GetLastHEKAError() != 0) {
    state.SkipWithError("cannot open the bundle");
    return;
  }
  Reference ref(path);
  reference(ref);
  library();
  double refSeconds = 0.0, libSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    reference(ref);
    const auto t1 = Clock::now();
    const int32_t loaded = library();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(loaded);
    benchmark::ClobberMemory();
    const double r = std::chrono::duration<double>(t1 - t0).count(), l = std::chrono::duration<double>(t2 - t1).count();
    refSeconds += r;
    libSeconds += l;
    state.SetIterationTime(l);
  }
  if (GetLastHEKAError() != 0) state.SkipWithError("the library reported an error");
  const double n = static_cast<double>(state.iterations());
  state.counters["ref_ms"] = 1e3 * refSeconds / n;
  state.counters["lib_ms"] = 1e3 * libSeconds / n;
  state.counters["ratio"] = libSeconds / refSeconds;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
  CloseDATFile();
  DisposePulseTree();
  DisposeStimRecords();
}

template <class Sample>
void ValuesOf(benchmark::State& state, const std::string& path) {
  std::vector<double> refOut = Touched(kSamples), libOut = Touched(kSamples);
  Compare(
      state, path, [&](Reference& ref) { ReferenceValues<Sample>(ref, TraceOf(0), refOut.data()); },
      [&] {
        double* cursor = libOut.data();
        return LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
      });
}

void BM_LoadSweepTrace_Int16(benchmark::State& state) { ValuesOf<int16_t>(state, g_bundles->int16()); }
void BM_LoadSweepTrace_Int16_Spread(benchmark::State& state) { ValuesOf<int16_t>(state, g_bundles->int16Spread()); }
void BM_LoadSweepTrace_Int32(benchmark::State& state) { ValuesOf<int32_t>(state, g_bundles->int32()); }
void BM_LoadSweepTrace_Float32(benchmark::State& state) { ValuesOf<float>(state, g_bundles->float32()); }
void BM_LoadSweepTrace_Float64(benchmark::State& state) { ValuesOf<double>(state, g_bundles->float64()); }

void BM_LoadSweepTrace_Int16_Compression10(benchmark::State& state) {
  std::vector<double> refOut = Touched(kSamples / 10 + 1), libOut = Touched(kSamples / 10 + 1);
  Compare(
      state, g_bundles->int16(), [&](Reference& ref) { ReferenceAveraged16(ref, TraceOf(0), 10, refOut.data()); },
      [&] {
        double* cursor = libOut.data();
        return LoadSweepTrace(&cursor, 0, 0, 0, 0, 10, 1.0);
      });
}

void Interleaved(benchmark::State& state, const std::string& path) {
  std::vector<double> refOut = Touched(kSamples), libOut = Touched(kSamples);
  Compare(
      state, path, [&](Reference& ref) { ReferenceInterleaved16(ref, TraceOf(1), refOut.data()); },
      [&] {
        double* cursor = libOut.data();
        return LoadSweepTrace(&cursor, 0, 0, 0, 1, 1, 1.0);
      });
}

void BM_LoadSweepTrace_Int16_Interleaved4096(benchmark::State& state) { Interleaved(state, g_bundles->interleavedWide()); }
void BM_LoadSweepTrace_Int16_Interleaved64(benchmark::State& state) { Interleaved(state, g_bundles->interleavedNarrow()); }

void BM_LoadSweepPoints_Int16(benchmark::State& state) {
  std::vector<double> refOut = Touched(2 * size_t{kSamples}), libOut = Touched(2 * size_t{kSamples});
  SetTimeBase(3);
  Compare(
      state, g_bundles->int16(), [&](Reference& ref) { ReferencePoints16(ref, TraceOf(0), 0.0, kInterval, refOut.data()); },
      [&] {
        double* cursor = libOut.data();
        return LoadSweepPoints(&cursor, 0, 0, 0, 0, 1, 1.0);
      });
}

}  // namespace

BENCHMARK(BM_LoadSweepTrace_Int16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Spread)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Float32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Float64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Compression10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Interleaved4096)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepTrace_Int16_Interleaved64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSweepPoints_Int16)->UseManualTime()->Unit(benchmark::kMillisecond);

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
