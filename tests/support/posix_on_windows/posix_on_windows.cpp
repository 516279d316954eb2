/*
 * Carries out the header's POSIX calls with Win32 ones. The dl functions pass module handles
 * through as void*, and a failed load or unload leaves its message in a per-thread slot that
 * dlerror hands out once. The lock calls work on one fixed byte range, so they meet the locks of
 * whoever locks those same bytes. A static initializer switches the C runtime's default file mode
 * before main runs.
 */
#include "posix_on_windows.h"

// windows.h before the system headers that build on its types.
#include <windows.h>

#include <io.h>
#include <psapi.h>
#include <stdlib.h>

#include <cstdio>
#include <random>
#include <string>

#include "NativeFile.h"

namespace {

// Files that the tests open with open() hold bytes, as on POSIX systems.
const bool kBinaryFiles = [] {
    // In the default text mode the runtime would turn CR LF into LF on reading and take Ctrl-Z for
    // the end of the file.
    _fmode = _O_BINARY;
    return true;
}();

thread_local std::string t_error;
thread_local bool t_failed = false;

void Failed(const std::string& what) {
    t_error = what + " (error " + std::to_string(::GetLastError()) + ")";
    t_failed = true;
}

OVERLAPPED LockRange() {
    OVERLAPPED range{};
    range.Offset = static_cast<DWORD>(heka::kLockOffset);
    range.OffsetHigh = static_cast<DWORD>(heka::kLockOffset >> 32);
    return range;
}

}  // namespace

extern "C" {

void* dlopen(const char* path, int flags) {
    HMODULE module = nullptr;
    if ((flags & RTLD_NOLOAD) != 0) {
        // With flags 0 this call adds a reference to the module, so a handle got with RTLD_NOLOAD
        // needs its own dlclose. A module that is not loaded gives null and no message.
        if (!::GetModuleHandleExA(0, path, &module)) module = nullptr;
    } else {
        module = ::LoadLibraryA(path);
        if (module == nullptr) Failed(std::string("LoadLibrary ") + path);
    }
    return module;
}

void* dlsym(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

int dlclose(void* handle) {
    if (::FreeLibrary(static_cast<HMODULE>(handle))) return 0;
    Failed("FreeLibrary");
    return -1;
}

char* dlerror(void) {
    if (!t_failed) return nullptr;
    // Only the flag is cleared: the returned text stays valid until the next failure on this
    // thread.
    t_failed = false;
    return t_error.data();
}

int flock(int fd, int operation) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // LockFileEx takes the start of the range from the OVERLAPPED and its length as arguments.
    OVERLAPPED range = LockRange();
    if ((operation & LOCK_UN) != 0) return ::UnlockFileEx(handle, 0, heka::kLockLength, 0, &range) ? 0 : -1;
    DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if ((operation & LOCK_NB) != 0) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(handle, flags, 0, heka::kLockLength, 0, &range)) return 0;
    errno = EWOULDBLOCK;
    return -1;
}

int WindowsOpenHandles(void) {
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

long long WindowsResidentBytes(void) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long long>(counters.WorkingSetSize);
}

char* mkdtemp(char* pattern) {
    const size_t length = std::char_traits<char>::length(pattern);
    if (length < 6) return nullptr;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t k = length - 6; k < length; ++k) pattern[k] = kLetters[random() % (sizeof kLetters - 1)];
        if (::CreateDirectoryA(pattern, nullptr)) return pattern;
        // Only a name already taken is worth another try.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

}  // extern "C"
