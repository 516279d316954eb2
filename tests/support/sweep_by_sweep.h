// What loading the sweeps of a group one by one gives, joined the way a series or group load joins them: the
// reference that the compatibility libraries' series and group loads are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace heka_test {

// One sweep's load: the count it returned, and whether its read failed (code 11).
struct SweepLoad {
    int32_t count = 0;
    bool failed = false;
};

// The doubles of the sweeps back to back, their count, and whether a read failed.
struct OneByOne {
    std::vector<double> out;
    int32_t count = 0;
    bool failed = false;
};

// loadSweep(s, w, out) loads sweep w of series s, appending what it writes to out; series s has sweeps[s]
// sweeps. A series ends at its first sweep that yields nothing, the group at its first series that yields nothing.
template <class LoadSweep>
OneByOne SweepBySweep(const std::vector<size_t>& sweeps, LoadSweep&& loadSweep) {
    OneByOne result;
    for (uint32_t s = 0; s < sweeps.size(); ++s) {
        int32_t inSeries = 0;
        for (uint32_t w = 0; w < sweeps[s]; ++w) {
            const SweepLoad one = loadSweep(s, w, result.out);
            result.failed = result.failed || one.failed;
            result.count += one.count;
            inSeries += one.count;
            if (one.count == 0) break;
        }
        if (inSeries == 0) break;
    }
    return result;
}

}  // namespace heka_test
