#include "Time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Extended.h"

namespace heka {

namespace {

// What the formula asks of a number besides arithmetic, for long double as PortableExtended has it.
bool IsFinite(long double x) { return std::isfinite(x); }
long double RoundedToInteger(long double x) { return std::nearbyint(x); }

}  // namespace

template <class Real>
double HEKATimeToDaysIn(double heka) {
    // Seconds since 1990-01-01 become seconds since 1970-01-01, rounded half to even.
    const Real seconds = Real(heka) + Real(631152000.0);
    if (!IsFinite(seconds)) return std::nan("");
    // The whole-second count is a signed 32-bit number: a count beyond its range wraps around. PatchMaster's
    // own time stamps lie beyond it (about 5.3e9 s), and wrapping is what turns them into their calendar dates.
    const Real whole = std::clamp(RoundedToInteger(seconds), Real(-9.2e18), Real(9.2e18));
    const int32_t wrapped =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole))));
    int64_t n = wrapped;
    if (n > 1000000000) n += 23296;
    const Real days = Real(n) / Real(86400.0) + Real(25569.0);
    return static_cast<double>(days);
}

template double HEKATimeToDaysIn<long double>(double heka);
template double HEKATimeToDaysIn<PortableExtended>(double heka);

double HEKATimeToDays(double heka) { return HEKATimeToDaysIn<Extended>(heka); }

}  // namespace heka
