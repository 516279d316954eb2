// Text at the boundary: length-prefixed names and results, fixed-width text fields, file names and their
// siblings, the recording-mode names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "ErrorCodes.h"

namespace heka {

// Writes text as a length-prefixed string (cut to 255 bytes) into a caller's 256-byte buffer; no terminator,
// the rest of the buffer untouched. A null buffer receives nothing.
void WriteText(uint8_t* buffer, std::string_view text);

// The name carried by a length-prefixed string (null gives an empty name).
std::string FromLengthPrefixed(const uint8_t* name);

// The text of a fixed-width text field: up to the first zero byte, or the whole field.
std::string_view FieldText(const void* field, size_t width);

// The name without its directory part: the text after the last '\', '/' or ':'.
std::string_view WithoutDirectory(std::string_view name);

// The name with its extension replaced by newExtension (or newExtension appended when it has none), cut to
// maxLength bytes. The extension is the part from the last '.' that comes after the last '\', '/' or ':'.
// The two compatibility libraries pass names of at most 255 bytes and keep that cut.
std::string WithExtension(std::string_view name, std::string_view newExtension, size_t maxLength = kMaxText);

// A number with its digits in groups of three: 4096 as "4,096".
std::string Grouped(uint64_t n);
// The position of the item at index k (from 0) as an ordinal: 0 as "1st", 1 as "2nd", 11 as "12th". Messages name
// items so, never by a bare index, so that programs that number from 1 and from 0 alike can repeat them.
std::string Ordinal(uint64_t k);

// The nine recording-mode names, indexed by a recording-mode byte; empty text above 8.
std::string_view RecordingModeName(uint8_t mode);

}  // namespace heka
