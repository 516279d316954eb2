// What the load benchmarks share (bench_load, load_ratio): bundles of one long trace written with the recording
// writer, the plain code's side of a comparison (one pread of a trace's bytes, then plain_loops.cpp's loop), the
// trace as the open Fenwick recording describes it, and the clock.
#pragma once

#include <fcntl.h>
#include <fenwick.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "plain_loops.h"
#include "recwriter.h"

namespace loadbench {

constexpr uint32_t kSamples = 4'000'000;
constexpr double kScale16 = 3.0517578125e-13 / 3.0;
constexpr double kRealScale16 = 6.25e-14;  // the scale of the real recording ehp-1.dat
constexpr double kInterval = 5e-5;

// Raw values spread over nearly the whole 16-bit range in no order: the worst case for a lookup by value.
inline double SpreadValue(uint64_t, uint32_t, uint64_t i) {
    return static_cast<double>(static_cast<int64_t>((i * 7919) % 60001) - 30000);
}
// The writer's default for large bundles is a small ramp, as close to a real signal's range as a few thousand
// values go.
inline double RampValue(uint64_t w, uint32_t t, uint64_t i) {
    return static_cast<double>(static_cast<int64_t>((w * 7 + t * 13 + i) % 2001) - 1000);
}

using Value = double (*)(uint64_t, uint32_t, uint64_t);

// Writes a bundle of one trace of `samples` samples of the stored format (0 int16, 1 int32, 2 float32, 3 float64;
// float samples are the values divided by 7) at path.
inline void WriteLargeTrace(const std::string& path, int format, double scale, Value value, bool littleEndian = true,
                            uint32_t samples = kSamples) {
    rw::pm::LargeBundle bundle;
    bundle.samples = samples;
    bundle.trace.littleEndian = littleEndian;
    bundle.trace.dataFormat = format;
    bundle.trace.dataScale = scale;
    bundle.trace.xInterval = kInterval;
    bundle.value = [format, value](uint64_t w, uint32_t t, uint64_t i) {
        return value(w, t, i) / (format >= 2 ? 7.0 : 1.0);
    };
    bundle.write(path);
}

// The name as Fenwick takes it: a length byte, then the bytes.
inline std::vector<uint8_t> Name(const std::string& path) {
    std::vector<uint8_t> name(path.size() + 1);
    name[0] = static_cast<uint8_t>(path.size());
    std::memcpy(name.data() + 1, path.data(), path.size());
    return name;
}

inline bool Open(const std::string& path) { return OpenDATFile(Name(path).data()) == 1 && GetLastHEKAError() == 0; }

inline void CloseAll() {
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
}

// An output buffer whose pages are already mapped, so that neither side pays for first touches.
inline std::vector<double> Touched(size_t doubles) { return std::vector<double>(doubles, 1.0); }

// The trace the library loads, as the reference loop sees it.
struct Trace {
    uint64_t offset = 0;
    uint32_t count = 0;
    uint8_t format = 0;
    double scale = 1.0;
    int32_t interleaveSize = 0, interleaveSkip = 0;
};

// Trace `index` of the first sweep of the open recording.
inline Trace TraceOf(uint32_t index) {
    const TpmSweepRecord* sweep = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
    const TpmTraceRecord& t = sweep->Traces[index];
    return {static_cast<uint32_t>(t.DataOffset),
            static_cast<uint32_t>(t.PointCount),
            t.DataFormat,
            t.DataScale,
            t.InterleaveSize,
            t.InterleaveSkip};
}

// The plain code's file: reads in one call each.
class Reference {
public:
    explicit Reference(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~Reference() { ::close(fd_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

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

// Plain code loading a trace's values: one pread of its bytes, then each sample times the scale.
template <class Sample, bool Swapped = false>
void PlainValues(Reference& ref, const Trace& t, double* out) {
    plain::Scale<Sample, Swapped>(ref.Read(t.offset, size_t{t.count} * sizeof(Sample)), t.count, t.scale, out);
}

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace loadbench
