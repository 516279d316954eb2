#include "DataFile.h"

#include <unistd.h>

#include "ErrorState.h"

namespace heka {

void KeptDataFile::keep(LockedFile&& file) {
    closeQuietly();
    fd_ = file.release();
}

void KeptDataFile::closeQuietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool KeptDataFile::close(ErrorState& errors) {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        SetHEKAError(errors, code::DatClose, kCloseMessage);
        return false;
    }
    return true;
}

}  // namespace heka
