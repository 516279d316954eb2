// The data file that a library keeps open for its sample loaders: one per library, module-wide.
#pragma once

#include "FileReader.h"

namespace heka {

// Trivially destructible with a constant initial state, so that a module-wide one needs no code at load time.
class KeptDataFile {
public:
    constexpr KeptDataFile() = default;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Keeps a newly opened file. A file still kept from an earlier call is closed rather than left open and
    // locked with no way to close it.
    void keep(ExclusiveFile&& file);
    // Closes the kept file, if any, without reporting anything.
    void closeQuietly();
    // Closes the kept file; true also when none is kept. A failure while closing is code 13.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace heka
