/*
 * Builds the text for a refused open and turns failures into thrown Failure values that pair a
 * kind with its message, so callers can report them at the export boundary.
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
// The name is copied into the message, so fileName need not outlive the throw.
void ThrowOpenError(std::string_view fileName) { throw Failure(FailureKind::Open, OpenFailureMessage(fileName)); }
void ThrowBadFileFormat() { throw Failure(FailureKind::BadFileFormat, kBadFileFormat); }
void ThrowRangeError() { throw Failure(FailureKind::Range, kRangeCheckError); }
void ThrowAccessViolation() { throw Failure(FailureKind::AccessViolation, kAccessViolation); }

}  // namespace heka
