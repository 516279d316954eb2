// PatchMaster pulse tree: the loader and its release.
#include <algorithm>
#include <cstring>
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pm_pulDef.h"

using namespace heka;

namespace fenwick {

namespace {

// One load of a pulse tree: the tree being filled and the sizes its header declares.
class PulseLoad {
public:
    PulseLoad(PulseTree& tree, FileReader& reader) : tree_(tree), reader_(reader) {}

    // Raises the failures of reading; false with code 14 for a tree of the Pulse program.
    bool run(ErrorState& errors, int32_t start) {
        // The start is absolute in the file: 0 for a separate pulse file, the item's start within
        // a bundle. The reads below follow one another from here, so each must consume exactly its
        // stored size.
        reader_.seek(start);
        ReadTreeHeader(reader_, tree_.header);
        if (tree_.header.Version < 9) {
            SetHEKAError(errors, code::PulseFile, kPulseFileMessage);
            return false;
        }
        RequireLevels(tree_.header, kPulseLevels);
        // The release waits until the version and level checks have passed, so a refused tree
        // leaves the earlier groups in place, although the header has already been replaced. A
        // failure after this point leaves the new tree partly filled.
        ReleasePulseTree(tree_);
        std::memset(tree_.root, 0, sizeof tree_.root);
        // The subtraction is done in 64 bits with a sign: a root size of 2 gives -2, where 32-bit
        // unsigned arithmetic would wrap to 4294967294.
        ReadRootContents(reader_, tree_.root, int64_t{size(0)} - 4, kPulRootCapacity);
        const uint32_t groups = ReadChildCount(reader_);
        tree_.groups = NewArrayOf<TpmGroupRecord>(tree_.arena, groups);
        // The count follows the allocation, so when that raises, the count is still the 0 set by
        // the release.
        tree_.groupCount = groups;
        for (uint32_t k = 0; k < groups; ++k) readGroup(tree_.groups[k]);
        return true;
    }

private:
    uint32_t size(int level) const { return LevelSize(tree_.header, level); }

    // A trace is a leaf, but a child count is stored for it too; skipping that count puts the
    // reader at the next record.
    void readTrace(TpmTraceRecord& trace, TpmSweepRecord& sweep) {
        ReadRecordContents(reader_, &trace, size(4), kTraceCapacity);
        trace.ParentSweep = &sweep;
        reader_.skip(4);  // the trace's own child count
    }

    void readSweep(TpmSweepRecord& sweep, TpmSeriesRecord& series) {
        ReadRecordContents(reader_, &sweep, size(3), kSweepCapacity);
        sweep.ParentSeries = &series;
        const uint32_t traces = ReadChildCount(reader_);
        sweep.Traces = NewArrayOf<TpmTraceRecord>(tree_.arena, traces);
        // The count is kept per series while the file stores one per sweep, so each sweep
        // overwrites it: sweeps of 2, 2 and 1 traces leave 1.
        series.TraceCount = static_cast<int32_t>(traces);
        for (uint32_t k = 0; k < traces; ++k) readTrace(sweep.Traces[k], sweep);
    }

    void readSeries(TpmSeriesRecord& series, TpmGroupRecord& group) {
        ReadRecordContents(reader_, &series, size(2), kSeriesCapacity);
        // The parent is set after the contents, so nothing read from the file can replace it. The
        // address stays good because the parent's array is allocated once at its full length.
        series.ParentGroup = &group;
        const uint32_t sweeps = ReadChildCount(reader_);
        series.Sweeps = NewArrayOf<TpmSweepRecord>(tree_.arena, sweeps);
        series.SweepsCount = static_cast<int32_t>(sweeps);
        for (uint32_t k = 0; k < sweeps; ++k) readSweep(series.Sweeps[k], series);
    }

    void readGroup(TpmGroupRecord& group) {
        ReadRecordContents(reader_, &group, size(1), kGroupCapacity);
        const uint32_t count = ReadChildCount(reader_);
        group.SeriesList = NewArrayOf<TpmSeriesRecord>(tree_.arena, count);
        group.SeriesCount = static_cast<int32_t>(count);
        for (uint32_t k = 0; k < count; ++k) readSeries(group.SeriesList[k], group);
    }

    PulseTree& tree_;
    FileReader& reader_;
};

}  // namespace

bool ReadPulseTree(PulseTree& tree, ErrorState& errors, FileReader& reader, int32_t start) {
    try {
        return PulseLoad(tree, reader).run(errors, start);
    } catch (...) {
        ReportUnexpected(errors, code::PulRead);
        return false;
    }
}

void ReleasePulseTree(PulseTree& tree) {
    ReleaseArena(tree.arena);
    tree.groups = nullptr;
    tree.groupCount = 0;
}

void SetRecFileName(PulseTree& tree, std::string_view name) {
    const std::string_view file = WithoutDirectory(name);
    std::memset(tree.recFileName, 0, kRecFileNameLength);
    // A longer name is cut, and then fills all kRecFileNameLength bytes with no zero among them; a
    // shorter one is followed by the zeros set above.
    std::memcpy(tree.recFileName, file.data(), std::min(file.size(), kRecFileNameLength));
}

// A null result means that the file did not open, and the tree is then untouched. Any other result
// is the address of the tree's own groups field, returned even when reading failed, so callers
// learn of that from errors and the groups.
TpmGroupRecord** LoadPulFile(PulseTree& tree, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::TreeFileOpen, lock);
    if (!file.isOpen()) return nullptr;
    FileReader reader(file.file());
    ReadPulseTree(tree, errors, reader, 0);
    SetRecFileName(tree, name);
    return &tree.groups;
}

}  // namespace fenwick
