// What the long-run and memory tests share, besides what they take from tests/support (the exports' file names
// and texts, scratch directories, the demo files, lock probes and the process's own usage): copies of files, cut
// short on request, and a child process of limited memory.
#pragma once

#include <unistd.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "compat_exports.h"
#include "file_locks.h"
#include "process_usage.h"
#include "real_recordings.h"
#include "scratch_dir.h"

namespace usage {

// Copies from to to; with cutTo below the file's size, only its first cutTo bytes. False when from is missing.
inline bool CopyFile(const std::string& from, const std::string& to, uintmax_t cutTo = UINTMAX_MAX) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(from, error);
    if (error) return false;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (cutTo < size) std::filesystem::resize_file(to, cutTo);
    return true;
}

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
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
    return report == "ok" ? "" : report;
}
#endif

}  // namespace usage
