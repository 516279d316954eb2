// Pulse pulse tree: capacities, the module-wide tree and bounded access to its records.
#pragma once

#include <cstdint>

#include "HekaArray.h"
#include "TreeFile.h"
#include "halyard.h"

namespace halyard {

inline constexpr uint32_t kPulRootCapacity = HALYARD_PUL_ROOT_SIZE;
inline constexpr uint32_t kGroupCapacity = 106;
inline constexpr uint32_t kSeriesCapacity = 398;
inline constexpr uint32_t kSweepCapacity = 194;
inline constexpr int32_t kPulseLevels = 4;
inline constexpr size_t kNameLength = 14;

struct PulseTree {
    heka::TTreeRootRecord header;
    uint8_t root[kPulRootCapacity];
    uint32_t groupCount;
    TGroupRecord* groups;  // the group-list reference
};

extern PulseTree g_pulse;
extern uint32_t g_traceOfInterest;

void ReleasePulseTree();
// Clears every series' link into the stimulus list (the list is being replaced or released).
void UnlinkStimulations();

using heka::HeldCount;

inline const TGroupRecord* GroupAt(uint32_t index) {
    return index < HeldCount(g_pulse.groupCount, g_pulse.groups) ? &g_pulse.groups[index] : nullptr;
}
inline uint32_t SeriesCountOf(const TGroupRecord* group) {
    return group ? HeldCount(group->SeriesCount, group->SeriesList) : 0;
}
inline const TSeriesRecord* SeriesAt(const TGroupRecord* group, uint32_t index) {
    return index < SeriesCountOf(group) ? &group->SeriesList[index] : nullptr;
}
inline uint32_t SweepCountOf(const TSeriesRecord* series) {
    return series ? HeldCount(series->SweepsCount, series->Sweeps) : 0;
}
inline const TSweepRecord* SweepAt(const TSeriesRecord* series, uint32_t index) {
    return index < SweepCountOf(series) ? &series->Sweeps[index] : nullptr;
}
inline const TSweepRecord* FirstSweep(const TSeriesRecord* series) { return SweepAt(series, 0); }
inline uint32_t TraceCountOf(const TSweepRecord* sweep) { return sweep->HasSecondTrace != 0 ? 2 : 1; }

}  // namespace halyard
