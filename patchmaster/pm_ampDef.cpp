#include "pm_ampDef.h"

#include <cstring>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "HekaArray.h"

using namespace heka;

namespace fenwick {

AmplifierTree g_amp = {};

namespace {

uint32_t LevelSize(int level) { return g_amp.header.LevelSizes[level]; }

void ReadAmpSeries(FileReader& reader, TpmAmpSeriesRecord& series) {
    ReadRecordContents(reader, series.AmpSeriesContents, LevelSize(1), kAmpSeriesCapacity);
    const uint32_t states = ReadChildCount(reader);
    series.AmpStates = NewArrayOf<TpmAmpStateRecord>(states);
    for (uint32_t k = 0; k < states; ++k) {
        TpmAmpStateRecord& state = series.AmpStates[k];
        ReadRecordContents(reader, state.AmpStateContents, LevelSize(2), kAmpStateCapacity);
        reader.skip(4);  // the state's own child count
        state.ParentAmpSeries = &series;
    }
}

TpmAmpSeriesRecord** ReadAmpTreeOrFail(FileReader& reader, int32_t start) {
    reader.seek(start);
    ReadTreeHeader(reader, g_amp.header);
    RequireLevels(g_amp.header, kAmpLevels);
    ReleaseAmpTree();
    std::memset(g_amp.root, 0, sizeof g_amp.root);
    // The root is read as if its version took 4 bytes, whatever the version.
    ReadRootContents(reader, g_amp.root, int64_t{LevelSize(0)} - 4, kAmpRootCapacity);
    const uint32_t count = ReadChildCount(reader);
    g_amp.series = NewArrayOf<TpmAmpSeriesRecord>(count);
    g_amp.seriesCount = static_cast<int32_t>(count);
    for (uint32_t k = 0; k < count; ++k) ReadAmpSeries(reader, g_amp.series[k]);
    return &g_amp.series;
}

TpmAmpSeriesRecord** LoadAmpFile(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::AmpOpen, failure);
        return nullptr;
    }
    FileReader reader(file.fd());
    if (ReadAmpTree(reader, 0) == nullptr) ReleaseAmpTree();
    return &g_amp.series;
}

}  // namespace

TpmAmpSeriesRecord** ReadAmpTree(FileReader& reader, int32_t start) {
    try {
        return ReadAmpTreeOrFail(reader, start);
    } catch (...) {
        ReportUnexpected(code::AmpRead);
        return nullptr;
    }
}

void ReleaseAmpTree() {
    const int32_t count = ArrayLength(g_amp.series);
    for (int32_t k = 0; k < count; ++k) FreeArray(g_amp.series[k].AmpStates);
    FreeArray(g_amp.series);
    g_amp.series = nullptr;
    g_amp.seriesCount = 0;
}

}  // namespace fenwick

using namespace fenwick;

HEKA_EXPORT TpmAmpSeriesRecord** LoadAmp(const uint8_t* name) {
    return Guarded<TpmAmpSeriesRecord**>(code::AmpRead, nullptr, [&] { return LoadAmpFile(FromLengthPrefixed(name)); });
}
