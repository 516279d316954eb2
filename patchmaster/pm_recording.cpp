// Opening a PatchMaster recording (bundle and sibling layouts) and loading its traces' samples.
#include "pm_recording.h"

#include <bit>
#include <cstring>
#include <string>

#include "FileReader.h"
#include "HEKAGlobals.h"
#include "SweepLoads.h"

using namespace heka;

namespace fenwick {
namespace {

constexpr size_t kItemCountAt = 48 - kBundleHeaderStart;
constexpr size_t kItemTableAt = 64 - kBundleHeaderStart;
constexpr size_t kItemSlotSize = 16;
constexpr int32_t kItemSlots = 12;
constexpr size_t kItemExtensionAt = 8;
constexpr size_t kItemExtensionWidth = 5;

bool OpenSiblingFiles(Recording& recording, ErrorState& errors, const std::string& name, const OpenOptions& options) {
    const std::string pgf = WithExtension(name, ".pgf", options.siblingNameLimit);
    if (LoadPGFFile(recording.stim, errors, pgf, options.lock) == nullptr) return false;
    const std::string pul = WithExtension(name, ".pul", options.siblingNameLimit);
    return LoadPulFile(recording.pulse, errors, pul, options.lock) != nullptr;
}

// Loads the trees that the bundle's item table names, in the stored order, from the open data file.
bool OpenBundle(Recording& recording, ErrorState& errors, const std::string& name, const OpenOptions& options) {
    const NativeFile file = recording.dataFile.file();
    if (ReadAt(file, recording.bundleHeader, kBundleHeaderSize, kBundleHeaderStart) != kBundleHeaderSize) {
        SetHEKAError(errors, code::DatRead, kStreamReadError);
        recording.dataFile.closeQuietly();
        return false;
    }
    const int32_t itemCount = LoadLE<int32_t>(recording.bundleHeader, kItemCountAt);
    // Only the header's 12 slots belong to the item table, whatever ItemCount says.
    const int32_t items = itemCount < kItemSlots ? itemCount : kItemSlots;
    FileReader reader(file);
    for (int32_t k = 0; k < items; ++k) {
        const uint8_t* slot = recording.bundleHeader + kItemTableAt + kItemSlotSize * static_cast<size_t>(k);
        const int32_t start = LoadLE<int32_t>(slot, 0);
        const std::string_view extension = FieldText(slot + kItemExtensionAt, kItemExtensionWidth);
        if (extension == ".pgf") {
            // What counts is the list the recording then holds: a tree of the Pulse program leaves an earlier
            // list in place.
            ReadStimTree(recording.stim, errors, reader, start);
            if (recording.stim.list == nullptr) return false;
        } else if (extension == ".pul") {
            const bool loaded = ReadPulseTree(recording.pulse, errors, reader, start);
            SetRecFileName(recording.pulse, name);
            if (recording.pulse.groupCount == 0) {
                if (loaded || !options.keepPulseTreeFailure) SetHEKAErrorCode(errors, code::NoGroup);
                return false;
            }
        } else if (extension == ".amp") {
            if (ReadAmpTree(recording.amp, errors, reader, start) == nullptr) return false;
        }
        // ".dat" holds the samples, which the traces address by absolute position; other items are not read.
    }
    return true;
}

}  // namespace

bool OpenRecording(Recording& recording, ErrorState& errors, const std::string& name, const OpenOptions& options) {
    LockedFile file = OpenOrReport(errors, name, code::DatOpen, options.lock);
    if (!file.isOpen()) {
        recording.dataFile.closeQuietly();
        return false;
    }
    recording.dataFile.keep(std::move(file));

    char signature[4];
    if (ReadAt(recording.dataFile.file(), signature, 4, 0) != 4) {
        SetHEKAError(errors, code::DatRead, kStreamReadError);
        recording.dataFile.closeQuietly();
        return false;
    }
    if (FieldText(signature, 4) == "DAT2") return OpenBundle(recording, errors, name, options);
    // "DATA", "DAT1" and every other signature: the trees lie in sibling files.
    if (!OpenSiblingFiles(recording, errors, name, options)) {
        recording.dataFile.closeQuietly();
        return false;
    }
    return true;
}

void ReleaseRecording(Recording& recording) {
    recording.dataFile.closeQuietly();
    ReleasePulseTree(recording.pulse);
    ReleaseStimList(recording.stim);
    ReleaseAmpTree(recording.amp);
    ReleaseTreeHeader(recording.pulse.header);
    ReleaseTreeHeader(recording.stim.header);
    ReleaseTreeHeader(recording.amp.header);
}

// ---- Sample loading ---------------------------------------------------------------------------------------

SampleRun RunOf(const Recording& recording, const TpmTraceRecord& trace, double factor) {
    SampleRun run;
    run.file = recording.dataFile.file();
    run.firstSample = static_cast<uint32_t>(trace.DataOffset);
    run.pointCount = trace.PointCount > 0 ? static_cast<uint32_t>(trace.PointCount) : 0;
    run.format = SampleFormatOf(trace.DataFormat);
    const bool integer = run.format == SampleFormat::Int16 || run.format == SampleFormat::Int32;
    run.swapIntegers = integer && (trace.DataFlags & 1u) == 0;
    // The magnitude of InterleaveSize / width, the width of 2, 4 or 8 bytes dividing by a shift.
    const uint32_t width = SampleWidth(run.format);
    const uint32_t size = static_cast<uint32_t>(trace.InterleaveSize);
    const uint32_t magnitude = trace.InterleaveSize < 0 ? 0u - size : size;
    run.samplesPerBlock = width == 0 ? 0 : magnitude >> std::countr_zero(width);
    run.blockMove =
        static_cast<int32_t>(static_cast<uint32_t>(trace.InterleaveSkip) - static_cast<uint32_t>(trace.InterleaveSize));
    run.scale = trace.DataScale;
    run.factor = factor;
    return run;
}

TimeAxis PointAxis(const PulseTree& tree, int32_t timeBase, const TpmGroupRecord* group, const TpmSeriesRecord* series,
                   const TpmSweepRecord* sweep, const TpmTraceRecord& trace) {
    const TpmSweepRecord* reference = ReferenceSweep(timeBase, FirstSweep(SeriesAt(GroupAt(tree, 0), 0)),
                                                     FirstSweep(SeriesAt(group, 0)), FirstSweep(series), sweep);
    TimeAxis axis;
    axis.start = sweep->SweepTime - reference->SweepTime;
    if (trace.HasXStart != 0) axis.start += trace.XStart;
    axis.interval = trace.XInterval;
    return axis;
}

namespace {

// What loading trace t of the sweep does, as every loader loads it: the kind, and for a run its run and (for
// points) its time axis. Its total, what it adds to a series or group load's bound, is what it adds to the
// series' length (SeriesTracePoints), whatever the series' TraceCount.
inline void DescribeSweep(const Recording& recording, const Session& session, const TpmGroupRecord* group,
                          const TpmSeriesRecord* series, const TpmSweepRecord* sweep, uint32_t t, double factor,
                          bool points, SweepStep& step) {
    step.total = CountedPoints(TracePoints(*sweep, t));
    const TpmTraceRecord* trace = t < TraceCountOf(series) ? TraceAt(sweep, t) : nullptr;
    const bool open = recording.dataFile.isOpen();
    step.kind = trace == nullptr ? SweepKind::TraceMissing : open ? SweepKind::Run : SweepKind::NoDataFile;
    if (step.kind != SweepKind::Run) return;
    step.run = RunOf(recording, *trace, factor);
    if (points) step.axis = PointAxis(recording.pulse, session.timeBase, group, series, sweep, *trace);
}

}  // namespace

int32_t LoadSweepAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                          double factor) {
    const auto loadSweep = [&](const TpmGroupRecord* group, const TpmSeriesRecord* series,
                               const TpmSweepRecord* sweep) {
        SweepStep step;
        DescribeSweep(recording, session, group, series, sweep, t, factor, points, step);
        return LoadSweepStepAtCursor(session.errors, reader, cursor, step, compression, points, LoadPlannedSweeps);
    };
    return LoadSweepOfTree(session.errors, cursor, recording.pulse, g, s, w, loadSweep);
}

namespace {

// Series first to last - 1 of the group, with the sweeps' records fetched ahead: the sweep two strides ahead, so
// that its trace list is known when the traces one stride ahead are fetched.
int32_t LoadWalk(const Recording& recording, Session& session, SampleReader& reader, bool points, double** cursor,
                 const TpmGroupRecord* group, uint32_t first, uint32_t last, uint32_t t, uint32_t compression,
                 double factor) {
    const auto describe = [&](const TpmSeriesRecord* series, uint32_t w, uint32_t sweeps, SweepStep& step) {
        if (w + 2 * kSweepsAhead < sweeps) __builtin_prefetch(&series->Sweeps[w + 2 * kSweepsAhead].Traces);
        if (w + kSweepsAhead < sweeps) FetchTraces(&series->Sweeps[w + kSweepsAhead], t);
        DescribeSweep(recording, session, group, series, &series->Sweeps[w], t, factor, points, step);
    };
    const SeriesSweeps walk(group, first, last, describe);
    return LoadSweepsAtCursor(session.errors, reader, cursor, walk, compression, points, LoadPlannedSweeps);
}

}  // namespace

int32_t LoadSeriesAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                           double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    return LoadSeriesOfTree(
        session.errors, recording.pulse, g, s, [&](const TpmGroupRecord* group, uint32_t first, uint32_t last) {
            return LoadWalk(recording, session, reader, points, cursor, group, first, last, t, compression, factor);
        });
}

int32_t LoadGroupAtCursor(const Recording& recording, Session& session, SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    return LoadGroupOfTree(
        session.errors, recording.pulse, g, [&](const TpmGroupRecord* group, uint32_t first, uint32_t last) {
            return LoadWalk(recording, session, reader, points, cursor, group, first, last, t, compression, factor);
        });
}

}  // namespace fenwick
