#include "core_test_util.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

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
#else
heka::NativeFile ReadOnlyFd::native() const { return fd_; }
#endif

uint8_t PatternByte(uint64_t position) { return static_cast<uint8_t>((position * 131u + position / 251u) & 0xFFu); }

rw::Bytes PatternBytes(size_t size) {
    rw::Bytes bytes(size);
    for (size_t k = 0; k < size; ++k) bytes[k] = PatternByte(k);
    return bytes;
}

}  // namespace coretest
