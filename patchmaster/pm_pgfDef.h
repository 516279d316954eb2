// PatchMaster stimulus tree: capacities, the stimulus list of one recording and bounded access to it.
#pragma once

#include <cstdint>
#include <string>

#include "ErrorState.h"
#include "FileReader.h"
#include "GrowableArray.h"
#include "TreeFile.h"
#include "fenwick.h"
#include "pm_pulDef.h"

namespace fenwick {

inline constexpr uint32_t kStimRootCapacity = FENWICK_STIM_ROOT_SIZE;
inline constexpr uint32_t kStimulationCapacity = 280;
inline constexpr uint32_t kChannelCapacity = 400;
inline constexpr uint32_t kSegmentCapacity = 80;
inline constexpr int32_t kStimLevels = 4;
inline constexpr size_t kRootParamsOffset = FENWICK_STIM_ROOT_PARAMS;

// Segment class names, indexed by class code.
inline constexpr const char* kSegmentClassNames[6] = {"Const",     "Ramp",       "Continuus",
                                                      "ConstSine", "Squarewave", "Chirpwave"};

struct StimulusTree {
    heka::TTreeRootRecord header;
    heka::TreeArena arena;  // every list of the tree, the sweep voltages too
    uint8_t root[kStimRootCapacity];
    uint32_t count;
    TpmStimulationRecord* list;  // first stimulation record, or null
};

// Loads the stimulus tree of the open file at offset start into tree; returns the first stimulation record or
// null. Failures are stored as codes 10 and 14.
TpmStimulationRecord* ReadStimTree(StimulusTree& tree, heka::ErrorState& errors, heka::FileReader& reader,
                                   int32_t start);
void ReleaseStimList(StimulusTree& tree);
// Opens a stimulus tree file (without sharing) and loads it; null with code 6 when it cannot be opened.
TpmStimulationRecord* LoadPGFFile(StimulusTree& tree, heka::ErrorState& errors, const std::string& name,
                                  heka::FileLock lock = heka::FileLock::Exclusive);

// The order of increment modes: which of the stepped values v[0..n-1] (sweep 0's value first) sweep k (from 0)
// of n takes. Modes 0 and 5 rise, 1 and 6 fall, 2 and 7 rise with pairs exchanged, 3 and 8 fall with pairs
// exchanged, 4 and 9 alternate from both ends; any other mode, and k >= n, give kNoPosition.
inline constexpr uint32_t kNoPosition = UINT32_MAX;
uint32_t OrderedPosition(uint8_t mode, uint32_t n, uint32_t k);

// 1-based lookups that never leave the lists.
inline const TpmStimulationRecord* StimulationNumbered(const StimulusTree& tree, int32_t number) {
    const uint32_t held = HeldCount(tree.count, tree.list);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &tree.list[number - 1] : nullptr;
}
inline const TpmChannelRecord* ChannelNumbered(const TpmStimulationRecord* stim, int32_t number) {
    if (stim == nullptr) return nullptr;
    const uint32_t held = HeldCount(stim->ChannelCount, stim->Channels);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &stim->Channels[number - 1] : nullptr;
}
inline const TpmStimSegmentRecord* SegmentNumbered(const TpmChannelRecord* channel, int32_t number) {
    if (channel == nullptr) return nullptr;
    const uint32_t held = HeldCount(channel->SegmentCount, channel->Segments);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &channel->Segments[number - 1] : nullptr;
}

// The stimulus channel that drove a trace (through its sweep's StimIndex and its own StimChannel), or null.
inline const TpmChannelRecord* ChannelOfTrace(const StimulusTree& tree, const TpmTraceRecord* trace) {
    if (trace == nullptr || trace->ParentSweep == nullptr) return nullptr;
    return ChannelNumbered(StimulationNumbered(tree, trace->ParentSweep->StimIndex), trace->StimChannel);
}

}  // namespace fenwick
