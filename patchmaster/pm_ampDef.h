// PatchMaster amplifier file: a three-level tree handed to callers as raw records.
#pragma once

#include <cstdint>

#include "FileReader.h"
#include "TreeFile.h"
#include "fenwick.h"

namespace fenwick {

inline constexpr uint32_t kAmpRootCapacity = 76;
inline constexpr uint32_t kAmpSeriesCapacity = 16;
inline constexpr uint32_t kAmpStateCapacity = 560;
inline constexpr int32_t kAmpLevels = 3;

struct AmplifierTree {
    heka::TTreeRootRecord header;
    uint8_t root[kAmpRootCapacity];
    int32_t seriesCount;
    TpmAmpSeriesRecord* series;  // the amplifier array reference
};

extern AmplifierTree g_amp;

// Loads the amplifier tree of the open file at offset start; the amplifier array reference, or null with code 12.
TpmAmpSeriesRecord** ReadAmpTree(heka::FileReader& reader, int32_t start);
void ReleaseAmpTree();

}  // namespace fenwick
