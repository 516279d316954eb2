// The error state of one caller of a library: the last-error code (sticky until collected) and the last-error
// message. The two compatibility libraries keep one for their caller; the handle library makes one per call.
#pragma once

#include <cstdint>
#include <string_view>

#include "HEKAGlobals.h"

namespace heka {

class ErrorState {
public:
    constexpr ErrorState() = default;

    int32_t code() const { return code_; }
    std::string_view message() const { return {reinterpret_cast<const char*>(message_ + 1), message_[0]}; }
    bool failed() const { return code_ != 0; }
    // The kind and detail of the failure stored last, when it was stored from a failure (FailureKind::Other and
    // no detail when it was stored from a text).
    FailureKind kind() const { return kind_; }
    const FailureDetail& detail() const { return detail_; }

    // Stores the code and the first 255 bytes of the message.
    void set(int32_t code, std::string_view message);
    // Stores the code with the failure's message, kind and detail.
    void set(int32_t code, const Failure& failure);
    // Stores the code only; the message keeps its earlier text.
    void setCode(int32_t code) { code_ = code; }
    // Returns the code and sets it to 0; the message stays.
    int32_t collect();
    // Writes the message into a caller's 256-byte buffer (length byte, then the text); a null buffer gets nothing.
    void copyMessage(uint8_t* buffer) const;
    // Back to the state of a library just loaded: no code, empty message.
    void reset();

private:
    int32_t code_ = 0;
    uint8_t message_[kMaxText + 1] = {};
    FailureKind kind_ = FailureKind::Other;
    FailureDetail detail_{};
};

// The names under which failures are reported throughout the readers.
inline void SetHEKAError(ErrorState& errors, int32_t code, std::string_view message) { errors.set(code, message); }
inline void SetHEKAError(ErrorState& errors, int32_t code, const Failure& failure) { errors.set(code, failure); }
inline void SetHEKAErrorCode(ErrorState& errors, int32_t code) { errors.setCode(code); }

inline void ReportTraceIndexError(ErrorState& errors) { errors.set(code::TraceIndex, kTraceIndexMessage); }
inline void ReportSweepIndexError(ErrorState& errors) { errors.set(code::SweepIndex, kSweepIndexMessage); }
inline void ReportSeriesIndexError(ErrorState& errors) { errors.set(code::SeriesIndex, kSeriesIndexMessage); }
inline void ReportGroupIndexError(ErrorState& errors) { errors.set(code::GroupIndex, kGroupIndexMessage); }
inline void ReportAccessViolation(ErrorState& errors) { errors.set(code::AccessViolation, kAccessViolation); }

// What a compatibility library keeps for its one caller besides the recording itself: the sticky error state,
// the time base and the trace of interest. Constant-initialised, so nothing runs when the library is loaded.
struct Session {
    ErrorState errors;
    int32_t timeBase = 0;
    uint32_t traceOfInterest = 0;

    void reset() { *this = Session{}; }
};

// The session of the library this code is linked into; each compatibility library defines it over its default
// instance. The exports that both offer alike (core/HEKAExports.cpp) work on it.
Session& DefaultSession();

}  // namespace heka
