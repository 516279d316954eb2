/* What the tree and the table of the fenwick_mex gateway share: the walk over Tiller's tree view, the names the
 * package gives Tiller's codes (those of the Python package's enums), times as day numbers, and units. */
#include <math.h>
#include <string.h>

#include "mex_gateway.h"

/* MATLAB's day numbers (datenum) count from year 0; Tiller's from 1899-12-30, which is day 693960. */
#define DATENUM_OF_TILLER_DAY_0 693960.0

void mex_set_plain_text(mex_columns* c, const char* name, const char* value) {
    mex_set_text(c, name, value, strlen(value));
}

double mex_datenum(double stored_seconds) { return tiller_date_time(stored_seconds) + DATENUM_OF_TILLER_DAY_0; }

/* `time` as a day number and `seconds` as stored; NaN for a time the recording does not have. */
void mex_set_times(mex_columns* c, double stored_seconds) {
    mex_set_number(c, "time", isnan(stored_seconds) ? NAN : mex_datenum(stored_seconds));
    mex_set_number(c, "seconds", stored_seconds);
}

static const char* const kFormats[] = {"", "PATCHMASTER_BUNDLE", "PATCHMASTER_FILES", "PULSE"};
static const char* const kModes[] = {"INSIDE_OUT", "CELL_ATTACHED", "OUTSIDE_OUT",   "WHOLE_CELL",   "C_CLAMP",
                                     "V_CLAMP",    "NO_REC",        "TEST_INTERNAL", "TEST_EXTERNAL"};

const char* mex_format_name(int32_t format) { return format >= 0 && format < COUNT(kFormats) ? kFormats[format] : ""; }

/* A recording mode by the name of the Python package's RecordingMode; "" for a code outside 0 to 8. */
const char* mex_mode_name(uint8_t mode) { return mode < COUNT(kModes) ? kModes[mode] : ""; }

/* The modes in which the amplifier clamps the voltage (the holding level and stimulus are volts). */
int mex_voltage_clamp(uint8_t mode) { return mode <= 3 || mode == 5; }

const char* mex_sample_format_name(uint8_t format) {
    switch (format) {
        case TILLER_SAMPLE_INT16: return "INT16";
        case TILLER_SAMPLE_INT32: return "INT32";
        case TILLER_SAMPLE_FLOAT32: return "FLOAT32";
        case TILLER_SAMPLE_FLOAT64: return "FLOAT64";
        default: return "NONE";
    }
}

/* ---- The walk ------------------------------------------------------------------------------------------------ */

mex_walk mex_walk_of(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    mex_walk w = {recording, NULL, info.format == TILLER_FORMAT_PULSE ? &mex_pulse_records : &mex_patchmaster_records,
                  info.format == TILLER_FORMAT_PULSE};
    mex_check(tiller_get_tree(recording, &w.tree));
    return w;
}

const void* mex_stored_record(const tiller_recording* recording, int32_t level, uint32_t g, uint32_t s, uint32_t w,
                              uint32_t t) {
    const void* found = NULL;
    return tiller_record(recording, level, g, s, w, t, &found) == TILLER_OK ? found : NULL;
}

/* The first trace of a sweep, or null. */
const tiller_trace_info* mex_first_trace(const mex_walk* w, const tiller_sweep_info* sweep) {
    return sweep->trace_count > 0 ? &w->tree->traces[sweep->first_trace] : NULL;
}

/* The first sweep of a series, or null. */
const tiller_sweep_info* mex_first_sweep(const mex_walk* w, const tiller_series_info* series) {
    return series->sweep_count > 0 ? &w->tree->sweeps[series->first_sweep] : NULL;
}

/* A group's first series' first sweep, which gives the group's time (and group 0's the recording's). */
const tiller_sweep_info* mex_group_sweep(const mex_walk* w, const tiller_group_info* group) {
    return group->series_count > 0 ? mex_first_sweep(w, &w->tree->series[group->first_series]) : NULL;
}

/* The name of the stimulation of stored number `number` (from 1); "" where the stimulus tree has none. */
void mex_set_stimulation(mex_columns* c, const char* field, const mex_walk* w, int32_t number) {
    const void* first = NULL;
    uint32_t count = 0;
    if (tiller_tree_list(w->recording, TILLER_TREE_STIMULUS, &first, &count) != TILLER_OK || first == NULL ||
        number < 1 || (uint32_t)number > count) {
        mex_set_plain_text(c, field, "");
        return;
    }
    const mex_records* r = w->records;
    mex_set_text(c, field, (const char*)first + (size_t)(number - 1) * r->stimulation_size + r->name_offset,
                 r->name_size);
}

/* The stimulus channel (from 1) that drove a trace; NaN where the records name none. */
double mex_stimulus_channel(const mex_walk* w, const tiller_trace_info* t) {
    int32_t channel = -1;
    if (tiller_trace_stimulus_channel(w->recording, t->group, t->series, t->sweep, t->trace, &channel) != TILLER_OK)
        return NAN;
    return channel < 0 ? NAN : channel + 1.0;
}

mxArray* mex_units_of(const mex_field* fields, int count) {
    const char* names[64];
    for (int k = 0; k < count; ++k) names[k] = fields[k].name;
    mxArray* s = mxCreateStructMatrix(1, 1, count, names);
    for (int k = 0; k < count; ++k) mxSetFieldByNumber(s, 0, k, mxCreateString(fields[k].unit));
    return s;
}
