#include "PortableExtended.h"

#include <utility>

namespace heka {

namespace {

using X = PortableExtended;

enum class Kind { Zero, Finite, Infinity, NaN, Refused };

uint32_t ExponentOf(X x) { return x.signExponent() & X::kExponentBits; }
bool IsNegative(X x) { return (x.signExponent() & X::kSignBit) != 0; }
uint16_t SignOf(bool negative) { return negative ? X::kSignBit : 0; }

Kind KindOf(X x) {
    const uint32_t exponent = ExponentOf(x);
    const uint64_t significand = x.significand();
    const bool integerBit = (significand & X::kIntegerBit) != 0;
    if (exponent == X::kExponentBits) {
        if (!integerBit) return Kind::Refused;  // a pseudo-infinity or pseudo-NaN
        return (significand << 1) == 0 ? Kind::Infinity : Kind::NaN;
    }
    if (exponent == 0) return significand == 0 ? Kind::Zero : Kind::Finite;  // subnormal or pseudo-subnormal
    return integerBit ? Kind::Finite : Kind::Refused;                        // an unnormal
}

X Infinity(bool negative) { return X::FromBits(SignOf(negative) | X::kExponentBits, X::kIntegerBit); }
X Zero(bool negative) { return X::FromBits(SignOf(negative), 0); }
X Indefinite() { return X::FromBits(X::kSignBit | X::kExponentBits, X::kIntegerBit | X::kQuietBit); }
X Quiet(X nan) { return X::FromBits(nan.signExponent(), nan.significand() | X::kQuietBit); }

// The NaN that an operation with NaN operands gives: the quiet one of a quiet and a signalling NaN, else the one
// with the larger significand, and of two with the same significand the positive one; made quiet.
X PropagatedNaN(X a, X b) {
    const bool aNaN = KindOf(a) == Kind::NaN, bNaN = KindOf(b) == Kind::NaN;
    if (!bNaN) return Quiet(a);
    if (!aNaN) return Quiet(b);
    const bool aQuiet = (a.significand() & X::kQuietBit) != 0, bQuiet = (b.significand() & X::kQuietBit) != 0;
    if (aQuiet != bQuiet) return aQuiet ? a : b;
    if (a.significand() != b.significand()) return Quiet(a.significand() > b.significand() ? a : b);
    return Quiet(X::FromBits(a.signExponent() & b.signExponent(), a.significand()));
}

// A finite nonzero number as significand * 2^(exponent - kBias - 63) with the significand's top bit set; the
// exponent of a subnormal lies below 1.
struct Unpacked {
    bool negative;
    int32_t exponent;
    uint64_t significand;
};

Unpacked Unpack(X x) {
    const int32_t exponent = static_cast<int32_t>(ExponentOf(x));
    if (exponent != 0) return {IsNegative(x), exponent, x.significand()};
    const int shift = std::countl_zero(x.significand());  // a subnormal's exponent is that of the smallest normal
    return {IsNegative(x), 1 - shift, x.significand() << shift};
}

int CountLeadingZeros(Uint128 v) {
    const uint64_t high = static_cast<uint64_t>(v >> 64);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<uint64_t>(v));
}

// v / 2^shift with every bit shifted out gathered into the lowest bit: the result rounds as v / 2^shift does to any
// position at least two bits above that bit.
Uint128 ShiftedRightSticky(Uint128 v, uint32_t shift) {
    if (shift == 0) return v;
    if (shift >= 128) return v != 0 ? 1 : 0;
    return (v >> shift) | ((v << (128 - shift)) != 0 ? 1 : 0);
}

// v / 2^64 rounded to a whole number, ties to even.
Uint128 RoundedTop(Uint128 v) {
    const uint64_t low = static_cast<uint64_t>(v);
    const uint64_t high = static_cast<uint64_t>(v >> 64);
    const bool up = (low >> 63) != 0 && ((low << 1) != 0 || (high & 1) != 0);
    return static_cast<Uint128>(high) + (up ? 1 : 0);
}

}  // namespace

// The number of a binary format's bits (a double's or a float's: Width bits, Fraction of them the fraction).
template <int Width, int Fraction>
X OfFormatBits(uint64_t bits) {
    constexpr uint32_t kAllOnes = (uint32_t{1} << (Width - 1 - Fraction)) - 1;
    constexpr int32_t kFormatBias = static_cast<int32_t>(kAllOnes >> 1);
    constexpr int kToTop = 63 - Fraction;  // from the fraction's place to the significand's
    const bool negative = ((bits >> (Width - 1)) & 1) != 0;
    const uint32_t exponent = static_cast<uint32_t>(bits >> Fraction) & kAllOnes;
    const uint64_t fraction = bits & ((uint64_t{1} << Fraction) - 1);
    if (exponent == kAllOnes) {
        if (fraction == 0) return Infinity(negative);
        return X::FromBits(SignOf(negative) | X::kExponentBits, X::kIntegerBit | X::kQuietBit | (fraction << kToTop));
    }
    if (exponent == 0) {
        if (fraction == 0) return Zero(negative);
        // fraction * 2^(1 - bias - Fraction)
        const int shift = std::countl_zero(fraction);
        const int32_t biased = X::kBias + 63 + 1 - kFormatBias - Fraction - shift;
        return X::FromBits(static_cast<uint16_t>(SignOf(negative) | biased), fraction << shift);
    }
    const int32_t biased = static_cast<int32_t>(exponent) + X::kBias - kFormatBias;
    return X::FromBits(static_cast<uint16_t>(SignOf(negative) | biased), (fraction << kToTop) | X::kIntegerBit);
}

X X::OfDoubleBits(uint64_t bits) { return OfFormatBits<64, 52>(bits); }
X X::OfFloatBits(uint32_t bits) { return OfFormatBits<32, 23>(bits); }

uint64_t X::DoubleBitsBeyondNormal(X x) {
    const uint64_t sign = static_cast<uint64_t>(IsNegative(x)) << 63;
    constexpr uint64_t kInfinityBits = uint64_t{0x7FF} << 52;
    switch (KindOf(x)) {
        case Kind::Zero: return sign;
        case Kind::Infinity: return sign | kInfinityBits;
        case Kind::NaN:
            return sign | kInfinityBits | (uint64_t{1} << 51) | ((x.significand() >> 11) & ((uint64_t{1} << 52) - 1));
        case Kind::Refused: return std::bit_cast<uint64_t>(static_cast<double>(Indefinite()));
        case Kind::Finite: break;
    }
    const Unpacked u = Unpack(x);
    const int32_t exponent = u.exponent - (kBias - 1023);  // the double's biased exponent of the top bit
    if (exponent >= 0x7FF) return sign | kInfinityBits;
    // A normal double keeps 53 bits, a subnormal fewer: 1 - exponent fewer below the smallest normal.
    const uint32_t dropped = 11 + static_cast<uint32_t>(exponent >= 1 ? 0 : 1 - exponent);
    const Uint128 kept = RoundedTop(ShiftedRightSticky(static_cast<Uint128>(u.significand) << 64, dropped));
    // The significand's top bit adds one to the exponent field (a subnormal has none); a carry adds another.
    const uint64_t field = exponent >= 1 ? static_cast<uint64_t>(exponent - 1) << 52 : 0;
    return sign | (field + static_cast<uint64_t>(kept));
}

X X::RoundedBeyondNormal(bool negative, int32_t exponent, Uint128 significand) {
    if (exponent >= static_cast<int32_t>(kExponentBits)) return Infinity(negative);
    // Below the smallest normal exponent: the significand loses 1 - exponent more bits, and keeps exponent field 0
    // unless it rounds up to the smallest normal.
    const Uint128 kept = RoundedTop(ShiftedRightSticky(significand, static_cast<uint32_t>(1 - exponent)));
    const uint64_t bits = static_cast<uint64_t>(kept);
    return FromBits(static_cast<uint16_t>(SignOf(negative) | (bits >> 63)), bits);
}

X X::ProductBeyondNormal(X a, X b) {
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (ka == Kind::NaN || kb == Kind::NaN) return PropagatedNaN(a, b);
    if (ka == Kind::Refused || kb == Kind::Refused) return Indefinite();
    const bool negative = IsNegative(a) != IsNegative(b);
    if (ka == Kind::Infinity || kb == Kind::Infinity)
        return ka == Kind::Zero || kb == Kind::Zero ? Indefinite() : Infinity(negative);
    if (ka == Kind::Zero || kb == Kind::Zero) return Zero(negative);
    const Unpacked ua = Unpack(a), ub = Unpack(b);
    Uint128 product = static_cast<Uint128>(ua.significand) * ub.significand;
    const int32_t top = static_cast<int32_t>(product >> 127);
    product <<= (top ^ 1);
    return Rounded(negative, ua.exponent + ub.exponent - kBias + top, product);
}

X X::SumBeyondZero(X a, X b, bool subtract) {
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (ka == Kind::NaN || kb == Kind::NaN) return PropagatedNaN(a, b);
    if (ka == Kind::Refused || kb == Kind::Refused) return Indefinite();
    const bool aNegative = IsNegative(a), bNegative = IsNegative(b) != subtract;
    if (ka == Kind::Infinity || kb == Kind::Infinity) {
        if (ka == Kind::Infinity && kb == Kind::Infinity) return aNegative == bNegative ? a : Indefinite();
        return ka == Kind::Infinity ? a : Infinity(bNegative);
    }
    if (kb == Kind::Zero) return ka == Kind::Zero ? Zero(aNegative && bNegative) : a;
    if (ka == Kind::Zero) return FromBits(static_cast<uint16_t>(SignOf(bNegative) | ExponentOf(b)), b.significand());

    Unpacked x = Unpack(a), y = Unpack(b);
    y.negative = bNegative;
    if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) std::swap(x, y);
    // |x| >= |y|. y aligned to x loses bits only when it lies more than 64 bits below, where the sum cancels at
    // most one bit: its lost bits gathered into the lowest one round as they would.
    const Uint128 wide = static_cast<Uint128>(x.significand) << 64;
    const Uint128 aligned =
        ShiftedRightSticky(static_cast<Uint128>(y.significand) << 64, static_cast<uint32_t>(x.exponent - y.exponent));
    if (x.negative == y.negative) {
        const Uint128 sum = wide + aligned;
        if (sum >= wide) return Rounded(x.negative, x.exponent, sum);
        // Carried out of 128 bits.
        const Uint128 halved = (sum >> 1) | (static_cast<Uint128>(1) << 127) | (sum & 1);
        return Rounded(x.negative, x.exponent + 1, halved);
    }
    const Uint128 difference = wide - aligned;
    if (difference == 0) return Zero(false);
    const int shift = CountLeadingZeros(difference);
    return Rounded(x.negative, x.exponent - shift, difference << shift);
}

X X::Quotient(X a, X b) {
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (ka == Kind::NaN || kb == Kind::NaN) return PropagatedNaN(a, b);
    if (ka == Kind::Refused || kb == Kind::Refused) return Indefinite();
    const bool negative = IsNegative(a) != IsNegative(b);
    if (ka == Kind::Infinity) return kb == Kind::Infinity ? Indefinite() : Infinity(negative);
    if (kb == Kind::Infinity) return Zero(negative);
    if (kb == Kind::Zero) return ka == Kind::Zero ? Indefinite() : Infinity(negative);
    if (ka == Kind::Zero) return Zero(negative);
    const Unpacked ua = Unpack(a), ub = Unpack(b);
    const Uint128 dividend = static_cast<Uint128>(ua.significand) << 64;
    Uint128 quotient = dividend / ub.significand;
    Uint128 remainder = dividend - quotient * ub.significand;
    int32_t exponent = ua.exponent - ub.exponent + kBias;
    if (ua.significand < ub.significand) {
        // A quotient of 64 bits: one more bit of it, so that it has 65 as it has otherwise.
        remainder <<= 1;
        const bool bit = remainder >= ub.significand;
        if (bit) remainder -= ub.significand;
        quotient = (quotient << 1) | (bit ? 1 : 0);
        --exponent;
    }
    // 65 bits of quotient at the top, and whether anything remains below them.
    return Rounded(negative, exponent, (quotient << 63) | (remainder != 0 ? 1 : 0));
}

X::operator int64_t() const {
    constexpr int64_t kIndefinite = INT64_MIN;
    const Kind kind = KindOf(*this);
    if (kind == Kind::Zero) return 0;
    if (kind != Kind::Finite) return kIndefinite;
    const Unpacked u = Unpack(*this);
    const int32_t power = u.exponent - kBias;  // of the top bit
    if (power < 0) return 0;
    if (power >= 63) return power == 63 && u.negative && u.significand == kIntegerBit ? INT64_MIN : kIndefinite;
    const uint64_t magnitude = u.significand >> (63 - power);
    return u.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

bool operator<(X a, X b) {
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (ka == Kind::NaN || kb == Kind::NaN) return false;
    const bool aNegative = ka != Kind::Zero && IsNegative(a), bNegative = kb != Kind::Zero && IsNegative(b);
    if (aNegative != bNegative) return aNegative;
    // Same sign: the fields, exponent above significand, order the magnitudes.
    const Uint128 ma = ka == Kind::Zero ? 0 : (static_cast<Uint128>(ExponentOf(a)) << 64) | a.significand();
    const Uint128 mb = kb == Kind::Zero ? 0 : (static_cast<Uint128>(ExponentOf(b)) << 64) | b.significand();
    return aNegative ? mb < ma : ma < mb;
}

X RoundedToInteger(X x) {
    switch (KindOf(x)) {
        case Kind::NaN: return Quiet(x);
        case Kind::Refused: return Indefinite();
        case Kind::Zero:
        case Kind::Infinity: return x;
        case Kind::Finite: break;
    }
    const Unpacked u = Unpack(x);
    const int32_t power = u.exponent - X::kBias;  // of the top bit
    if (power >= 63) return x;                    // no fraction
    if (power < -1) return Zero(u.negative);      // below one half
    // The significand over 2^fraction, fraction from 1 to 64, rounded.
    const uint32_t fraction = static_cast<uint32_t>(63 - power);
    const uint64_t whole = static_cast<uint64_t>(RoundedTop(static_cast<Uint128>(u.significand) << (64 - fraction)));
    if (whole == 0) return Zero(u.negative);
    const int shift = std::countl_zero(whole);
    return X::FromBits(static_cast<uint16_t>(SignOf(u.negative) | (X::kBias + 63 - shift)), whole << shift);
}

}  // namespace heka
