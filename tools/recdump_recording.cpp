// recdump over Tiller: opening, the tree view, markers and sweep loads.
#include "recdump_recording.h"

#include <algorithm>

#include "recdump_failure.h"

namespace recdump {
namespace {

// Ends the command when a call on a record known to exist fails all the same.
void Require(tiller_status status, const std::string& what) {
    // The message belongs to the call that gave this status, so make no other Tiller call between
    // that call and Require.
    if (status != TILLER_OK) Fail(what + " (" + Describe(ErrorOf(status)) + ")");
}

std::string SweepOfSeries(uint32_t s, uint32_t w) {
    return "sweep " + std::to_string(w + 1) + " of series " + std::to_string(s + 1);
}

// load.points has no place in the request: load() acts on it by choosing the loader and the buffer
// size.
tiller_request RequestOf(const SweepLoad& load) {
    tiller_request request = TILLER_REQUEST(load.group, load.series, load.sweep, load.trace);
    request.compression = load.compression;
    request.factor = load.factor;
    request.time_base = load.timeBase;
    return request;
}

// Fills out with the `count` results of a Tiller call that writes into a buffer of some room and counts what it
// wrote; out holds them alone, or nothing when the call fails. Tiller refuses a null buffer even for no results.
template <class T, class Count, class Call>
TillerError Filled(std::vector<T>& out, Count count, Call call) {
    // One element at least keeps data() from being null, while the call is still told the true
    // room. For a count of 0 the vector briefly holds one element, the room passed is 0, and the
    // resize below empties it again.
    out.resize(std::max<size_t>(count, 1));
    Count written = 0;
    TillerError error = ErrorOf(call(out.data(), count, &written));
    out.resize(error.status == TILLER_OK ? written : 0);
    return error;
}

}  // namespace

// Pairs the status with the message Tiller holds at this moment. Call it straight after the
// failing call, before another Tiller call can replace the message.
TillerError ErrorOf(tiller_status status) { return {status, tiller_last_message()}; }

// Takes zero-based indices and names them from 1: (0, 2, 1) gives "trace 2 of sweep 3 of series
// 1".
std::string TraceOfSweep(uint32_t s, uint32_t w, uint32_t t) {
    return "trace " + std::to_string(t + 1) + " of " + SweepOfSeries(s, w);
}

std::string Describe(const TillerError& error) {
    return "Tiller error " + std::to_string(static_cast<int>(error.status)) + ": " + error.message;
}

std::string DescribeOpenFailure(const TillerError& error) {
    return error.message + " (Tiller error " + std::to_string(static_cast<int>(error.status)) + ": " +
           tiller_status_name(error.status) + ")";
}

// A failed tiller_open is returned in result.error with recording left null, so that the caller
// can word it. A file that opens but whose tree cannot be read ends the command instead, through
// Fail in the Recording constructor.
OpenResult OpenRecording(const std::string& path) {
    OpenResult result;
    tiller_recording* handle = nullptr;
    const tiller_status status = tiller_open(path.c_str(), &handle);
    if (status != TILLER_OK) {
        result.error = ErrorOf(status);
        return result;
    }
    // From here the Recording owns the handle and closes it.
    result.recording = std::make_unique<Recording>(handle);
    return result;
}

// ---- Recording ------------------------------------------------------------------------------------------------

Recording::Recording(tiller_recording* handle) : handle_(handle) {
    const tiller_status info = tiller_get_recording_info(handle_, &info_);
    // When the first call fails, the second is skipped and its status is carried on, so one check
    // covers both.
    const tiller_status tree = info == TILLER_OK ? tiller_get_tree(handle_, &tree_) : info;
    if (tree != TILLER_OK) {
        // The message is fetched before tiller_close, which is another Tiller call. The handle
        // must be closed here because the destructor does not run for an object whose constructor
        // throws.
        const TillerError error = ErrorOf(tree);
        tiller_close(handle_);
        Fail("cannot read the recording's tree (" + Describe(error) + ")");
    }
}

Recording::~Recording() { tiller_close(handle_); }

const char* Recording::formatName() const {
    switch (info_.format) {
        case TILLER_FORMAT_PATCHMASTER_BUNDLE: return "PatchMaster bundle";
        case TILLER_FORMAT_PATCHMASTER_FILES: return "PatchMaster recording";
        // Every format without a case of its own is named a Pulse data set, so a new format needs
        // its own case above.
        default: return "Pulse data set";
    }
}

// The tree keeps the series of all groups in one array, and first_series is where a group's run
// starts: with first_series 4, series 2 of the group is element 6. Nothing is checked here, so g
// and s must already be known to exist.
const tiller_series_info& Recording::series(uint32_t g, uint32_t s) const {
    return tree_->series[group(g).first_series + s];
}

const tiller_sweep_info& Recording::sweep(uint32_t g, uint32_t s, uint32_t w) const {
    return tree_->sweeps[series(g, s).first_sweep + w];
}

// Only t is checked: sweeps of one series may hold different numbers of traces, and null tells the
// caller that this one lacks it. The other indices must be valid.
const tiller_trace_info* Recording::trace(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const {
    const tiller_sweep_info& owner = sweep(g, s, w);
    return t < owner.trace_count ? &tree_->traces[owner.first_trace + t] : nullptr;
}

// Repeats a failed lookup through Tiller to get its own wording of the refusal. The deepest index
// given picks the call, and asking for a record's child count makes Tiller look that record up:
// with only g and s given, it asks for the sweep count of series s.
TillerError Recording::refusal(uint32_t g, std::optional<uint32_t> s, std::optional<uint32_t> w,
                               std::optional<uint32_t> t) const {
    uint32_t count = 0;
    tiller_trace_info info;
    tiller_status status;
    if (t)
        status = tiller_get_trace_info(handle_, g, s.value_or(0), w.value_or(0), *t, &info);
    else if (w)
        status = tiller_trace_count(handle_, g, s.value_or(0), *w, &count);
    else if (s)
        status = tiller_sweep_count(handle_, g, *s, &count);
    else
        status = tiller_series_count(handle_, g, &count);
    // Success here contradicts the caller's failed lookup, so it is reported as an internal error
    // and not as TILLER_OK.
    if (status == TILLER_OK) return {TILLER_INTERNAL, "Tiller found the record that recdump looked for in vain"};
    return ErrorOf(status);
}

std::array<double, 4> Recording::sweepMarkers(uint32_t g, uint32_t s, uint32_t w) const {
    std::array<double, 4> times{};
    // The call is given no length, so the array's size must match the number of times Tiller
    // writes.
    Require(tiller_sweep_marker_times(handle_, g, s, w, 0, times.data()),
            "cannot read the markers of " + SweepOfSeries(s, w));
    return times;
}

std::array<double, 10> Recording::traceMarkers(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const {
    std::array<double, 10> times{};
    Require(tiller_trace_marker_times(handle_, g, s, w, t, 0, times.data()),
            "cannot read the markers of " + TraceOfSweep(s, w, t));
    return times;
}

TillerError Recording::stimulusChannelCount(uint32_t g, uint32_t s, uint32_t w, uint32_t& count) const {
    return ErrorOf(tiller_stimulus_channel_count(handle_, g, s, w, &count));
}

TillerError Recording::stimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                       tiller_stimulus_channel_info& info) const {
    return ErrorOf(tiller_get_stimulus_channel_info(handle_, g, s, w, c, &info));
}

// The channel's info comes first because it gives the segment count that sizes the vector. If that
// call fails, segments keeps its old contents; if the second fails, Filled empties it.
TillerError Recording::stimulusSegments(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                        std::vector<tiller_stimulus_segment>& segments) const {
    tiller_stimulus_channel_info info{};
    if (TillerError error = stimulusChannel(g, s, w, c, info); error.status != TILLER_OK) return error;
    return Filled(segments, info.segment_count, [&](tiller_stimulus_segment* out, uint32_t room, uint32_t* written) {
        return tiller_stimulus_segments(handle_, g, s, w, c, out, room, written);
    });
}

TillerError Recording::stimulusCommand(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                       std::vector<double>& values) const {
    tiller_stimulus_channel_info info{};
    if (TillerError error = stimulusChannel(g, s, w, c, info); error.status != TILLER_OK) return error;
    return Filled(values, info.sample_count, [&](double* out, uint64_t room, uint64_t* written) {
        return tiller_stimulus_command(handle_, g, s, w, c, out, room, written);
    });
}

// A failed call also gives -1 and its error is dropped, so callers cannot tell the two apart.
int32_t Recording::traceStimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const {
    int32_t channel = -1;
    return tiller_trace_stimulus_channel(handle_, g, s, w, t, &channel) == TILLER_OK ? channel : -1;
}

uint64_t Recording::valueCount(const tiller_request& request) const {
    uint64_t count = 0;
    Require(tiller_value_count(handle_, &request, &count),
            "cannot count the values of trace " + std::to_string(request.trace + 1));
    return count;
}

// Counts first, then makes room, then loads. The result is the number of values, or of points when
// load.points is set, and not the number of doubles: 6000 points fill 12000 doubles as time and
// value in turn.
uint64_t Recording::load(const SweepLoad& load, std::vector<double>& buffer) const {
    const tiller_request request = RequestOf(load);
    const std::string what = "cannot load " + TraceOfSweep(load.series, load.sweep, load.trace);
    uint64_t count = 0;
    Require(tiller_value_count(handle_, &request, &count), what);
    const uint64_t doubles = load.points ? 2 * count : count;
    // The buffer only grows, so a caller can reuse it from sweep to sweep. After a shorter sweep
    // its tail still holds older data, so go by the returned count and not by buffer.size().
    if (buffer.size() < doubles) buffer.resize(doubles);
    uint64_t written = 0;
    const auto loader = load.points ? tiller_load_points : tiller_load_values;
    // Tiller refuses a null buffer even for nothing to load.
    double empty = 0.0;
    Require(loader(handle_, &request, buffer.empty() ? &empty : buffer.data(), buffer.size(), &written), what);
    return written;
}

}  // namespace recdump
