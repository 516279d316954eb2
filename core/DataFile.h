// The data file that a recording keeps open for its sample loaders.
#pragma once

#include "FileReader.h"

namespace heka {

class ErrorState;

// Trivially destructible with a constant initial state, so that a library's default instance needs no code at
// load time; whoever owns one closes it.
class KeptDataFile {
public:
    constexpr KeptDataFile() = default;

    bool isOpen() const { return file_ != kNoFile; }
    NativeFile file() const { return file_; }
    // Keeps a newly opened file. A file still kept from an earlier call is closed rather than left open and
    // locked with no way to close it.
    void keep(LockedFile&& file);
    // Closes the kept file, if any, without reporting anything.
    void closeQuietly();
    // Closes the kept file; true also when none is kept. A failure while closing is code 13.
    bool close(ErrorState& errors);

private:
    NativeFile file_ = kNoFile;
};

}  // namespace heka
