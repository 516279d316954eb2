// The one handler that every export runs its work under: no failure ever leaves an export.
#pragma once

#include <new>

#include "HEKAGlobals.h"

#define HEKA_EXPORT extern "C" __attribute__((visibility("default")))

namespace heka {

inline constexpr char kOutOfMemoryMessage[] = "Out of memory";
inline constexpr char kInternalFailureMessage[] = "Internal failure";

// Records a failure that escaped an export's own handling under the given code.
inline void ReportUnexpected(int32_t code) noexcept {
    try {
        throw;
    } catch (const Failure& failure) {
        SetHEKAError(code, failure);
    } catch (const std::bad_alloc&) {
        SetHEKAError(code, kOutOfMemoryMessage);
    } catch (...) {
        SetHEKAError(code, kInternalFailureMessage);
    }
}

// Runs body; a failure inside it is stored under code and the export returns failValue.
template <class R, class Body>
inline R Guarded(int32_t code, R failValue, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        ReportUnexpected(code);
        return failValue;
    }
}

template <class Body>
inline void GuardedVoid(int32_t code, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        ReportUnexpected(code);
    }
}

}  // namespace heka
