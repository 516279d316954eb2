// The layout of tiller.h's structures in this module's memory, for the JavaScript library, which reads and writes
// them by these offsets: one entry per field (its structure, name, offset, kind and element count) and one per
// structure (its size, under the field name ""). The layout is the compiler's own, so that it can never drift
// from the header.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tiller.h"

namespace {

// What a field holds: a number of one of these types, an array of count of them, or zero-terminated text.
enum Kind : uint32_t { F64 = 1, U64 = 2, I32 = 3, U32 = 4, U16 = 5, U8 = 6, Text = 7, Pointer = 8 };

struct FieldEntry {
    const char* structure;
    const char* field;
    uint32_t offset;
    uint32_t kind;
    uint32_t count;
};

template <class T>
constexpr Kind KindOf() {
    using E = std::remove_all_extents_t<T>;
    if constexpr (std::is_pointer_v<E>)
        return Pointer;
    else if constexpr (std::is_same_v<E, double>)
        return F64;
    else if constexpr (std::is_same_v<E, uint64_t>)
        return U64;
    else if constexpr (std::is_same_v<E, int32_t>)
        return I32;
    else if constexpr (std::is_same_v<E, uint32_t>)
        return U32;
    else if constexpr (std::is_same_v<E, uint16_t>)
        return U16;
    else if constexpr (std::is_same_v<E, uint8_t>)
        return U8;
    else if constexpr (std::is_same_v<E, char>)
        return Text;
}

#define FIELD(S, F)                                                                                        \
    {                                                                                                      \
#S, #F, static_cast < uint32_t>(offsetof(S, F)), KindOf < decltype(S::F)>(),                       \
            static_cast < uint32_t>(std::is_array_v <decltype(S::F)> ? std::extent_v <decltype(S::F)> : 1) \
    }
#define SIZE(S) \
    { #S, "", static_cast < uint32_t>(sizeof(S)), 0, 0 }

constexpr FieldEntry kFields[] = {
    SIZE(tiller_recording_info),
    FIELD(tiller_recording_info, time),
    FIELD(tiller_recording_info, format),
    FIELD(tiller_recording_info, version),
    FIELD(tiller_recording_info, group_count),
    FIELD(tiller_recording_info, series_count),
    FIELD(tiller_recording_info, sweep_count),
    FIELD(tiller_recording_info, trace_count),
    FIELD(tiller_recording_info, stimulation_count),
    FIELD(tiller_recording_info, amplifier_series_count),
    FIELD(tiller_recording_info, file_name),

    SIZE(tiller_group_info),
    FIELD(tiller_group_info, time),
    FIELD(tiller_group_info, group),
    FIELD(tiller_group_info, series_count),
    FIELD(tiller_group_info, first_series),
    FIELD(tiller_group_info, label),

    SIZE(tiller_series_info),
    FIELD(tiller_series_info, time),
    FIELD(tiller_series_info, gain),
    FIELD(tiller_series_info, rs),
    FIELD(tiller_series_info, offset),
    FIELD(tiller_series_info, temperature),
    FIELD(tiller_series_info, cslow),
    FIELD(tiller_series_info, bandwidth),
    FIELD(tiller_series_info, holding),
    FIELD(tiller_series_info, sampling_rate),
    FIELD(tiller_series_info, group),
    FIELD(tiller_series_info, series),
    FIELD(tiller_series_info, sweep_count),
    FIELD(tiller_series_info, trace_count),
    FIELD(tiller_series_info, first_sweep),
    FIELD(tiller_series_info, clipping),
    FIELD(tiller_series_info, compression),
    FIELD(tiller_series_info, recording_mode),
    FIELD(tiller_series_info, mode),
    FIELD(tiller_series_info, name),

    SIZE(tiller_sweep_info),
    FIELD(tiller_sweep_info, time),
    FIELD(tiller_sweep_info, temperature),
    FIELD(tiller_sweep_info, markers),
    FIELD(tiller_sweep_info, group),
    FIELD(tiller_sweep_info, series),
    FIELD(tiller_sweep_info, sweep),
    FIELD(tiller_sweep_info, trace_count),
    FIELD(tiller_sweep_info, first_trace),
    FIELD(tiller_sweep_info, number),
    FIELD(tiller_sweep_info, stim_index),
    FIELD(tiller_sweep_info, label),
    FIELD(tiller_sweep_info, name),

    SIZE(tiller_trace_info),
    FIELD(tiller_trace_info, data_offset),
    FIELD(tiller_trace_info, scale),
    FIELD(tiller_trace_info, zero_offset),
    FIELD(tiller_trace_info, x_interval),
    FIELD(tiller_trace_info, x_start),
    FIELD(tiller_trace_info, sampling_rate),
    FIELD(tiller_trace_info, y_range),
    FIELD(tiller_trace_info, resolution),
    FIELD(tiller_trace_info, bandwidth),
    FIELD(tiller_trace_info, holding),
    FIELD(tiller_trace_info, voltage),
    FIELD(tiller_trace_info, cslow),
    FIELD(tiller_trace_info, markers),
    FIELD(tiller_trace_info, group),
    FIELD(tiller_trace_info, series),
    FIELD(tiller_trace_info, sweep),
    FIELD(tiller_trace_info, trace),
    FIELD(tiller_trace_info, point_count),
    FIELD(tiller_trace_info, interleave_size),
    FIELD(tiller_trace_info, interleave_skip),
    FIELD(tiller_trace_info, stim_channel),
    FIELD(tiller_trace_info, format),
    FIELD(tiller_trace_info, sample_width),
    FIELD(tiller_trace_info, big_endian),
    FIELD(tiller_trace_info, recording_mode),
    FIELD(tiller_trace_info, label),
    FIELD(tiller_trace_info, y_unit),
    FIELD(tiller_trace_info, x_unit),
    FIELD(tiller_trace_info, mode),

    SIZE(tiller_tree),
    FIELD(tiller_tree, group_count),
    FIELD(tiller_tree, series_count),
    FIELD(tiller_tree, sweep_count),
    FIELD(tiller_tree, trace_count),
    FIELD(tiller_tree, groups),
    FIELD(tiller_tree, series),
    FIELD(tiller_tree, sweeps),
    FIELD(tiller_tree, traces),

    SIZE(tiller_request),
    FIELD(tiller_request, group),
    FIELD(tiller_request, series),
    FIELD(tiller_request, sweep),
    FIELD(tiller_request, trace),
    FIELD(tiller_request, first),
    FIELD(tiller_request, count),
    FIELD(tiller_request, compression),
    FIELD(tiller_request, time_base),
    FIELD(tiller_request, factor),

    SIZE(tiller_stimulus_channel_info),
    FIELD(tiller_stimulus_channel_info, holding),
    FIELD(tiller_stimulus_channel_info, interval),
    FIELD(tiller_stimulus_channel_info, sample_count),
    FIELD(tiller_stimulus_channel_info, group),
    FIELD(tiller_stimulus_channel_info, series),
    FIELD(tiller_stimulus_channel_info, sweep),
    FIELD(tiller_stimulus_channel_info, channel),
    FIELD(tiller_stimulus_channel_info, segment_count),
    FIELD(tiller_stimulus_channel_info, voltage_segment),
    FIELD(tiller_stimulus_channel_info, flags),
    FIELD(tiller_stimulus_channel_info, relative),

    SIZE(tiller_stimulus_segment),
    FIELD(tiller_stimulus_segment, start),
    FIELD(tiller_stimulus_segment, duration),
    FIELD(tiller_stimulus_segment, level_start),
    FIELD(tiller_stimulus_segment, level_end),
    FIELD(tiller_stimulus_segment, first_sample),
    FIELD(tiller_stimulus_segment, sample_count),
    FIELD(tiller_stimulus_segment, segment_class),
    FIELD(tiller_stimulus_segment, stored),
};

}  // namespace

// The table of every field and structure above; *count gets its entries.
extern "C" const FieldEntry* tiller_fields(uint32_t* count) {
    *count = static_cast<uint32_t>(sizeof kFields / sizeof kFields[0]);
    return kFields;
}
