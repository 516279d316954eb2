// What every fuzz target shares: a private scratch directory, recording files written from one fuzz input, and
// the checks that turn a broken promise of a library into a crash the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "process_usage.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A directory of this process's own (under $TMPDIR, else /tmp), made on first use and removed at exit.
const std::string& ScratchDir();
// The path of name inside the scratch directory.
std::string ScratchPath(const std::string& name);
// Writes size bytes to path, replacing the file; aborts when that fails (the harness, not the library, broke).
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);
inline void WriteBytes(const std::string& path, const Bytes& bytes) { WriteBytes(path, bytes.data(), bytes.size()); }
// File names as the exports take them, and the element counts of the arrays the libraries hand out.
using heka_test::ArrayCount;
using heka_test::LengthPrefixed;

// One fuzz input cut into the files of a recording. Every part but the last is stored as a 32-bit little-endian
// length followed by that many bytes (cut to what the input still holds); the last part is the rest of the input.
std::vector<Bytes> SplitParts(const uint8_t* data, size_t size, size_t parts);
// The input that SplitParts cuts into these parts (used by the seed generator).
Bytes JoinParts(const std::vector<Bytes>& parts);

// Reports a broken promise of a library and aborts, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Broken(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) ((condition) ? static_cast<void>(0) : ::fuzz::Broken(#condition, __FILE__, __LINE__))

// Checks that no lock of the library is left on path: the file opens and takes an exclusive lock again.
void RequireUnlocked(const std::string& path);
// Number of open file descriptors of this process.
using heka_test::OpenDescriptors;

// Reads every byte of a region, so that a record or list that is shorter than it claims shows up under
// AddressSanitizer. Returns a checksum so that the reads are not optimised away.
uint32_t Touch(const void* region, size_t size);

// A text-result buffer: 256 bytes prefilled with a marker, checked after the call for a length byte, the text,
// and the untouched rest.
struct TextBuffer {
    uint8_t bytes[256];
    TextBuffer();
    uint8_t* data() { return bytes; }
    // Checks the buffer after a call that wrote a text.
    void check() const;
};

// Work allowed for one input, so that a file declaring huge traces cannot make one run take minutes. Loads are
// skipped once the budget is spent; what is skipped is the same for the same input.
struct Budget {
    uint64_t values = uint64_t{1} << 19;  // doubles written over all loads
    uint32_t loads = 4096;                // load calls
    bool take(uint64_t doubles);
};

// Largest single load the harness allocates for, in values; longer traces are skipped. (Long enough for the
// loaders' table-driven path for long 16-bit traces; longer ones only cost time per input.)
inline constexpr int32_t kMaxValues = 1 << 16;

}  // namespace fuzz
