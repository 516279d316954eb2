// PatchMaster stimulus tree: capacities, the module-wide stimulus list and bounded access to it.
#pragma once

#include <cstdint>
#include <string>

#include "FileReader.h"
#include "HekaArray.h"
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

// Segment class names, indexed by class code. No operation reads a segment's class.
inline constexpr const char* kSegmentClassNames[6] = {"Const",      "Ramp",       "Continuus",
                                                      "ConstSine",  "Squarewave", "Chirpwave"};

struct StimulusTree {
    heka::TTreeRootRecord header;
    uint8_t root[kStimRootCapacity];
    uint32_t count;
    TpmStimulationRecord* list;  // first stimulation record, or null
};

extern StimulusTree g_stim;

// Loads the stimulus tree of the open file at offset start; returns the first stimulation record or null.
// Failures are stored as codes 10 and 14.
TpmStimulationRecord* ReadStimTree(heka::FileReader& reader, int32_t start);
void ReleaseStimList();
// Opens a stimulus tree file (without sharing) and loads it; null with code 6 when it cannot be opened.
TpmStimulationRecord* LoadPGFFile(const std::string& name);

// 1-based lookups that never leave the lists.
inline const TpmStimulationRecord* StimulationNumbered(int32_t number) {
    const uint32_t held = HeldCount(g_stim.count, g_stim.list);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &g_stim.list[number - 1] : nullptr;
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
inline const TpmChannelRecord* ChannelOfTrace(const TpmTraceRecord* trace) {
    if (trace == nullptr || trace->ParentSweep == nullptr) return nullptr;
    return ChannelNumbered(StimulationNumbered(trace->ParentSweep->StimIndex), trace->StimChannel);
}

}  // namespace fenwick
