// Tiller's exports: each checks its arguments and calls the typed recording inside the one handler that turns
// every failure into a status and the calling thread's message.
#include "tiller.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "tl_load.h"
#include "tl_recording.h"
#include "tl_stimulus.h"

// Wraps a C++ recording in an opaque handle and offers it through C functions that return a
// status. A typical export passes its work to Run as a lambda, which checks the pointers, reaches
// the recording through Of and writes its result; Run turns a thrown failure into a status and
// keeps its text in thread-local buffers that the tiller_last_ functions read. The handle owns the
// recording from tiller_open to tiller_close, and pointers into it may be used only in between.
// Texts and names of statuses come from one constant table.
struct tiller_recording {
    std::unique_ptr<tiller::Recording> recording;
};

namespace tiller {
namespace {

// The message, cause and file of the calling thread's last call. Plain buffers: a thread-local with a destructor
// would keep the library from unloading while threads that called it live on.
constexpr size_t kMessageCapacity = 4096;
// One byte of each buffer goes to the terminator, so texts of up to 4095 bytes are kept whole.
constexpr size_t kFileCapacity = 4096;
// Thread-local arrays without an initialiser start zeroed, so a thread that has made no call yet
// reads empty strings.
thread_local char t_message[kMessageCapacity];
thread_local char t_file[kFileCapacity];
thread_local int32_t t_cause;

// Takes the capacity from the array's type and cuts longer text to N - 1 bytes: of 5000 bytes a
// buffer of 4096 keeps the first 4095. The cut counts bytes, not characters. The source need not
// be terminated, since the terminator is added here.
template <size_t N>
void SetText(char (&buffer)[N], std::string_view text) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void SetMessage(std::string_view text) { SetText(t_message, text); }

// Runs body with the exact formulas' floating-point settings; every failure becomes a status and the thread's
// message (with its cause and file), success clears them. A body may also return its status: a refusal it
// expects (a buffer too small, as when a caller asks with no room how much a result needs) then costs no
// exception.
template <class Body>
tiller_status Run(Body&& body) noexcept {
    // Constructed outside the try block, so it lives through the handlers as well and ends when
    // Run returns.
    const heka::ExactArithmetic exact;
    // All three are cleared before the body runs, so handlers that set only a message leave no
    // file or cause of an earlier call behind. It also means that text obtained from the
    // tiller_last_ functions has to be copied before the thread's next call that goes through Run.
    t_message[0] = '\0';
    t_file[0] = '\0';
    t_cause = TILLER_CAUSE_NONE;
    try {
        // The body's return type picks the branch at compile time. A body returning tiller_status
        // has that status passed on; from a body of another type the result is dropped, so it can
        // report failure only by throwing.
        if constexpr (std::is_same_v<std::invoke_result_t<Body>, tiller_status>) {
            const tiller_status status = body();
            // A returned status carries no text of its own, so the table's text is used, while
            // file and cause stay cleared.
            if (status != TILLER_OK) SetMessage(tiller_status_text(status));
            return status;
        } else {
            body();
            return TILLER_OK;
        }
    } catch (const Refused& refused) {
        // A refusal may come without a message of its own; the status's standard text then takes
        // its place, so the caller does not find an empty message beside a failure.
        SetMessage(refused.message.empty() ? tiller_status_text(refused.status) : refused.message);
        SetText(t_file, refused.file);
        t_cause = refused.cause;
        return refused.status;
    } catch (const heka::StimulusFault& fault) {
        // The fault's own message is kept, while its kind is narrowed to two statuses:
        // NotSupported keeps its meaning, and other kinds count as contradictory records.
        SetMessage(fault.message());
        return fault.kind() == heka::StimulusFault::Kind::NotSupported ? TILLER_STIMULUS_NOT_SUPPORTED
                                                                       : TILLER_BAD_STIMULUS;
    } catch (const std::bad_alloc&) {
        // The text is a constant copied into a fixed buffer, so reporting exhausted memory needs
        // no further memory.
        SetMessage(heka::kOutOfMemoryMessage);
        return TILLER_OUT_OF_MEMORY;
    } catch (const heka::Failure& failure) {
        // The caller sees the general internal status, but the failure's own message survives for
        // diagnosis.
        SetMessage(failure.message());
        return TILLER_INTERNAL;
    } catch (...) {
        // Has to stay the last handler. Run is noexcept, so an exception that slipped past it
        // would end the process instead of reaching the C caller as a status.
        SetMessage(heka::kInternalFailureMessage);
        return TILLER_INTERNAL;
    }
}

// Call this only inside a body given to Run, whose handler turns the refusal into a status.
void Require(const void* pointer) {
    if (pointer == nullptr) Refuse(TILLER_INVALID_ARGUMENT, "A required pointer argument is null.");
}

// An output buffer may be null only when it has no room at all.
void RequireBuffer(const void* out, uint64_t capacity) {
    if (capacity != 0) Require(out);
}

// Checks the handle only. The recording inside needs no check, because tiller_open releases a
// handle to the caller only after filling it. The reference ends with tiller_close.
const Recording& Of(const tiller_recording* handle) {
    Require(handle);
    return *handle->recording;
}

// Both strings are constants that live as long as the library, so the lookups return them directly
// and the caller frees nothing.
struct StatusText {
    int32_t status;
    const char* name;
    const char* text;
};

// The search goes by the status field, so the order of rows is free, but a status without a row is
// reported as unknown. Rows built on the heka constants keep the same wording as the failures Run
// reports with them, such as exhausted memory.
constexpr StatusText kStatusTexts[] = {
    {TILLER_OK, "OK", "No failure."},
    {TILLER_TRACE_INDEX, "TRACE_INDEX", heka::kTraceIndexMessage},
    {TILLER_SWEEP_INDEX, "SWEEP_INDEX", heka::kSweepIndexMessage},
    {TILLER_SERIES_INDEX, "SERIES_INDEX", heka::kSeriesIndexMessage},
    {TILLER_GROUP_INDEX, "GROUP_INDEX", heka::kGroupIndexMessage},
    {TILLER_PULSE_TREE_OPEN, "PULSE_TREE_OPEN", "The pulse tree file cannot be opened."},
    {TILLER_TREE_FILE_OPEN, "TREE_FILE_OPEN", "A tree file cannot be opened."},
    {TILLER_DATA_FILE_OPEN, "DATA_FILE_OPEN", "The data file cannot be opened."},
    {TILLER_AMPLIFIER_FILE_OPEN, "AMPLIFIER_FILE_OPEN", "The amplifier file cannot be opened."},
    {TILLER_PULSE_TREE_READ, "PULSE_TREE_READ", "The pulse tree cannot be read."},
    {TILLER_STIMULUS_TREE_READ, "STIMULUS_TREE_READ", "The stimulus tree cannot be read."},
    {TILLER_DATA_FILE_READ, "DATA_FILE_READ", "The data file cannot be read."},
    {TILLER_AMPLIFIER_TREE_READ, "AMPLIFIER_TREE_READ", "The amplifier tree cannot be read."},
    {TILLER_DATA_FILE_CLOSE, "DATA_FILE_CLOSE", heka::kCloseMessage},
    {TILLER_PULSE_FILE, "PULSE_FILE", "The tree was written by the Pulse program."},
    {TILLER_ACCESS_VIOLATION, "ACCESS_VIOLATION", heka::kAccessViolation},
    {TILLER_STIMULUS_NOT_TREE, "STIMULUS_NOT_TREE", "The stimulus file is not a tree file."},
    {TILLER_NO_GROUP, "NO_GROUP", "The pulse tree holds no group."},
    {TILLER_PATCHMASTER_FILE, "PATCHMASTER_FILE", "The stimulus tree was written by PatchMaster."},
    {TILLER_MARKER_INDEX, "MARKER_INDEX", "Marker index out of range."},
    {TILLER_INVALID_ARGUMENT, "INVALID_ARGUMENT", "Invalid argument."},
    {TILLER_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL", "The buffer is too small for the result."},
    {TILLER_SAMPLE_RANGE, "SAMPLE_RANGE", "The trace holds no such range of samples."},
    {TILLER_OUT_OF_MEMORY, "OUT_OF_MEMORY", heka::kOutOfMemoryMessage},
    {TILLER_NOT_SUPPORTED, "NOT_SUPPORTED", "The recording's format has no such value."},
    {TILLER_INTERNAL, "INTERNAL", heka::kInternalFailureMessage},
    {TILLER_STIMULUS_NOT_SUPPORTED, "STIMULUS_NOT_SUPPORTED",
     "The stimulus uses a segment or setting whose waveform is not rebuilt."},
    {TILLER_BAD_STIMULUS, "BAD_STIMULUS", "The stimulus records contradict themselves or the sweep."},
    {TILLER_NOT_A_RECORDING, "NOT_A_RECORDING", "The file is not a PatchMaster or Pulse recording."},
};

// Returns null for a number outside the table; both callers replace it with a fixed text.
const StatusText* EntryOf(int32_t status) {
    for (const StatusText& entry : kStatusTexts)
        if (entry.status == status) return &entry;
    return nullptr;
}

}  // namespace
}  // namespace tiller

using namespace tiller;

#define TILLER_EXPORT HEKA_EXPORT

// Stays outside Run on purpose of order: Run itself calls it to fill the message, and a caller can
// look up a status without clearing the message of the failed call.
TILLER_EXPORT const char* tiller_status_text(int32_t status) {
    const StatusText* entry = EntryOf(status);
    return entry ? entry->text : "Unknown status.";
}

// Like the text lookup, it leaves the thread's message alone and gives a usable string for any
// number.
TILLER_EXPORT const char* tiller_status_name(int32_t status) {
    const StatusText* entry = EntryOf(status);
    return entry ? entry->name : "UNKNOWN";
}

// Returns the thread's own buffer, not a copy: the pointer stays the same while its content
// changes with later calls. Another thread's failure does not appear here, so ask on the thread
// that made the call.
TILLER_EXPORT const char* tiller_last_message(void) { return t_message; }

TILLER_EXPORT int32_t tiller_last_cause(void) { return t_cause; }

// Filled only from a Refused that names a file; after other failures and after success it is an
// empty string.
TILLER_EXPORT const char* tiller_last_file(void) { return t_file; }

TILLER_EXPORT const char* tiller_version(void) { return TILLER_VERSION_TEXT; }

// ---- Opening and closing ----------------------------------------------------------------------------------

TILLER_EXPORT tiller_status tiller_open(const char* path, tiller_recording** recording) {
    // Done before Run so that the caller's handle is null after any failure, including a null
    // path. The check is needed because the pointer itself is not yet verified.
    if (recording != nullptr) *recording = nullptr;
    return Run([&] {
        Require(path);
        Require(recording);
        // The unique_ptr owns the handle while the file is opened, so a throw from OpenRecording
        // frees it. Ownership passes to the caller only at release(), when nothing is left that
        // can fail.
        auto handle = std::make_unique<tiller_recording>();
        handle->recording = OpenRecording(path);
        *recording = handle.release();
    });
}

TILLER_EXPORT void tiller_close(tiller_recording* recording) {
    // Deleting null does nothing, so the handle left by a failed tiller_open may be closed too.
    // Run clears the thread's message first, so read a failure's message before closing. The
    // status is dropped because the function returns nothing.
    Run([&] { delete recording; });
}

// ---- What a recording holds ---------------------------------------------------------------------------------

TILLER_EXPORT tiller_status tiller_group_count(const tiller_recording* recording, uint32_t* count) {
    return Run([&] {
        // The count goes through a local because the handle is examined before the count pointer
        // here. A null in either place gives the same status and message.
        const uint32_t n = Of(recording).groupCount();
        Require(count);
        *count = n;
    });
}

TILLER_EXPORT tiller_status tiller_series_count(const tiller_recording* recording, uint32_t g, uint32_t* count) {
    return Run([&] {
        // The caller's count is assigned only after seriesCount has returned, so a refusal leaves
        // the old value in place.
        Require(count);
        *count = Of(recording).seriesCount(g);
    });
}

TILLER_EXPORT tiller_status tiller_sweep_count(const tiller_recording* recording, uint32_t g, uint32_t s,
                                               uint32_t* count) {
    // Only pointers are checked at this level; the indices go on to the recording as given.
    return Run([&] {
        Require(count);
        *count = Of(recording).sweepCount(g, s);
    });
}

TILLER_EXPORT tiller_status tiller_trace_count(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                               uint32_t* count) {
    return Run([&] {
        Require(count);
        *count = Of(recording).traceCount(g, s, w);
    });
}

// The info getters fill a copy, so that a refused call leaves the caller's structure as it was.
template <class Info, class Fill>
tiller_status GetInfo(const tiller_recording* recording, Info* info, Fill&& fill) {
    return Run([&] {
        Require(info);
        // Has no initialiser here and is copied whole to the caller, so fill must set each field a
        // caller may read. When a field is added to a structure, its filler has to follow.
        Info filled;
        fill(Of(recording), filled);
        *info = filled;
    });
}

TILLER_EXPORT tiller_status tiller_get_recording_info(const tiller_recording* recording, tiller_recording_info* info) {
    return GetInfo(recording, info, [&](const Recording& r, tiller_recording_info& i) { r.recordingInfo(i); });
}

TILLER_EXPORT tiller_status tiller_get_group_info(const tiller_recording* recording, uint32_t g,
                                                  tiller_group_info* info) {
    // Two steps fill the same local copy. If the second one fails, the caller does not see the
    // half-filled result of the first.
    return GetInfo(recording, info, [&](const Recording& r, tiller_group_info& i) {
        r.groupInfo(g, i);
        i.first_series = r.firstSeries(g);
    });
}

TILLER_EXPORT tiller_status tiller_get_series_info(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                   tiller_series_info* info) {
    return GetInfo(recording, info, [&](const Recording& r, tiller_series_info& i) {
        r.seriesInfo(g, s, i);
        i.first_sweep = r.firstSweep(g, s);
    });
}

TILLER_EXPORT tiller_status tiller_get_sweep_info(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                                  tiller_sweep_info* info) {
    // first_trace comes from a separate call after sweepInfo, so a change to sweepInfo alone does
    // not cover the whole structure.
    return GetInfo(recording, info, [&](const Recording& r, tiller_sweep_info& i) {
        r.sweepInfo(g, s, w, i);
        i.first_trace = r.firstTrace(g, s, w);
    });
}

TILLER_EXPORT tiller_status tiller_get_trace_info(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                                  uint32_t t, tiller_trace_info* info) {
    return GetInfo(recording, info, [&](const Recording& r, tiller_trace_info& i) { r.traceInfo(g, s, w, t, i); });
}

TILLER_EXPORT tiller_status tiller_get_tree(const tiller_recording* recording, const tiller_tree** tree) {
    // Hands out the address of the recording's own tree, without copying. The caller must not free
    // it or use it after tiller_close.
    return Run([&] {
        Require(tree);
        *tree = &Of(recording).tree();
    });
}

TILLER_EXPORT tiller_status tiller_sweep_marker_times(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                      uint32_t w, int32_t time_base, double times[4]) {
    return Run([&] {
        Require(times);
        // The times are worked out in a local array and copied at the end, so a refused index or
        // time base leaves the caller's array as it was. In the parameter, [4] is only a pointer
        // to the compiler; the caller has to provide room for four doubles.
        double shifted[4];
        Of(recording).sweepMarkerTimes(g, s, w, time_base, shifted);
        std::copy(shifted, shifted + 4, times);
    });
}

TILLER_EXPORT tiller_status tiller_trace_marker_times(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                      uint32_t w, uint32_t t, int32_t time_base, double times[10]) {
    return Run([&] {
        Require(times);
        // Same pattern with ten markers: room for ten doubles is the caller's duty, and nothing is
        // written on refusal.
        double shifted[10];
        Of(recording).traceMarkerTimes(g, s, w, t, time_base, shifted);
        std::copy(shifted, shifted + 10, times);
    });
}

TILLER_EXPORT double tiller_date_time(double stored_seconds) {
    // This export does not go through Run, so it sets up the exact arithmetic itself. It reports
    // no status and leaves the thread's last message untouched.
    const heka::ExactArithmetic exact;
    return heka::HEKATimeToDays(stored_seconds);
}

// The cast wraps negative codes modulo 2^32, so -1 is looked up as 4294967295.
TILLER_EXPORT float tiller_find_gain(int32_t code) { return heka::FindGainValue(static_cast<uint32_t>(code)); }

// ---- The records themselves ---------------------------------------------------------------------------------

TILLER_EXPORT tiller_status tiller_record(const tiller_recording* recording, int32_t level, uint32_t g, uint32_t s,
                                          uint32_t w, uint32_t t, const void** record) {
    // The record is handed out as an untyped pointer, so the caller has to read it according to
    // the level asked for.
    return Run([&] {
        Require(record);
        *record = Of(recording).record(level, g, s, w, t);
    });
}

TILLER_EXPORT tiller_status tiller_tree_list(const tiller_recording* recording, int32_t tree, const void** first,
                                             uint32_t* count) {
    return Run([&] {
        Require(first);
        Require(count);
        // treeList returns the pointer and sets n. Both outputs are written after it returns, so a
        // refusal changes neither and a caller does not get a new pointer with an old count.
        uint32_t n = 0;
        *first = Of(recording).treeList(tree, n);
        *count = n;
    });
}

TILLER_EXPORT tiller_status tiller_tree_root(const tiller_recording* recording, int32_t tree, const void** root,
                                             size_t* size) {
    return Run([&] {
        Require(root);
        Require(size);
        // The size is collected in a local for the same reason: pointer and size change together
        // or not at all.
        size_t n = 0;
        *root = Of(recording).treeRoot(tree, n);
        *size = n;
    });
}

// ---- Loading samples ----------------------------------------------------------------------------------------

TILLER_EXPORT tiller_status tiller_value_count(const tiller_recording* recording, const tiller_request* request,
                                               uint64_t* count) {
    return Run([&] {
        // Checked before it is dereferenced below. The count is worked out for Output::Values, so
        // a caller loading points has to allow two doubles for each counted value, as 1000 values
        // need 2000 doubles.
        Require(request);
        Require(count);
        *count = CountOf(Of(recording), *request, Output::Values);
    });
}

TILLER_EXPORT tiller_status tiller_load_values(const tiller_recording* recording, const tiller_request* request,
                                               double* out, uint64_t capacity, uint64_t* written) {
    return Run([&] {
        Require(request);
        // A null buffer passes here with capacity 0 and goes on to Load; with capacity 1 or more
        // it is refused before anything is loaded.
        RequireBuffer(out, capacity);
        Require(written);
        // The body returns nothing, so a refusal inside Load becomes a status only by being
        // thrown. Load receives the written pointer itself, which is why it is checked first.
        Load(Of(recording), *request, Output::Values, out, capacity, written);
    });
}

TILLER_EXPORT tiller_status tiller_load_points(const tiller_recording* recording, const tiller_request* request,
                                               double* out, uint64_t capacity, uint64_t* written) {
    return Run([&] {
        Require(request);
        RequireBuffer(out, capacity);
        Require(written);
        // Differs from the values call only in the output kind, so changes to the checks belong in
        // both.
        Load(Of(recording), *request, Output::Points, out, capacity, written);
    });
}

TILLER_EXPORT tiller_status tiller_load_stored(const tiller_recording* recording, const tiller_request* request,
                                               void* out, uint64_t capacity, uint64_t* written) {
    // The buffer is untyped because the samples keep their stored width, so the caller needs the
    // trace's sample_width and byte order to read them.
    return Run([&] {
        Require(request);
        RequireBuffer(out, capacity);
        Require(written);
        Load(Of(recording), *request, Output::Stored, out, capacity, written);
    });
}

// ---- The stimulus -------------------------------------------------------------------------------------------

TILLER_EXPORT tiller_status tiller_stimulus_channel_count(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                          uint32_t w, uint32_t* count) {
    return Run([&] {
        Require(count);
        *count = Of(recording).stimulusChannelCount(g, s, w);
    });
}

TILLER_EXPORT tiller_status tiller_get_stimulus_channel_info(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                             uint32_t w, uint32_t c,
                                                             tiller_stimulus_channel_info* info) {
    // The four indices are bundled into one address in the order group, series, sweep, channel.
    // They are all uint32_t, so a swapped pair would compile unnoticed.
    return GetInfo(recording, info, [&](const Recording& r, tiller_stimulus_channel_info& i) {
        FillChannelInfo(r, {g, s, w, c}, i);
    });
}

TILLER_EXPORT tiller_status tiller_trace_stimulus_channel(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                          uint32_t w, uint32_t t, int32_t* channel) {
    return Run([&] {
        // Checked before the recording is consulted. The value is stored only after the lookup
        // succeeds, so a caller's preset value such as -1 survives a refusal.
        Require(channel);
        *channel = Of(recording).traceStimulusChannel(g, s, w, t);
    });
}

TILLER_EXPORT tiller_status tiller_stimulus_segments(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                     uint32_t w, uint32_t c, tiller_stimulus_segment* out,
                                                     uint32_t capacity, uint32_t* written) {
    return Run([&] {
        // Stricter than the sample loads: a null buffer is refused even with capacity 0, so a
        // caller that only asks for the needed count still passes a real pointer.
        Require(out);
        Require(written);
        // The status is returned, not thrown, so Run takes its first branch and adds the standard
        // text. Dropping the return would turn a returned refusal into TILLER_OK.
        return FillSegments(Of(recording), {g, s, w, c}, out, capacity, written);
    });
}

TILLER_EXPORT tiller_status tiller_stimulus_command(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                    uint32_t w, uint32_t c, double* out, uint64_t capacity,
                                                    uint64_t* written) {
    return Run([&] {
        // As with the segments, null is refused at any capacity, so an empty command still needs a
        // real address.
        Require(out);
        Require(written);
        // The capacity is 64-bit here, unlike that of the segments, since a command has one double
        // per sample. The returned status has to reach Run here too.
        return FillCommand(Of(recording), {g, s, w, c}, out, capacity, written);
    });
}
