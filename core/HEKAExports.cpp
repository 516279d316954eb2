// The exports that both libraries offer alike: the error state, time conversion, time base and gains. This file
// is compiled into each shared library (not into the core's static library), so each has its own exports over
// its own default session.
#include <cstdint>

#include "Boundary.h"
#include "ErrorState.h"
#include "HEKAGlobals.h"

using namespace heka;

HEKA_EXPORT int32_t GetLastHEKAError(void) { return DefaultSession().errors.collect(); }

HEKA_EXPORT void GetHEKAErrorMessage(uint8_t* buffer) { DefaultSession().errors.copyMessage(buffer); }

HEKA_EXPORT double HEKATimeToDateTime(const double* time) {
    const ExactArithmetic exact;
    return time ? HEKATimeToDays(*time) : 0.0;
}

HEKA_EXPORT void SetTimeBase(int32_t timeBase) { DefaultSession().timeBase = timeBase; }

HEKA_EXPORT float FindGain(int32_t code) { return FindGainValue(static_cast<uint32_t>(code)); }
