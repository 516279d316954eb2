/*
 * Keeps a locked file open through its owner and reads it in sequence. A FileReader borrows the
 * handle and does not close it, so the file must stay open while the reader is used. Moving the
 * position leaves the buffer alone; read decides whether the buffered stretch still serves, and
 * the integer readers go through it.
 */
#include "FileReader.h"

#include <cstring>

#include "ErrorState.h"
#include "HEKAGlobals.h"

namespace heka {

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        close();
        file_ = other.file_;
        other.file_ = kNoFile;
    }
    return *this;
}

LockedFile LockedFile::Open(const std::string& name, FileLock lock) { return LockedFile(OpenNativeFile(name, lock)); }

bool LockedFile::close() {
    if (file_ == kNoFile) return true;
    const NativeFile file = file_;
    // Cleared before the system call, so a later close or the destructor does not close the handle
    // again, even after a failure.
    file_ = kNoFile;
    return CloseNativeFile(file);
}

LockedFile OpenOrReport(ErrorState& errors, const std::string& name, int32_t code, FileLock lock, const char* message) {
    try {
        return LockedFile::Open(name, lock);
    } catch (const Failure& failure) {
        if (message != nullptr)
            SetHEKAError(errors, code, Failure(failure.kind(), message, failure.detail()));
        else
            SetHEKAError(errors, code, failure);
        return LockedFile();
    }
}

FileReader::FileReader(NativeFile file) : file_(file), size_(NativeFileSize(file)), buffer_(new uint8_t[kBufferSize]) {}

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
    if (static_cast<uint64_t>(remaining()) < size) ThrowReadPastEnd(position_, size, size_);
    auto* out = static_cast<uint8_t*>(destination);
    // With bufferStart_ 1000 and bufferLength_ 500, 20 bytes at 1480 end exactly at 500 and are
    // served; at 1481 they would end at 501 and cause a refill.
    const bool inBuffer =
        position_ >= bufferStart_ && static_cast<uint64_t>(position_ - bufferStart_) + size <= bufferLength_;
    if (!inBuffer) {
        // From 512 KiB up, bytes go straight to the destination, and the buffer keeps its earlier
        // contents.
        if (size >= kBufferSize / 2) {
            if (ReadAt(file_, out, size, static_cast<uint64_t>(position_)) != size)
                ThrowReadPastEnd(position_, size, size_);
            position_ += static_cast<int64_t>(size);
            return;
        }
        bufferStart_ = position_;
        bufferLength_ = ReadAt(file_, buffer_.get(), kBufferSize, static_cast<uint64_t>(position_));
        // A short refill is normal near the end of the file; it fails only when it misses part of
        // this request.
        if (bufferLength_ < size) ThrowReadPastEnd(position_, size, size_);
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
