// The error codes of Fenwick and Halyard (the handle library shares them), the fixed messages that go with
// them, and the longest text a message or a text result holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heka {

namespace code {
inline constexpr int32_t TraceIndex = 1, SweepIndex = 2, SeriesIndex = 3, GroupIndex = 4, PulOpen = 5, TreeFileOpen = 6,
                         DatOpen = 7, AmpOpen = 8, PulRead = 9, PgfRead = 10, DatRead = 11, AmpRead = 12, DatClose = 13,
                         PulseFile = 14, AccessViolation = 16, PgfNotTree = 17, NoGroup = 18, PatchMasterFile = 20,
                         MarkerIndex = 21;
}

inline constexpr char kTraceIndexMessage[] = "Trace index out of range.";
inline constexpr char kSweepIndexMessage[] = "Sweep index out of range.";
inline constexpr char kSeriesIndexMessage[] = "Series index out of range.";
inline constexpr char kGroupIndexMessage[] = "Group index out of range.";
inline constexpr char kPulseFileMessage[] = "This is Pulse file. Use Halyard library.";
inline constexpr char kPatchMasterFileMessage[] =
    "Unknown version (maybe, PatchMaster) of HEKA file. Use Fenwick library.";
inline constexpr char kCloseMessage[] = "Error closing .dat file. Was it opened?";

inline constexpr size_t kMaxText = 255;

}  // namespace heka
