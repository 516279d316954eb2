#include "Time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace heka {

double HEKATimeToDays(double heka) {
    // Seconds since 1990-01-01 become seconds since 1970-01-01, rounded half to even.
    const long double seconds = static_cast<long double>(heka) + 631152000.0L;
    if (!std::isfinite(seconds)) return std::nan("");
    // The whole-second count is a signed 32-bit number: a count beyond its range wraps around. PatchMaster's
    // own time stamps lie beyond it (about 5.3e9 s), and wrapping is what turns them into their calendar dates.
    const long double whole = std::clamp(std::nearbyint(seconds), -9.2e18L, 9.2e18L);
    const int32_t wrapped =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole))));
    int64_t n = wrapped;
    if (n > 1000000000) n += 23296;
    const long double days = static_cast<long double>(n) / 86400.0L + 25569.0L;
    return static_cast<double>(days);
}

}  // namespace heka
