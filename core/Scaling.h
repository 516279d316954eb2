// Raw samples to physical values, exactly as the formula prescribes.
#pragma once

#include <cstdint>

namespace heka {

// value = raw * scale * factor - factor * zero, left to right in extended precision, rounded once to a double.

template <class Raw>
inline double ScaleExtended(Raw raw, double scale, double factor, double zero) {
    const long double product =
        static_cast<long double>(raw) * static_cast<long double>(scale) * static_cast<long double>(factor);
    const long double offset = static_cast<long double>(factor) * static_cast<long double>(zero);
    return static_cast<double>(product - offset);
}

inline double ScaleInt16(int16_t raw, double scale, double factor, double zero) {
    return ScaleExtended(raw, scale, factor, zero);
}
inline double ScaleInt32(int32_t raw, double scale, double factor, double zero) {
    return ScaleExtended(raw, scale, factor, zero);
}
inline double ScaleSingle(float raw, double scale, double factor, double zero) {
    return ScaleExtended(raw, scale, factor, zero);
}
inline double ScaleDouble(double raw, double scale, double factor, double zero) {
    return ScaleExtended(raw, scale, factor, zero);
}

// 1 / value, and 0 for 0 (a rate or resistance from an interval or conductance that was never set).
inline double Reciprocal(double value) { return value == 0.0 ? 0.0 : 1.0 / value; }

}  // namespace heka
