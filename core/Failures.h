// Failures: raised inside a library as values of their kind with their message, and caught at the export
// that was called.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace heka {

enum class FailureKind { Open, Stream, BadFileFormat, AccessViolation, Range, Other };

// Why the system refused to open a file.
enum class OpenReason : uint8_t { None, NotFound, IsDirectory, Permission, Locked, Other };

// What a failure knows beyond its kind and message, for a caller that explains it in its own words (the handle
// library does); the compatibility libraries report the message alone.
struct FailureDetail {
    OpenReason openReason = OpenReason::None;  // an open failure: why the system refused
    bool pastEnd = false;                      // a read failure: the bytes asked for lie past the end of the file
    int64_t offset = 0;                        // ... where they start
    uint64_t wanted = 0;                       // ... how many were asked for (at least)
    int64_t fileSize = 0;                      // ... the size of the file
};

// A failure raised inside a library and caught at the export that was called.
class Failure : public std::exception {
public:
    Failure(FailureKind kind, std::string message, FailureDetail detail = {})
        : kind_(kind), message_(std::move(message)), detail_(detail) {}
    FailureKind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const FailureDetail& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // An open failure is a kind of stream failure.
    bool isStreamFailure() const noexcept { return kind_ == FailureKind::Stream || kind_ == FailureKind::Open; }

private:
    FailureKind kind_;
    std::string message_;
    FailureDetail detail_;
};

inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kBadFileFormat[] = "Not a HEKA file or file from different operating system.";
inline constexpr char kAccessViolation[] = "Access violation";
inline constexpr char kRangeCheckError[] = "Range check error";

// A read failure of a file that contradicts itself (a position before its start, fewer levels than a tree has).
[[noreturn]] void ThrowStreamError();
// A read failure of `wanted` bytes at offset in a file of fileSize bytes, which end before them.
[[noreturn]] void ThrowReadPastEnd(int64_t offset, uint64_t wanted, int64_t fileSize);
[[noreturn]] void ThrowOpenError(std::string_view fileName, OpenReason reason = OpenReason::Other);
[[noreturn]] void ThrowBadFileFormat();
[[noreturn]] void ThrowRangeError();
[[noreturn]] void ThrowAccessViolation();

// The message that an open failure of fileName carries.
std::string OpenFailureMessage(std::string_view fileName);

}  // namespace heka
