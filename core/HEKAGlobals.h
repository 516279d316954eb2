// Shared reader core: failure kinds, error codes and messages, text at the boundary, time, gains and sample
// scaling. Constants and pure functions only: the state of a caller lives in ErrorState.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace heka {

// ---- Failure kinds --------------------------------------------------------------------------------------------

enum class FailureKind { Open, Stream, BadFileFormat, AccessViolation, Range, Other };

// A failure raised inside a library and caught at the export that was called.
class Failure : public std::exception {
public:
    Failure(FailureKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    FailureKind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // An open failure is a kind of stream failure.
    bool isStreamFailure() const noexcept { return kind_ == FailureKind::Stream || kind_ == FailureKind::Open; }

private:
    FailureKind kind_;
    std::string message_;
};

inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kBadFileFormat[] = "Not a HEKA file or file from different operating system.";
inline constexpr char kAccessViolation[] = "Access violation";
inline constexpr char kRangeCheckError[] = "Range check error";

[[noreturn]] void ThrowStreamError();
[[noreturn]] void ThrowOpenError(std::string_view fileName);
[[noreturn]] void ThrowBadFileFormat();
[[noreturn]] void ThrowRangeError();
[[noreturn]] void ThrowAccessViolation();

// The message that an open failure of fileName carries.
std::string OpenFailureMessage(std::string_view fileName);

// ---- Error codes and their messages ------------------------------------------------------------------------------

namespace code {
inline constexpr int32_t TraceIndex = 1, SweepIndex = 2, SeriesIndex = 3, GroupIndex = 4, PulOpen = 5,
                         TreeFileOpen = 6, DatOpen = 7, AmpOpen = 8, PulRead = 9, PgfRead = 10, DatRead = 11,
                         AmpRead = 12, DatClose = 13, PulseFile = 14, AccessViolation = 16, PgfNotTree = 17,
                         NoGroup = 18, PatchMasterFile = 20, MarkerIndex = 21;
}

inline constexpr char kTraceIndexMessage[] = "Trace index out of range.";
inline constexpr char kSweepIndexMessage[] = "Sweep index out of range.";
inline constexpr char kSeriesIndexMessage[] = "Series index out of range.";
inline constexpr char kGroupIndexMessage[] = "Group index out of range.";
inline constexpr char kPulseFileMessage[] = "This is Pulse file. Use Halyard library.";
inline constexpr char kPatchMasterFileMessage[] =
    "Unknown version (maybe, PatchMaster) of HEKA file. Use Fenwick library.";
inline constexpr char kCloseMessage[] = "Error closing .dat file. Was it opened?";

inline constexpr size_t kMaxText = 255;

// ---- Text at the boundary -------------------------------------------------------------------------------------

// Writes text as a length-prefixed string (cut to 255 bytes) into a caller's 256-byte buffer; no terminator,
// the rest of the buffer untouched. A null buffer receives nothing.
void WriteText(uint8_t* buffer, std::string_view text);

// The name carried by a length-prefixed string (null gives an empty name).
std::string FromLengthPrefixed(const uint8_t* name);

// The text of a fixed-width text field: up to the first zero byte, or the whole field.
std::string_view FieldText(const void* field, size_t width);

// The name without its directory part: the text after the last '\', '/' or ':'.
std::string_view WithoutDirectory(std::string_view name);

// The name with its extension replaced by newExtension (or newExtension appended when it has none), cut to
// maxLength bytes. The extension is the part from the last '.' that comes after the last '\', '/' or ':'.
// The two compatibility libraries pass names of at most 255 bytes and keep that cut.
std::string WithExtension(std::string_view name, std::string_view newExtension, size_t maxLength = kMaxText);

// The nine recording-mode names, indexed by a recording-mode byte; empty text above 8.
std::string_view RecordingModeName(uint8_t mode);

// ---- Little-endian field access -------------------------------------------------------------------------------

template <class T>
inline T LoadLE(const void* base, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

template <class T>
inline void StoreLE(void* base, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

// ---- Time, time base, gains -----------------------------------------------------------------------------------

double HEKATimeToDays(double heka);

float FindGainValue(uint32_t code);
float FindRangeValue(uint32_t code);

// 1 / value, and 0 for 0 (a rate or resistance from an interval or conductance that was never set).
inline double Reciprocal(double value) { return value == 0.0 ? 0.0 : 1.0 / value; }

// ---- Sample scaling -------------------------------------------------------------------------------------------
// value = raw * scale * factor - factor * zero, left to right in extended precision, rounded once to a double.

template <class Raw>
inline double ScaleExtended(Raw raw, double scale, double factor, double zero) {
    const long double product = static_cast<long double>(raw) * static_cast<long double>(scale) *
                                static_cast<long double>(factor);
    const long double offset = static_cast<long double>(factor) * static_cast<long double>(zero);
    return static_cast<double>(product - offset);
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

// ---- Stepped stimulus voltages ---------------------------------------------------------------------------------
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
