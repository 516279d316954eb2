// PatchMaster pulse tree: record capacities, the module-wide tree, and bounded access to its records.
#pragma once

#include <cstdint>
#include <string>

#include "FileReader.h"
#include "HekaArray.h"
#include "TreeFile.h"
#include "fenwick.h"

namespace fenwick {

// Stored bytes kept of each level's record.
inline constexpr uint32_t kPulRootCapacity = 540;
inline constexpr uint32_t kGroupCapacity = 128;
inline constexpr uint32_t kSeriesCapacity = 1408;
inline constexpr uint32_t kSweepCapacity = 288;
inline constexpr uint32_t kTraceCapacity = 408;
inline constexpr int32_t kPulseLevels = 5;
inline constexpr size_t kRecFileNameLength = 14;

struct PulseTree {
    heka::TTreeRootRecord header;
    uint8_t root[kPulRootCapacity];
    uint32_t groupCount;
    TpmGroupRecord* groups;  // the group-list reference: address of the first group, or null
    char recFileName[kRecFileNameLength];
};

extern PulseTree g_pulse;
extern uint32_t g_traceOfInterest;

// Loads the pulse tree of the open file at offset start; failures are stored as codes 9 and 14.
void ReadPulseTree(heka::FileReader& reader, int32_t start);
void ReleasePulseTree();
// Opens a pulse tree file (without sharing) and loads it; the group-list reference, or null with code 6 when
// the file cannot be opened.
TpmGroupRecord** LoadPulFile(const std::string& name);
// Sets the recording file name from a file name: without directory, first 14 bytes, zero-filled.
void SetRecFileName(const char* name, size_t length);


using heka::HeldCount;

inline const TpmGroupRecord* GroupAt(uint32_t index) {
    return index < HeldCount(g_pulse.groupCount, g_pulse.groups) ? &g_pulse.groups[index] : nullptr;
}
inline uint32_t SeriesCountOf(const TpmGroupRecord* group) {
    return group ? HeldCount(group->SeriesCount, group->SeriesList) : 0;
}
inline const TpmSeriesRecord* SeriesAt(const TpmGroupRecord* group, uint32_t index) {
    return index < SeriesCountOf(group) ? &group->SeriesList[index] : nullptr;
}
inline uint32_t SweepCountOf(const TpmSeriesRecord* series) {
    return series ? HeldCount(series->SweepsCount, series->Sweeps) : 0;
}
inline const TpmSweepRecord* SweepAt(const TpmSeriesRecord* series, uint32_t index) {
    return index < SweepCountOf(series) ? &series->Sweeps[index] : nullptr;
}
// A trace of a sweep by index, bounded by the sweep's own traces (a series' TraceCount may exceed them).
inline const TpmTraceRecord* TraceAt(const TpmSweepRecord* sweep, uint32_t index) {
    return sweep && index < static_cast<uint32_t>(heka::ArrayLength(sweep->Traces)) ? &sweep->Traces[index]
                                                                                    : nullptr;
}
// The series' TraceCount as an unsigned bound (0 for a missing series).
inline uint32_t TraceCountOf(const TpmSeriesRecord* series) {
    return series && series->TraceCount > 0 ? static_cast<uint32_t>(series->TraceCount) : 0;
}
inline const TpmSeriesRecord* SeriesOf(const TpmSweepRecord* sweep) { return sweep ? sweep->ParentSeries : nullptr; }
inline const TpmSweepRecord* FirstSweep(const TpmSeriesRecord* series) { return SweepAt(series, 0); }

}  // namespace fenwick
