#include "core_test_util.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <filesystem>
#include <fstream>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// The allocation tests ask for more memory than the system can give; the allocator must answer with null (as
// the system's allocator does) rather than stop the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace coretest {

ReadOnlyFd::ReadOnlyFd(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + name);
}

ReadOnlyFd::~ReadOnlyFd() { ::close(fd_); }

#if defined(_WIN32)
heka::NativeFile ReadOnlyFd::native() const { return static_cast<heka::NativeFile>(::_get_osfhandle(fd_)); }

int OpenDescriptors() { return WindowsOpenHandles(); }

uint64_t ResidentBytes() { return static_cast<uint64_t>(WindowsResidentBytes()); }
#else
heka::NativeFile ReadOnlyFd::native() const { return fd_; }

uint64_t ReadSyscalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return 0;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}
#endif

uint8_t PatternByte(uint64_t position) { return static_cast<uint8_t>((position * 131u + position / 251u) & 0xFFu); }

rw::Bytes PatternBytes(size_t size) {
    rw::Bytes bytes(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = PatternByte(k);
    return bytes;
}

}  // namespace coretest
