// What the long-run and memory tests look at from outside the libraries: the process's open descriptors and
// resident memory, and the locks left on files; copies of files, and a child process of limited memory.
#pragma once

#include <unistd.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "file_locks.h"
#include "scratch_dir.h"

namespace usage {

#if defined(_WIN32)
// Handles this process holds open.
inline int OpenDescriptors() { return WindowsOpenHandles(); }

// The working set of this process in bytes.
inline int64_t ResidentBytes() { return WindowsResidentBytes(); }
#else
// Open file descriptors of this process.
inline int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1;  // the descriptor of the listing itself
}

// Resident memory of this process in bytes (/proc/self/statm, second field).
inline int64_t ResidentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long size = 0, resident = 0;
    const int got = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return got == 2 ? static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}
#endif

// Copies from to to; with cutTo below the file's size, only its first cutTo bytes. False when from is missing.
inline bool CopyFile(const std::string& from, const std::string& to, uintmax_t cutTo = UINTMAX_MAX) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(from, error);
    if (error) return false;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (cutTo < size) std::filesystem::resize_file(to, cutTo);
    return true;
}

using heka_test::ScratchDir;

#if !defined(_WIN32)
// Runs body in a forked child whose address space is limited to limit bytes (setrlimit(RLIMIT_AS)), so that the
// limit never reaches the test runner. Returns what body reported ("" when all was as expected), or how the
// child ended if it did not return.
inline std::string InLimitedChild(uint64_t limit, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        const rlimit bound{limit, limit};
        std::string report = ::setrlimit(RLIMIT_AS, &bound) == 0 ? body() : "setrlimit failed";
        if (report.empty()) report = "ok";
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[512];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
    return report == "ok" ? "" : report;
}
#endif

}  // namespace usage
