// Numbers in the x87 unit's 80-bit extended format, computed with 64- and 128-bit integers, for processors whose
// long double is another format (ARM64's and WebAssembly's are binary128 or double): there the formulas that the
// readers evaluate in extended precision must still give x86's values bit for bit.
//
// A number is held as the unit holds it: a 64-bit significand with its integer bit, a 15-bit exponent biased by
// 16383 and a sign. Every operation forms its exact result and rounds it once to 64 significant bits, to nearest
// with ties to even, as the unit does at 64-bit precision with every exception masked: gradual underflow into the
// unit's subnormals, overflow to infinity, signed zeros (x - x is +0), infinity times zero and the like give the
// unit's indefinite NaN (negative, significand 0xC000000000000000), and a NaN operand is returned quiet, of two
// NaNs the quiet one, then the one with the larger significand, then the positive one. Conversions from doubles,
// floats and integers are exact (signalling NaNs become quiet, keeping their payload); the conversion to a double
// rounds once to 53 bits with the double's subnormals and overflow and keeps the top of a NaN's payload. The
// encodings that the unit refuses as operands (unnormals, pseudo-NaNs, pseudo-infinities) give the indefinite
// NaN; no operation here makes them.
//
// Operations on normal numbers, and the conversions, are inline; the rest (zeros, subnormals, infinities, NaNs,
// results outside the normal range) is in PortableExtended.cpp.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

namespace heka {

__extension__ typedef unsigned __int128 Uint128;

class PortableExtended {
public:
    static constexpr uint16_t kSignBit = 0x8000;
    static constexpr uint16_t kExponentBits = 0x7FFF;  // all ones: infinities and NaNs
    static constexpr int32_t kBias = 16383;
    static constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
    static constexpr uint64_t kQuietBit = uint64_t{1} << 62;

    constexpr PortableExtended() = default;  // +0
    PortableExtended(double value) {         // NOLINT: converts as long double does
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
        if (exponent - 1u < 0x7FEu) [[likely]] {
            significand_ = (bits << 11) | kIntegerBit;
            signExponent_ = static_cast<uint16_t>(((bits >> 48) & kSignBit) | (exponent + (kBias - 1023)));
        } else if ((bits << 1) == 0) {
            signExponent_ = static_cast<uint16_t>((bits >> 48) & kSignBit);  // a zero
        } else {
            *this = OfDoubleBits(bits);
        }
    }
    PortableExtended(float value) {  // NOLINT
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        const uint32_t exponent = (bits >> 23) & 0xFF;
        if (exponent - 1u < 0xFEu) [[likely]] {
            significand_ = (static_cast<uint64_t>(bits) << 40) | kIntegerBit;
            signExponent_ = static_cast<uint16_t>(((bits >> 16) & kSignBit) | (exponent + (kBias - 127)));
        } else {
            *this = OfFloatBits(bits);
        }
    }
    template <std::integral Integer>
    PortableExtended(Integer value) {  // NOLINT
        if constexpr (std::is_signed_v<Integer>) {
            const int64_t wide = value;
            *this = OfMagnitude(wide < 0, wide < 0 ? 0 - static_cast<uint64_t>(wide) : static_cast<uint64_t>(wide));
        } else {
            *this = OfMagnitude(false, value);
        }
    }

    // The number of the given fields: sign and exponent, significand.
    static constexpr PortableExtended FromBits(uint16_t signExponent, uint64_t significand) {
        return PortableExtended(signExponent, significand);
    }
    constexpr uint16_t signExponent() const { return signExponent_; }
    constexpr uint64_t significand() const { return significand_; }

    // Rounded to the nearest double, ties to even.
    explicit operator double() const {
        const uint32_t exponent = (signExponent_ & kExponentBits) - (kBias - 1023);  // the double's biased exponent
        if (exponent - 1u < 0x7FEu && (significand_ & kIntegerBit) != 0) [[likely]] {
            const uint64_t kept = significand_ >> 11, rest = significand_ & 0x7FF;
            const uint64_t up = static_cast<uint64_t>((rest > 0x400) | ((rest == 0x400) & (kept & 1)));
            // kept holds the integer bit, which adds one to the exponent field; a carry out of the significand
            // moves the exponent up again, to infinity past the largest double.
            const uint64_t sign = static_cast<uint64_t>(signExponent_ & kSignBit) << 48;
            return std::bit_cast<double>(sign | ((static_cast<uint64_t>(exponent - 1) << 52) + kept + up));
        }
        return std::bit_cast<double>(DoubleBitsBeyondNormal(*this));
    }
    // Truncated toward zero; NaNs, infinities and numbers beyond the range give INT64_MIN, as the unit's
    // conversion does.
    explicit operator int64_t() const;

    friend PortableExtended operator*(PortableExtended a, PortableExtended b) {
        if (BothNormal(a, b)) [[likely]] {
            const Uint128 product = static_cast<Uint128>(a.significand_) * b.significand_;
            const uint32_t top = static_cast<uint32_t>(product >> 127);  // the product is 2^127 or more
            const int32_t exponent = static_cast<int32_t>(a.signExponent_ & kExponentBits) +
                                     static_cast<int32_t>(b.signExponent_ & kExponentBits) - kBias +
                                     static_cast<int32_t>(top);
            return Rounded(((a.signExponent_ ^ b.signExponent_) & kSignBit) != 0, exponent,
                           top != 0 ? product : product << 1);
        }
        if (IsZero(b) && IsNormal(a)) return PortableExtended((a.signExponent_ ^ b.signExponent_) & kSignBit, 0);
        return ProductBeyondNormal(a, b);
    }
    friend PortableExtended operator+(PortableExtended a, PortableExtended b) { return Sum(a, b, 0); }
    friend PortableExtended operator-(PortableExtended a, PortableExtended b) { return Sum(a, b, kSignBit); }
    friend PortableExtended operator/(PortableExtended a, PortableExtended b) { return Quotient(a, b); }
    PortableExtended operator-() const { return PortableExtended(signExponent_ ^ kSignBit, significand_); }
    PortableExtended& operator*=(PortableExtended b) { return *this = *this * b; }
    PortableExtended& operator+=(PortableExtended b) { return *this = *this + b; }
    PortableExtended& operator-=(PortableExtended b) { return *this = *this - b; }
    PortableExtended& operator/=(PortableExtended b) { return *this = *this / b; }

    // Ordered as numbers: false when either is a NaN, -0 and +0 equal.
    friend bool operator<(PortableExtended a, PortableExtended b);
    friend bool operator>(PortableExtended a, PortableExtended b) { return b < a; }

    friend bool IsFinite(PortableExtended x) { return (x.signExponent_ & kExponentBits) != kExponentBits; }
    // The nearest whole number, ties to even (NaNs quiet, infinities and zeros as they are).
    friend PortableExtended RoundedToInteger(PortableExtended x);

private:
    constexpr PortableExtended(uint16_t signExponent, uint64_t significand)
        : significand_(significand), signExponent_(signExponent) {}

    static bool IsZero(PortableExtended x) { return (x.signExponent_ & kExponentBits) == 0 && x.significand_ == 0; }
    static bool IsNormal(PortableExtended x) {
        return (x.signExponent_ & kExponentBits) - 1u < kExponentBits - 1u && (x.significand_ & kIntegerBit) != 0;
    }
    static bool BothNormal(PortableExtended a, PortableExtended b) {
        const uint32_t ea = a.signExponent_ & kExponentBits, eb = b.signExponent_ & kExponentBits;
        return ((ea - 1u < kExponentBits - 1u) & (eb - 1u < kExponentBits - 1u) &
                ((a.significand_ & b.significand_) >> 63)) != 0;
    }

    // The number significand * 2^(exponent - kBias - 127), whose significand has bit 127 set, rounded.
    static PortableExtended Rounded(bool negative, int32_t exponent, Uint128 significand) {
        if (static_cast<uint32_t>(exponent) - 1u < kExponentBits - 1u) [[likely]] {
            const uint64_t low = static_cast<uint64_t>(significand);
            uint64_t high = static_cast<uint64_t>(significand >> 64);
            high += (low >> 63) & static_cast<uint64_t>(((low << 1) != 0) | ((high & 1) != 0));
            const uint16_t sign = negative ? kSignBit : 0;
            if (high != 0) [[likely]]
                return PortableExtended(static_cast<uint16_t>(sign | exponent), high);
            ++exponent;  // rounded up to the next power of two
            if (exponent == kExponentBits) return PortableExtended(sign | kExponentBits, kIntegerBit);
            return PortableExtended(static_cast<uint16_t>(sign | exponent), kIntegerBit);
        }
        return RoundedBeyondNormal(negative, exponent, significand);
    }

    static PortableExtended Sum(PortableExtended a, PortableExtended b, uint16_t negateB) {
        if (IsZero(b) && IsNormal(a)) return a;
        if (IsZero(a) && IsNormal(b)) return PortableExtended(b.signExponent_ ^ negateB, b.significand_);
        return SumBeyondZero(a, b, negateB != 0);
    }

    static constexpr PortableExtended OfMagnitude(bool negative, uint64_t magnitude) {
        if (magnitude == 0) return PortableExtended();
        const int shift = std::countl_zero(magnitude);
        return PortableExtended(static_cast<uint16_t>((negative ? kSignBit : 0) | (kBias + 63 - shift)),
                                magnitude << shift);
    }

    // The rest of the operations, out of line.
    [[gnu::const]] static PortableExtended OfDoubleBits(uint64_t bits);
    [[gnu::const]] static PortableExtended OfFloatBits(uint32_t bits);
    [[gnu::const]] static uint64_t DoubleBitsBeyondNormal(PortableExtended x);
    [[gnu::const]] static PortableExtended ProductBeyondNormal(PortableExtended a, PortableExtended b);
    [[gnu::const]] static PortableExtended SumBeyondZero(PortableExtended a, PortableExtended b, bool subtract);
    [[gnu::const]] static PortableExtended Quotient(PortableExtended a, PortableExtended b);
    [[gnu::const]] static PortableExtended RoundedBeyondNormal(bool negative, int32_t exponent, Uint128 significand);

    uint64_t significand_ = 0;
    uint16_t signExponent_ = 0;
};

}  // namespace heka
