#include "FileReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ErrorState.h"
#include "HEKAGlobals.h"

namespace heka {

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockedFile LockedFile::Open(const std::string& name, FileLock lock) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowOpenError(name);
    if (::flock(fd, (lock == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        ThrowOpenError(name);
    }
    return LockedFile(fd);
}

bool LockedFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

LockedFile OpenOrReport(ErrorState& errors, const std::string& name, int32_t code, FileLock lock,
                        const char* message) {
    try {
        return LockedFile::Open(name, lock);
    } catch (const Failure& failure) {
        if (message != nullptr)
            SetHEKAError(errors, code, message);
        else
            SetHEKAError(errors, code, failure);
        return LockedFile();
    }
}

size_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

FileReader::FileReader(int fd) : fd_(fd), buffer_(new uint8_t[kBufferSize]) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) size_ = info.st_size;
}

void FileReader::seek(int64_t offset) {
    if (offset < 0) ThrowStreamError();
    position_ = offset;
}

void FileReader::skip(int64_t count) {
    if (position_ + count < 0) ThrowStreamError();
    position_ += count;
}

void FileReader::read(void* destination, size_t size) {
    if (size == 0) return;
    if (static_cast<uint64_t>(remaining()) < size) ThrowStreamError();
    auto* out = static_cast<uint8_t*>(destination);
    const bool inBuffer = position_ >= bufferStart_ &&
                          static_cast<uint64_t>(position_ - bufferStart_) + size <= bufferLength_;
    if (!inBuffer) {
        if (size >= kBufferSize / 2) {
            if (ReadAt(fd_, out, size, static_cast<uint64_t>(position_)) != size) ThrowStreamError();
            position_ += static_cast<int64_t>(size);
            return;
        }
        bufferStart_ = position_;
        bufferLength_ = ReadAt(fd_, buffer_.get(), kBufferSize, static_cast<uint64_t>(position_));
        if (bufferLength_ < size) ThrowStreamError();
    }
    std::memcpy(out, buffer_.get() + (position_ - bufferStart_), size);
    position_ += static_cast<int64_t>(size);
}

uint16_t FileReader::readU16() {
    uint8_t bytes[2];
    read(bytes, 2);
    return LoadLE<uint16_t>(bytes, 0);
}

int32_t FileReader::readI32() {
    uint8_t bytes[4];
    read(bytes, 4);
    return LoadLE<int32_t>(bytes, 0);
}

uint32_t FileReader::readU32() {
    uint8_t bytes[4];
    read(bytes, 4);
    return LoadLE<uint32_t>(bytes, 0);
}

}  // namespace heka
