// Files on Windows: CreateFileA or CreateFileW, then LockFileEx (shared or exclusive, without waiting) on a byte
// range beyond any data; ReadFile at an explicit offset; GetFileSizeEx. Memory: VirtualAlloc and VirtualFree (no
// large pages: they need a privilege that programs rarely hold, and they are never paged out).
//
// Windows enforces byte-range locks on reads, so the lock sits at kLockOffset, far past the end of any recording:
// other programs still read every byte, and only another open by one of these libraries (which asks for the same
// range) is refused. The file is shared for reading, writing and deleting, as a file on POSIX systems is with an
// advisory lock: the acquisition program may still be writing it.
// The build compiles this file only for Windows; elsewhere (builds that take every core source) it is empty.
#if defined(_WIN32)

#include <windows.h>

#include <limits>
#include <vector>

#include "HEKAGlobals.h"
#include "NativeFile.h"

namespace heka {
namespace {

constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// The name as UTF-16, or an empty name when its bytes are not UTF-8.
std::wstring WideFromUtf8(const std::string& name) {
    if (name.empty() || name.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};
    const int length = static_cast<int>(name.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
    if (wide <= 0) return {};
    std::wstring converted(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, converted.data(), wide);
    return converted;
}

// Names longer than the classic limit open through the long-path form of their full name.
std::wstring WithLongPathForm(const std::wstring& name) {
    if (name.size() < MAX_PATH || name.rfind(L"\\\\?\\", 0) == 0) return name;
    const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return name;
    std::vector<wchar_t> full(needed);
    const DWORD written = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return name;
    const std::wstring path(full.data(), written);
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

// Fenwick and Halyard (exclusive) pass the caller's bytes in the ANSI code page, as the system's "A" calls read
// them; the handle library (shared) passes UTF-8, so that any name opens.
HANDLE CreateForReading(const std::string& name, FileLock lock) {
    if (lock == FileLock::Exclusive)
        return ::CreateFileA(name.c_str(), GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring wide = WideFromUtf8(name);
    if (wide.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);  // no file has a name of these bytes
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(WithLongPathForm(wide).c_str(), GENERIC_READ, kShareEverything, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

bool Lock(HANDLE handle, FileLock lock) {
    OVERLAPPED range = At(kLockOffset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock == FileLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return ::LockFileEx(handle, flags, 0, kLockLength, 0, &range) != 0;
}

OpenReason ReasonOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return OpenReason::NotFound;
        case ERROR_ACCESS_DENIED: return OpenReason::Permission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return OpenReason::Locked;
        default: return OpenReason::Other;
    }
}

}  // namespace

NativeFile OpenNativeFile(const std::string& name, FileLock lock) {
    const HANDLE handle = CreateForReading(name, lock);
    if (handle == INVALID_HANDLE_VALUE) ThrowOpenError(name, ReasonOf(::GetLastError()));
    if (!Lock(handle, lock)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        ThrowOpenError(name, error == ERROR_LOCK_VIOLATION ? OpenReason::Locked : ReasonOf(error));
    }
    return reinterpret_cast<NativeFile>(handle);
}

// The lock is given back before the handle closes: the system may release a closed handle's locks only later.
bool CloseNativeFile(NativeFile file) {
    OVERLAPPED range = At(kLockOffset);
    ::UnlockFileEx(AsHandle(file), 0, kLockLength, 0, &range);
    return ::CloseHandle(AsHandle(file)) != 0;
}

size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset) {
    constexpr size_t kLargestRead = 1u << 30;
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < size) {
        const DWORD want = static_cast<DWORD>(size - done < kLargestRead ? size - done : kLargestRead);
        OVERLAPPED position = At(offset + done);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(file), bytes + done, want, &got, &position) || got == 0) break;
        done += got;
    }
    return done;
}

const uint8_t* HeldBytes(NativeFile, uint64_t, size_t, size_t*) { return nullptr; }

int64_t NativeFileSize(NativeFile file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(AsHandle(file), &size) ? static_cast<int64_t>(size.QuadPart) : 0;
}

// Only the handle library asks, with a UTF-8 name.
bool NativeFileExists(const std::string& name) {
    const std::wstring wide = WideFromUtf8(name);
    return !wide.empty() && ::GetFileAttributesW(WithLongPathForm(wide).c_str()) != INVALID_FILE_ATTRIBUTES;
}

PathKind NativePathKind(const std::string& name) {
    const std::wstring wide = WideFromUtf8(name);
    if (wide.empty()) return PathKind::Other;
    const DWORD attributes = ::GetFileAttributesW(WithLongPathForm(wide).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Other;
}

// Reserved and committed at once; the system fills each page with zeros when it is first touched.
void* MapZeroedPages(size_t size, bool) {
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* pages, size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace heka

#endif  // _WIN32
