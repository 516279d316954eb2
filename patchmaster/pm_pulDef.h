// PatchMaster pulse tree: record capacities, the tree of one recording, and bounded access to its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ErrorState.h"
#include "FileReader.h"
#include "GrowableArray.h"
#include "TreeFile.h"
#include "TreeNavigation.h"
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
    heka::TreeArena arena;  // every list of the tree
    uint8_t root[kPulRootCapacity];
    uint32_t groupCount;
    TpmGroupRecord* groups;  // the group-list reference: address of the first group, or null
    char recFileName[kRecFileNameLength];
};

// Loads the pulse tree of the open file at offset start into tree; failures are stored as codes 9 and 14.
// Returns whether the tree loaded without a failure.
bool ReadPulseTree(PulseTree& tree, heka::ErrorState& errors, heka::FileReader& reader, int32_t start);
// Releases every record of the tree (the header's size list stays until ReleaseTreeHeader).
void ReleasePulseTree(PulseTree& tree);
// Opens a pulse tree file (without sharing) and loads it; the group-list reference, or null with code 6 when
// the file cannot be opened.
TpmGroupRecord** LoadPulFile(PulseTree& tree, heka::ErrorState& errors, const std::string& name,
                             heka::FileLock lock = heka::FileLock::Exclusive);
// Sets the recording file name from a file name: without directory, first 14 bytes, zero-filled.
void SetRecFileName(PulseTree& tree, std::string_view name);

using heka::FirstSweep;
using heka::GroupAt;
using heka::HeldCount;
using heka::SeriesAt;
using heka::SeriesCountOf;
using heka::SweepAt;
using heka::SweepCountOf;

// A trace of a sweep by index, bounded by the sweep's own traces (a series' TraceCount may exceed them).
inline const TpmTraceRecord* TraceAt(const TpmSweepRecord* sweep, uint32_t index) {
    return sweep && index < static_cast<uint32_t>(heka::ArrayLength(sweep->Traces)) ? &sweep->Traces[index] : nullptr;
}
// The series' TraceCount as an unsigned bound (0 for a missing series).
inline uint32_t TraceCountOf(const TpmSeriesRecord* series) {
    return series && series->TraceCount > 0 ? static_cast<uint32_t>(series->TraceCount) : 0;
}
inline const TpmSeriesRecord* SeriesOf(const TpmSweepRecord* sweep) { return sweep ? sweep->ParentSeries : nullptr; }

// Asks for the sweep's trace list (with its length before it) and the fields of trace t that loading reads (its
// sample layout, at the start and the end of the record) to be fetched into the caches.
// Always inlined: gcc finds that a call of it changes nothing and drops the call.
__attribute__((always_inline)) inline void FetchTraces(const TpmSweepRecord* sweep, uint32_t t) {
    if (sweep == nullptr) return;
    // Addresses as integers: a list that is null is fetched from nowhere, which costs nothing and never faults.
    const uintptr_t list = reinterpret_cast<uintptr_t>(sweep->Traces);
    const uintptr_t trace = list + sizeof(TpmTraceRecord) * t;
    __builtin_prefetch(reinterpret_cast<const void*>(list - 4));
    __builtin_prefetch(reinterpret_cast<const void*>(trace + offsetof(TpmTraceRecord, DataOffset)));
    __builtin_prefetch(reinterpret_cast<const void*>(trace + offsetof(TpmTraceRecord, DataScale)));
    __builtin_prefetch(reinterpret_cast<const void*>(trace + offsetof(TpmTraceRecord, InterleaveSize)));
}

// The PointCount of trace t of the sweep as stored, 0 where the sweep lacks the trace.
inline int32_t TracePoints(const TpmSweepRecord& sweep, uint32_t t) {
    const TpmTraceRecord* trace = TraceAt(&sweep, t);
    return trace ? trace->PointCount : 0;
}

// Samples that trace t holds in every sweep of the series (what loading it writes with compression 1).
inline uint64_t SeriesTracePoints(const TpmSeriesRecord* series, uint32_t t) {
    return heka::SeriesPointTotal(
        series, [t](const TpmSweepRecord& sweep) { return TracePoints(sweep, t); },
        [t](const TpmSweepRecord& sweep) __attribute__((always_inline)) { FetchTraces(&sweep, t); });
}

}  // namespace fenwick
