#include "ExactScale.h"

#include <cmath>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define HEKA_X86_KERNELS 1
#include <immintrin.h>
#else
#define HEKA_X86_KERNELS 0
#endif

namespace heka {

namespace {

// ---- The portable path --------------------------------------------------------------------------------------

template <SampleFormat Format, bool Swap>
void PortableKernel(const uint8_t* raw, size_t count, double scale, double* out) {
    for (size_t k = 0; k < count; ++k) out[k] = StoredSummand<Format>(raw, k, Swap, scale, 1.0);
}

// Recomputes the lanes of the block of lanes at k whose bits are set in lanes.
template <SampleFormat Format, bool Swap>
void Recompute(const uint8_t* raw, size_t k, unsigned lanes, double scale, double* out) {
    while (lanes != 0) {
        const size_t lane = k + static_cast<size_t>(__builtin_ctz(lanes));
        out[lane] = StoredSummand<Format>(raw, lane, Swap, scale, 1.0);
        lanes &= lanes - 1;
    }
}

// Which lanes p alone settles: p and the power of two of its binade (pe) must lie where every error of a product
// is exact (above 2^-968: a product of two doubles has at most 106 significant bits), clear of overflow, and
// |e| must lie farther than pe * 2^-63 from half a unit (pe * 2^-53): the extended rounding can reach a midpoint
// only from within pe * 2^-64 of it. A power of two has a midpoint a quarter unit below it and is recomputed. A
// product that is zero with a raw zero is an exact zero.
constexpr double kSmallestBinade = 0x1p-968;
constexpr double kLargestBinade = 0x1p1022;
constexpr double kHalfUnit = 0x1p-53;
constexpr double kMidpointBand = 0x1p-63;
constexpr uint64_t kExponentBits = 0x7FF0000000000000;

// The width of one stored sample of the format in bytes.
constexpr size_t WidthOf(SampleFormat format) {
    return format == SampleFormat::Int16 ? 2 : (format == SampleFormat::Float64 ? 8 : 4);
}

// The vector kernel of a path: Lanes loads a block of stored samples as doubles and scales it, returning the
// lanes to recompute; the rest of count (fewer than a block) goes the portable way.
template <class Lanes, SampleFormat Format, bool Swap>
void VectorBody(const uint8_t* raw, size_t count, double scale, double* out) {
    constexpr size_t width = WidthOf(Format);
    size_t k = 0;
    for (; k + Lanes::kCount <= count; k += Lanes::kCount) {
        const unsigned lanes = Lanes::template Scale<Format, Swap>(raw + k * width, scale, out + k);
        if (lanes != 0) Recompute<Format, Swap>(raw, k, lanes, scale, out);
    }
    PortableKernel<Format, Swap>(raw + k * width, count - k, scale, out + k);
}

#if HEKA_X86_KERNELS

#define HEKA_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define HEKA_TARGET_AVX512 __attribute__((target("avx512f,avx2,fma")))

// Byte orders of 16 stored bytes: 16-bit and 32-bit words exchanged.
#define HEKA_SWAP16_BYTES 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14
#define HEKA_SWAP32_BYTES 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12

struct Avx2Lanes {
    static constexpr size_t kCount = 4;

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX2 static __m256d Load(const uint8_t* raw) {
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

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX2 static unsigned Scale(const uint8_t* raw, double scale, double* out) {
        const __m256d d = Load<Format, Swap>(raw);
        const __m256d s = _mm256_set1_pd(scale);
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m256d zero = _mm256_setzero_pd();
        const __m256d p = _mm256_mul_pd(d, s);
        const __m256d e = _mm256_fmsub_pd(d, s, p);
        const __m256d a = _mm256_andnot_pd(sign, p);
        const __m256d pe = _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(kExponentBits))));
        const __m256d deviation = _mm256_andnot_pd(sign, _mm256_fmsub_pd(pe, _mm256_set1_pd(kHalfUnit), _mm256_andnot_pd(sign, e)));
        __m256d redo = _mm256_cmp_pd(deviation, _mm256_mul_pd(pe, _mm256_set1_pd(kMidpointBand)), _CMP_LE_OQ);
        redo = _mm256_or_pd(redo, _mm256_cmp_pd(a, pe, _CMP_EQ_OQ));
        redo = _mm256_or_pd(redo, _mm256_cmp_pd(pe, _mm256_set1_pd(kSmallestBinade), _CMP_LT_OQ));
        redo = _mm256_or_pd(redo, _mm256_cmp_pd(pe, _mm256_set1_pd(kLargestBinade), _CMP_GT_OQ));
        const __m256d exactZero = _mm256_and_pd(_mm256_cmp_pd(p, zero, _CMP_EQ_OQ), _mm256_cmp_pd(d, zero, _CMP_EQ_OQ));
        redo = _mm256_andnot_pd(exactZero, redo);
        _mm256_storeu_pd(out, _mm256_add_pd(p, zero));
        return static_cast<unsigned>(_mm256_movemask_pd(redo));
    }
};

struct Avx512Lanes {
    static constexpr size_t kCount = 8;
    // The unmasked conversions of gcc 12 start from an undefined register, which -Wuninitialized reports.
    static constexpr __mmask8 kAllLanes = 0xFF;

    template <SampleFormat Format, bool Swap>
    HEKA_TARGET_AVX512 static __m512d Load(const uint8_t* raw) {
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
    HEKA_TARGET_AVX512 static unsigned Scale(const uint8_t* raw, double scale, double* out) {
        const __m512d d = Load<Format, Swap>(raw);
        const __m512d s = _mm512_set1_pd(scale);
        const __m512d zero = _mm512_setzero_pd();
        const __m512d p = _mm512_mul_pd(d, s);
        const __m512d e = _mm512_fmsub_pd(d, s, p);
        const __m512d a = _mm512_abs_pd(p);
        const __m512d pe = _mm512_castsi512_pd(
            _mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<int64_t>(kExponentBits))));
        const __m512d deviation = _mm512_abs_pd(_mm512_fmsub_pd(pe, _mm512_set1_pd(kHalfUnit), _mm512_abs_pd(e)));
        __mmask8 redo = _mm512_cmp_pd_mask(deviation, _mm512_mul_pd(pe, _mm512_set1_pd(kMidpointBand)), _CMP_LE_OQ);
        redo |= _mm512_cmp_pd_mask(a, pe, _CMP_EQ_OQ);
        redo |= _mm512_cmp_pd_mask(pe, _mm512_set1_pd(kSmallestBinade), _CMP_LT_OQ);
        redo |= _mm512_cmp_pd_mask(pe, _mm512_set1_pd(kLargestBinade), _CMP_GT_OQ);
        const __mmask8 exactZero = _mm512_cmp_pd_mask(p, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(d, zero, _CMP_EQ_OQ);
        _mm512_storeu_pd(out, _mm512_add_pd(p, zero));
        return static_cast<unsigned>(redo & static_cast<__mmask8>(~exactZero));
    }
};

template <SampleFormat Format, bool Swap>
HEKA_TARGET_AVX2 void Avx2Kernel(const uint8_t* raw, size_t count, double scale, double* out) {
    VectorBody<Avx2Lanes, Format, Swap>(raw, count, scale, out);
}

template <SampleFormat Format, bool Swap>
HEKA_TARGET_AVX512 void Avx512Kernel(const uint8_t* raw, size_t count, double scale, double* out) {
    VectorBody<Avx512Lanes, Format, Swap>(raw, count, scale, out);
}

ScaleLevel DetectLevel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return ScaleLevel::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return ScaleLevel::Avx2;
    return ScaleLevel::Portable;
}

#else

ScaleLevel DetectLevel() { return ScaleLevel::Portable; }

#endif

// The kernel of one format and byte order on each path.
template <SampleFormat Format, bool Swap>
ScaleKernel KernelOf(ScaleLevel level) {
#if HEKA_X86_KERNELS
    if (level == ScaleLevel::Avx512) return Avx512Kernel<Format, Swap>;
    if (level == ScaleLevel::Avx2) return Avx2Kernel<Format, Swap>;
#else
    (void)level;
#endif
    return PortableKernel<Format, Swap>;
}

}  // namespace

ScaleLevel BestScaleLevel() {
    static const ScaleLevel best = DetectLevel();
    return best;
}

bool RunsScaleLevel(ScaleLevel level) { return static_cast<uint8_t>(level) <= static_cast<uint8_t>(BestScaleLevel()); }

template <SampleFormat Format>
ScaleKernel ScaleKernelFor(bool swapIntegers, ScaleLevel level) {
    constexpr bool integer = Format == SampleFormat::Int16 || Format == SampleFormat::Int32;
    if (integer && swapIntegers) return KernelOf<Format, integer>(level);
    return KernelOf<Format, false>(level);
}

template ScaleKernel ScaleKernelFor<SampleFormat::Int16>(bool, ScaleLevel);
template ScaleKernel ScaleKernelFor<SampleFormat::Int32>(bool, ScaleLevel);
template ScaleKernel ScaleKernelFor<SampleFormat::Float32>(bool, ScaleLevel);
template ScaleKernel ScaleKernelFor<SampleFormat::Float64>(bool, ScaleLevel);

ScaleKernel ScaleKernelOf(SampleFormat format, bool swapIntegers, ScaleLevel level) {
    switch (format) {
        case SampleFormat::Int16: return ScaleKernelFor<SampleFormat::Int16>(swapIntegers, level);
        case SampleFormat::Int32: return ScaleKernelFor<SampleFormat::Int32>(swapIntegers, level);
        case SampleFormat::Float32: return ScaleKernelFor<SampleFormat::Float32>(swapIntegers, level);
        case SampleFormat::Float64: return ScaleKernelFor<SampleFormat::Float64>(swapIntegers, level);
        case SampleFormat::None: break;
    }
    return nullptr;
}

bool VectorScaleServes(double scale) {
    const double magnitude = std::fabs(scale);
    return magnitude >= 0x1p-900 && magnitude <= 0x1p900;
}

}  // namespace heka
