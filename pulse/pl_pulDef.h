// Pulse pulse tree: capacities, the tree of one data set and bounded access to its records.
#pragma once

#include <cstdint>

#include "GrowableArray.h"
#include "TreeFile.h"
#include "TreeNavigation.h"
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
    heka::TreeArena arena;  // every list of the tree
    uint8_t root[kPulRootCapacity];
    uint32_t groupCount;
    TGroupRecord* groups;  // the group-list reference
};

void ReleasePulseTree(PulseTree& tree);
// Clears every series' link into the stimulus list (the list is being replaced or released).
void UnlinkStimulations(PulseTree& tree);

using heka::FirstSweep;
using heka::GroupAt;
using heka::HeldCount;
using heka::SeriesAt;
using heka::SeriesCountOf;
using heka::SweepAt;
using heka::SweepCountOf;

inline uint32_t TraceCountOf(const TSweepRecord* sweep) { return sweep->HasSecondTrace != 0 ? 2 : 1; }

// Samples that one trace holds in every sweep of the series (both traces of a sweep hold PointCount samples).
inline uint64_t SeriesPoints(const TSeriesRecord* series) {
    return heka::SeriesPointTotal(series, [](const TSweepRecord& sweep) { return sweep.PointCount; });
}

}  // namespace halyard
