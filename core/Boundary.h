// The one handler that every export runs its work under: no failure ever leaves an export.
#pragma once

#include <new>

#include "ErrorState.h"
#include "FloatingPoint.h"
#include "HEKAGlobals.h"

#if defined(_WIN32)
#define HEKA_EXPORT extern "C" __declspec(dllexport)
#else
#define HEKA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace heka {

inline constexpr char kOutOfMemoryMessage[] = "Out of memory";
inline constexpr char kInternalFailureMessage[] = "Internal failure";

// Records the failure being handled (called inside a catch block) under the given code.
inline void ReportUnexpected(ErrorState& errors, int32_t code) noexcept {
    try {
        throw;
    } catch (const Failure& failure) {
        SetHEKAError(errors, code, failure);
    } catch (const std::bad_alloc&) {
        SetHEKAError(errors, code, kOutOfMemoryMessage);
    } catch (...) {
        SetHEKAError(errors, code, kInternalFailureMessage);
    }
}

// Runs body with the floating-point settings of the exact formulas; a failure inside it is stored under code and
// the export returns failValue.
template <class R, class Body>
inline R Guarded(ErrorState& errors, int32_t code, R failValue, Body&& body) noexcept {
    const ExactArithmetic exact;
    try {
        return body();
    } catch (...) {
        ReportUnexpected(errors, code);
        return failValue;
    }
}

template <class Body>
inline void GuardedVoid(ErrorState& errors, int32_t code, Body&& body) noexcept {
    const ExactArithmetic exact;
    try {
        body();
    } catch (...) {
        ReportUnexpected(errors, code);
    }
}

}  // namespace heka
