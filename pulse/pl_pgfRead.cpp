// Pulse stimulus tree: LoadPGF with the version test of a Pulse data set.
#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pl_recording.h"

using namespace heka;

namespace halyard {
namespace {

constexpr char kPgfOpenMessage[] = "Could not open PGF file. Does not exist or locked by other application?";
constexpr char kPgfNotTreeMessage[] = "Opening PGF: Not a HEKA file or file from different operating system.";

void ReadStimulation(StimulusTree& tree, FileReader& reader, TStimulationRecord& stimulation) {
    ReadRecordContents(reader, &stimulation, LevelSize(tree.header, 1), kStimulationCapacity);
    const uint32_t segments = ReadChildCount(reader);
    stimulation.Segments = NewArrayOf<TStimSegmentRecord>(tree.arena, segments);
    stimulation.SegmentCount = static_cast<int32_t>(segments);
    for (uint32_t k = 0; k < segments; ++k) {
        ReadRecordContents(reader, &stimulation.Segments[k], LevelSize(tree.header, 2), kSegmentCapacity);
        reader.skip(4);  // the segment's own child count
    }
}

void ReadStimBody(StimulusTree& tree, FileReader& reader) {
    RequireLevels(tree.header, kStimLevels);
    // The stimulation count follows the version; a root that holds more than the version is stepped over.
    reader.skip(int64_t{LevelSize(tree.header, 0)} - VersionBytes(tree.header));
    const uint32_t count = ReadChildCount(reader);
    tree.list = NewArrayOf<TStimulationRecord>(tree.arena, count);
    tree.count = count;
    for (uint32_t k = 0; k < count; ++k) ReadStimulation(tree, reader, tree.list[k]);
}

// Every failure but the version test leaves the list empty; a file that is not a tree file has a code of its own.
void ReportLoadFailure(Recording& recording, ErrorState& errors) {
    ReleaseStimList(recording);
    try {
        throw;
    } catch (const Failure& failure) {
        if (failure.kind() == FailureKind::BadFileFormat)
            SetHEKAError(errors, code::PgfNotTree, kPgfNotTreeMessage);
        else
            SetHEKAError(errors, code::PgfRead, failure);
    } catch (...) {
        ReportUnexpected(errors, code::PgfRead);
    }
}

}  // namespace

TStimulationRecord** LoadPGFFile(Recording& recording, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::TreeFileOpen, lock, kPgfOpenMessage);
    if (!file.isOpen()) {
        ReleaseStimList(recording);
        return nullptr;
    }
    FileReader reader(file.file());
    StimulusTree& tree = recording.stim;
    try {
        ReadTreeHeader(reader, tree.header);
        if (tree.header.Version >= 9) {
            SetHEKAError(errors, code::PatchMasterFile, kPatchMasterFileMessage);
            return nullptr;
        }
        ReleaseStimList(recording);
        ReadStimBody(tree, reader);
        return &tree.list;
    } catch (...) {
        ReportLoadFailure(recording, errors);
        return nullptr;
    }
}

void ReleaseStimList(Recording& recording) {
    UnlinkStimulations(recording.pulse);
    StimulusTree& tree = recording.stim;
    ReleaseArena(tree.arena);
    tree.list = nullptr;
    tree.count = 0;
}

}  // namespace halyard
