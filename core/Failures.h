// Failures: raised inside a library as values of their kind with their message, and caught at the export
// that was called.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace heka {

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

}  // namespace heka
