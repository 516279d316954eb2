/* Structures of tiller.h that callers read directly (bindings map them field by field): every size, and the fields
 * that bindings and the tree view's arrays rely on, at their offsets with their types. */
#include <stddef.h>
#include <stdint.h>

#include "tiller.h"

/* Pins the public structures of tiller.h at compile time, so a change that would break callers
   reading them by offset stops the build. Unlike the record checks for Fenwick and Halyard, FIELD
   has no width argument, since an exact type match already settles the size. TEXT checks place and
   length but not the element type. Fields not listed are guarded only through the sizes and the
   offsets of their neighbours. */
#define FIELD(type, field, offset, ctype)                                          \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    _Static_assert(_Generic(((type*)0)->field, ctype : 1, default : 0), #type "." #field " type")
#define TEXT(type, field, offset, width)                                           \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field " offset"); \
    _Static_assert(sizeof(((type*)0)->field) == (width), #type "." #field " width")
#define SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")

SIZE(tiller_recording_info, 56);
FIELD(tiller_recording_info, time, 0, double);
FIELD(tiller_recording_info, format, 8, int32_t);
FIELD(tiller_recording_info, trace_count, 28, uint32_t);
FIELD(tiller_recording_info, amplifier_series_count, 36, int32_t);
TEXT(tiller_recording_info, file_name, 40, 16);

SIZE(tiller_group_info, 56);
FIELD(tiller_group_info, first_series, 16, uint32_t);
TEXT(tiller_group_info, label, 20, 36);

SIZE(tiller_series_info, 152);
FIELD(tiller_series_info, cslow, 40, double);
FIELD(tiller_series_info, sampling_rate, 64, double);
FIELD(tiller_series_info, group, 72, uint32_t);
FIELD(tiller_series_info, first_sweep, 88, uint32_t);
FIELD(tiller_series_info, compression, 93, uint8_t);
FIELD(tiller_series_info, recording_mode, 94, uint8_t);
/* Character arrays need no alignment, so this one starts at 95, right after the byte at 94, and
   the name follows at 95 + 16 = 111. */
TEXT(tiller_series_info, mode, 95, 16);
TEXT(tiller_series_info, name, 111, 36);

SIZE(tiller_sweep_info, 208);
/* Checking the element with index 3 also fixes the start of the array: 40 - 3 * 8 = 16. */
FIELD(tiller_sweep_info, markers[3], 40, double);
FIELD(tiller_sweep_info, first_trace, 64, uint32_t);
FIELD(tiller_sweep_info, stim_index, 72, int32_t);
TEXT(tiller_sweep_info, label, 76, 36);
TEXT(tiller_sweep_info, name, 112, 96);

SIZE(tiller_trace_info, 288);
FIELD(tiller_trace_info, data_offset, 0, uint64_t);
/* Index 9 at 168 puts the start at 168 - 9 * 8 = 96 and the element's end at 176, where group
   begins. */
FIELD(tiller_trace_info, markers[9], 168, double);
FIELD(tiller_trace_info, group, 176, uint32_t);
FIELD(tiller_trace_info, point_count, 192, uint32_t);
FIELD(tiller_trace_info, stim_channel, 204, int32_t);
FIELD(tiller_trace_info, format, 208, uint8_t);
FIELD(tiller_trace_info, recording_mode, 211, uint8_t);
TEXT(tiller_trace_info, label, 212, 36);
TEXT(tiller_trace_info, mode, 272, 16);

SIZE(tiller_tree, 48);
/* The const belongs to the checked type, so a pointer to writable records would not match. */
FIELD(tiller_tree, traces, 40, const tiller_trace_info*);

SIZE(tiller_request, 48);
FIELD(tiller_request, first, 16, uint64_t);
FIELD(tiller_request, count, 24, uint64_t);
FIELD(tiller_request, compression, 32, uint32_t);
FIELD(tiller_request, time_base, 36, int32_t);
FIELD(tiller_request, factor, 40, double);

/* The wildcards are the largest values of their widths, so a request cannot use these numbers as
   an ordinary index or count. */
_Static_assert(TILLER_ALL == UINT32_MAX && TILLER_ALL_SAMPLES == UINT64_MAX, "request wildcards");
/* This fixes only Tiller's side of the shared codes, so renumbering in another library would not
   be noticed here. */
_Static_assert(TILLER_DATA_FILE_OPEN == 7 && TILLER_PULSE_FILE == 14 && TILLER_MARKER_INDEX == 21,
               "the codes shared with Fenwick and Halyard");
