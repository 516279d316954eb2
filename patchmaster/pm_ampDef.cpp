/*
 * Loads an amplifier file into an AmplifierTree whose series and state records live in the tree's
 * arena. LoadAmpFile opens the file and passes a reader to ReadAmpTree, which turns exceptions
 * into a stored error. The helpers then take header, root, series and states in file order; the
 * reader keeps the position, so each child count must be read right after its record's contents.
 */
#include "pm_ampDef.h"

#include <cstring>

#include "Boundary.h"
#include "GrowableArray.h"
#include "HEKAGlobals.h"

using namespace heka;

namespace fenwick {

namespace {

void ReadAmpSeries(AmplifierTree& tree, FileReader& reader, TpmAmpSeriesRecord& series) {
    ReadRecordContents(reader, series.AmpSeriesContents, LevelSize(tree.header, 1), kAmpSeriesCapacity);
    const uint32_t states = ReadChildCount(reader);
    series.AmpStates = NewArrayOf<TpmAmpStateRecord>(tree.arena, states);
    for (uint32_t k = 0; k < states; ++k) {
        TpmAmpStateRecord& state = series.AmpStates[k];
        ReadRecordContents(reader, state.AmpStateContents, LevelSize(tree.header, 2), kAmpStateCapacity);
        reader.skip(4);  // the state's own child count
        // This address stays valid because the series array is allocated once, at its full count.
        state.ParentAmpSeries = &series;
    }
}

TpmAmpSeriesRecord** ReadAmpTreeOrFail(AmplifierTree& tree, FileReader& reader, int32_t start) {
    reader.seek(start);
    ReadTreeHeader(reader, tree.header);
    RequireLevels(tree.header, kAmpLevels);
    // Releasing waits until the level check has passed, so a tree refused there still holds its
    // earlier records at this point.
    ReleaseAmpTree(tree);
    std::memset(tree.root, 0, sizeof tree.root);
    // The root is read as if its version took 4 bytes, whatever the version.
    ReadRootContents(reader, tree.root, int64_t{LevelSize(tree.header, 0)} - 4, kAmpRootCapacity);
    const uint32_t count = ReadChildCount(reader);
    tree.series = NewArrayOf<TpmAmpSeriesRecord>(tree.arena, count);
    tree.seriesCount = static_cast<int32_t>(count);
    for (uint32_t k = 0; k < count; ++k) ReadAmpSeries(tree, reader, tree.series[k]);
    return &tree.series;
}

}  // namespace

TpmAmpSeriesRecord** ReadAmpTree(AmplifierTree& tree, ErrorState& errors, FileReader& reader, int32_t start) {
    try {
        return ReadAmpTreeOrFail(tree, reader, start);
    } catch (...) {
        ReportUnexpected(errors, code::AmpRead);
        return nullptr;
    }
}

TpmAmpSeriesRecord** LoadAmpFile(AmplifierTree& tree, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::AmpOpen, lock);
    if (!file.isOpen()) return nullptr;
    FileReader reader(file.file());
    // Null means only that the file did not open; after a failed load the caller gets a non-null
    // address that holds a null series pointer.
    if (ReadAmpTree(tree, errors, reader, 0) == nullptr) ReleaseAmpTree(tree);
    return &tree.series;
}

void ReleaseAmpTree(AmplifierTree& tree) {
    ReleaseArena(tree.arena);
    tree.series = nullptr;
    tree.seriesCount = 0;
}

}  // namespace fenwick
