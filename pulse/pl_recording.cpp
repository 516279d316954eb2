// A Pulse data set's data file and the loading of its traces' samples.
#include "pl_recording.h"

#include "FileReader.h"
#include "HEKAGlobals.h"

using namespace heka;

namespace halyard {

bool OpenDataFile(Recording& recording, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::DatOpen, lock);
    if (!file.isOpen()) return false;
    recording.dataFile.keep(std::move(file));
    return true;
}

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
    uint32_t first = static_cast<uint32_t>(sweep.DataOffset) + 2u * points * trace;
    if (sweep.HasLeadingBlock != 0) first += 2u * points;
    SampleRun run;
    run.file = recording.dataFile.file();
    run.firstSample = first;
    run.pointCount = sweep.PointCount > 0 ? points : 0;
    run.format = SampleFormat::Int16;
    run.scale = sweep.DataScale;
    run.factor = factor;
    return run;
}

double IntervalOf(const TSeriesRecord* series) {
    return series && series->Stimulation ? series->Stimulation->XInterval : 0.0;
}

TimeAxis PointAxis(const PulseTree& tree, int32_t timeBase, const TGroupRecord* group, const TSeriesRecord* series,
                   const TSweepRecord* sweep) {
    const TSweepRecord* reference = ReferenceSweep(timeBase, FirstSweep(SeriesAt(GroupAt(tree, 0), 0)),
                                                   FirstSweep(SeriesAt(group, 0)), FirstSweep(series), sweep);
    TimeAxis axis;
    axis.start = sweep->SweepTime - reference->SweepTime;
    axis.interval = IntervalOf(series);
    return axis;
}

int32_t LoadSweepAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                          double factor) {
    ErrorState& errors = session.errors;
    if (!UsableCursor(errors, cursor)) return 0;
    const TGroupRecord* group = GroupAt(recording.pulse, g);
    const TSeriesRecord* series = SeriesAt(group, s);
    const TSweepRecord* sweep = SweepAt(series, w);
    if (sweep == nullptr) {
        ReportSweepIndexError(errors);
        return 0;
    }
    if (t >= TraceCountOf(sweep)) {
        ReportTraceIndexError(errors);
        return 0;
    }
    if (!recording.dataFile.isOpen()) {
        ReportAccessViolation(errors);
        return 0;
    }
    const SampleRun run = RunOf(recording, *sweep, t, factor);
    if (!points) return LoadInt16AtCursor(errors, reader, cursor, run, compression, nullptr);
    const TimeAxis axis = PointAxis(recording.pulse, session.timeBase, group, series, sweep);
    return LoadInt16AtCursor(errors, reader, cursor, run, compression, &axis);
}

namespace {

// Every sweep of the series in turn, until one yields nothing; the caller has checked the bound of what it writes.
int32_t LoadSweepsOf(const Recording& recording, Session& session, SampleReader& reader, bool points, double** cursor,
                     uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    return LoadEach(SweepCountOf(SeriesAt(GroupAt(recording.pulse, g), s)), [&](uint32_t w) {
        return LoadSweepAtCursor(recording, session, reader, points, cursor, g, s, w, t, compression, factor);
    });
}

}  // namespace

int32_t LoadSeriesAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                           double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    const TSeriesRecord* series = SeriesAt(GroupAt(recording.pulse, g), s);
    if (series == nullptr) {
        ReportSeriesIndexError(session.errors);
        return 0;
    }
    if (!FitsLoadCount(session.errors, SeriesPoints(series))) return 0;
    return LoadSweepsOf(recording, session, reader, points, cursor, g, s, t, compression, factor);
}

int32_t LoadGroupAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    const TGroupRecord* group = GroupAt(recording.pulse, g);
    if (group == nullptr) {
        ReportGroupIndexError(session.errors);
        return 0;
    }
    const uint64_t bound = GroupPointTotal(group, [](const TSweepRecord& sweep) { return sweep.PointCount; });
    if (!FitsLoadCount(session.errors, bound)) return 0;
    // The group's bound covers each series' own.
    return LoadEach(SeriesCountOf(group), [&](uint32_t s) {
        return LoadSweepsOf(recording, session, reader, points, cursor, g, s, t, compression, factor);
    });
}

}  // namespace halyard
