// What a test sees of its own process from outside the libraries: the descriptors it holds open (its handles on
// Windows), its resident memory (its working set on Windows) and, on Linux, the read system calls it has made.
#pragma once

#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace heka_test {

#if defined(_WIN32)
inline int OpenDescriptors() { return WindowsOpenHandles(); }

// In bytes.
inline int64_t ResidentBytes() { return WindowsResidentBytes(); }
#else
// -1 when /proc cannot be read.
inline int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1;  // the descriptor of the listing itself
}

// In bytes (/proc/self/statm, second field); -1 when it cannot be read.
inline int64_t ResidentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long size = 0, resident = 0;
    const int got = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return got == 2 ? static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

// The kernel's "syscr" counter of /proc/self/io; 0 when it cannot be read.
inline uint64_t ReadSyscalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return 0;
}
#endif

}  // namespace heka_test
