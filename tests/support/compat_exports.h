// What the exports of the compatibility libraries (Fenwick and Halyard, whose headers declare their shared
// exports alike) take and give, without including either header: length-prefixed file names, texts in 256-byte
// buffers, arrays counted by the word in front of them, fields of packed records, and the message of a file that
// does not open.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace heka_test {

// A file name as the exports take it: a length byte, then the bytes. A name longer than a length byte can count
// is a mistake of the test and throws std::invalid_argument.
class LengthPrefixed {
public:
    explicit LengthPrefixed(const std::string& name) : bytes_(name.size() + 1) {
        if (name.size() > 255) throw std::invalid_argument("name longer than 255 bytes: " + name);
        bytes_[0] = static_cast<uint8_t>(name.size());
        std::memcpy(bytes_.data() + 1, name.data(), name.size());
    }
    const uint8_t* data() const { return bytes_.data(); }
    operator const uint8_t*() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

// The text that an export writes into a 256-byte buffer (a length byte, then the text) when called as
// fill(buffer, args...): TextOf(GetHEKAErrorMessage), TextOf(GetRecFileName), TextOf(GetTraceName, trace).
template <class Fill, class... Args>
std::string TextOf(Fill&& fill, const Args&... args) {
    uint8_t buffer[256] = {};
    fill(buffer, args...);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

// The element count of an array that a library hands out, from its first element: the 32-bit word in front of
// it holds the count less one. 0 for null.
inline int32_t ArrayCount(const void* first) {
    if (first == nullptr) return 0;
    int32_t last;
    std::memcpy(&last, static_cast<const uint8_t*>(first) - 4, sizeof last);
    return last + 1;
}

// A field of a packed record by value: the assertion macros take references, which a field of a packed record
// may not be able to bind to at its alignment.
template <class T>
T Val(T value) {
    return value;
}

// The message of an export that cannot open the file at path.
inline std::string OpenFailure(const std::string& path) { return "Unable to open file \"" + path + "\""; }

}  // namespace heka_test
