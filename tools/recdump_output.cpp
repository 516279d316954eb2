// recdump's output files.
#include "recdump_output.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "recdump_failure.h"

namespace recdump {

std::string ExtensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t folder = path.find_last_of("/\\");
    // A dot that comes before the last slash belongs to a folder, so "runs.v2/cell1" has no
    // extension and gives "".
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

OutputFile::OutputFile(const std::string& path, bool binary) : path_(path) {
    if (path == "-") {
        if (binary) UsageError("-o -: a .npy file cannot go to standard output; name a file");
        file_ = stdout;
        return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    // Throwing from the constructor keeps the destructor from running, so a file that could not be
    // opened is not removed.
    if (file_ == nullptr) failed();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    // Reached with kept_ still false when the command throws before close() has succeeded; the
    // unfinished file is then deleted.
    if (!kept_ && path_ != "-") std::remove(path_.c_str());
}

void OutputFile::write(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed();
}

void OutputFile::close() {
    const bool ok = std::fflush(file_) == 0 && (file_ == stdout || std::fclose(file_) == 0);
    if (file_ != stdout) file_ = nullptr;
    if (!ok) failed();
    // Set last, after flush and close have reported success, because buffered data may fail to
    // reach the disk only then.
    kept_ = true;
}

void OutputFile::failed() const { Fail("cannot write " + path_ + ": " + std::strerror(errno)); }

}  // namespace recdump
