// Helpers shared by the core's unit tests: files made from bytes in a scratch directory, and counters of what the
// process asked of the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NativeFile.h"
#include "process_usage.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace coretest {

using heka_test::ScratchDir;

// A plain read-only descriptor, closed at the end of its scope.
class ReadOnlyFd {
public:
    explicit ReadOnlyFd(const std::string& name);
    ~ReadOnlyFd();
    ReadOnlyFd(const ReadOnlyFd&) = delete;
    ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
    int fd() const { return fd_; }
    // The file as the file layer holds it (the descriptor; on Windows its handle).
    heka::NativeFile native() const;

private:
    int fd_;
};

using heka_test::OpenDescriptors;
using heka_test::ResidentBytes;
#if !defined(_WIN32)
using heka_test::ReadSyscalls;
#endif

// Bytes 0, 1, 2, ... of a pattern that differs at every position of a file of a few hundred kilobytes.
uint8_t PatternByte(uint64_t position);
rw::Bytes PatternBytes(size_t size);

}  // namespace coretest
