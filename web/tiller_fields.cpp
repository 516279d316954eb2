// The layout of tiller.h's structures in this module's memory, for the JavaScript library, which reads and writes
// them by these offsets (tiller_fields.h says what an entry holds). The layout is the compiler's own, so that it can
// never drift from the header.
#include <iterator>
#include <vector>

#include "fenwick.h"
#include "tiller.h"
#include "tiller_fields.h"

using tillerweb::FieldEntry;
using tillerweb::kPulseFieldCount;
using tillerweb::kPulseFields;
using tillerweb::Text;

namespace {

// Builds at compile time one flat list of rows describing C structures, which tiller_fields joins
// at run time with the Pulse rows and hands out as a pointer and a count. The macros take offsets
// and sizes from the compiler and let KindOf deduce the kind, so a member of a type it has no
// branch for stops the build, as does a renamed member. A new member stays invisible to readers
// until it gets a row here. A size row carries the size in its offset slot, with kind and count 0.
// The last row is written by hand, so no compiler check ties its 4 and 32 to the record.
constexpr FieldEntry kFields[] = {
    TILLER_WEB_SIZE(tiller_recording_info),
    TILLER_WEB_FIELD(tiller_recording_info, time),
    TILLER_WEB_FIELD(tiller_recording_info, format),
    TILLER_WEB_FIELD(tiller_recording_info, version),
    TILLER_WEB_FIELD(tiller_recording_info, group_count),
    TILLER_WEB_FIELD(tiller_recording_info, series_count),
    TILLER_WEB_FIELD(tiller_recording_info, sweep_count),
    TILLER_WEB_FIELD(tiller_recording_info, trace_count),
    TILLER_WEB_FIELD(tiller_recording_info, stimulation_count),
    TILLER_WEB_FIELD(tiller_recording_info, amplifier_series_count),
    TILLER_WEB_FIELD(tiller_recording_info, file_name),

    TILLER_WEB_SIZE(tiller_group_info),
    TILLER_WEB_FIELD(tiller_group_info, time),
    TILLER_WEB_FIELD(tiller_group_info, group),
    TILLER_WEB_FIELD(tiller_group_info, series_count),
    TILLER_WEB_FIELD(tiller_group_info, first_series),
    TILLER_WEB_FIELD(tiller_group_info, label),

    TILLER_WEB_SIZE(tiller_series_info),
    TILLER_WEB_FIELD(tiller_series_info, time),
    TILLER_WEB_FIELD(tiller_series_info, gain),
    TILLER_WEB_FIELD(tiller_series_info, rs),
    TILLER_WEB_FIELD(tiller_series_info, offset),
    TILLER_WEB_FIELD(tiller_series_info, temperature),
    TILLER_WEB_FIELD(tiller_series_info, cslow),
    TILLER_WEB_FIELD(tiller_series_info, bandwidth),
    TILLER_WEB_FIELD(tiller_series_info, holding),
    TILLER_WEB_FIELD(tiller_series_info, sampling_rate),
    TILLER_WEB_FIELD(tiller_series_info, group),
    TILLER_WEB_FIELD(tiller_series_info, series),
    TILLER_WEB_FIELD(tiller_series_info, sweep_count),
    TILLER_WEB_FIELD(tiller_series_info, trace_count),
    TILLER_WEB_FIELD(tiller_series_info, first_sweep),
    TILLER_WEB_FIELD(tiller_series_info, clipping),
    TILLER_WEB_FIELD(tiller_series_info, compression),
    TILLER_WEB_FIELD(tiller_series_info, recording_mode),
    TILLER_WEB_FIELD(tiller_series_info, mode),
    TILLER_WEB_FIELD(tiller_series_info, name),

    TILLER_WEB_SIZE(tiller_sweep_info),
    TILLER_WEB_FIELD(tiller_sweep_info, time),
    TILLER_WEB_FIELD(tiller_sweep_info, temperature),
    TILLER_WEB_FIELD(tiller_sweep_info, markers),
    TILLER_WEB_FIELD(tiller_sweep_info, group),
    TILLER_WEB_FIELD(tiller_sweep_info, series),
    TILLER_WEB_FIELD(tiller_sweep_info, sweep),
    TILLER_WEB_FIELD(tiller_sweep_info, trace_count),
    TILLER_WEB_FIELD(tiller_sweep_info, first_trace),
    TILLER_WEB_FIELD(tiller_sweep_info, number),
    TILLER_WEB_FIELD(tiller_sweep_info, stim_index),
    TILLER_WEB_FIELD(tiller_sweep_info, label),
    TILLER_WEB_FIELD(tiller_sweep_info, name),

    TILLER_WEB_SIZE(tiller_trace_info),
    TILLER_WEB_FIELD(tiller_trace_info, data_offset),
    TILLER_WEB_FIELD(tiller_trace_info, scale),
    TILLER_WEB_FIELD(tiller_trace_info, zero_offset),
    TILLER_WEB_FIELD(tiller_trace_info, x_interval),
    TILLER_WEB_FIELD(tiller_trace_info, x_start),
    TILLER_WEB_FIELD(tiller_trace_info, sampling_rate),
    TILLER_WEB_FIELD(tiller_trace_info, y_range),
    TILLER_WEB_FIELD(tiller_trace_info, resolution),
    TILLER_WEB_FIELD(tiller_trace_info, bandwidth),
    TILLER_WEB_FIELD(tiller_trace_info, holding),
    TILLER_WEB_FIELD(tiller_trace_info, voltage),
    TILLER_WEB_FIELD(tiller_trace_info, cslow),
    TILLER_WEB_FIELD(tiller_trace_info, markers),
    TILLER_WEB_FIELD(tiller_trace_info, group),
    TILLER_WEB_FIELD(tiller_trace_info, series),
    TILLER_WEB_FIELD(tiller_trace_info, sweep),
    TILLER_WEB_FIELD(tiller_trace_info, trace),
    TILLER_WEB_FIELD(tiller_trace_info, point_count),
    TILLER_WEB_FIELD(tiller_trace_info, interleave_size),
    TILLER_WEB_FIELD(tiller_trace_info, interleave_skip),
    TILLER_WEB_FIELD(tiller_trace_info, stim_channel),
    TILLER_WEB_FIELD(tiller_trace_info, format),
    TILLER_WEB_FIELD(tiller_trace_info, sample_width),
    TILLER_WEB_FIELD(tiller_trace_info, big_endian),
    TILLER_WEB_FIELD(tiller_trace_info, recording_mode),
    TILLER_WEB_FIELD(tiller_trace_info, label),
    TILLER_WEB_FIELD(tiller_trace_info, y_unit),
    TILLER_WEB_FIELD(tiller_trace_info, x_unit),
    TILLER_WEB_FIELD(tiller_trace_info, mode),

    TILLER_WEB_SIZE(tiller_tree),
    TILLER_WEB_FIELD(tiller_tree, group_count),
    TILLER_WEB_FIELD(tiller_tree, series_count),
    TILLER_WEB_FIELD(tiller_tree, sweep_count),
    TILLER_WEB_FIELD(tiller_tree, trace_count),
    TILLER_WEB_FIELD(tiller_tree, groups),
    TILLER_WEB_FIELD(tiller_tree, series),
    TILLER_WEB_FIELD(tiller_tree, sweeps),
    TILLER_WEB_FIELD(tiller_tree, traces),

    TILLER_WEB_SIZE(tiller_request),
    TILLER_WEB_FIELD(tiller_request, group),
    TILLER_WEB_FIELD(tiller_request, series),
    TILLER_WEB_FIELD(tiller_request, sweep),
    TILLER_WEB_FIELD(tiller_request, trace),
    TILLER_WEB_FIELD(tiller_request, first),
    TILLER_WEB_FIELD(tiller_request, count),
    TILLER_WEB_FIELD(tiller_request, compression),
    TILLER_WEB_FIELD(tiller_request, time_base),
    TILLER_WEB_FIELD(tiller_request, factor),

    TILLER_WEB_SIZE(tiller_stimulus_channel_info),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, holding),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, interval),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, sample_count),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, group),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, series),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, sweep),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, channel),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, segment_count),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, voltage_segment),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, flags),
    TILLER_WEB_FIELD(tiller_stimulus_channel_info, relative),

    TILLER_WEB_SIZE(tiller_stimulus_segment),
    TILLER_WEB_FIELD(tiller_stimulus_segment, start),
    TILLER_WEB_FIELD(tiller_stimulus_segment, duration),
    TILLER_WEB_FIELD(tiller_stimulus_segment, level_start),
    TILLER_WEB_FIELD(tiller_stimulus_segment, level_end),
    TILLER_WEB_FIELD(tiller_stimulus_segment, first_sample),
    TILLER_WEB_FIELD(tiller_stimulus_segment, sample_count),
    TILLER_WEB_FIELD(tiller_stimulus_segment, segment_class),
    TILLER_WEB_FIELD(tiller_stimulus_segment, stored),

    // The stimulation records of the stimulus tree (tiller_tree_list), for their names: PatchMaster's in bytes 4
    // to 35 of its record.
    TILLER_WEB_SIZE(TpmStimulationRecord),
    {"TpmStimulationRecord", "name", 4, Text, 32},
};

}  // namespace

// The table of every field and structure above and of the Pulse program's records; *count gets its entries.
extern "C" const FieldEntry* tiller_fields(uint32_t* count) {
    // The lambda runs once, on the first call, and later calls reuse the same vector. The two
    // tables are joined at run time because the Pulse rows and their count are only declared here,
    // so their number is no constant that could size an array in this source. The rows of kFields
    // come first and the Pulse rows follow in their own order: Pulse row i lands at index
    // std::size(kFields) + i. Copying an entry copies its two string pointers, not the text, so
    // the strings must live as long as the table does. Being const, the vector can't grow later
    // and move its rows.
    static const std::vector<FieldEntry> all = [] {
        std::vector<FieldEntry> entries(std::begin(kFields), std::end(kFields));
        entries.insert(entries.end(), kPulseFields, kPulseFields + kPulseFieldCount);
        return entries;
    }();
    *count = static_cast<uint32_t>(all.size());
    // The pointer leads into the static vector, so the caller must neither free it nor write
    // through it, and repeated calls give the same address. It stays valid until static objects
    // are destroyed at exit. The count is stored through the parameter without a null check, so
    // the caller must pass a valid address, and it counts entries, not bytes. A reader of raw
    // memory steps by sizeof(FieldEntry): with 4-byte pointers that is two pointers and three
    // 32-bit numbers, 20 bytes, so entry 3 starts 60 bytes after the returned address. Reordering
    // or adding members of FieldEntry changes that step and the places read within an entry.
    return all.data();
}
