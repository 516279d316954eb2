// Raw samples to physical values, exactly as the formula prescribes.
#pragma once

#include <cstdint>

#include "Extended.h"

namespace heka {

// value = raw * scale * factor - factor * zero, left to right in extended precision (Real: the x87 format's long
// double or PortableExtended), rounded once to a double.
template <class Real, class Raw>
inline double ScaleIn(Raw raw, double scale, double factor, double zero) {
    const Real product = Real(raw) * Real(scale) * Real(factor);
    const Real offset = Real(factor) * Real(zero);
    return static_cast<double>(product - offset);
}

// The same in the build's extended precision, for one sample (ScaleFormula.h: for many).
template <class Raw>
inline double ScaleExtended(Raw raw, double scale, double factor, double zero) {
    return ScaleIn<Extended>(raw, scale, factor, zero);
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
