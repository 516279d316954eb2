// Plain code doing the loaders' jobs, compiled on its own with -O3 -march=native (bench/CMakeLists.txt) so that
// the compiler vectorises it: what the library is measured against. Each takes the stored bytes already read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plain {

// out[k] = sample k * scale, for samples stored little-endian, or (Swapped) with their bytes reversed.
template <class Sample, bool Swapped = false>
void Scale(const uint8_t* raw, size_t count, double scale, double* out);
// Means of blocks of `compression` scaled 16-bit samples (the last block takes what is left).
void Averaged16(const uint8_t* raw, size_t count, uint32_t compression, double scale, double* out);
// 16-bit samples in blocks of perBlock samples, one block every stride bytes.
void Interleaved16(const uint8_t* raw, size_t count, size_t perBlock, size_t stride, double scale, double* out);
// Points (k * interval + start, sample k * scale) of 16-bit samples.
void Points16(const uint8_t* raw, size_t count, double start, double interval, double scale, double* out);
// Writes zeros over the doubles.
void Zero(double* out, size_t count);

}  // namespace plain
