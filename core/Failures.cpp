/*
 * Turns each kind of failure into a thrown Failure with its text, so callers only choose the
 * function and pass what they know. An open failure names the file; the others carry fixed texts.
 */
#include "Failures.h"

namespace heka {

std::string OpenFailureMessage(std::string_view fileName) {
    std::string message = "Unable to open file \"";
    message.append(fileName);
    message.append("\"");
    return message;
}

void ThrowStreamError() { throw Failure(FailureKind::Stream, kStreamReadError); }

// Kind and text match ThrowStreamError; only the detail tells the two apart.
void ThrowReadPastEnd(int64_t offset, uint64_t wanted, int64_t fileSize) {
    FailureDetail detail;
    detail.pastEnd = true;
    detail.offset = offset;
    detail.wanted = wanted;
    detail.fileSize = fileSize;
    throw Failure(FailureKind::Stream, kStreamReadError, detail);
}

void ThrowOpenError(std::string_view fileName, OpenReason reason) {
    FailureDetail detail;
    detail.openReason = reason;
    throw Failure(FailureKind::Open, OpenFailureMessage(fileName), detail);
}

void ThrowBadFileFormat() { throw Failure(FailureKind::BadFileFormat, kBadFileFormat); }
void ThrowRangeError() { throw Failure(FailureKind::Range, kRangeCheckError); }
void ThrowAccessViolation() { throw Failure(FailureKind::AccessViolation, kAccessViolation); }

}  // namespace heka
