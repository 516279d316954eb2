// hold_file HOW PATH: holds the file at PATH until its standard input closes, for the tests of what another
// process sees. HOW is "fenwick" (OpenDATFile), "tiller" (tiller_open) or "lock-ex" / "lock-sh" (a lock of its
// own on the file, as another program that follows the rule takes it). Prints "held" once it holds the file, or
// "refused" when it cannot.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "compat_exports.h"
#include "fenwick.h"
#include "tiller.h"

namespace {

bool HoldWithFenwick(const std::string& path) {
    return OpenDATFile(heka_test::LengthPrefixed(path)) == 1 && GetLastHEKAError() == 0;
}

bool HoldWithLock(const std::string& path, int operation) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    return fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0;  // held until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_file fenwick|tiller|lock-ex|lock-sh PATH\n");
        return 2;
    }
    const std::string how = argv[1], path = argv[2];
    tiller_recording* recording = nullptr;
    bool held = false;
    if (how == "fenwick") held = HoldWithFenwick(path);
    if (how == "tiller") held = tiller_open(path.c_str(), &recording) == TILLER_OK;
    if (how == "lock-ex") held = HoldWithLock(path, LOCK_EX);
    if (how == "lock-sh") held = HoldWithLock(path, LOCK_SH);
    std::printf("%s\n", held ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    tiller_close(recording);
    CloseDATFile();
    return 0;
}
