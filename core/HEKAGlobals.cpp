/*
 * Shared helpers for both libraries: raising failures, converting between length-prefixed,
 * fixed-width and ordinary text, editing file names, turning file times into day numbers, and
 * looking up amplifier gains. The functions hold no changing state; gains and mode names come from
 * constant tables. File name helpers share one rule for where the directory part ends, and both
 * gain lookups share one table search.
 */
#include "HEKAGlobals.h"

#include <algorithm>
#include <cmath>

namespace heka {

namespace {

struct GainEntry {
    uint16_t code;
    float gain;
    float range;
};

// Low byte of the code: group 0..2; high byte: step 0..5. Gains follow 1-2-5; range = 1e-8 / gain.
constexpr GainEntry kGainTable[18] = {
    {0x0000, 0.005f, 2e-6f},  {0x0100, 0.01f, 1e-6f},  {0x0200, 0.02f, 5e-7f},  {0x0300, 0.05f, 2e-7f},
    {0x0400, 0.1f, 1e-7f},    {0x0500, 0.2f, 5e-8f},   {0x0001, 0.5f, 2e-8f},   {0x0101, 1.0f, 1e-8f},
    {0x0201, 2.0f, 5e-9f},    {0x0301, 5.0f, 2e-9f},   {0x0401, 10.0f, 1e-9f},  {0x0501, 20.0f, 5e-10f},
    {0x0002, 50.0f, 2e-10f},  {0x0102, 100.0f, 1e-10f}, {0x0202, 200.0f, 5e-11f}, {0x0302, 500.0f, 2e-11f},
    {0x0402, 1000.0f, 1e-11f}, {0x0502, 2000.0f, 5e-12f},
};

const GainEntry* FindGainEntry(uint32_t code) {
    // Bits above the low 16 are ignored: 0x00010101 finds entry 0x0101, with gain 1 and range
    // 1e-8.
    const uint16_t key = static_cast<uint16_t>(code & 0xFFFFu);
    for (const GainEntry& entry : kGainTable)
        if (entry.code == key) return &entry;
    return nullptr;
}

constexpr const char* const kRecordingModeNames[9] = {
    "Inside out", "Cell attached", "Outside-out",   "Whole-cell",   "C-Clamp",
    "V-Clamp",    "No Rec",        "Test Internal", "Test External",
};

}  // namespace

// ---- Failures -------------------------------------------------------------------------------------------------

std::string OpenFailureMessage(std::string_view fileName) {
    std::string message = "Unable to open file \"";
    message.append(fileName);
    message.append("\"");
    return message;
}

void ThrowStreamError() { throw Failure(FailureKind::Stream, kStreamReadError); }
void ThrowOpenError(std::string_view fileName) { throw Failure(FailureKind::Open, OpenFailureMessage(fileName)); }
void ThrowBadFileFormat() { throw Failure(FailureKind::BadFileFormat, kBadFileFormat); }
void ThrowRangeError() { throw Failure(FailureKind::Range, kRangeCheckError); }
void ThrowAccessViolation() { throw Failure(FailureKind::AccessViolation, kAccessViolation); }

// ---- Text -----------------------------------------------------------------------------------------------------

void WriteText(uint8_t* buffer, std::string_view text) {
    // The buffer needs room for the length byte plus the text; longer text is cut at kMaxText and
    // no terminating zero is written.
    if (buffer == nullptr) return;
    const size_t length = std::min(text.size(), kMaxText);
    buffer[0] = static_cast<uint8_t>(length);
    std::memcpy(buffer + 1, text.data(), length);
}

std::string FromLengthPrefixed(const uint8_t* name) {
    if (name == nullptr) return {};
    // The length byte limits the copy to 255 characters, and zeros inside the text are kept.
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

std::string_view FieldText(const void* field, size_t width) {
    const char* text = static_cast<const char*>(field);
    // A field filled to its full width has no terminating zero, so the search stops at width. The
    // result is a view into the field and is valid only as long as the field is.
    const void* zero = std::memchr(text, 0, width);
    return std::string_view(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : width);
}

// Index just past the last separator or drive colon, 0 when there is none: "C:\data\a.dat" gives
// 8.
static size_t DirectoryEnd(std::string_view name) {
    const size_t separator = name.find_last_of("\\/:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string_view WithoutDirectory(std::string_view name) { return name.substr(DirectoryEnd(name)); }

std::string WithExtension(std::string_view name, std::string_view newExtension, size_t maxLength) {
    const size_t dot = name.find_last_of('.');
    // A dot inside a directory name is not an extension: in "dir.v1/file" the dot is at 3 but the
    // name starts at 7, so nothing is removed.
    const bool hasExtension = dot != std::string_view::npos && dot >= DirectoryEnd(name);
    std::string result(hasExtension ? name.substr(0, dot) : name);
    result.append(newExtension);
    // The cut is made at the end, so an overlong name loses characters of the new extension first.
    if (result.size() > maxLength) result.resize(maxLength);
    return result;
}

// Modes 9 and above give an empty name instead of reading past the table.
std::string_view RecordingModeName(uint8_t mode) { return mode < 9 ? kRecordingModeNames[mode] : ""; }

// ---- Time -----------------------------------------------------------------------------------------------------

double HEKATimeToDays(double heka) {
    // Seconds since 1990-01-01 become seconds since 1970-01-01, rounded half to even.
    const long double seconds = static_cast<long double>(heka) + 631152000.0L;
    // Infinite or NaN input cannot be converted to an integer, so it yields NaN.
    if (!std::isfinite(seconds)) return std::nan("");
    // The whole-second count is a signed 32-bit number: a count beyond its range wraps around. PatchMaster's
    // own time stamps lie beyond it (about 5.3e9 s), and wrapping is what turns them into their calendar dates.
    const long double whole = std::clamp(std::nearbyint(seconds), -9.2e18L, 9.2e18L);
    // The clamp above keeps the 64-bit conversion defined; the unsigned steps then keep the low 32
    // bits. For 5.3e9 the sum 5931152000 wraps to 1636184704.
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole))));
    int64_t n = wrapped;
    // Tested after wrapping and in 64 bits, so the addition cannot overflow. The 1636184704 above
    // becomes 1636208000.
    if (n > 1000000000) n += 23296;
    // Day 25569 is 1970-01-01 counted from 1899-12-30, and the fraction is the time of day. Input
    // 0 gives 631152000 / 86400 + 25569 = 32874; input 5.3e9 gives about 44506.59.
    const long double days = static_cast<long double>(n) / 86400.0L + 25569.0L;
    return static_cast<double>(days);
}

// ---- Gains ----------------------------------------------------------------------------------------------------
// A code that is in no entry has no gain or range: 0 is returned.

float FindGainValue(uint32_t code) {
    const GainEntry* entry = FindGainEntry(code);
    return entry ? entry->gain : 0.0f;
}

float FindRangeValue(uint32_t code) {
    const GainEntry* entry = FindGainEntry(code);
    return entry ? entry->range : 0.0f;
}

}  // namespace heka
