/*
 * Converts between caller buffers, fixed-width fields and C++ strings, and builds file names and
 * number texts for messages. The functions share no state; the file-name ones agree on where a
 * directory ends through DirectoryEnd, and Ordinal takes its digits from Grouped.
 */
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace heka {

namespace {

constexpr const char* const kRecordingModeNames[9] = {
    "Inside out", "Cell attached", "Outside-out",   "Whole-cell",    "C-Clamp",
    "V-Clamp",    "No Rec",        "Test Internal", "Test External",
};

}  // namespace

void WriteText(uint8_t* buffer, std::string_view text) {
    if (buffer == nullptr) return;
    // The length must fit the single byte at buffer[0], so longer text is cut before either write.
    const size_t length = std::min(text.size(), kMaxText);
    buffer[0] = static_cast<uint8_t>(length);
    std::memcpy(buffer + 1, text.data(), length);
}

std::string FromLengthPrefixed(const uint8_t* name) {
    if (name == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

std::string_view FieldText(const void* field, size_t width) {
    const char* text = static_cast<const char*>(field);
    // The search stops at width, so a field filled to its last byte needs no terminator.
    const void* zero = std::memchr(text, 0, width);
    return std::string_view(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : width);
}

static size_t DirectoryEnd(std::string_view name) {
    const size_t separator = name.find_last_of("\\/:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string_view WithoutDirectory(std::string_view name) { return name.substr(DirectoryEnd(name)); }

std::string WithExtension(std::string_view name, std::string_view newExtension, size_t maxLength) {
    const size_t dot = name.find_last_of('.');
    // A dot inside the directory part is no extension: in "C:\run.1\data" the dot is at 6 and the
    // name starts at 9, so the new extension is appended.
    const bool hasExtension = dot != std::string_view::npos && dot >= DirectoryEnd(name);
    std::string result(hasExtension ? name.substr(0, dot) : name);
    result.append(newExtension);
    if (result.size() > maxLength) result.resize(maxLength);
    return result;
}

std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t k = 0; k < digits.size(); ++k) {
        // For 4096 the comma falls at k = 1, where three digits remain.
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

std::string Ordinal(uint64_t k) {
    const uint64_t n = k + 1;
    const char* suffix = "th";
    // Numbers ending in 11 to 13 keep "th": index 110 gives "111th", but index 20 gives "21st".
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return Grouped(n) + suffix;
}

std::string_view RecordingModeName(uint8_t mode) { return mode < 9 ? kRecordingModeNames[mode] : ""; }

}  // namespace heka
