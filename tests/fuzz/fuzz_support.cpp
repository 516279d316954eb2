/*
 * Gives the fuzz targets their files on disk, the cutting of inputs, and checks that abort. A
 * target names its files inside one scratch directory, cuts the input with SplitParts and stores
 * the pieces with WriteBytes before it calls the library. Touch and TextBuffer then examine the
 * memory the library filled, and RequireUnlocked probes the files at the end. Failed checks end in
 * Broken, while failures of the harness print the system error and abort.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_locks.h"

namespace fuzz {

namespace {

struct Scratch {
    std::string dir;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/heka-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = buffer.data();
    }
    ~Scratch() {
        // With an error code remove_all reports a failed deletion instead of throwing, which in a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

const std::string& ScratchDir() {
    static Scratch scratch;
    return scratch.dir;
}

std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    // write may store only part of the data, hence the loop. With size 0 it is not entered, so
    // data may then be null.
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

std::vector<Bytes> SplitParts(const uint8_t* data, size_t size, size_t parts) {
    std::vector<Bytes> out;
    size_t at = 0;
    for (size_t k = 0; k + 1 < parts; ++k) {
        uint32_t length = 0;
        // Length bytes beyond the input count as zero. An input of just 05 01 gives length 261,
        // but nothing is left, so every part is empty.
        for (size_t b = 0; b < 4; ++b)
            if (at + b < size) length |= uint32_t{data[at + b]} << (8 * b);
        at = at + 4 < size ? at + 4 : size;
        const size_t take = length < size - at ? length : size - at;
        out.emplace_back(data + at, data + at + take);
        at += take;
    }
    out.emplace_back(data + at, data + size);
    return out;
}

Bytes JoinParts(const std::vector<Bytes>& parts) {
    Bytes out;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k + 1 < parts.size()) {
            const uint32_t length = static_cast<uint32_t>(parts[k].size());
            for (size_t b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(length >> (8 * b)));
        }
        out.insert(out.end(), parts[k].begin(), parts[k].end());
    }
    return out;
}

void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "==fuzz== broken promise: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void RequireUnlocked(const std::string& path) {
    const heka_test::LockState state = heka_test::ProbeLock(path);
    // CannotOpen: the harness did not write this file for this input.
    if (state == heka_test::LockState::Held || state == heka_test::LockState::Refused)
        Broken(("lock left behind on " + path).c_str(), __FILE__, __LINE__);
}

uint32_t Touch(const void* region, size_t size) {
    // Copied out in chunks: memcpy has AddressSanitizer check each chunk as one range.
    static uint8_t chunk[4096];
    const auto* bytes = static_cast<const uint8_t*>(region);
    uint32_t sum = 0;
    for (size_t at = 0; at < size; at += sizeof chunk) {
        const size_t length = size - at < sizeof chunk ? size - at : sizeof chunk;
        std::memcpy(chunk, bytes + at, length);
        // Two bytes per chunk are enough for the checksum, because memcpy has already read the
        // whole chunk.
        sum = sum * 31u + chunk[0] + chunk[length - 1];
    }
    return sum;
}

TextBuffer::TextBuffer() { std::memset(bytes, 0xEE, sizeof bytes); }

void TextBuffer::check() const {
    static const Bytes marker(sizeof bytes, 0xEE);
    // Covers the length byte and the text: length 3 leaves bytes 4 to 255 to compare, and length
    // 255 leaves none.
    const size_t end = size_t{bytes[0]} + 1;
    if (std::memcmp(bytes + end, marker.data(), sizeof bytes - end) != 0)
        Broken("text result wrote past its length", __FILE__, __LINE__);
}

bool Budget::take(uint64_t doubles) {
    // A refused load costs nothing, so a smaller one may still fit later.
    if (loads == 0 || doubles > values) return false;
    --loads;
    values -= doubles;
    return true;
}

}  // namespace fuzz
