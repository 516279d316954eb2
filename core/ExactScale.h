// The extended precision of the formula (Scaling.h), chosen at build time (Extended.h): where long double is the
// x87 format, the x87 unit; elsewhere (ARM64, WebAssembly), and in a build with HEKA_PORTABLE_EXACT, PortableExtended:
// numbers in the same 80-bit format, on 64- and 128-bit integers. Each operation forms its exact result (a product
// of significands as a 128-bit integer; a sum of significands aligned in 128 bits, the bits shifted out kept as one
// sticky bit, which rounds as they would; a quotient with its remainder) and rounds it once to 64 bits, to nearest
// and ties to even, with the unit's subnormals, infinities, signed zeros and NaN rules; the conversion to a double
// rounds once more, to 53 bits. The tests hold both arithmetics to the x87 unit bit for bit
// (tests/core/extended_test.cpp).
//
// For the many samples of a run, ScaleFormula (ScaleFormula.h) prepares the scale and factor once and takes the
// common case (normal numbers, a zero of 0, values that come out normal doubles) through one 64 x 64-bit product.
// c is the product of the scale's and the factor's significands, rounded to 63 bits so that it halves exactly; the
// raw sample, first made a double (exactly), has its significand r with its top bit at bit 63. r * c, or r * c / 2
// where r exceeds a threshold of c, lies from 2^126 to 2^127: its bits from bit 74 are the double's 53 bits, and
// the 64 bits below them its rest, counted in units of bit 63, where the formula's 64-bit rounding falls.
//   The formula rounds three times: raw * scale to 64 bits (a), a * factor to 64 bits (y), y to 53. Where the
// scale or the factor is a power of two, only one product rounds to 64 bits and c is exact: y is the product
// rounded at bit 63, which is a midpoint between two doubles when the rest lies from 1023.5 to 1024.5 units (of
// 2048), and y then rounds to the even double; every other rest rounds to the nearest. Otherwise c = (1 + e) times the
// exact product of the significands, |e| at most 2^-63, and sigma = 2^64 e, from -2 to 2 units. With E the exact
// product of r and the significands, m = E / 2^126 (from 1 to 2): r * c lies sigma * m / 2 units from E; a * factor
// lies within m / 2 units of E (the first rounding's half unit, carried through the factor), and y within half a unit
// more of that, a whole number of units. So y - r * c lies at most 1.5 - sigma units above (1 - sigma / 2 where sigma
// exceeds 1, the worst m being 1 there and 2 otherwise) and at most 1.5 + sigma below (1 + sigma / 2 where sigma lies
// below -1): only where the rest lies from 1024 units less the first to 1024 plus the second (3 to 3.5 units) may y be
// a midpoint or lie across one from r * c. Those samples (about 0.15 % of evenly spread rests) go through
// PortableExtended's operations; every other rest rounds to the nearest double. (Where y falls into the binade below a
// power of two, that binade's midpoints lie 512 units away.) The rounding is one comparison of the rest with a bound
// prepared for the parity of the last bit; the exponent is the raw double's plus one prepared for the product's carry,
// and whether the value comes out normal is known from the raw exponent alone. Beyond the band and the rare cases no
// branch follows the data (a zero integer sample's value, for one, is chosen by a mask).
//
// Scaling stored samples with the caller's factor 1, fast and bit for bit as the extended-precision formula gives:
// value = 0.0 + ScaleExtended(raw, scale, 1.0, 0.0).
//
// The product raw * scale is formed in double precision (p) with its exact error (e = raw * scale - p, from a fused
// multiply-add). The extended formula rounds the exact product twice, to 64 bits and then to 53; that gives another
// double than p only when the exact product lies within 2^-64 (relative) of a midpoint between two doubles, so that
// its first rounding lands on the midpoint. A lane whose |e| lies near half a unit of p, whose p is a power of two
// (where the midpoint below lies a quarter unit away), or whose p is too small or too large for e to be exact, is
// recomputed with the formula itself; every other lane is p.
//
// The x86 vector paths are chosen at run time from what the processor offers; the NEON path, which every ARM64
// processor runs, when the library is built for ARM64; the portable path runs everywhere. A WebAssembly module built
// for 128-bit vectors has their path, which finds e without a fused multiply-add (ExactScaleSimd128.inc).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "HEKAGlobals.h"
#include "SampleLoop.h"
#include "ScaleFormula.h"

namespace heka {

// A scaled sample as it enters a block sum: 0.0 + value, which turns -0.0 into +0.0 and changes nothing else.
inline double Summand(double value) { return 0.0 + value; }

// The word with its bytes in reverse order.
inline uint16_t ByteSwapped(uint16_t word) { return __builtin_bswap16(word); }
inline uint32_t ByteSwapped(uint32_t word) { return __builtin_bswap32(word); }

// Stored sample k of raw in the host's byte order (integers exchanged when stored big-endian), as a number.
template <SampleFormat Format>
inline auto StoredSample(const uint8_t* raw, size_t k, bool swapIntegers) {
    if constexpr (Format == SampleFormat::Int16 || Format == SampleFormat::Int32) {
        using Word = std::conditional_t<Format == SampleFormat::Int16, uint16_t, uint32_t>;
        using Signed = std::make_signed_t<Word>;
        Word bits = LoadLE<Word>(raw, sizeof(Word) * k);
        if (swapIntegers) bits = ByteSwapped(bits);
        return std::bit_cast<Signed>(bits);
    } else if constexpr (Format == SampleFormat::Float32) {
        return LoadLE<float>(raw, 4 * k);
    } else {
        return LoadLE<double>(raw, 8 * k);
    }
}

// The summand of stored sample k by the extended-precision formula.
template <SampleFormat Format>
inline double StoredSummand(const uint8_t* raw, size_t k, bool swapIntegers, double scale, double factor) {
    return Summand(ScaleExtended(StoredSample<Format>(raw, k, swapIntegers), scale, factor, 0.0));
}
// The same by the formula of a run's scale and factor, prepared for its many samples.
template <SampleFormat Format>
inline double StoredSummand(const uint8_t* raw, size_t k, bool swapIntegers, const ScaleFormula<Extended>& formula) {
    return formula.summand(StoredSample<Format>(raw, k, swapIntegers));
}

// The code paths: the one every machine runs, x86's from the narrower to the wider, WebAssembly's (where a module
// built for 128-bit vectors runs) and ARM64's.
enum class ScaleLevel : uint8_t { Portable = 0, Avx2 = 1, Avx512 = 2, Simd128 = 3, Neon = 4 };

// The widest path this machine runs (decided once).
ScaleLevel BestScaleLevel();
// Whether this machine runs the path.
bool RunsScaleLevel(ScaleLevel level);

// Converts count stored samples into their summands with factor 1.
using ScaleKernel = void (*)(const uint8_t* raw, size_t count, double scale, double* out);

// The kernel of a stored format and byte order on the given path, which must run here (one instance per format,
// so that a library links only the kernels of the formats it reads). Streaming kernels write around the caches:
// for outputs far larger than they are, which the caches would only pass through.
template <SampleFormat Format>
ScaleKernel ScaleKernelFor(bool swapIntegers, ScaleLevel level, bool streaming = false);
// Converts `runs` runs of count stored samples, each `stride` bytes after the one before, into consecutive summands
// with factor 1.
using RunsKernel = void (*)(const uint8_t* raw, size_t count, size_t stride, size_t runs, double scale, double* out);
// The same over runs: a streaming kernel streams when all the runs' summands together are far larger than the
// caches.
template <SampleFormat Format>
RunsKernel RunsKernelFor(bool swapIntegers, ScaleLevel level, bool streaming = false);
// The same by the format's value (null for None).
ScaleKernel ScaleKernelOf(SampleFormat format, bool swapIntegers, ScaleLevel level, bool streaming = false);
RunsKernel RunsKernelOf(SampleFormat format, bool swapIntegers, ScaleLevel level, bool streaming = false);

// The time of sample index of a trace whose samples lie interval apart from start: two roundings, never fused.
inline double PointTime(uint64_t index, double interval, double start) {
    return static_cast<double>(static_cast<int64_t>(index)) * interval + start;
}

// Writes count points (PointTime(first + k, interval, start), values[k]) into out, two doubles each.
using PointsKernel = void (*)(const double* values, size_t count, uint64_t first, double interval, double start,
                              double* out);
PointsKernel PointsKernelOf(ScaleLevel level);

// Whether the vector paths serve this scale without recomputing many lanes: products of a scale far outside the
// range of physical units would fall near the ends of the double range, where every lane is recomputed.
bool VectorScaleServes(double scale);

}  // namespace heka
