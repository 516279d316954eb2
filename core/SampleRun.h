// Where and how one trace's samples are stored in the data file, and the time axis of their points.
#pragma once

#include <bit>
#include <cstdint>

#include "NativeFile.h"

namespace heka {

enum class SampleFormat : uint8_t { Int16 = 0, Int32 = 1, Float32 = 2, Float64 = 3, None = 0xFF };

// The stored sample format for a format byte; anything above 3 reads nothing.
inline SampleFormat SampleFormatOf(uint8_t format) {
    return format <= 3 ? static_cast<SampleFormat>(format) : SampleFormat::None;
}

// Bytes of one stored sample (0 for a format that reads nothing).
constexpr uint32_t SampleWidth(SampleFormat format) {
    switch (format) {
        case SampleFormat::Int16: return 2;
        case SampleFormat::Int32:
        case SampleFormat::Float32: return 4;
        case SampleFormat::Float64: return 8;
        case SampleFormat::None: break;
    }
    return 0;
}

// Where and how one trace's samples are stored.
struct SampleRun {
    NativeFile file = kNoFile;
    uint64_t firstSample = 0;  // file position of the first sample (the start of an interleave block)
    uint32_t pointCount = 0;   // number of raw samples from there
    uint32_t skip = 0;         // samples at the start that are read but not loaded (a range inside a block)
    SampleFormat format = SampleFormat::Int16;
    bool swapIntegers = false;     // integer samples stored big-endian
    uint32_t samplesPerBlock = 0;  // samples per interleave block; 0 = contiguous
    int64_t blockMove = 0;         // signed move after each block that is not the trace's last sample
    double scale = 1.0;            // raw-to-physical multiplier
    double factor = 1.0;           // caller's conversion factor
};

// The run of count samples that starts at sample first of run (first + count within run's samples): false when
// that start lies before the beginning of the file (an interleave that moves backwards).
bool SliceRun(const SampleRun& run, uint64_t first, uint64_t count, SampleRun& slice);

// How many of the run's samples, from its first on (those it skips included), lie whole within the first fileSize
// bytes of its file where the sample loop reads them: the loop reads them all, or stops after these with a read
// failure. Never more than the file holds samples of the format's width (a format that stores nothing: one a
// byte), whatever the layout, so that a count taken from a damaged record is bounded by the file.
uint64_t SamplesInFile(const SampleRun& run, uint64_t fileSize);

// The time axis of point loading: the time of raw sample k of the run is (firstIndex + k) * interval + start,
// firstIndex being the run's first sample within its whole trace.
struct TimeAxis {
    double start = 0.0;
    double interval = 0.0;
    uint64_t firstIndex = 0;
};

// Whether two runs store their samples alike: everything but where they start (scales and factors bit for bit).
inline bool SameLayout(const SampleRun& a, const SampleRun& b) {
    return a.pointCount == b.pointCount && std::bit_cast<uint64_t>(a.scale) == std::bit_cast<uint64_t>(b.scale) &&
           a.file == b.file && a.skip == b.skip && a.format == b.format && a.swapIntegers == b.swapIntegers &&
           a.samplesPerBlock == b.samplesPerBlock && a.blockMove == b.blockMove &&
           std::bit_cast<uint64_t>(a.factor) == std::bit_cast<uint64_t>(b.factor);
}

}  // namespace heka
