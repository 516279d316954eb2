// Tiller's loads: which sweeps and samples a request covers, how much room that takes, and loading it through the
// shared sample loop with a workspace borrowed for the call. A request over many sweeps is planned (SweepPlan.h):
// one walk over its sweeps gives its count and the runs of the first sweeps.
//
// A request gives only samples that the data file holds: a trace whose stored count runs past the end of the file
// (or claims more samples than the file has bytes for) gives those before the end, in whole blocks of the
// compression, and its load is then refused with TILLER_DATA_FILE_READ after writing them; a request over many
// sweeps ends with such a trace, and with the trace whose samples would take the request past the data file's
// size (sweeps whose records claim the same bytes again). So no count that a damaged record states makes a
// caller's buffer larger than the data file.
#include "tl_load.h"

#include <algorithm>

#include "HEKAGlobals.h"
#include "SweepPlan.h"
#include "tl_words.h"

using namespace heka;

namespace tiller {
namespace {

constexpr char kRangeOverSweepsMessage[] = "A range of samples belongs to one sweep: the request names several.";
constexpr char kStoredOverSweepsMessage[] = "Stored samples load from one sweep at a time: the request names several.";

bool Whole(const tiller_request& request) { return request.first == 0 && request.count == TILLER_ALL_SAMPLES; }

// A trace that the data file cuts short: what it claims, what the file holds, and, in a request over many sweeps,
// which sweep it belongs to.
struct CutShort {
    bool cut = false;
    bool together = false;           // the request's traces together claim more bytes than the file has
    uint64_t claimed = 0, held = 0;  // samples
    uint64_t firstByte = 0, fileSize = 0;
    uint32_t width = 0;
    uint32_t series = 0, sweep = 0;
};

// "the trace", "the trace of the 3rd sweep of the series", "... of the 2nd series of the group"
std::string TraceWords(const tiller_request& request, const CutShort& cut) {
    if (request.series != TILLER_ALL && request.sweep != TILLER_ALL) return "the trace";
    const std::string sweep = "the trace of the " + Ordinal(cut.sweep) + " sweep of ";
    return sweep +
           (request.series == TILLER_ALL ? "the " + Ordinal(cut.series) + " series of the group" : "the series");
}

[[noreturn]] void RefuseCutShort(const Recording& recording, const tiller_request& request, const CutShort& cut) {
    const std::string claims = TraceWords(request, cut) + " claims " + Counted(cut.claimed, "sample", "samples");
    const std::string file = recording.dataFileName();
    if (cut.together)
        RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, file,
                    Quoted(file) + " holds fewer samples than the request's traces claim: up to " +
                        TraceWords(request, cut) + " they claim more than its " +
                        Counted(cut.fileSize, "byte", "bytes") + " (that trace gives " + Grouped(cut.held) +
                        " of its " + Counted(cut.claimed, "sample", "samples") + ")");
    if (cut.width == 0)
        RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, file,
                    Quoted(file) + " is cut short: " + claims + " of a format that stores none, more than the " +
                        Counted(cut.fileSize, "byte", "bytes") + " of the data file allow");
    RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, file,
                Quoted(file) + " is cut short: " + claims + " of " + Counted(cut.width, "byte", "bytes") +
                    " from byte " + Grouped(cut.firstByte) + ", but the data file ends at byte " +
                    Grouped(cut.fileSize) + ", after " + Grouped(cut.held) + " of them");
}

// A read that failed while loading: the data file ended or failed before what its size promised.
[[noreturn]] void RefuseFailedRead(const Recording& recording) {
    const std::string file = recording.dataFileName();
    RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, file,
                Quoted(file) +
                    " could not be read to the end of the trace's samples: the file ended or failed while "
                    "they were read");
}

// The run of the request's samples within the sweep's trace: the whole trace or the requested range.
TraceSource Ranged(const Recording& recording, const TraceSource& source, const tiller_request& request) {
    const uint64_t points = source.run.pointCount;
    if (Whole(request)) return source;
    if (request.first > points) Refuse(TILLER_SAMPLE_RANGE, "The range starts after the trace's last sample.");
    const uint64_t count = request.count == TILLER_ALL_SAMPLES ? points - request.first : request.count;
    if (count > points - request.first) Refuse(TILLER_SAMPLE_RANGE, "The range ends after the trace's last sample.");
    TraceSource ranged = source;
    if (!SliceRun(source.run, request.first, count, ranged.run))
        RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_MALFORMED, recording.dataFileName(),
                    Quoted(recording.dataFileName()) +
                        ": the trace's interleave places the range's samples before the start of the file");
    ranged.axis.firstIndex = request.first;
    return ranged;
}

uint64_t BlockOf(uint32_t compression) { return compression == 0 ? 1 : compression; }

// The part of the request's run (of the trace's whole run) that the data file holds: all of it, or when the file
// ends before the end of the request's samples, those it holds in whole blocks of the compression (for values and
// points), with what was cut.
SampleRun HeldRun(const SampleRun& whole, const SampleRun& ranged, uint64_t first, const tiller_request& request,
                  Output output, uint64_t fileSize, CutShort& cut) {
    const uint64_t held = SamplesInFile(whole, fileSize);
    if (held >= first + (ranged.pointCount - ranged.skip)) return ranged;
    cut.cut = true;
    cut.claimed = whole.pointCount;
    cut.held = held;
    cut.firstByte = whole.firstSample;
    cut.fileSize = fileSize;
    cut.width = SampleWidth(whole.format);
    uint64_t samples = std::min<uint64_t>(ranged.pointCount - ranged.skip, held > first ? held - first : 0);
    if (output != Output::Stored) samples -= samples % BlockOf(request.compression);
    SampleRun bounded = ranged;
    bounded.pointCount = static_cast<uint32_t>(ranged.skip + samples);
    return bounded;
}

uint64_t FileSizeOf(const SampleRun& run) { return static_cast<uint64_t>(NativeFileSize(run.file)); }

// The samples of a request over many sweeps take no more bytes together than the data file has (damaged records
// can make many sweeps claim the same bytes): a whole trace's run that would take more is cut to what is left,
// and `used` counts the bytes taken so far.
void KeepWithinFile(SampleRun& run, uint64_t& used, uint64_t fileSize, const tiller_request& request, Output output,
                    CutShort& cut) {
    const uint64_t width = std::max<uint64_t>(SampleWidth(run.format), 1);
    const uint64_t left = (fileSize - std::min(used, fileSize)) / width;
    if (run.pointCount > left) {
        uint64_t kept = left;
        if (output != Output::Stored) kept -= kept % BlockOf(request.compression);
        if (!cut.cut) {
            cut.claimed = run.pointCount;
            cut.firstByte = run.firstSample;
            cut.width = SampleWidth(run.format);
        }
        cut.cut = cut.together = true;
        cut.held = kept;
        cut.fileSize = fileSize;
        run.pointCount = static_cast<uint32_t>(kept);
    }
    used += run.pointCount * width;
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
        uint64_t used = 0;             // bytes of the data file that the sweeps before take
        bool ended = false;            // after a trace that the data file cuts short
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

    Position begin() const { return {first_, 0, kUncounted, 0, false}; }

    bool next(Position& at, SweepStep& step) const {
        TraceSource source;
        if (at.ended) return false;
        for (; at.series < last_; at = {at.series + 1, 0, kUncounted, at.used, false}) {
            if (at.sweeps == kUncounted) at.sweeps = recording_.sweepCount(request_.group, at.series);
            while (at.sweep < at.sweeps) {
                const uint32_t w = at.sweep++;
                if (!recording_.traceSource(request_.group, at.series, w, request_.trace, request_.factor, timeBase_,
                                            source))
                    continue;
                if (fileSize_ == kUnknown) fileSize_ = FileSizeOf(source.run);
                CutShort cut;
                step.run = HeldRun(source.run, source.run, 0, request_, output_, fileSize_, cut);
                KeepWithinFile(step.run, at.used, fileSize_, request_, output_, cut);
                step.axis = source.axis;
                step.total = CountOfRun(step.run, request_, output_);
                if (cut.cut) {
                    cut.series = at.series;
                    cut.sweep = w;
                    cut_ = cut;
                    at.ended = true;
                }
                return true;
            }
        }
        return false;
    }

    // The trace that ended the walk, cut short by the data file (cut is false when none did).
    const CutShort& cut() const { return cut_; }

private:
    static constexpr uint64_t kUnknown = UINT64_MAX;
    const Recording& recording_;
    const tiller_request& request_;
    Output output_;
    const int32_t* timeBase_;
    uint32_t first_ = 0, last_ = 0;
    mutable uint64_t fileSize_ = kUnknown;  // of the data file, when the first sweep is walked
    mutable CutShort cut_;
};

// The trace of the single sweep the request names, which must hold it: the part of the request that the data file
// holds.
TraceSource SingleSource(const Recording& recording, const tiller_request& request, Output output, CutShort& cut) {
    const int32_t* timeBase = output == Output::Points ? &request.time_base : nullptr;
    TraceSource source;
    if (!recording.traceSource(request.group, request.series, request.sweep, request.trace, request.factor, timeBase,
                               source))
        Refuse(TILLER_TRACE_INDEX);
    TraceSource ranged = Ranged(recording, source, request);
    ranged.run = HeldRun(source.run, ranged.run, Whole(request) ? 0 : request.first, request, output,
                         FileSizeOf(source.run), cut);
    return ranged;
}

// Doubles per value or point.
uint64_t WidthOf(Output output) { return output == Output::Points ? 2 : 1; }

// Loads the planned sweeps one after another; a failed read refuses the request after what was written.
void LoadPlan(const Recording& recording, SampleReader& reader, const SweepPlan& plan, const PlannedOutput& output,
              double* out, uint64_t* written) {
    for (size_t k = 0; k < plan.size(); ++k) {
        for (uint32_t w = 0; w < plan[k].sweeps;) {
            const PlannedResult result =
                LoadPlannedSweeps(reader, plan[k], w, output, out + *written * (output.points ? 2 : 1));
            *written += result.written;
            w += result.sweeps;
            if (result.failed) RefuseFailedRead(recording);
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
        LoadPlan(recording, reader, (*workspace).plan, shape, out, written);
    } while (planned.planMore());
    if (walk.cut().cut) RefuseCutShort(recording, request, walk.cut());
}

// A request for one sweep's trace, whole or a range of it.
void LoadSweep(const Recording& recording, const tiller_request& request, Output output, void* out, uint64_t capacity,
               uint64_t* written) {
    CutShort cut;
    const TraceSource source = SingleSource(recording, request, output, cut);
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
    if (result.failed) RefuseFailedRead(recording);
    if (cut.cut) RefuseCutShort(recording, request, cut);
}

}  // namespace

uint64_t CountOf(const Recording& recording, const tiller_request& request, Output output) {
    if (output == Output::Stored && !SingleSweep(request)) Refuse(TILLER_INVALID_ARGUMENT, kStoredOverSweepsMessage);
    CutShort cut;
    if (SingleSweep(request)) return CountOfRun(SingleSource(recording, request, output, cut).run, request, output);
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
