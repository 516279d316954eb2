// Values that step from sweep to sweep: a segment's voltage or duration in sweep k.
#pragma once

#include <cstdint>

namespace heka {

// The voltage of sweep k (from 0) of a stepped segment: factor^k * base + k * increment, the power formed by
// repeated multiplication (1 for k = 0 whatever the factor), in extended precision and rounded to a double.
// Successive calls to next() give sweeps 0, 1, 2, ...
class SteppedVoltage {
public:
    SteppedVoltage(double factor, double base, double increment)
        : factor_(factor), base_(base), increment_(increment) {}
    double next() {
        const long double value = power_ * base_ + static_cast<long double>(sweep_) * increment_;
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
    long double factor_, base_, increment_;
    long double power_ = 1.0L;
    uint64_t sweep_ = 0;
};

// The value of sweep k alone, as the (k+1)-th call of next() gives it.
inline double SteppedValue(double factor, double base, double increment, uint64_t k) {
    SteppedVoltage stepped(factor, base, increment);
    stepped.skip(k);
    return stepped.next();
}

}  // namespace heka
