// A Pulse data set's data file and the loading of its traces' samples.
#include "pl_recording.h"

#include "FileReader.h"
#include "HEKAGlobals.h"
#include "SweepLoads.h"

using namespace heka;

namespace halyard {

bool OpenDataFile(Recording& recording, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::DatOpen, lock);
    // Returning before keep leaves the data file opened earlier in place.
    if (!file.isOpen()) return false;
    // Ownership moves to the recording, which holds the file open until ReleaseRecording closes
    // it.
    recording.dataFile.keep(std::move(file));
    return true;
}

// Recording has no destructor that does this work, so its owner must call it. With the pulse tree
// gone first, ReleaseStimList has no series left to unlink.
void ReleaseRecording(Recording& recording) {
    recording.dataFile.closeQuietly();
    ReleasePulseTree(recording.pulse);
    ReleaseStimList(recording);
    ReleaseTreeHeader(recording.pulse.header);
    ReleaseTreeHeader(recording.stim.header);
}

// Positions are formed in unsigned 32-bit arithmetic.
SampleRun RunOf(const Recording& recording, const TSweepRecord& sweep, uint32_t trace, double factor) {
    const uint32_t points = static_cast<uint32_t>(sweep.PointCount);
    // DataOffset counts bytes and a sample takes 2. With DataOffset 1000 and 100 points, trace 0
    // starts at 1000 and trace 1 at 1200; a leading block, as long as one trace, moves them to
    // 1200 and 1400.
    uint32_t first = static_cast<uint32_t>(sweep.DataOffset) + 2u * points * trace;
    if (sweep.HasLeadingBlock != 0) first += 2u * points;
    SampleRun run;
    run.file = recording.dataFile.file();
    run.firstSample = first;
    // A negative PointCount would be a huge unsigned number, so it becomes an empty run.
    run.pointCount = sweep.PointCount > 0 ? points : 0;
    run.format = SampleFormat::Int16;
    run.scale = sweep.DataScale;
    run.factor = factor;
    return run;
}

double IntervalOf(const TSeriesRecord* series) {
    // Both the series and its link may be null; a released stimulus list leaves every series
    // unlinked.
    return series && series->Stimulation ? series->Stimulation->XInterval : 0.0;
}

TimeAxis PointAxis(const PulseTree& tree, int32_t timeBase, const TGroupRecord* group, const TSeriesRecord* series,
                   const TSweepRecord* sweep) {
    // The candidates run from wide to narrow: the first sweep of the data set, of the group, of
    // the series, and the sweep itself. The time base decides between them.
    const TSweepRecord* reference = ReferenceSweep(timeBase, FirstSweep(SeriesAt(GroupAt(tree, 0), 0)),
                                                   FirstSweep(SeriesAt(group, 0)), FirstSweep(series), sweep);
    TimeAxis axis;
    // A sweep recorded at 12.5 with a reference at 10.0 starts at 2.5; when the sweep is its own
    // reference it starts at 0.
    axis.start = sweep->SweepTime - reference->SweepTime;
    axis.interval = IntervalOf(series);
    return axis;
}

namespace {

// What loading trace t of the sweep does, as every loader loads it: the kind, and for a run its run and (for
// points) its time axis. Its total, what it adds to a series or group load's bound, is what it adds to the
// series' length (SeriesPoints), whichever trace is loaded.
inline void DescribeSweep(const Recording& recording, const Session& session, const TGroupRecord* group,
                          const TSeriesRecord* series, const TSweepRecord* sweep, uint32_t t, double factor,
                          bool points, SweepStep& step) {
    // Set before the early return, so that a sweep that cannot be loaded still counts towards the
    // bound.
    step.total = CountedPoints(sweep->PointCount);
    const bool open = recording.dataFile.isOpen();
    // The trace is tested before the file, so a sweep without trace t is reported as TraceMissing
    // even when no data file is open.
    step.kind = t >= TraceCountOf(sweep) ? SweepKind::TraceMissing : open ? SweepKind::Run : SweepKind::NoDataFile;
    if (step.kind != SweepKind::Run) return;
    step.run = RunOf(recording, *sweep, t, factor);
    // The axis is worked out only when points are wanted, since it has to look up the reference
    // sweep.
    if (points) step.axis = PointAxis(recording.pulse, session.timeBase, group, series, sweep);
}

}  // namespace

int32_t LoadSweepAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                          double factor) {
    // LoadSweepOfTree turns the indices g, s and w into records and hands them to this function,
    // which describes the sweep and loads it through the cursor.
    const auto loadSweep = [&](const TGroupRecord* group, const TSeriesRecord* series, const TSweepRecord* sweep) {
        SweepStep step;
        DescribeSweep(recording, session, group, series, sweep, t, factor, points, step);
        return LoadSweepStepAtCursor(session.errors, reader, cursor, step, compression, points, LoadInt16PlannedSweeps);
    };
    return LoadSweepOfTree(session.errors, cursor, recording.pulse, g, s, w, loadSweep);
}

namespace {

// Series first to last - 1 of the group.
int32_t LoadWalk(const Recording& recording, Session& session, SampleReader& reader, bool points, double** cursor,
                 const TGroupRecord* group, uint32_t first, uint32_t last, uint32_t t, uint32_t compression,
                 double factor) {
    // Describes one sweep at a time as the walk reaches it. It refers to this call's arguments, so
    // it must not outlive the call.
    const auto describe = [&](const TSeriesRecord* series, uint32_t w, uint32_t, SweepStep& step) {
        DescribeSweep(recording, session, group, series, &series->Sweeps[w], t, factor, points, step);
    };
    const SeriesSweeps walk(group, first, last, describe);
    // Single sweeps, series and groups all pass LoadInt16PlannedSweeps, matching the Int16 format
    // that RunOf sets.
    return LoadSweepsAtCursor(session.errors, reader, cursor, walk, compression, points, LoadInt16PlannedSweeps);
}

}  // namespace

int32_t LoadSeriesAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                           double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    // LoadSeriesOfTree finds the group and gives the range of series to walk; the group loader
    // differs only in the range it is given.
    return LoadSeriesOfTree(
        session.errors, recording.pulse, g, s, [&](const TGroupRecord* group, uint32_t first, uint32_t last) {
            return LoadWalk(recording, session, reader, points, cursor, group, first, last, t, compression, factor);
        });
}

int32_t LoadGroupAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    // The whole group goes through one walk with one cursor, so its series are loaded in a single
    // pass and not by repeated calls of LoadSeriesAtCursor.
    return LoadGroupOfTree(
        session.errors, recording.pulse, g, [&](const TGroupRecord* group, uint32_t first, uint32_t last) {
            return LoadWalk(recording, session, reader, points, cursor, group, first, last, t, compression, factor);
        });
}

}  // namespace halyard
