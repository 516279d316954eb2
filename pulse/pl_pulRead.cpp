// Pulse pulse tree: LoadPul (stimulus tree first, then the four-level tree, then links and sweep voltages).
#include <cmath>
#include <cstring>
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pl_recording.h"

using namespace heka;

namespace halyard {
namespace {

// The file holds each record followed by its child count and then its children, so the reads must
// keep this order; one read too many or too few shifts everything after it.
void ReadSeries(PulseTree& tree, FileReader& reader, TSeriesRecord& series, TGroupRecord& group) {
    ReadRecordContents(reader, &series, LevelSize(tree.header, 2), kSeriesCapacity);
    // Set after the record's contents are read, so that no bytes from the file can replace the
    // pointer.
    series.ParentGroup = &group;
    const uint32_t sweeps = ReadChildCount(reader);
    // The whole array is allocated in the tree's arena before the first sweep is read; records are
    // not moved afterwards, and the arena releases them together.
    series.Sweeps = NewArrayOf<TSweepRecord>(tree.arena, sweeps);
    series.SweepsCount = static_cast<int32_t>(sweeps);
    for (uint32_t k = 0; k < sweeps; ++k) {
        TSweepRecord& sweep = series.Sweeps[k];
        ReadRecordContents(reader, &sweep, LevelSize(tree.header, 3), kSweepCapacity);
        // The address stays good because the group's series array was allocated at its full length
        // before this series was read.
        sweep.ParentSeries = &series;
        reader.skip(4);  // the sweep's own child count
    }
}

// Works like ReadSeries one level up: contents, child count, then each series with all its sweeps
// before the next series begins.
void ReadGroup(PulseTree& tree, FileReader& reader, TGroupRecord& group) {
    ReadRecordContents(reader, &group, LevelSize(tree.header, 1), kGroupCapacity);
    const uint32_t count = ReadChildCount(reader);
    group.SeriesList = NewArrayOf<TSeriesRecord>(tree.arena, count);
    group.SeriesCount = static_cast<int32_t>(count);
    for (uint32_t k = 0; k < count; ++k) ReadSeries(tree, reader, group.SeriesList[k], group);
}

void ReadPulseTree(PulseTree& tree, FileReader& reader) {
    ReadTreeHeader(reader, tree.header);
    RequireLevels(tree.header, kPulseLevels);
    // The old lists go before new ones are allocated, since both use the same arena.
    ReleasePulseTree(tree);
    // A file's root may be shorter than kPulRootCapacity; clearing first keeps the previous data
    // set's bytes out of the rest.
    std::memset(tree.root, 0, sizeof tree.root);
    // The root's level size includes the version, which ReadTreeHeader has already consumed, so
    // only the remainder is read here.
    ReadRootContents(reader, tree.root, int64_t{LevelSize(tree.header, 0)} - VersionBytes(tree.header),
                     kPulRootCapacity);
    const uint32_t groups = ReadChildCount(reader);
    tree.groups = NewArrayOf<TGroupRecord>(tree.arena, groups);
    tree.groupCount = groups;
    for (uint32_t k = 0; k < groups; ++k) ReadGroup(tree, reader, tree.groups[k]);
}

// The voltage that stands in for a sweep voltage of 0: the series' BaseVoltage, negated for recording modes 0
// and 1.
double FallbackVoltage(const TSeriesRecord& series) {
    return series.RecordingMode <= 1 ? -series.BaseVoltage : series.BaseVoltage;
}

// Links a series to the stimulation of its first sweep, names it after it and computes every sweep's voltage.
// A series whose first sweep names no stimulation in the list stays unlinked, and its sweeps take the fallback.
void CompleteSeries(const StimulusTree& stim, TSeriesRecord& series) {
    const TSweepRecord* first = FirstSweep(&series);
    // StimIndex counts from 1: index 1 is list[0], while 0, a negative index or one beyond the
    // list gives null.
    const TStimulationRecord* stimulation = first ? StimulationNumbered(stim, first->StimIndex) : nullptr;
    series.Stimulation = const_cast<TStimulationRecord*>(stimulation);
    // Clearing comes first so that a series without a stimulation ends up with an empty name. The
    // copy takes all 14 bytes, terminated or not, so readers must bound the field by kNameLength.
    std::memset(series.SeriesName, 0, kNameLength);
    if (stimulation) std::memcpy(series.SeriesName, stimulation->StimName, kNameLength);
    // VoltageSegment also counts from 1, so the 0 passed without a stimulation selects no segment.
    const TStimSegmentRecord* segment = SegmentNumbered(stimulation, stimulation ? stimulation->VoltageSegment : 0);
    SteppedVoltage stepped(segment ? segment->VoltageFactor : 0.0, segment ? segment->Voltage : 0.0,
                           segment ? segment->VoltageIncrement : 0.0);
    const uint32_t sweeps = SweepCountOf(&series);
    for (uint32_t n = 0; n < sweeps; ++n) {
        // Must be called exactly once per sweep and in sweep order, because the stepper moves on
        // with each call.
        double voltage = stepped.next();
        // NaN needs its own test because it compares unequal to 0. Without a segment the stepper
        // starts from zeros.
        if (voltage == 0.0 || std::isnan(voltage)) voltage = FallbackVoltage(series);
        series.Sweeps[n].SweepVoltage = voltage;
    }
}

// Needs both trees in memory: it reads the stimulus list and writes links, names and voltages into
// the pulse tree.
void CompleteTree(Recording& recording) {
    PulseTree& tree = recording.pulse;
    for (uint32_t g = 0; g < tree.groupCount; ++g) {
        TGroupRecord& group = tree.groups[g];
        const uint32_t count = SeriesCountOf(&group);
        for (uint32_t s = 0; s < count; ++s) CompleteSeries(recording.stim, group.SeriesList[s]);
    }
}

}  // namespace

TGroupRecord** LoadPulFile(Recording& recording, ErrorState& errors, const std::string& name, FileLock lock,
                           size_t nameLimit) {
    // The stimulus list comes first because CompleteTree links into it. Loading it clears the
    // links of the pulse tree still held, so if the pulse file then fails to open, that tree
    // remains but without links.
    if (LoadPGFFile(recording, errors, WithExtension(name, ".pgf", nameLimit), lock) == nullptr) return nullptr;
    LockedFile file = OpenOrReport(errors, name, code::PulOpen, lock);
    if (!file.isOpen()) return nullptr;
    FileReader reader(file.file());
    try {
        ReadPulseTree(recording.pulse, reader);
    } catch (...) {
        // A tree read halfway is dropped as a whole, so the group count is 0 after a failed read.
        ReleasePulseTree(recording.pulse);
        ReportUnexpected(errors, code::PulRead);
        return nullptr;
    }
    // Everything left to do works on memory, so the file and its lock are given up first.
    file.close();
    CompleteTree(recording);
    return &recording.pulse.groups;
}

// Frees every list at once through the arena, then resets the reference and count that would
// otherwise point into freed memory. The root bytes and the header stay; ReleaseRecording releases
// the header.
void ReleasePulseTree(PulseTree& tree) {
    ReleaseArena(tree.arena);
    tree.groups = nullptr;
    tree.groupCount = 0;
}

void UnlinkStimulations(PulseTree& tree) {
    // Lengths come from the arrays themselves, not from groupCount or SeriesCount. Only the links
    // are written; the stimulations they point to are not touched.
    const int32_t groups = ArrayLength(tree.groups);
    for (int32_t g = 0; g < groups; ++g) {
        TGroupRecord& group = tree.groups[g];
        const int32_t count = ArrayLength(group.SeriesList);
        for (int32_t s = 0; s < count; ++s) group.SeriesList[s].Stimulation = nullptr;
    }
}

}  // namespace halyard
