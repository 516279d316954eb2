// Tiller's loads: which sweeps and samples a request covers, how much room that takes, and loading it through the
// shared sample loop with a workspace borrowed for the call.
#include "tl_load.h"

#include "HEKAGlobals.h"

using namespace heka;

namespace tiller {
namespace {

constexpr char kRangeOverSweepsMessage[] = "A range of samples belongs to one sweep: the request names several.";
constexpr char kStoredOverSweepsMessage[] = "Stored samples load from one sweep at a time: the request names several.";

bool Whole(const tiller_request& request) { return request.first == 0 && request.count == TILLER_ALL_SAMPLES; }

// The run of the request's samples within the sweep's trace: the whole trace or the requested range.
TraceSource Ranged(const TraceSource& source, const tiller_request& request) {
    const uint64_t points = source.run.pointCount;
    if (Whole(request)) return source;
    if (request.first > points) Refuse(TILLER_SAMPLE_RANGE, "The range starts after the trace's last sample.");
    const uint64_t count = request.count == TILLER_ALL_SAMPLES ? points - request.first : request.count;
    if (count > points - request.first) Refuse(TILLER_SAMPLE_RANGE, "The range ends after the trace's last sample.");
    TraceSource ranged = source;
    if (!SliceRun(source.run, request.first, count, ranged.run))
        Refuse(TILLER_DATA_FILE_READ, kStreamReadError);
    ranged.axis.firstIndex = request.first;
    return ranged;
}

// Calls visit(source) for the trace of every sweep the request covers, in order (with the points' time axes when
// points are loaded); sweeps that lack it are passed over. A single sweep's request must name a trace it holds.
template <class Visit>
void ForEachSource(const Recording& recording, const tiller_request& request, Output output, Visit&& visit) {
    const uint32_t g = request.group, t = request.trace;
    const double factor = request.factor;
    const int32_t* timeBase = output == Output::Points ? &request.time_base : nullptr;
    TraceSource source;
    if (request.series == TILLER_ALL || request.sweep == TILLER_ALL) {
        if (request.series == TILLER_ALL && request.sweep != TILLER_ALL)
            Refuse(TILLER_INVALID_ARGUMENT, "A request over every series of a group takes every sweep of each.");
        if (!Whole(request)) Refuse(TILLER_INVALID_ARGUMENT, kRangeOverSweepsMessage);
        const uint32_t firstSeries = request.series == TILLER_ALL ? 0 : request.series;
        const uint32_t lastSeries = request.series == TILLER_ALL ? recording.seriesCount(g) : request.series + 1;
        for (uint32_t s = firstSeries; s < lastSeries; ++s) {
            const uint32_t sweeps = recording.sweepCount(g, s);
            for (uint32_t w = 0; w < sweeps; ++w)
                if (recording.traceSource(g, s, w, t, factor, timeBase, source)) visit(source);
        }
        return;
    }
    if (!recording.traceSource(g, request.series, request.sweep, t, factor, timeBase, source))
        Refuse(TILLER_TRACE_INDEX);
    visit(Ranged(source, request));
}

uint64_t SamplesOf(const TraceSource& source) { return source.run.pointCount - source.run.skip; }

bool SingleSweep(const tiller_request& request) {
    return request.series != TILLER_ALL && request.sweep != TILLER_ALL;
}

}  // namespace

uint64_t CountOf(const Recording& recording, const tiller_request& request, Output output) {
    if (output == Output::Stored && !SingleSweep(request)) Refuse(TILLER_INVALID_ARGUMENT, kStoredOverSweepsMessage);
    uint64_t total = 0;
    ForEachSource(recording, request, output, [&](const TraceSource& source) {
        total += output == Output::Stored ? SamplesOf(source) : ValuesOf(SamplesOf(source), request.compression);
    });
    return total;
}

void Load(const Recording& recording, const tiller_request& request, Output output, void* out, uint64_t capacity,
          uint64_t* written) {
    const uint64_t count = CountOf(recording, request, output);
    uint64_t needed = count;
    if (output == Output::Points) needed = 2 * count;
    uint64_t width = 0;
    if (output == Output::Stored) {
        ForEachSource(recording, request, output,
                      [&](const TraceSource& source) { width = SampleWidth(source.run.format); });
        needed = count * width;
    }
    if (capacity < needed) Refuse(TILLER_BUFFER_TOO_SMALL);
    WorkspacePool::Lease workspace = recording.workspaces().borrow();
    SampleReader reader(*workspace, !SingleSweep(request));
    uint64_t done = 0;
    ForEachSource(recording, request, output, [&](const TraceSource& source) {
        LoadResult result;
        if (output == Output::Stored) {
            result = LoadStoredSamples(reader, source.run, static_cast<uint8_t*>(out) + done * width);
        } else {
            double* at = static_cast<double*>(out) + done * (output == Output::Points ? 2 : 1);
            result = LoadSamples(reader, source.run, request.compression,
                                 output == Output::Points ? &source.axis : nullptr, at);
        }
        done += result.written;
        if (result.failed) {
            *written = done;
            Refuse(TILLER_DATA_FILE_READ, kStreamReadError);
        }
    });
    *written = done;
}

}  // namespace tiller
