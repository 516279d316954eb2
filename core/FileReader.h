// Files as the libraries read them: opened read-only and locked against other readers' exclusive use, read in
// bulk through a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace heka {

class ErrorState;

// How a file is held while it is open. Fenwick and Halyard hold their files exclusively; the handle library holds
// them shared, so that any number of its handles can read one file while neither compatibility library can.
enum class FileLock { Exclusive, Shared };

// An open read-only file descriptor with its lock: open(O_RDONLY | O_CLOEXEC) followed by
// flock(LOCK_EX | LOCK_NB) or flock(LOCK_SH | LOCK_NB).
class LockedFile {
public:
    LockedFile() = default;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    LockedFile(LockedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LockedFile& operator=(LockedFile&& other) noexcept;
    ~LockedFile() { close(); }

    // Opens name for reading with the lock; raises the open failure of name when either is refused.
    static LockedFile Open(const std::string& name, FileLock lock = FileLock::Exclusive);

    bool isOpen() const { return fd_ >= 0; }
    // Gives up ownership of the descriptor, which the caller then closes.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int fd() const { return fd_; }
    // Closes the file; false when the system reports a failure while closing.
    bool close();

private:
    explicit LockedFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens name with the lock, or stores the open failure under code (with message in place of the failure's own
// text when one is given) and returns a file that is not open.
LockedFile OpenOrReport(ErrorState& errors, const std::string& name, int32_t code, FileLock lock = FileLock::Exclusive,
                        const char* message = nullptr);

// Reads exactly size bytes at offset unless the file ends or fails first; returns the bytes read.
size_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset);

// Sequential reader over an open file with an absolute position, reading through a fixed buffer.
// Reads that ask for more bytes than remain raise "Stream read error".
class FileReader {
public:
    explicit FileReader(int fd);

    // Sets the position to an absolute offset; a negative offset is a read failure.
    void seek(int64_t offset);
    // Moves the position by a signed count of bytes; moving past the end is allowed (the next read fails).
    void skip(int64_t count);
    void read(void* destination, size_t size);
    uint16_t readU16();
    int32_t readI32();
    uint32_t readU32();

    int64_t position() const { return position_; }
    // Bytes between the position and the end of the file (0 when the position lies beyond it).
    int64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    int fd_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    int64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace heka
