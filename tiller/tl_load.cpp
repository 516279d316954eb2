// Tiller's loads: which sweeps and samples a request covers, how much room that takes, and loading it through the
// shared sample loop with a workspace borrowed for the call. A request over many sweeps is planned (SweepPlan.h):
// one walk over its sweeps gives its count and the runs of the first sweeps.
#include "tl_load.h"

#include "HEKAGlobals.h"
#include "SweepPlan.h"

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
    if (!SliceRun(source.run, request.first, count, ranged.run)) Refuse(TILLER_DATA_FILE_READ, kStreamReadError);
    ranged.axis.firstIndex = request.first;
    return ranged;
}

uint64_t SamplesOf(const SampleRun& run) { return run.pointCount - run.skip; }

bool SingleSweep(const tiller_request& request) { return request.series != TILLER_ALL && request.sweep != TILLER_ALL; }

// What a sweep's samples add to the request's count.
uint64_t CountOfRun(const SampleRun& run, const tiller_request& request, Output output) {
    return output == Output::Stored ? SamplesOf(run) : ValuesOf(SamplesOf(run), request.compression);
}

// The sweeps of a request over every sweep of a series or group, in order (with the points' time axes when
// points are loaded): each that holds the trace, what it adds to the count being its step's total.
class RequestWalk {
public:
    static constexpr uint32_t kUncounted = UINT32_MAX;
    struct Position {
        uint32_t series = 0, sweep = 0;
        uint32_t sweeps = kUncounted;  // the series' sweeps, once asked for
    };

    RequestWalk(const Recording& recording, const tiller_request& request, Output output)
        : recording_(recording), request_(request), output_(output),
          timeBase_(output == Output::Points ? &request.time_base : nullptr) {
        if (request.series == TILLER_ALL && request.sweep != TILLER_ALL)
            Refuse(TILLER_INVALID_ARGUMENT, "A request over every series of a group takes every sweep of each.");
        if (!Whole(request)) Refuse(TILLER_INVALID_ARGUMENT, kRangeOverSweepsMessage);
        first_ = request.series == TILLER_ALL ? 0 : request.series;
        last_ = request.series == TILLER_ALL ? recording.seriesCount(request.group) : request.series + 1;
    }

    Position begin() const { return {first_, 0, kUncounted}; }

    bool next(Position& at, SweepStep& step) const {
        TraceSource source;
        for (; at.series < last_; at = {at.series + 1, 0, kUncounted}) {
            if (at.sweeps == kUncounted) at.sweeps = recording_.sweepCount(request_.group, at.series);
            while (at.sweep < at.sweeps) {
                const uint32_t w = at.sweep++;
                if (!recording_.traceSource(request_.group, at.series, w, request_.trace, request_.factor, timeBase_,
                                            source))
                    continue;
                step.run = source.run;
                step.axis = source.axis;
                step.total = CountOfRun(source.run, request_, output_);
                return true;
            }
        }
        return false;
    }

private:
    const Recording& recording_;
    const tiller_request& request_;
    Output output_;
    const int32_t* timeBase_;
    uint32_t first_ = 0, last_ = 0;
};

// The trace of the single sweep the request names, which must hold it.
TraceSource SingleSource(const Recording& recording, const tiller_request& request, Output output) {
    const int32_t* timeBase = output == Output::Points ? &request.time_base : nullptr;
    TraceSource source;
    if (!recording.traceSource(request.group, request.series, request.sweep, request.trace, request.factor, timeBase,
                               source))
        Refuse(TILLER_TRACE_INDEX);
    return Ranged(source, request);
}

// Doubles per value or point.
uint64_t WidthOf(Output output) { return output == Output::Points ? 2 : 1; }

// Loads the planned sweeps one after another; a failed read refuses the request after what was written.
void LoadPlan(SampleReader& reader, const SweepPlan& plan, const PlannedOutput& output, double* out,
              uint64_t* written) {
    for (size_t k = 0; k < plan.size(); ++k) {
        for (uint32_t w = 0; w < plan[k].sweeps;) {
            const PlannedResult result =
                LoadPlannedSweeps(reader, plan[k], w, output, out + *written * (output.points ? 2 : 1));
            *written += result.written;
            w += result.sweeps;
            if (result.failed) Refuse(TILLER_DATA_FILE_READ, kStreamReadError);
        }
    }
}

// A request over many sweeps (values or points): refused before anything is written when out lacks room for it.
void LoadSweeps(const Recording& recording, const tiller_request& request, Output output, double* out,
                uint64_t capacity, uint64_t* written) {
    const RequestWalk walk(recording, request, output);
    WorkspacePool::Lease workspace = recording.workspaces().borrow();
    PlannedWalk<RequestWalk> planned((*workspace).plan, walk, output == Output::Values);
    if (capacity < planned.survey() * WidthOf(output)) Refuse(TILLER_BUFFER_TOO_SMALL);
    SampleReader reader(*workspace, true);
    const PlannedOutput shape{request.compression, output == Output::Points};
    *written = 0;
    do {
        LoadPlan(reader, (*workspace).plan, shape, out, written);
    } while (planned.planMore());
}

// A request for one sweep's trace, whole or a range of it.
void LoadSweep(const Recording& recording, const tiller_request& request, Output output, void* out, uint64_t capacity,
               uint64_t* written) {
    const TraceSource source = SingleSource(recording, request, output);
    const uint64_t count = CountOfRun(source.run, request, output);
    const uint64_t needed = output == Output::Stored ? count * SampleWidth(source.run.format) : count * WidthOf(output);
    if (capacity < needed) Refuse(TILLER_BUFFER_TOO_SMALL);
    WorkspacePool::Lease workspace = recording.workspaces().borrow();
    SampleReader reader(*workspace);
    const LoadResult result = output == Output::Stored ? LoadStoredSamples(reader, source.run, out)
                                                       : LoadSamples(reader, source.run, request.compression,
                                                                     output == Output::Points ? &source.axis : nullptr,
                                                                     static_cast<double*>(out));
    *written = result.written;
    if (result.failed) Refuse(TILLER_DATA_FILE_READ, kStreamReadError);
}

}  // namespace

uint64_t CountOf(const Recording& recording, const tiller_request& request, Output output) {
    if (output == Output::Stored && !SingleSweep(request)) Refuse(TILLER_INVALID_ARGUMENT, kStoredOverSweepsMessage);
    if (SingleSweep(request)) return CountOfRun(SingleSource(recording, request, output).run, request, output);
    const RequestWalk walk(recording, request, output);
    uint64_t total = 0;
    SweepStep step;
    for (RequestWalk::Position at = walk.begin(); walk.next(at, step);) total += step.total;
    return total;
}

void Load(const Recording& recording, const tiller_request& request, Output output, void* out, uint64_t capacity,
          uint64_t* written) {
    if (SingleSweep(request)) return LoadSweep(recording, request, output, out, capacity, written);
    if (output == Output::Stored) Refuse(TILLER_INVALID_ARGUMENT, kStoredOverSweepsMessage);
    LoadSweeps(recording, request, output, static_cast<double*>(out), capacity, written);
}

}  // namespace tiller
