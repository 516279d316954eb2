// recdump's output files.
#include "recdump_output.h"

#include <cerrno>
#include <cstring>

#include "recdump_failure.h"

namespace recdump {

OutputFile::OutputFile(const std::string& path, bool binary) : path_(path) {
    if (path == "-") {
        if (binary) UsageError("-o -: a .npy file cannot go to standard output; name a file");
        file_ = stdout;
        return;
    }
    // Binary mode for text too, so that line ends are written unchanged on Windows.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) failed();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    // The removal follows the fclose because Windows does not delete a file that is still open
    // this way.
    if (!kept_ && path_ != "-") std::remove(path_.c_str());
}

void OutputFile::write(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed();
}

// Buffered data may fail only at the flush, so kept_ is set last. file_ is cleared even if fclose
// fails, so the destructor doesn't close it twice.
void OutputFile::close() {
    const bool ok = std::fflush(file_) == 0 && (file_ == stdout || std::fclose(file_) == 0);
    if (file_ != stdout) file_ = nullptr;
    if (!ok) failed();
    kept_ = true;
}

void OutputFile::failed() const { Fail("cannot write " + path_ + ": " + std::strerror(errno)); }

}  // namespace recdump
