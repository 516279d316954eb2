// Files on POSIX systems: open(O_RDONLY | O_CLOEXEC), then flock(LOCK_EX or LOCK_SH | LOCK_NB); pread; fstat; stat.
// Memory: anonymous private mappings (mmap, munmap), with madvise(MADV_HUGEPAGE) where the system has it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include "HEKAGlobals.h"
#include "NativeFile.h"

namespace heka {

namespace {

OpenReason ReasonOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return OpenReason::NotFound;
        case EISDIR: return OpenReason::IsDirectory;
        case EACCES:
        case EPERM: return OpenReason::Permission;
        case EWOULDBLOCK: return OpenReason::Locked;
        default: return OpenReason::Other;
    }
}

}  // namespace

NativeFile OpenNativeFile(const std::string& name, FileLock lock) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowOpenError(name, ReasonOf(errno));
    if (::flock(fd, (lock == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowOpenError(name, ReasonOf(error));
    }
    return fd;
}

bool CloseNativeFile(NativeFile file) { return ::close(static_cast<int>(file)) == 0; }

size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < size) {
        const ssize_t got =
            ::pread(static_cast<int>(file), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

const uint8_t* HeldBytes(NativeFile, uint64_t, size_t, size_t*) { return nullptr; }

int64_t NativeFileSize(NativeFile file) {
    struct stat info {};
    return ::fstat(static_cast<int>(file), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

bool NativeFileExists(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0;
}

PathKind NativePathKind(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::Other;
}

namespace {

uint8_t* MapAnonymous(size_t size) {
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
}

// Maps one huge page more than asked and gives back the ends, so that what is kept starts at a multiple of it.
uint8_t* MapAlignedToHugePages(size_t size) {
    if (size > SIZE_MAX - kHugePageSize) return nullptr;
    uint8_t* wide = MapAnonymous(size + kHugePageSize);
    if (wide == nullptr) return nullptr;
    const size_t head = (kHugePageSize - reinterpret_cast<uintptr_t>(wide) % kHugePageSize) % kHugePageSize;
    if (head > 0) ::munmap(wide, head);
    ::munmap(wide + head + size, kHugePageSize - head);
    return wide + head;
}

}  // namespace

void* MapZeroedPages(size_t size, bool hugePages) {
    if (!hugePages) return MapAnonymous(size);
    uint8_t* pages = MapAlignedToHugePages(size);
#if defined(MADV_HUGEPAGE)
    // Advice only: a system that declines it backs the mapping with ordinary pages.
    if (pages != nullptr) ::madvise(pages, size, MADV_HUGEPAGE);
#endif
    return pages;
}

void UnmapPages(void* pages, size_t size) { ::munmap(pages, size); }

}  // namespace heka
