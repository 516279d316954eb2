// Scratch directories: a fresh directory of its own for each test (tests run in parallel, and the libraries hold
// the files they open), removed with everything in it at the end; and files of it read back whole.
#pragma once

#include <string>

#include "recwriter.h"

namespace heka_test {

class ScratchDir {
public:
    // A fresh directory named prefix_XXXXXX under GoogleTest's temporary directory; throws when none can be made.
    explicit ScratchDir(const std::string& prefix = "heka");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The full name of a file (or folder) of this directory.
    std::string file(const std::string& name) const;
    // Writes bytes to a file of this directory and returns its full name.
    std::string write(const std::string& name, const rw::Bytes& bytes) const;

private:
    std::string path_;
};

// Every byte of a file; none when it cannot be read.
rw::Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

}  // namespace heka_test
