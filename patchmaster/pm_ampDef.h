// PatchMaster amplifier file: a three-level tree handed to callers as raw records.
#pragma once

#include <cstdint>
#include <string>

#include "ErrorState.h"
#include "FileReader.h"
#include "TreeArena.h"
#include "TreeFile.h"
#include "fenwick.h"

namespace fenwick {

inline constexpr uint32_t kAmpRootCapacity = 76;
inline constexpr uint32_t kAmpSeriesCapacity = 16;
inline constexpr uint32_t kAmpStateCapacity = 560;
inline constexpr int32_t kAmpLevels = 3;

struct AmplifierTree {
    heka::TTreeRootRecord header;
    heka::TreeArena arena;  // every list of the tree
    uint8_t root[kAmpRootCapacity];
    int32_t seriesCount;
    TpmAmpSeriesRecord* series;  // the amplifier array reference
};

// Loads the amplifier tree of the open file at offset start; the amplifier array reference, or null with code 12.
TpmAmpSeriesRecord** ReadAmpTree(AmplifierTree& tree, heka::ErrorState& errors, heka::FileReader& reader,
                                 int32_t start);
void ReleaseAmpTree(AmplifierTree& tree);
// Opens an amplifier file with the lock (Fenwick's LoadAmp: without sharing) and loads it; null with code 8 when it
// cannot be opened. A tree that fails to load is released.
TpmAmpSeriesRecord** LoadAmpFile(AmplifierTree& tree, heka::ErrorState& errors, const std::string& name,
                                 heka::FileLock lock = heka::FileLock::Exclusive);

}  // namespace fenwick
