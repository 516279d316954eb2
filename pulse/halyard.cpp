// Halyard's main module: the shared exports, the data file, the trace and point loaders, and unloading.
#include <string>

#include "Boundary.h"
#include "DataFile.h"
#include "FileReader.h"
#include "HEKAGlobals.h"
#include "SampleLoop.h"
#include "halyard.h"
#include "pl_pgfDef.h"
#include "pl_pulDef.h"

using namespace heka;

namespace halyard {
namespace {

// The data file kept open for the loaders. Nothing is read from it until samples load.
KeptDataFile g_dataFile;

bool OpenDataFile(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::DatOpen, failure);
        return false;
    }
    g_dataFile.keep(std::move(file));
    return true;
}

// A sweep's block holds an optional leading block, trace 0 and an optional trace 1, PointCount 16-bit samples
// each; positions are formed in unsigned 32-bit arithmetic.
SampleRun RunOf(const TSweepRecord& sweep, uint32_t trace, double factor) {
    const uint32_t points = static_cast<uint32_t>(sweep.PointCount);
    uint32_t first = static_cast<uint32_t>(sweep.DataOffset) + 2u * points * trace;
    if (sweep.HasLeadingBlock != 0) first += 2u * points;
    SampleRun run;
    run.fd = g_dataFile.fd();
    run.firstSample = first;
    run.pointCount = sweep.PointCount > 0 ? points : 0;
    run.format = SampleFormat::Int16;
    run.scale = sweep.DataScale;
    run.factor = factor;
    return run;
}

// The sampling interval of the sweep's series' stimulation; 0 when the series has no usable link.
double IntervalOf(const TSeriesRecord* series) {
    return series && series->Stimulation ? series->Stimulation->XInterval : 0.0;
}

template <bool Points>
int32_t LoadSweep(double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                  double factor) {
    if (!UsableCursor(cursor)) return 0;
    const TGroupRecord* group = GroupAt(g);
    const TSeriesRecord* series = SeriesAt(group, s);
    const TSweepRecord* sweep = SweepAt(series, w);
    if (sweep == nullptr) {
        ReportSweepIndexError();
        return 0;
    }
    if (t >= TraceCountOf(sweep)) {
        ReportTraceIndexError();
        return 0;
    }
    if (!g_dataFile.isOpen()) {
        ReportAccessViolation();
        return 0;
    }
    const SampleRun run = RunOf(*sweep, t, factor);
    if constexpr (!Points) return LoadInt16AtCursor(cursor, run, compression, nullptr);
    const TSweepRecord* reference = ReferenceSweep(FirstSweep(SeriesAt(GroupAt(0), 0)),
                                                   FirstSweep(SeriesAt(group, 0)), FirstSweep(series), sweep);
    TimeAxis axis;
    axis.start = sweep->SweepTime - reference->SweepTime;
    axis.interval = IntervalOf(series);
    return LoadInt16AtCursor(cursor, run, compression, &axis);
}

// The most values that loading one trace of every sweep of the series can write (compression 1).
uint64_t SeriesValueBound(const TSeriesRecord* series) {
    uint64_t bound = 0;
    const uint32_t sweeps = SweepCountOf(series);
    for (uint32_t w = 0; w < sweeps; ++w) {
        const int32_t points = series->Sweeps[w].PointCount;
        if (points > 0) bound += static_cast<uint32_t>(points);
    }
    return bound;
}

template <bool Points>
int32_t LoadSeries(double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    const TSeriesRecord* series = SeriesAt(GroupAt(g), s);
    if (series == nullptr) {
        ReportSeriesIndexError();
        return 0;
    }
    if (!FitsLoadCount(SeriesValueBound(series))) return 0;
    return LoadEach(SweepCountOf(series),
                    [&](uint32_t w) { return LoadSweep<Points>(cursor, g, s, w, t, compression, factor); });
}

template <bool Points>
int32_t LoadGroup(double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    const TGroupRecord* group = GroupAt(g);
    if (group == nullptr) {
        ReportGroupIndexError();
        return 0;
    }
    uint64_t bound = 0;
    for (uint32_t s = 0; s < SeriesCountOf(group); ++s) bound += SeriesValueBound(&group->SeriesList[s]);
    if (!FitsLoadCount(bound)) return 0;
    return LoadEach(SeriesCountOf(group),
                    [&](uint32_t s) { return LoadSeries<Points>(cursor, g, s, t, compression, factor); });
}

// At unload the trees are released and a data file still open is closed.
__attribute__((destructor)) void ReleaseAtUnload() {
    g_dataFile.closeQuietly();
    ReleasePulseTree();
    ReleaseStimList();
    ReleaseTreeHeader(g_pulse.header);
    ReleaseTreeHeader(g_stim.header);
}

}  // namespace
}  // namespace halyard

using namespace halyard;

// ---- Data file ----------------------------------------------------------------------------------------------

HEKA_EXPORT uint8_t OpenDATFile(const uint8_t* name) {
    return Guarded<uint8_t>(code::DatOpen, 0, [&] { return OpenDataFile(FromLengthPrefixed(name)) ? 1 : 0; });
}

HEKA_EXPORT uint8_t CloseDATFile(void) {
    return Guarded<uint8_t>(code::DatClose, 0, [] { return g_dataFile.close() ? 1 : 0; });
}

// ---- Trace and point loading --------------------------------------------------------------------------------

HEKA_DEFINE_LOADER_EXPORTS(LoadSweep, LoadSeries, LoadGroup)
