// Files as the libraries read them: opened read-only with a lock, read in bulk through a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "NativeFile.h"

namespace heka {

class ErrorState;

// An open read-only file with its lock, closed when it goes out of scope unless released.
class LockedFile {
public:
    LockedFile() = default;
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    LockedFile(LockedFile&& other) noexcept : file_(other.file_) { other.file_ = kNoFile; }
    LockedFile& operator=(LockedFile&& other) noexcept;
    ~LockedFile() { close(); }

    // Opens name for reading with the lock; raises the open failure of name when either is refused.
    static LockedFile Open(const std::string& name, FileLock lock = FileLock::Exclusive);

    bool isOpen() const { return file_ != kNoFile; }
    // Gives up ownership of the file, which the caller then closes.
    NativeFile release() {
        const NativeFile file = file_;
        file_ = kNoFile;
        return file;
    }
    NativeFile file() const { return file_; }
    // Closes the file; false when the system reports a failure while closing.
    bool close();

private:
    explicit LockedFile(NativeFile file) : file_(file) {}
    NativeFile file_ = kNoFile;
};

// Opens name with the lock, or stores the open failure under code (with message in place of the failure's own
// text when one is given) and returns a file that is not open.
LockedFile OpenOrReport(ErrorState& errors, const std::string& name, int32_t code, FileLock lock = FileLock::Exclusive,
                        const char* message = nullptr);

// Sequential reader over an open file with an absolute position, reading through a fixed buffer.
// Reads that ask for more bytes than remain raise "Stream read error" (with where and how much, see
// ThrowReadPastEnd).
class FileReader {
public:
    explicit FileReader(NativeFile file);

    // Sets the position to an absolute offset; a negative offset is a read failure.
    void seek(int64_t offset);
    // Moves the position by a signed count of bytes; moving past the end is allowed (the next read fails).
    void skip(int64_t count);
    void read(void* destination, size_t size);
    uint16_t readU16();
    int32_t readI32();
    uint32_t readU32();

    int64_t position() const { return position_; }
    int64_t size() const { return size_; }
    // Bytes between the position and the end of the file (0 when the position lies beyond it).
    int64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

private:
    static constexpr size_t kBufferSize = 1024 * 1024;
    NativeFile file_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    int64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace heka
