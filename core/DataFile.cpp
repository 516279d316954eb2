/*
 * Holds at most one open native file and closes it on replacement or request.
 */
#include "DataFile.h"

#include "ErrorState.h"

namespace heka {

void KeptDataFile::keep(LockedFile&& file) {
    closeQuietly();
    file_ = file.release();
}

void KeptDataFile::closeQuietly() {
    if (file_ != kNoFile) CloseNativeFile(file_);
    file_ = kNoFile;
}

bool KeptDataFile::close(ErrorState& errors) {
    if (file_ == kNoFile) return true;
    const NativeFile file = file_;
    // Cleared before closing, so a failed close leaves no handle to close again.
    file_ = kNoFile;
    if (!CloseNativeFile(file)) {
        SetHEKAError(errors, code::DatClose, kCloseMessage);
        return false;
    }
    return true;
}

}  // namespace heka
