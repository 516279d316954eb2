// The scaling formula of Scaling.h prepared for the many samples of a run: the scale, factor and zero converted
// once, and for the portable arithmetic a direct path through the integers.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "Extended.h"

namespace heka {

// value = raw * scale * factor - factor * zero as ScaleIn (Scaling.h) gives it, for the scale, factor and zero of
// many samples, prepared once.
template <class Real>
class ScaleFormula {
public:
    ScaleFormula(double scale, double factor, double zero)
        : scale_(scale), factor_(factor), offset_(Real(factor) * Real(zero)) {}
    template <class Raw>
    double operator()(Raw raw) const {
        return static_cast<double>(Real(raw) * scale_ * factor_ - offset_);
    }
    // The value as it enters a block sum: 0.0 + value, which turns -0.0 into +0.0 and changes nothing else.
    template <class Raw>
    double summand(Raw raw) const {
        return 0.0 + (*this)(raw);
    }

private:
    Real scale_, factor_, offset_;
};

// The same with PortableExtended, where the common case goes straight through the integers: a normal scale and
// factor, a zero of 0, and a raw sample that is a nonzero integer or a normal float or double, whose value comes out
// a normal double. Each product of 64-bit significands is formed as a 128-bit integer and rounded to 64 bits as
// PortableExtended rounds, the second (or the first, when the factor is a power of two, which only moves the
// exponent) then to 53; the offset factor * 0 is a zero, which the difference of a nonzero product leaves as it
// is. Whether a product of two significands reaches 2^127 is known before the multiplication from a threshold of
// the first: the second is then taken once or twice (exactly: its low bits are zeros), so that every product has
// its top bit at bit 117 and is rounded at fixed bits. Every other case goes through PortableExtended's operations.
template <>
class ScaleFormula<PortableExtended> {
public:
    ScaleFormula(double scale, double factor, double zero)
        : scale_(scale), factor_(factor), offset_(PortableExtended(factor) * PortableExtended(zero)) {
        const uint64_t s = std::bit_cast<uint64_t>(scale), f = std::bit_cast<uint64_t>(factor);
        direct_ = IsNormalDouble(s) && IsNormalDouble(f) && (std::bit_cast<uint64_t>(zero) << 1) == 0;
        factorIsPowerOfTwo_ = (f << 12) == 0;
        // A division each: only where the direct path takes the product.
        if (direct_) scale128_ = SignificandOf(scale);
        if (direct_ && !factorIsPowerOfTwo_) factor128_ = SignificandOf(factor);
        exponentOffset_ = static_cast<int32_t>((s >> 52) & 0x7FF) + static_cast<int32_t>((f >> 52) & 0x7FF) - 1023;
        // Integer samples, from 1 to 2^31 in magnitude, whose values all come out normal doubles: their exponents
        // add at most 31 and each product's carry.
        integersDirect_ = direct_ && exponentOffset_ >= 1 && exponentOffset_ + 33 <= 0x7FE;
        sign_ = (s ^ f) & kSignBit;
        // A zero sample: the product is a zero of the signs' sign, less the offset's zero; -0 - +0 alone is -0.
        const bool offsetNegative = ((f ^ std::bit_cast<uint64_t>(zero)) & kSignBit) != 0;
        zeroBits_[0] = sign_ != 0 && !offsetNegative ? kSignBit : 0;
        zeroBits_[1] = sign_ == 0 && !offsetNegative ? kSignBit : 0;
    }

    template <class Raw>
    double operator()(Raw raw) const {
        return Evaluated<false>(raw);
    }
    // The value as it enters a block sum: 0.0 + value (a value of the direct path is never a zero).
    template <class Raw>
    double summand(Raw raw) const {
        return Evaluated<true>(raw);
    }

private:
    static constexpr uint64_t kSignBit = uint64_t{1} << 63;

    template <bool AsSummand, class Raw>
    double Evaluated(Raw raw) const {
        if constexpr (std::is_integral_v<Raw>) {
            static_assert(sizeof(Raw) <= 4);
            if (integersDirect_) [[likely]] {
                if (raw == 0) return AsSummand ? 0.0 : std::bit_cast<double>(zeroBits_[0]);
                // The integer's magnitude with its top bit moved to bit 63.
                const int64_t wide = raw;
                const uint64_t magnitude = static_cast<uint64_t>(wide < 0 ? -wide : wide);
                const int shift = std::countl_zero(magnitude);
                return Direct<false, AsSummand>(raw, static_cast<uint64_t>(wide) & kSignBit, magnitude << shift,
                                                63 - shift);
            }
        } else {
            static_assert(std::is_same_v<Raw, float> || std::is_same_v<Raw, double>);
            using Bits = std::conditional_t<std::is_same_v<Raw, float>, uint32_t, uint64_t>;
            constexpr int kFraction = std::is_same_v<Raw, float> ? 23 : 52;
            constexpr int kBias = std::is_same_v<Raw, float> ? 127 : 1023;
            constexpr uint32_t kLargest = std::is_same_v<Raw, float> ? 0xFE : 0x7FE;
            if (direct_) [[likely]] {
                const uint64_t bits = std::bit_cast<Bits>(raw);
                const uint32_t field = static_cast<uint32_t>(bits >> kFraction) & (kLargest + 1);
                const uint64_t negative = (bits >> (sizeof(Raw) * 8 - 1)) << 63;
                if (field - 1u < kLargest) [[likely]]
                    return Direct<true, AsSummand>(raw, negative,
                                                   (bits << (63 - kFraction)) | PortableExtended::kIntegerBit,
                                                   static_cast<int32_t>(field) - kBias);
                if ((bits << (65 - sizeof(Raw) * 8)) == 0)
                    return AsSummand ? 0.0 : std::bit_cast<double>(zeroBits_[negative != 0]);
            }
        }
        return Fallback<AsSummand>(raw);
    }

    static bool IsNormalDouble(uint64_t bits) { return ((bits >> 52) & 0x7FF) - 1u < 0x7FEu; }

    // A double's significand with its top bit at bit 63 (its low 11 bits zero), taken once and twice with a factor
    // 2^-10, and the largest significand whose product with it stays below 2^127.
    struct Significand {
        uint64_t once, twice, threshold;
    };
    static Significand SignificandOf(double value) {
        const uint64_t significand = (std::bit_cast<uint64_t>(value) << 11) | PortableExtended::kIntegerBit;
        const Uint128 below = (static_cast<Uint128>(1) << 127) - 1;
        return {significand >> 10, significand >> 9, static_cast<uint64_t>(below / significand)};
    }

    // The product of a significand (top bit at 63) and another's, from 2^117 to 2^118, plus what rounds it to 64
    // bits at bit 54: one below one half, and one more for an odd significand (which makes a rest of one half round
    // up). Its bits from 54 are the rounded significand, which may have carried to 2^64. top: whether the product
    // of the two significands reached 2^127. In 64-bit halves: the compilers handle 128-bit sums poorly.
    struct Product {
        uint64_t high, low;
        uint32_t top;
    };
    static Product ProductOf(uint64_t a, const Significand& b) {
        // Twice, or once: twice less once, chosen by a mask and not by a branch, which would follow the data.
        const uint64_t reaches = 0 - static_cast<uint64_t>(a > b.threshold);
        const uint64_t top = reaches & 1;
        const Uint128 product = static_cast<Uint128>(a) * (b.twice - (b.once & reaches));
        const uint64_t high = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
        const uint64_t bias = (uint64_t{1} << 53) - 1 + ((low >> 54) & 1);
        const uint64_t rounded = low + bias;
        return {high + (rounded < bias ? 1 : 0), rounded, static_cast<uint32_t>(top)};
    }

    // The double of raw = significand * 2^(exponent - 63) (negative: its sign bit); Checked for exponents whose
    // values may come out subnormal or infinite, which go through the operations.
    template <bool Checked, bool AsSummand, class Raw>
    double Direct(Raw raw, uint64_t negative, uint64_t significand, int32_t exponent) const {
        Product p = ProductOf(significand, scale128_);
        // The double's biased exponent of the top bit: raw's, the scale's and the factor's, each product's carry.
        int32_t field = exponent + exponentOffset_ + static_cast<int32_t>(p.top);
        if (!factorIsPowerOfTwo_) {
            if ((p.high >> 54) != 0) [[unlikely]]
                return Fallback<AsSummand>(raw);  // rounded up past 64 bits
            p = ProductOf((p.high << 10) | (p.low >> 54), factor128_);
            field += static_cast<int32_t>(p.top);
        }
        if (Checked && static_cast<uint32_t>(field) - 1u >= 0x7FEu) [[unlikely]]
            return Fallback<AsSummand>(raw);
        // The 64-bit significand rounded again, at its bit 11 (bit 65): one below one half there, and one more
        // for an odd significand, added to its bits 54 to 63, carry into bit 64. A carry out of the 53 bits
        // moves the exponent.
        const uint64_t below = (p.low >> 54) + 0x3FF + ((p.high >> 1) & 1);
        const uint64_t kept = (p.high + (below >> 10)) >> 1;
        return std::bit_cast<double>((negative ^ sign_) | ((static_cast<uint64_t>(field - 1) << 52) + kept));
    }

    // Out of line, so that the direct path keeps its registers.
    template <bool AsSummand, class Raw>
    [[gnu::noinline]] double Fallback(Raw raw) const {
        const double value = static_cast<double>(PortableExtended(raw) * scale_ * factor_ - offset_);
        return AsSummand ? 0.0 + value : value;
    }

    PortableExtended scale_, factor_, offset_;
    Significand scale128_{}, factor128_{};
    uint64_t sign_;
    uint64_t zeroBits_[2];
    int32_t exponentOffset_;
    bool direct_, integersDirect_, factorIsPowerOfTwo_;
};

}  // namespace heka
