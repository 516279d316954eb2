// Values that step from sweep to sweep: a segment's voltage or duration in sweep k.
#pragma once

#include <cstdint>

#include "Extended.h"

namespace heka {

// The voltage of sweep k (from 0) of a stepped segment: factor^k * base + k * increment, the power formed by
// repeated multiplication (1 for k = 0 whatever the factor), in extended precision (Real: the x87 format's long
// double or PortableExtended) and rounded to a double. Successive calls to next() give sweeps 0, 1, 2, ...
template <class Real>
class BasicSteppedVoltage {
public:
    BasicSteppedVoltage(double factor, double base, double increment)
        : factor_(factor), base_(base), increment_(increment) {}
    double next() {
        const Real value = power_ * base_ + Real(sweep_) * increment_;
        power_ *= factor_;
        ++sweep_;
        return static_cast<double>(value);
    }
    // Passes over the next count sweeps, so that next() gives the sweep after them.
    void skip(uint64_t count) {
        for (uint64_t k = 0; k < count; ++k) power_ *= factor_;
        sweep_ += count;
    }

private:
    Real factor_, base_, increment_;
    Real power_ = Real(1.0);
    uint64_t sweep_ = 0;
};

// In the build's extended precision.
using SteppedVoltage = BasicSteppedVoltage<Extended>;

// The value of sweep k alone, as the (k+1)-th call of next() gives it.
template <class Real = Extended>
inline double SteppedValue(double factor, double base, double increment, uint64_t k) {
    BasicSteppedVoltage<Real> stepped(factor, base, increment);
    stepped.skip(k);
    return stepped.next();
}

}  // namespace heka
