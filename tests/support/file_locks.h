// Locks on files as another program sees them: whether a file can be locked exclusively now or is held (by a
// library, or another open), and a lock held for a scope.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace heka_test {

enum class LockState {
    CannotOpen,  // the file does not open for reading
    Free,        // an exclusive lock is granted (and released again at once)
    Held,        // an exclusive lock is refused because someone holds the file
    Refused,     // an exclusive lock is refused for another reason
};

// Opens path on a descriptor of its own and asks for an exclusive lock without waiting.
inline LockState ProbeLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LockState::CannotOpen;
    const bool granted = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int error = errno;
    ::close(fd);
    if (granted) return LockState::Free;
    return error == EWOULDBLOCK ? LockState::Held : LockState::Refused;
}

// True when another opener can take the exclusive lock of path now: nobody holds it.
inline bool Lockable(const std::string& path) { return ProbeLock(path) == LockState::Free; }

// True when an exclusive lock on path is refused because someone (the library) holds the file locked.
inline bool HeldElsewhere(const std::string& path) { return ProbeLock(path) == LockState::Held; }

// Holds a lock on path (LOCK_EX or LOCK_SH) the way another program would, for as long as it lives.
class LockHolder {
public:
    explicit LockHolder(const std::string& path, int operation = LOCK_EX)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), locked_(fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0) {
    }
    ~LockHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_;
};

}  // namespace heka_test
