// The scaling formula of Scaling.h prepared for the many samples of a run: the scale, factor and zero converted
// once, and for the portable arithmetic a direct path through the integers.
#pragma once

#include <algorithm>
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
// factor, a zero of 0, and a raw sample that is an integer or a normal float or double, whose value comes out a
// normal double. The method is described in ExactScale.h.
template <>
class ScaleFormula<PortableExtended> {
public:
    ScaleFormula(double scale, double factor, double zero)
        : scale_(scale), factor_(factor), offset_(PortableExtended(factor) * PortableExtended(zero)) {
        const uint64_t s = std::bit_cast<uint64_t>(scale), f = std::bit_cast<uint64_t>(factor);
        if (IsNormalDouble(s) && IsNormalDouble(f) && (std::bit_cast<uint64_t>(zero) << 1) == 0) Prepare(s, f);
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
    static constexpr uint64_t kExponentBits = uint64_t{0x7FF} << 52;
    static constexpr uint64_t kUnit = uint64_t{1} << 53;  // of a product's rounding to 64 bits, in its rest
    static constexpr uint64_t kHalf = uint64_t{1} << 63;  // of the double's last bit, in a rest

    // Every raw sample is a double first, exactly: its exponent field is then the one the direct path adds to.
    template <bool AsSummand, class Raw>
    double Evaluated(Raw raw) const {
        static_assert(std::is_integral_v<Raw> ? std::is_signed_v<Raw> && sizeof(Raw) <= 4
                                              : std::is_same_v<Raw, float> || std::is_same_v<Raw, double>);
        const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(raw));
        if constexpr (std::is_integral_v<Raw>) {
            // 1 to 2^31 in magnitude: the value's exponent lies in the prepared range. A zero goes through as if
            // it were 2^-1023, and its value replaces the result.
            if (integersDirect_) [[likely]]
                return Direct<AsSummand>(raw, bits);
        } else {
            if ((bits & kExponentBits) - exponentsFrom_ <= exponentsWidth_) [[likely]]
                return Direct<AsSummand>(raw, bits);
            if ((bits << 1) == 0 && direct_) return AsSummand ? 0.0 : std::bit_cast<double>(zeroBits_[bits >> 63]);
        }
        return Fallback<AsSummand>(raw);
    }

    static bool IsNormalDouble(uint64_t bits) { return ((bits >> 52) & 0x7FF) - 1u < 0x7FEu; }

    // c, the threshold, the exponents, the band and the rounding of the direct path (ExactScale.h).
    void Prepare(uint64_t s, uint64_t f) {
        constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
        const Uint128 product =
            static_cast<Uint128>((s & kFraction) | (kFraction + 1)) * ((f & kFraction) | (kFraction + 1));
        const int top = static_cast<int>(product >> 105);  // the product lies from 2^104 to 2^106
        const Uint128 aligned = product << (23 - top);     // top bit at bit 127
        // Rounded to 63 bits (half a unit up), so that c halves exactly; 2^64 when it rounds up past them.
        const Uint128 rounded = ((aligned >> 64) + 1) & ~Uint128{1};
        const int carry = static_cast<int>(rounded >> 64);
        const uint64_t c = carry != 0 ? PortableExtended::kIntegerBit : static_cast<uint64_t>(rounded);
        multiplier_[0] = c;
        multiplier_[1] = c / 2;
        threshold_ = static_cast<uint64_t>(((static_cast<Uint128>(1) << 127) - 1) / c);
        // The value's exponent field is the raw sample's, plus the scale's and the factor's, plus the carries;
        // the significand's top bit, added to it, adds one more.
        const int32_t added =
            static_cast<int32_t>((s >> 52) & 0x7FF) + static_cast<int32_t>((f >> 52) & 0x7FF) - 2046 + top + carry - 1;
        exponentAdded_[0] = static_cast<uint64_t>(static_cast<int64_t>(added)) << 52;
        exponentAdded_[1] = static_cast<uint64_t>(static_cast<int64_t>(added + 1)) << 52;
        // The normal raw exponent fields e whose values come out normal doubles, with or without the carry: the
        // value's field is e + added + 1 + carry, from 1 to 0x7FE (a rounding past 0x7FE gives the infinity).
        const int32_t from = std::max(1, -added), to = std::min(0x7FE, 0x7FE - 2 - added);
        if (from <= to) {
            exponentsFrom_ = static_cast<uint64_t>(from) << 52;
            exponentsWidth_ = static_cast<uint64_t>(to - from) << 52;
        }
        direct_ = true;
        integersDirect_ = from <= 1023 && 1023 + 31 <= to;
        sign_ = (s ^ f) & kSignBit;
        // Where the scale or the factor is a power of two, only one product rounds to 64 bits and c is exact:
        // rests from 1023.5 to 1024.5 units round to the midpoint there, and then to the even double. Otherwise a
        // rest of half a unit or more rounds up, and a band of rests goes through the operations.
        if ((s << 12) == 0 || (f << 12) == 0) {
            upFrom_[0] = kHalf + kUnit / 2 + 1;
            upFrom_[1] = kHalf - kUnit / 2;
            bandWidth_ = 0;
        } else {
            upFrom_[0] = upFrom_[1] = kHalf;
            // The band from sigma, c's own error (ExactScale.h), with a 1/1024 unit more at each end.
            const double below = static_cast<double>(static_cast<uint64_t>(aligned));
            const double sigma =
                (static_cast<double>(static_cast<uint64_t>(rounded - (aligned >> 64))) * 0x1p64 - below) /
                (static_cast<double>(aligned) * 0x1p-64);
            const double above = sigma <= 1 ? 1.5 - sigma : 1 - sigma / 2;     // the most y lies above r * c
            const double beneath = sigma >= -1 ? 1.5 + sigma : 1 + sigma / 2;  // and below it
            bandFrom_ = static_cast<uint64_t>((1024 - above - 0x1p-10) * static_cast<double>(kUnit));
            bandWidth_ = static_cast<uint64_t>((1024 + beneath + 0x1p-10) * static_cast<double>(kUnit)) + 1 - bandFrom_;
        }
    }

    // The product of two significands, from 2^126 to 2^127, as the double's 53 bits (from bit 74) and the rest,
    // the 64 bits below them: one multiplication on x86-64 and two on ARM64. WebAssembly has none wider than 64
    // bits, where four of 32 bits cost less than the library's 128-bit multiplication.
    struct Split {
        uint64_t truncated, rest;
    };
    static Split SplitProduct(uint64_t a, uint64_t b) {
#if defined(__wasm__)
        constexpr uint64_t kLow = 0xFFFFFFFF;
        const uint64_t ll = (a & kLow) * (b & kLow), lh = (a & kLow) * (b >> 32);
        const uint64_t hl = (a >> 32) * (b & kLow), hh = (a >> 32) * (b >> 32);
        const uint64_t middle = (ll >> 32) + (lh & kLow) + (hl & kLow);
        const uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32), low = (middle << 32) | (ll & kLow);
        return {high >> 10, (high << 54) | (low >> 10)};
#else
        const Uint128 product = static_cast<Uint128>(a) * b;
        return {static_cast<uint64_t>(product >> 74), static_cast<uint64_t>(product >> 10)};
#endif
    }

    // The double of raw (whose double has the given bits) times c, rounded; the rests in the band go through the
    // operations.
    template <bool AsSummand, class Raw>
    double Direct(Raw raw, uint64_t bits) const {
        const uint64_t significand = (bits << 11) | PortableExtended::kIntegerBit;
        // c, or c halved where the product would reach 2^127, so that it lies from 2^126 to 2^127.
        const uint32_t reaches = significand > threshold_ ? 1 : 0;
        const auto [truncated, rest] = SplitProduct(significand, multiplier_[reaches]);
        if (rest - bandFrom_ < bandWidth_) [[unlikely]]
            return Fallback<AsSummand>(raw);
        const uint64_t kept = truncated + (rest >= upFrom_[truncated & 1] ? 1 : 0);
        // A carry out of the 53 bits moves the exponent.
        const uint64_t exponent = bits & kExponentBits;
        const uint64_t value = ((bits & kSignBit) ^ sign_) | (exponent + exponentAdded_[reaches] + kept);
        if constexpr (!std::is_integral_v<Raw>) return std::bit_cast<double>(value);
        // All ones for a zero integer (exponent field 0), by a mask, not a branch, which would follow the data.
        const uint64_t ifZero = static_cast<uint64_t>(static_cast<int64_t>(exponent - 1) >> 63);
        return std::bit_cast<double>((value & ~ifZero) | ((AsSummand ? 0 : zeroBits_[0]) & ifZero));
    }

    // Out of line, so that the direct path keeps its registers.
    template <bool AsSummand, class Raw>
    [[gnu::noinline]] double Fallback(Raw raw) const {
        const double value = static_cast<double>(PortableExtended(raw) * scale_ * factor_ - offset_);
        return AsSummand ? 0.0 + value : value;
    }

    PortableExtended scale_, factor_, offset_;
    uint64_t multiplier_[2] = {0, 0};
    uint64_t threshold_ = 0;
    uint64_t exponentAdded_[2] = {0, 0};
    uint64_t upFrom_[2] = {0, 0};
    uint64_t bandFrom_ = 0, bandWidth_ = 0;
    // The raw exponent fields of the direct path, in place: none unless it is prepared.
    uint64_t exponentsFrom_ = ~uint64_t{0}, exponentsWidth_ = 0;
    uint64_t sign_ = 0;
    uint64_t zeroBits_[2];
    bool direct_ = false, integersDirect_ = false;
};

}  // namespace heka
