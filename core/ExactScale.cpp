#include "ExactScale.h"

#include <algorithm>
#include <cmath>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define HEKA_X86_KERNELS 1
#include <immintrin.h>
#else
#define HEKA_X86_KERNELS 0
#endif
#if defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define HEKA_NEON_KERNELS 1
#include <arm_neon.h>
#else
#define HEKA_NEON_KERNELS 0
#endif
// WebAssembly's 128-bit vectors (emcc -msimd128).
#if defined(__wasm_simd128__)
#define HEKA_SIMD128_KERNELS 1
#include <wasm_simd128.h>
#else
#define HEKA_SIMD128_KERNELS 0
#endif

namespace heka {

namespace {

// ---- The portable path --------------------------------------------------------------------------------------

template <SampleFormat Format, bool Swap>
void PortableRuns(const uint8_t* raw, size_t count, size_t stride, size_t runs, double scale, double* out) {
    const ScaleFormula<Extended> formula(scale, 1.0, 0.0);
    for (size_t r = 0; r < runs; ++r)
        for (size_t k = 0; k < count; ++k)
            out[r * count + k] = StoredSummand<Format>(raw + r * stride, k, Swap, formula);
}

template <SampleFormat Format, bool Swap>
void PortableKernel(const uint8_t* raw, size_t count, double scale, double* out) {
    PortableRuns<Format, Swap>(raw, count, 0, 1, scale, out);
}

// values are doubles already scaled. first is the index of values[0] in the whole trace, so a
// later batch continues the time axis: with first 1000, element 5 gets the time of point 1005. out
// receives 2 * count doubles.
void PortablePoints(const double* values, size_t count, uint64_t first, double interval, double start, double* out) {
    for (size_t k = 0; k < count; ++k) {
        out[2 * k] = PointTime(first + k, interval, start);
        out[2 * k + 1] = values[k];
    }
}

// ---- The vector paths ---------------------------------------------------------------------------------------
// Which lanes p alone settles, worked out on the bits of |p|, of the power of two of its binade (X, its exponent
// bits) and of |e|. The extended rounding reaches a midpoint only from within pe * 2^-64 of it, that is when |e|
// lies within 2^-11 (relative) of half a unit, pe * 2^-53: then the bits of |e| lie within 2^42 below or 2^41
// above X - (53 << 52), and a band of twice that width is recomputed. A power of two has a midpoint a quarter
// unit below it and is recomputed too. A product that is zero is an exact zero when the raw sample is zero.
// Checked lanes also need p (and so pe) where every error of a product is exact (above 2^-968: a product of two
// doubles has at most 106 significant bits) and clear of overflow. Integer samples times a scale that the vector
// paths serve always lie there, and an integer sample whose product is zero is zero: they go unchecked.
// (A build for a processor without vector paths leaves these and the helpers below unused.)
[[maybe_unused]] constexpr uint64_t kExponentBits = 0x7FF0000000000000;
[[maybe_unused]] constexpr uint64_t kMagnitudeBits = 0x7FFFFFFFFFFFFFFF;
[[maybe_unused]] constexpr uint64_t kHalfUnitBits = uint64_t{53} << 52;
[[maybe_unused]] constexpr uint64_t kBandBits = uint64_t{1} << 43;
[[maybe_unused]] constexpr uint64_t kBandOffset = kHalfUnitBits + kBandBits;  // |e|'s bits + this - X: below 2 bands
[[maybe_unused]] constexpr uint64_t kSmallestBinadeBits = uint64_t{1023 - 968} << 52;
[[maybe_unused]] constexpr uint64_t kBinadeRange = (uint64_t{1023 + 1022} << 52) - kSmallestBinadeBits + 1;
// A product's error without a fused multiply-add (Dekker's) needs factors that split without overflow.
[[maybe_unused]] constexpr uint64_t kSplitLimitBits = uint64_t{1023 + 995} << 52;

// Whether the scale keeps every product of an integer sample where its error is exact.
[[maybe_unused]] inline bool ScaleServesIntegers(double scale) { return VectorScaleServes(scale); }

// Doubles before the first one at a 64-byte boundary, at most count; for streaming stores, which need it.
[[maybe_unused]] inline size_t BeforeBoundary(const void* out, size_t count, size_t unit) {
    const size_t misaligned = reinterpret_cast<uintptr_t>(out) % 64;
    return std::min(count, misaligned == 0 ? 0 : (64 - misaligned) / unit);
}

// Streaming stores pay for whole runs of cache lines, and need doubles at 8-byte boundaries to reach 64-byte ones.
constexpr size_t kLeastStreamedBytes = 64 * 1024;
[[maybe_unused]] inline bool Streams(bool streaming, const void* out, size_t count, size_t unit) {
    return streaming && count * unit >= kLeastStreamedBytes && reinterpret_cast<uintptr_t>(out) % unit == 0;
}

// Integer samples times a scale that keeps their products in range go unchecked.
template <SampleFormat Format>
bool Unchecked(double scale) {
    return (Format == SampleFormat::Int16 || Format == SampleFormat::Int32) && ScaleServesIntegers(scale);
}

#if HEKA_X86_KERNELS

#define HEKA_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define HEKA_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")))

// Byte orders of 16 stored bytes: 16-bit and 32-bit words exchanged.
#define HEKA_SWAP16_BYTES 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14
#define HEKA_SWAP32_BYTES 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12

// Operations on blocks of four doubles. Avx512Lanes offers the same names for eight, and the
// shared kernel body is compiled against each through the alias Lanes, so a change to one
// interface must be made in both.
struct Avx2Lanes {
    using Vector = __m256d;
    using Mask = __m256i;  // all bits of a lane set: recompute it
    static constexpr size_t kCount = 4;

    HEKA_TARGET_AVX2 static bool None(Mask a, Mask b) {
        const __m256i both = _mm256_or_si256(a, b);
        return _mm256_testz_si256(both, both) != 0;
    }
    HEKA_TARGET_AVX2 static unsigned Bits(Mask m) {
        // Collects the sign bit of each lane, lane k in bit k. This suffices because a mask lane
        // is either all ones or all zeros.
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
    }

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX2 static Vector Stored(const uint8_t* raw) {
        // Exactly four samples are read in each format, so the 16-bit case loads only 8 bytes. Its
        // shuffle also moves the zeroed upper half, which the widening ignores. Swap has no effect
        // on the floating-point formats.
        if constexpr (Format == SampleFormat::Int16) {
            __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw));
            if constexpr (Swap) words = _mm_shuffle_epi8(words, _mm_setr_epi8(HEKA_SWAP16_BYTES));
            return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(words));
        } else if constexpr (Format == SampleFormat::Int32) {
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
            if constexpr (Swap) words = _mm_shuffle_epi8(words, _mm_setr_epi8(HEKA_SWAP32_BYTES));
            return _mm256_cvtepi32_pd(words);
        } else if constexpr (Format == SampleFormat::Float32) {
            return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(raw)));
        } else {
            return _mm256_loadu_pd(reinterpret_cast<const double*>(raw));
        }
    }

    // Unsigned a < b for 64-bit lanes.
    HEKA_TARGET_AVX2 static __m256i Below(__m256i a, __m256i b) {
        // AVX2 compares 64-bit lanes only as signed numbers. Flipping the top bit of both sides
        // turns unsigned order into signed order: 0 becomes the smallest value and 2^64 - 1 the
        // largest.
        const __m256i sign = _mm256_set1_epi64x(INT64_MIN);
        return _mm256_cmpgt_epi64(_mm256_xor_si256(b, sign), _mm256_xor_si256(a, sign));
    }

    // Whether two blocks of integer samples all lie from -2048 to 2047: (sample + 2048) >> 12 is zero for each.
    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX2 static bool Narrow(const uint8_t* raw) {
        if constexpr (Format == SampleFormat::Int16) {
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
            if constexpr (Swap) words = _mm_shuffle_epi8(words, _mm_setr_epi8(HEKA_SWAP16_BYTES));
            // The addition wraps and the shift is logical, so one test covers both ends. -2048
            // becomes 0 and 2047 becomes 4095, both zero after the shift; 2048 leaves 1 and -2049
            // leaves 15.
            const __m128i high = _mm_srli_epi16(_mm_add_epi16(words, _mm_set1_epi16(2048)), 12);
            return _mm_testz_si128(high, high) != 0;
        } else if constexpr (Format == SampleFormat::Int32) {
            __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
            if constexpr (Swap)
                words = _mm256_shuffle_epi8(words, _mm256_setr_epi8(HEKA_SWAP32_BYTES, HEKA_SWAP32_BYTES));
            const __m256i high = _mm256_srli_epi32(_mm256_add_epi32(words, _mm256_set1_epi32(2048)), 12);
            return _mm256_testz_si256(high, high) != 0;
        } else {
            return false;
        }
    }
    // For samples that Narrow accepts, the significand has at most 11 bits, and with the scale's
    // 53 the product fits in 64. Extended precision would hold it exactly, so the single rounding
    // here is already right and no lane needs a check. Adding +0.0 turns the -0.0 of a zero sample
    // and a negative scale into +0.0.
    HEKA_TARGET_AVX2 static Vector Product(Vector d, double scale) {
        return _mm256_add_pd(_mm256_mul_pd(d, _mm256_set1_pd(scale)), _mm256_setzero_pd());
    }

    // The first count stored samples of the block, the other lanes zero, each read as a number of its own.
    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX2 static Vector StoredFirst(const uint8_t* raw, size_t count, Mask) {
        // Samples from count on are never read, so a short last block does not touch bytes past
        // the end of the data.
        const auto at = [&](size_t k) {
            return k < count ? static_cast<double>(StoredSample<Format>(raw, k, Swap)) : 0.0;
        };
        return _mm256_setr_pd(at(0), at(1), at(2), at(3));
    }
    HEKA_TARGET_AVX2 static Mask First(size_t count) {
        // A count of 3 exceeds lane numbers 0, 1 and 2 but not 3, so the first three lanes are
        // set.
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<int64_t>(count)), _mm256_setr_epi64x(0, 1, 2, 3));
    }
    HEKA_TARGET_AVX2 static Mask Both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
    // Lanes outside the mask leave their memory untouched, so out needs room only for the selected
    // values.
    HEKA_TARGET_AVX2 static void StoreFirst(double* out, Mask first, Vector v) { _mm256_maskstore_pd(out, first, v); }

    template <bool Checked>
    HEKA_TARGET_AVX2 static Vector Scaled(__m256d d, double scale, Mask* redo) {
        const __m256d s = _mm256_set1_pd(scale);
        const __m256d p = _mm256_mul_pd(d, s);
        // The fused operation rounds once, so e is the exact difference between the true product
        // and p wherever that difference is representable. A separate multiplication and
        // subtraction would give zero here.
        const __m256d e = _mm256_fmsub_pd(d, s, p);
        const __m256i magnitude = _mm256_set1_epi64x(static_cast<int64_t>(kMagnitudeBits));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i P = _mm256_and_si256(_mm256_castpd_si256(p), magnitude);
        const __m256i X = _mm256_and_si256(P, _mm256_set1_epi64x(static_cast<int64_t>(kExponentBits)));
        const __m256i E = _mm256_and_si256(_mm256_castpd_si256(e), magnitude);
        const __m256i band =
            _mm256_sub_epi64(_mm256_add_epi64(E, _mm256_set1_epi64x(static_cast<int64_t>(kBandOffset))), X);
        const __m256i isZero = _mm256_cmpeq_epi64(P, zero);
        __m256i again = Below(band, _mm256_set1_epi64x(static_cast<int64_t>(2 * kBandBits)));
        // A power of two has no fraction bits, so it equals its own exponent bits. Zero does as
        // well and is taken out by isZero; otherwise every zero sample would be recomputed.
        again = _mm256_or_si256(again, _mm256_andnot_si256(isZero, _mm256_cmpeq_epi64(P, X)));
        if constexpr (Checked) {
            const __m256i binade = _mm256_sub_epi64(X, _mm256_set1_epi64x(static_cast<int64_t>(kSmallestBinadeBits)));
            // Below marks the lanes inside the binade range, and the exclusive or with all ones
            // inverts that.
            const __m256i outside = _mm256_xor_si256(
                Below(binade, _mm256_set1_epi64x(static_cast<int64_t>(kBinadeRange))), _mm256_set1_epi64x(-1));
            // A nonzero sample whose product underflowed to zero also has p equal to zero, so d
            // must be tested too. Only a zero sample escapes the recomputation.
            const __m256i exactZero =
                _mm256_and_si256(isZero, _mm256_castpd_si256(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_EQ_OQ)));
            again = _mm256_or_si256(again, _mm256_andnot_si256(exactZero, outside));
        }
        *redo = again;
        // Adding +0.0 changes a negative zero to a positive one and leaves other numbers as they
        // are.
        return _mm256_add_pd(p, _mm256_setzero_pd());
    }

    // The aligned load needs in at a 32-byte boundary and faults otherwise.
    HEKA_TARGET_AVX2 static Vector Load(const double* in) { return _mm256_load_pd(in); }
    template <bool Streaming>
    HEKA_TARGET_AVX2 static void Store(double* out, Vector v) {
        // A streamed store needs out at a 32-byte boundary; the ordinary one accepts any address.
        if constexpr (Streaming)
            _mm256_stream_pd(out, v);
        else
            _mm256_storeu_pd(out, v);
    }
    // Streamed stores are weakly ordered. The fence puts them before later stores, so it belongs
    // after the last of them and before another thread is told that the data is ready.
    HEKA_TARGET_AVX2 static void Fence() { _mm_sfence(); }

    HEKA_TARGET_AVX2 static Vector Indices(uint64_t first) {
        // Indices are kept as doubles and are exact up to 2^53. Starting from 8 the lanes hold 8,
        // 9, 10 and 11, and Next moves them on by one block.
        return _mm256_add_pd(_mm256_set1_pd(static_cast<double>(first)), _mm256_setr_pd(0, 1, 2, 3));
    }
    HEKA_TARGET_AVX2 static Vector Next(Vector index) { return _mm256_add_pd(index, _mm256_set1_pd(kCount)); }
    HEKA_TARGET_AVX2 static void Points(const double* values, Vector index, double interval, double start,
                                        double* out) {
        const __m256d times = _mm256_add_pd(_mm256_mul_pd(index, _mm256_set1_pd(interval)), _mm256_set1_pd(start));
        const __m256d v = _mm256_loadu_pd(values);
        // Unpacking works within 128-bit halves: even holds t0 v0 t2 v2 and odd holds t1 v1 t3 v3.
        // Joining the low halves gives t0 v0 t1 v1, and joining the high halves gives the other
        // two points.
        const __m256d even = _mm256_unpacklo_pd(times, v), odd = _mm256_unpackhi_pd(times, v);
        _mm256_storeu_pd(out, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
};

struct Avx512Lanes {
    using Vector = __m512d;
    using Mask = __mmask8;  // one bit a lane: recompute it
    static constexpr size_t kCount = 8;

    // The test yields 1 when the two masks combined have no bit set.
    HEKA_TARGET_AVX512 static bool None(Mask a, Mask b) { return _kortestz_mask8_u8(a, b) != 0; }
    HEKA_TARGET_AVX512 static unsigned Bits(Mask m) { return static_cast<unsigned>(m); }
    // The unmasked conversions of gcc 12 start from an undefined register, which -Wuninitialized reports.
    static constexpr __mmask8 kAllLanes = 0xFF;
    static constexpr __mmask16 kAllWords = 0xFFFF;

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX512 static Vector Stored(const uint8_t* raw) {
        if constexpr (Format == SampleFormat::Int16) {
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
            if constexpr (Swap) words = _mm_shuffle_epi8(words, _mm_setr_epi8(HEKA_SWAP16_BYTES));
            return _mm512_maskz_cvtepi32_pd(kAllLanes, _mm256_cvtepi16_epi32(words));
        } else if constexpr (Format == SampleFormat::Int32) {
            __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
            if constexpr (Swap)
                words = _mm256_shuffle_epi8(words, _mm256_setr_epi8(HEKA_SWAP32_BYTES, HEKA_SWAP32_BYTES));
            return _mm512_maskz_cvtepi32_pd(kAllLanes, words);
        } else if constexpr (Format == SampleFormat::Float32) {
            return _mm512_maskz_cvtps_pd(kAllLanes, _mm256_loadu_ps(reinterpret_cast<const float*>(raw)));
        } else {
            return _mm512_loadu_pd(reinterpret_cast<const double*>(raw));
        }
    }

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX512 static Vector StoredFirst(const uint8_t* raw, size_t, Mask first) {
        // The masked loads zero the unselected lanes and suppress faults on their memory, so the
        // mask alone protects the end of the data and the count is not needed.
        if constexpr (Format == SampleFormat::Int16) {
            __m128i words = _mm_maskz_loadu_epi16(first, raw);
            if constexpr (Swap) words = _mm_shuffle_epi8(words, _mm_setr_epi8(HEKA_SWAP16_BYTES));
            return _mm512_maskz_cvtepi32_pd(kAllLanes, _mm256_cvtepi16_epi32(words));
        } else if constexpr (Format == SampleFormat::Int32) {
            __m256i words = _mm256_maskz_loadu_epi32(first, raw);
            if constexpr (Swap)
                words = _mm256_shuffle_epi8(words, _mm256_setr_epi8(HEKA_SWAP32_BYTES, HEKA_SWAP32_BYTES));
            return _mm512_maskz_cvtepi32_pd(kAllLanes, words);
        } else if constexpr (Format == SampleFormat::Float32) {
            return _mm512_maskz_cvtps_pd(kAllLanes, _mm256_maskz_loadu_ps(first, raw));
        } else {
            return _mm512_maskz_loadu_pd(first, raw);
        }
    }
    // A count of 3 gives binary 111, and 8 gives all eight bits. The shift is done in 32 bits, so
    // a full block does not overflow it.
    HEKA_TARGET_AVX512 static Mask First(size_t count) { return static_cast<Mask>((1u << count) - 1); }

    // Whether two blocks of integer samples all lie from -2048 to 2047: (sample + 2048) >> 12 is zero for each.
    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX512 static bool Narrow(const uint8_t* raw) {
        if constexpr (Format == SampleFormat::Int16) {
            __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw));
            if constexpr (Swap)
                words = _mm256_shuffle_epi8(words, _mm256_setr_epi8(HEKA_SWAP16_BYTES, HEKA_SWAP16_BYTES));
            const __m256i high = _mm256_srli_epi16(_mm256_add_epi16(words, _mm256_set1_epi16(2048)), 12);
            return _mm256_testz_si256(high, high) != 0;
        } else if constexpr (Format == SampleFormat::Int32) {
            // The byte shuffle works inside each 16-byte part, so the one pattern is repeated in
            // all four parts.
            __m512i words = _mm512_loadu_si512(raw);
            if constexpr (Swap)
                words = _mm512_shuffle_epi8(words,
                                            _mm512_maskz_broadcast_i32x4(kAllWords, _mm_setr_epi8(HEKA_SWAP32_BYTES)));
            const __m512i high =
                _mm512_maskz_srli_epi32(kAllWords, _mm512_add_epi32(words, _mm512_set1_epi32(2048)), 12);
            return _mm512_test_epi32_mask(high, high) == 0;
        } else {
            return false;
        }
    }
    HEKA_TARGET_AVX512 static Vector Product(Vector d, double scale) {
        return _mm512_add_pd(_mm512_mul_pd(d, _mm512_set1_pd(scale)), _mm512_setzero_pd());
    }
    HEKA_TARGET_AVX512 static Mask Both(Mask a, Mask b) { return _kand_mask8(a, b); }
    HEKA_TARGET_AVX512 static void StoreFirst(double* out, Mask first, Vector v) {
        _mm512_mask_storeu_pd(out, first, v);
    }

    template <bool Checked>
    HEKA_TARGET_AVX512 static Vector Scaled(__m512d d, double scale, Mask* redo) {
        // Makes the same decisions as the four-lane version, but with one mask bit for each lane
        // and a native unsigned comparison in place of Below.
        const __m512d s = _mm512_set1_pd(scale);
        const __m512d p = _mm512_mul_pd(d, s);
        const __m512d e = _mm512_fmsub_pd(d, s, p);
        const __m512i magnitude = _mm512_set1_epi64(static_cast<int64_t>(kMagnitudeBits));
        const __m512i P = _mm512_and_epi64(_mm512_castpd_si512(p), magnitude);
        const __m512i X = _mm512_and_epi64(P, _mm512_set1_epi64(static_cast<int64_t>(kExponentBits)));
        const __m512i E = _mm512_and_epi64(_mm512_castpd_si512(e), magnitude);
        const __m512i band =
            _mm512_sub_epi64(_mm512_add_epi64(E, _mm512_set1_epi64(static_cast<int64_t>(kBandOffset))), X);
        const __mmask8 nonzero = _mm512_test_epi64_mask(P, P);
        // The equality is evaluated only in nonzero lanes, which keeps zero products from counting
        // as powers of two.
        Mask again = _kor_mask8(_mm512_cmplt_epu64_mask(band, _mm512_set1_epi64(static_cast<int64_t>(2 * kBandBits))),
                                _mm512_mask_cmpeq_epi64_mask(nonzero, P, X));
        if constexpr (Checked) {
            // Outside the binade range and no exact zero (the raw sample zero where p is).
            const __m512i binade = _mm512_sub_epi64(X, _mm512_set1_epi64(static_cast<int64_t>(kSmallestBinadeBits)));
            const __mmask8 outside =
                _mm512_cmpge_epu64_mask(binade, _mm512_set1_epi64(static_cast<int64_t>(kBinadeRange)));
            const __mmask8 rawZero = _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_EQ_OQ);
            // The and-not operation inverts its first operand. The inner one yields lanes where
            // both product and sample are zero, and the outer one removes those from the lanes
            // outside the range.
            again = _kor_mask8(again, _kandn_mask8(_kandn_mask8(nonzero, rawZero), outside));
        }
        *redo = again;
        return _mm512_add_pd(p, _mm512_setzero_pd());
    }

    // This aligned load needs a 64-byte boundary, twice that of the four-lane version.
    HEKA_TARGET_AVX512 static Vector Load(const double* in) { return _mm512_load_pd(in); }
    template <bool Streaming>
    HEKA_TARGET_AVX512 static void Store(double* out, Vector v) {
        if constexpr (Streaming)
            _mm512_stream_pd(out, v);
        else
            _mm512_storeu_pd(out, v);
    }
    HEKA_TARGET_AVX512 static void Fence() { _mm_sfence(); }

    HEKA_TARGET_AVX512 static Vector Indices(uint64_t first) {
        return _mm512_add_pd(_mm512_set1_pd(static_cast<double>(first)), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    }
    HEKA_TARGET_AVX512 static Vector Next(Vector index) { return _mm512_add_pd(index, _mm512_set1_pd(kCount)); }
    HEKA_TARGET_AVX512 static void Points(const double* values, Vector index, double interval, double start,
                                          double* out) {
        const __m512d times = _mm512_add_pd(_mm512_mul_pd(index, _mm512_set1_pd(interval)), _mm512_set1_pd(start));
        const __m512d v = _mm512_loadu_pd(values);
        // Selectors 0 to 7 take from times and 8 to 15 from v, so 0, 8, 1, 9 begins t0 v0 t1 v1.
        // The two stores write 16 doubles.
        _mm512_storeu_pd(out, _mm512_permutex2var_pd(times, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), v));
        _mm512_storeu_pd(out + 8, _mm512_permutex2var_pd(times, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), v));
    }
};

namespace avx2 {
using Lanes = Avx2Lanes;
// The same body is compiled here for four lanes and below for eight. The separate namespaces keep
// the equal function names apart, and the macro is undefined so that the next path can set its
// own.
#define HEKA_PATH_TARGET HEKA_TARGET_AVX2
#include "ExactScaleBody.inc"
#undef HEKA_PATH_TARGET
}  // namespace avx2

namespace avx512 {
using Lanes = Avx512Lanes;
#define HEKA_PATH_TARGET HEKA_TARGET_AVX512
#include "ExactScaleBody.inc"
#undef HEKA_PATH_TARGET
}  // namespace avx512

ScaleLevel DetectLevel() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return ScaleLevel::Portable;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return avx512 ? ScaleLevel::Avx512 : ScaleLevel::Avx2;
}

#elif HEKA_NEON_KERNELS

#include "ExactScaleNeon.inc"

ScaleLevel DetectLevel() { return ScaleLevel::Neon; }

#elif HEKA_SIMD128_KERNELS

#include "ExactScaleSimd128.inc"

namespace simd128 {
using Lanes = Simd128Lanes;
#define HEKA_PATH_TARGET
#include "ExactScaleBody.inc"
#undef HEKA_PATH_TARGET
}  // namespace simd128

// A module built for 128-bit vectors runs only where they are.
ScaleLevel DetectLevel() { return ScaleLevel::Simd128; }

#else

ScaleLevel DetectLevel() { return ScaleLevel::Portable; }

#endif

// The kernels of one format and byte order on each path.
struct Kernels {
    // one handles a single contiguous stretch of samples; runs handles several stretches separated
    // by a byte stride.
    ScaleKernel one;
    RunsKernel runs;
};

template <SampleFormat Format, bool Swap, bool Streaming>
Kernels KernelsOf(ScaleLevel level) {
#if HEKA_X86_KERNELS
    if (level == ScaleLevel::Avx512)
        return {avx512::Kernel<Format, Swap, Streaming>, avx512::RunsKernel<Format, Swap, Streaming>};
    if (level == ScaleLevel::Avx2)
        return {avx2::Kernel<Format, Swap, Streaming>, avx2::RunsKernel<Format, Swap, Streaming>};
#elif HEKA_NEON_KERNELS
    if (level == ScaleLevel::Neon)
        return {neon::Kernel<Format, Swap, Streaming>, neon::RunsKernel<Format, Swap, Streaming>};
#elif HEKA_SIMD128_KERNELS
    if (level == ScaleLevel::Simd128)
        return {simd128::Kernel<Format, Swap, Streaming>, simd128::RunsKernel<Format, Swap, Streaming>};
#else
    (void)level;
#endif
    return {PortableKernel<Format, Swap>, PortableRuns<Format, Swap>};
}

template <SampleFormat Format>
Kernels KernelsFor(bool swapIntegers, ScaleLevel level, bool streaming) {
    // Passing integer as the Swap argument, not true, matters because both branches are compiled
    // for every format. For floating-point formats it becomes false, so no byte-swapped kernels
    // are generated for them.
    constexpr bool integer = Format == SampleFormat::Int16 || Format == SampleFormat::Int32;
    if (integer && swapIntegers)
        return streaming ? KernelsOf<Format, integer, true>(level) : KernelsOf<Format, integer, false>(level);
    return streaming ? KernelsOf<Format, false, true>(level) : KernelsOf<Format, false, false>(level);
}

}  // namespace

ScaleLevel BestScaleLevel() {
    // Detection runs on the first call, and the language makes this initialisation safe when
    // several threads arrive together.
    static const ScaleLevel best = DetectLevel();
    return best;
}

// Every machine runs the portable path, an x86 machine with AVX-512 the AVX2 path too.
bool RunsScaleLevel(ScaleLevel level) {
    const ScaleLevel best = BestScaleLevel();
    return level == ScaleLevel::Portable || level == best || (level == ScaleLevel::Avx2 && best == ScaleLevel::Avx512);
}

template <SampleFormat Format>
ScaleKernel ScaleKernelFor(bool swapIntegers, ScaleLevel level, bool streaming) {
    return KernelsFor<Format>(swapIntegers, level, streaming).one;
}

template <SampleFormat Format>
RunsKernel RunsKernelFor(bool swapIntegers, ScaleLevel level, bool streaming) {
    return KernelsFor<Format>(swapIntegers, level, streaming).runs;
}

// The selection templates are defined in this source file, so other sources can link to them only
// through these instantiations. A new format needs a line here and a case in ScaleKernelOf.
#define HEKA_KERNELS_OF_FORMAT(Format)                                                 \
    template ScaleKernel ScaleKernelFor<SampleFormat::Format>(bool, ScaleLevel, bool); \
    template RunsKernel RunsKernelFor<SampleFormat::Format>(bool, ScaleLevel, bool);
HEKA_KERNELS_OF_FORMAT(Int16)
HEKA_KERNELS_OF_FORMAT(Int32)
HEKA_KERNELS_OF_FORMAT(Float32)
HEKA_KERNELS_OF_FORMAT(Float64)
#undef HEKA_KERNELS_OF_FORMAT

ScaleKernel ScaleKernelOf(SampleFormat format, bool swapIntegers, ScaleLevel level, bool streaming) {
    switch (format) {
        case SampleFormat::Int16: return ScaleKernelFor<SampleFormat::Int16>(swapIntegers, level, streaming);
        case SampleFormat::Int32: return ScaleKernelFor<SampleFormat::Int32>(swapIntegers, level, streaming);
        case SampleFormat::Float32: return ScaleKernelFor<SampleFormat::Float32>(swapIntegers, level, streaming);
        case SampleFormat::Float64: return ScaleKernelFor<SampleFormat::Float64>(swapIntegers, level, streaming);
        case SampleFormat::None: break;
    }
    // Reached for SampleFormat::None, so the caller must test the pointer before calling it.
    return nullptr;
}

PointsKernel PointsKernelOf(ScaleLevel level) {
#if HEKA_X86_KERNELS
    if (level == ScaleLevel::Avx512) return avx512::PointsKernel;
    if (level == ScaleLevel::Avx2) return avx2::PointsKernel;
#elif HEKA_NEON_KERNELS
    if (level == ScaleLevel::Neon) return neon::PointsKernel;
#elif HEKA_SIMD128_KERNELS
    if (level == ScaleLevel::Simd128) return simd128::PointsKernel;
#else
    (void)level;
#endif
    return PortablePoints;
}

bool VectorScaleServes(double scale) {
    const double magnitude = std::fabs(scale);
    // Integer samples other than zero have magnitudes from 1 to 2^31, so their products lie
    // between 2^-900 and 2^931, well inside the checked range. A zero or NaN scale fails the
    // comparisons and is refused.
    return magnitude >= 0x1p-900 && magnitude <= 0x1p900;
}

}  // namespace heka
