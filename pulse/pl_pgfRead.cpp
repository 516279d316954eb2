// Pulse stimulus tree: LoadPGF with the version test of a Pulse data set, and the list exports.
#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pl_pgfDef.h"
#include "pl_pulDef.h"

using namespace heka;

namespace halyard {

StimulusTree g_stim = {};

namespace {

constexpr char kPgfOpenMessage[] = "Could not open PGF file. Does not exist or locked by other application?";
constexpr char kPgfNotTreeMessage[] = "Opening PGF: Not a HEKA file or file from different operating system.";

uint32_t LevelSize(int level) { return g_stim.header.LevelSizes[level]; }

void ReadStimulation(FileReader& reader, TStimulationRecord& stimulation) {
    ReadRecordContents(reader, &stimulation, LevelSize(1), kStimulationCapacity);
    const uint32_t segments = ReadChildCount(reader);
    stimulation.Segments = NewArrayOf<TStimSegmentRecord>(segments);
    stimulation.SegmentCount = static_cast<int32_t>(segments);
    for (uint32_t k = 0; k < segments; ++k) {
        ReadRecordContents(reader, &stimulation.Segments[k], LevelSize(2), kSegmentCapacity);
        reader.skip(4);  // the segment's own child count
    }
}

void ReadStimBody(FileReader& reader) {
    RequireLevels(g_stim.header, kStimLevels);
    // The stimulation count follows the version; a root that holds more than the version is stepped over.
    reader.skip(int64_t{LevelSize(0)} - VersionBytes(g_stim.header));
    const uint32_t count = ReadChildCount(reader);
    g_stim.list = NewArrayOf<TStimulationRecord>(count);
    g_stim.count = count;
    for (uint32_t k = 0; k < count; ++k) ReadStimulation(reader, g_stim.list[k]);
}

// Every failure but the version test leaves the list empty; a file that is not a tree file has a code of its own.
void ReportLoadFailure() {
    ReleaseStimList();
    try {
        throw;
    } catch (const Failure& failure) {
        if (failure.kind() == FailureKind::BadFileFormat)
            SetHEKAError(code::PgfNotTree, kPgfNotTreeMessage);
        else
            SetHEKAError(code::PgfRead, failure);
    } catch (...) {
        ReportUnexpected(code::PgfRead);
    }
}

}  // namespace

TStimulationRecord** LoadPGFFile(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure&) {
        ReleaseStimList();
        SetHEKAError(code::TreeFileOpen, kPgfOpenMessage);
        return nullptr;
    }
    FileReader reader(file.fd());
    try {
        ReadTreeHeader(reader, g_stim.header);
        if (g_stim.header.Version >= 9) {
            SetHEKAError(code::PatchMasterFile, kPatchMasterFileMessage);
            return nullptr;
        }
        ReleaseStimList();
        ReadStimBody(reader);
        return &g_stim.list;
    } catch (...) {
        ReportLoadFailure();
        return nullptr;
    }
}

void ReleaseStimList() {
    UnlinkStimulations();
    const int32_t count = ArrayLength(g_stim.list);
    for (int32_t k = 0; k < count; ++k) FreeArray(g_stim.list[k].Segments);
    FreeArray(g_stim.list);
    g_stim.list = nullptr;
    g_stim.count = 0;
}

}  // namespace halyard

using namespace halyard;

HEKA_EXPORT TStimulationRecord** LoadPGF(const uint8_t* name) {
    return Guarded<TStimulationRecord**>(code::PgfRead, nullptr, [&] { return LoadPGFFile(FromLengthPrefixed(name)); });
}

HEKA_EXPORT uint32_t StimRecordsCount(void) { return g_stim.count; }

HEKA_EXPORT TStimulationRecord** StimRecPtr(void) { return g_stim.count == 0 ? nullptr : &g_stim.list; }

HEKA_EXPORT void DisposeStimRecords(void) { ReleaseStimList(); }
