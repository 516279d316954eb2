/*
 * Converts stored samples to scaled doubles with simple loops, one function for each output
 * layout. Each loop that reads samples goes through At, which takes one sample from a byte
 * position of any alignment, and callers supply output arrays large enough for the results.
 */
#include "plain_loops.h"

#include <cstring>

namespace plain {

namespace {

template <class Sample, bool Swapped>
Sample At(const uint8_t* raw, size_t k) {
    // The copy through bytes lets raw have any alignment. With Swapped, a 4-byte sample exchanges
    // bytes 0 and 3, then 1 and 2.
    uint8_t bytes[sizeof(Sample)];
    std::memcpy(bytes, raw + k * sizeof(Sample), sizeof(Sample));
    if constexpr (Swapped)
        for (size_t j = 0; j < sizeof(Sample) / 2; ++j) {
            const uint8_t t = bytes[j];
            bytes[j] = bytes[sizeof(Sample) - 1 - j];
            bytes[sizeof(Sample) - 1 - j] = t;
        }
    Sample s;
    std::memcpy(&s, bytes, sizeof(Sample));
    return s;
}

}  // namespace

template <class Sample, bool Swapped>
void Scale(const uint8_t* raw, size_t count, double scale, double* out) {
    for (size_t k = 0; k < count; ++k) out[k] = static_cast<double>(At<Sample, Swapped>(raw, k)) * scale;
}

// Scale is defined in this source file, so callers can link only to the combinations instantiated
// here.
template void Scale<int16_t, false>(const uint8_t*, size_t, double, double*);
template void Scale<int16_t, true>(const uint8_t*, size_t, double, double*);
template void Scale<int32_t, false>(const uint8_t*, size_t, double, double*);
template void Scale<int32_t, true>(const uint8_t*, size_t, double, double*);
template void Scale<float, false>(const uint8_t*, size_t, double, double*);
template void Scale<double, false>(const uint8_t*, size_t, double, double*);

void Averaged16(const uint8_t* raw, size_t count, uint32_t compression, double scale, double* out) {
    size_t n = 0;
    // compression must be at least 1 or first never advances. With count 10 and compression 4, the
    // means cover 4, 4 and 2 samples, and each is divided by its own size.
    for (size_t first = 0; first < count; first += compression) {
        const size_t end = first + compression < count ? first + compression : count;
        double sum = 0.0;
        for (size_t k = first; k < end; ++k) sum += static_cast<double>(At<int16_t, false>(raw, k)) * scale;
        out[n++] = sum / static_cast<double>(end - first);
    }
}

void Interleaved16(const uint8_t* raw, size_t count, size_t perBlock, size_t stride, double scale, double* out) {
    for (size_t first = 0, b = 0; first < count; first += perBlock, ++b) {
        const size_t n = count - first < perBlock ? count - first : perBlock;
        // stride counts bytes from one block start to the next, while out is filled without gaps.
        const uint8_t* block = raw + b * stride;
        for (size_t j = 0; j < n; ++j) out[first + j] = static_cast<double>(At<int16_t, false>(block, j)) * scale;
    }
}

void Points16(const uint8_t* raw, size_t count, double start, double interval, double scale, double* out) {
    for (size_t k = 0; k < count; ++k) {
        out[2 * k] = static_cast<double>(k) * interval + start;
        out[2 * k + 1] = static_cast<double>(At<int16_t, false>(raw, k)) * scale;
    }
}

void Zero(double* out, size_t count) { std::memset(out, 0, count * sizeof(double)); }

}  // namespace plain
