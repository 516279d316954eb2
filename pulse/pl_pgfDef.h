// Pulse stimulus tree: capacities, the stimulus list of one data set and bounded access to it.
#pragma once

#include <cstdint>
#include <string>

#include "GrowableArray.h"
#include "TreeFile.h"
#include "halyard.h"

namespace halyard {

inline constexpr uint32_t kStimulationCapacity = 406;
inline constexpr uint32_t kSegmentCapacity = 50;
inline constexpr int32_t kStimLevels = 3;

// Segment class names, indexed by class code.
inline constexpr const char* kSegmentClassNames[6] = {"Const",     "Ramp",      "Conditioning",
                                                      "Continuus", "ConstSine", "RampSine"};

struct StimulusTree {
    heka::TTreeRootRecord header;
    heka::TreeArena arena;  // every list of the tree
    uint32_t count;
    TStimulationRecord* list;  // the stimulus list's array reference
};

// 1-based lookups that never leave the lists.
inline const TStimulationRecord* StimulationNumbered(const StimulusTree& tree, int32_t number) {
    const uint32_t held = heka::HeldCount(tree.count, tree.list);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &tree.list[number - 1] : nullptr;
}

inline const TStimSegmentRecord* SegmentNumbered(const TStimulationRecord* stim, int32_t number) {
    if (stim == nullptr) return nullptr;
    const uint32_t held = heka::HeldCount(stim->SegmentCount, stim->Segments);
    return number >= 1 && static_cast<uint32_t>(number) <= held ? &stim->Segments[number - 1] : nullptr;
}

}  // namespace halyard
