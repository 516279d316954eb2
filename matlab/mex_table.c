/* The table of the fenwick_mex gateway (one row per trace, the Python package's columns), a stimulus channel's
 * segments, and the units of every field the gateway hands over; as columns (mex_columns.c). */
#include <math.h>
#include <string.h>

#include "mex_gateway.h"

/* ---- A stimulus channel's segments --------------------------------------------------------------------------- */

static const mex_field kSegmentFields[] = {
    {"start", "s", FIELD_NUMBER},
    {"duration", "s", FIELD_NUMBER},
    {"segment_class", "", FIELD_TEXT},
    {"level_start", "stimulus unit", FIELD_NUMBER},
    {"level_end", "stimulus unit", FIELD_NUMBER},
    {"stored", "", FIELD_LOGICAL},
    {"first_sample", "", FIELD_NUMBER},
    {"sample_count", "", FIELD_NUMBER},
};

/* One row per segment that Tiller returns. Positions g, s, w and channel count from 0 here, as
   they go to Tiller unchanged. */
mxArray* mex_segments(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w, uint32_t channel) {
    tiller_stimulus_channel_info info;
    mex_check(tiller_get_stimulus_channel_info(recording, g, s, w, channel, &info));
    /* The extra element keeps the size above zero for a channel that has no segments. */
    tiller_stimulus_segment* segments = mxMalloc((info.segment_count + 1) * sizeof *segments);
    uint32_t written = 0;
    mex_check(tiller_stimulus_segments(recording, g, s, w, channel, segments, info.segment_count, &written));
    /* The row count is what Tiller wrote, not info.segment_count, which is only the capacity
       handed to it, so no row is left unset. */
    mex_columns* c = COLUMNS(kSegmentFields, written, 0);
    for (uint32_t k = 0; k < written; ++k) {
        const tiller_stimulus_segment* x = &segments[k];
        mex_columns_row(c, k);
        mex_set_number(c, "start", x->start);
        mex_set_number(c, "duration", x->duration);
        /* Ramp is the only class told apart; every other class is handed over as "constant". */
        mex_set_plain_text(c, "segment_class", x->segment_class == TILLER_SEGMENT_RAMP ? "ramp" : "constant");
        mex_set_number(c, "level_start", x->level_start);
        mex_set_number(c, "level_end", x->level_end);
        mex_set_logical(c, "stored", x->stored);
        /* MATLAB counts samples from 1, so a segment of 100 samples at Tiller's 0 gets
           first_sample 1, and one following it directly gets 101. The cast comes first so that the
           addition is done in double. The count itself isn't shifted. */
        mex_set_number(c, "first_sample", (double)x->first_sample + 1);
        mex_set_number(c, "sample_count", (double)x->sample_count);
    }
    /* The rows hold only numbers, flags and literal texts, so nothing in the columns points into
       segments any more. */
    mxFree(segments);
    return mex_columns_array(c);
}

/* ---- The table ----------------------------------------------------------------------------------------------
 * The columns of the Python package's rec.table() (python/fenwick/_table.py COLUMNS), positions from 1, times as
 * day numbers, NaN where Python gives None. */

static const mex_field kColumns[] = {
    {"group", "", FIELD_NUMBER},
    {"series", "", FIELD_NUMBER},
    {"sweep", "", FIELD_NUMBER},
    {"trace", "", FIELD_NUMBER},
    {"group_label", "", FIELD_TEXT},
    {"series_label", "", FIELD_TEXT},
    {"sweep_label", "", FIELD_TEXT},
    {"sweep_number", "", FIELD_NUMBER},
    {"trace_label", "", FIELD_TEXT},
    {"time", "day number", FIELD_NUMBER},
    {"time_s", "s", FIELD_NUMBER},
    {"stored_time_s", "s", FIELD_NUMBER},
    {"sampling_rate_Hz", "Hz", FIELD_NUMBER},
    {"x_interval_s", "s", FIELD_NUMBER},
    {"x_start_s", "s", FIELD_NUMBER},
    {"sample_count", "", FIELD_NUMBER},
    {"duration_s", "s", FIELD_NUMBER},
    {"x_unit", "", FIELD_TEXT},
    {"y_unit", "", FIELD_TEXT},
    {"mode", "", FIELD_TEXT},
    {"holding_V", "V", FIELD_NUMBER},
    {"voltage_V", "V", FIELD_NUMBER},
    {"rs_ohm", "ohm", FIELD_NUMBER},
    {"c_slow_F", "F", FIELD_NUMBER},
    {"gain_V_per_A", "V/A", FIELD_NUMBER},
    {"stimulation", "", FIELD_TEXT},
    {"stimulus_channel", "", FIELD_NUMBER},
};

/* Sets the columns of one trace, taking what the trace lacks from its parents. Positions in t are
   relative to the parent, while the tree's arrays are flat: with first_series 3, the group's
   series 2 is tree->series[5]. The same step with first_sweep leads to the sweep. The caller must
   have selected the row in c. */
static void table_row(mex_columns* c, const mex_walk* w, const tiller_trace_info* t, double origin) {
    const tiller_group_info* group = &w->tree->groups[t->group];
    const tiller_series_info* series = &w->tree->series[group->first_series + t->series];
    const tiller_sweep_info* sweep = &w->tree->sweeps[series->first_sweep + t->sweep];
    const int clamped = mex_voltage_clamp(t->recording_mode);
    /* Adding 1.0 rather than 1 turns the 0-based position into a double before the sum, so it
       can't wrap around. */
    mex_set_number(c, "group", t->group + 1.0);
    mex_set_number(c, "series", t->series + 1.0);
    mex_set_number(c, "sweep", t->sweep + 1.0);
    mex_set_number(c, "trace", t->trace + 1.0);
    STORED_TEXT(c, "group_label", group->label);
    STORED_TEXT(c, "series_label", series->name);
    STORED_TEXT(c, "sweep_label", sweep->label);
    mex_set_number(c, "sweep_number", sweep->number);
    STORED_TEXT(c, "trace_label", t->label);
    mex_set_number(c, "time", mex_datenum(sweep->time));
    /* Seconds since the recording's first sweep: with an origin of 1000 s, a sweep stored at
       1012.5 s gets 12.5 here and keeps 1012.5 in stored_time_s. */
    mex_set_number(c, "time_s", sweep->time - origin);
    mex_set_number(c, "stored_time_s", sweep->time);
    mex_set_number(c, "sampling_rate_Hz", t->sampling_rate);
    mex_set_number(c, "x_interval_s", t->x_interval);
    mex_set_number(c, "x_start_s", t->x_start);
    mex_set_number(c, "sample_count", t->point_count);
    /* For example, 20000 points at 0.00005 s last 1 s. */
    mex_set_number(c, "duration_s", t->point_count * t->x_interval);
    STORED_TEXT(c, "x_unit", t->x_unit);
    STORED_TEXT(c, "y_unit", t->y_unit);
    STORED_TEXT(c, "mode", t->mode);
    /* Holding and voltage are given for voltage clamp only, and are NaN in other modes. The tree's
       trace fields give both in every mode. */
    mex_set_number(c, "holding_V", clamped ? t->holding : NAN);
    mex_set_number(c, "voltage_V", clamped ? t->voltage : NAN);
    /* A stored 0 becomes NaN here, whereas the tree's series field rs hands the 0 over as it is. */
    mex_set_number(c, "rs_ohm", series->rs != 0 ? series->rs : NAN);
    mex_set_number(c, "c_slow_F", t->cslow);
    /* The gain is read through the records of the recording's format, which give NaN where the
       stored gain is 0. A Pulse gain of 0.5 mV/pA comes out as 5e8 V/A. */
    mex_set_number(c, "gain_V_per_A", w->records->gain_V_per_A(w->recording, series));
    mex_set_stimulation(c, "stimulation", w, sweep->stim_index);
    mex_set_number(c, "stimulus_channel", mex_stimulus_channel(w, t));
}

/* Rows follow the order of the tree's flat trace array. A recording without sweeps has no first
   time, so the origin falls back to 0. */
mxArray* mex_table(const tiller_recording* recording) {
    mex_walk w = mex_walk_of(recording);
    double origin = w.tree->sweep_count > 0 ? w.tree->sweeps[0].time : 0;
    mex_columns* c = COLUMNS(kColumns, w.tree->trace_count, 0);
    for (uint32_t k = 0; k < w.tree->trace_count; ++k) {
        mex_columns_row(c, k);
        table_row(c, &w, &w.tree->traces[k], origin);
    }
    return mex_columns_array(c);
}

/* ---- Units --------------------------------------------------------------------------------------------------- */

mxArray* mex_units(void) {
    /* These names must match the ones set below and in mex_tree_units, since each field is found
       by its name. */
    static const char* const levels[] = {"recording", "group",   "series",  "sweep",
                                         "trace",     "channel", "segment", "table"};
    mxArray* s = mxCreateStructMatrix(1, 1, COUNT(levels), (const char**)levels);
    /* Fills the first six levels, whose field tables are static in mex_tree.c; the last two come
       from the tables here. */
    mex_tree_units(s);
    mxSetField(s, 0, "segment", UNITS(kSegmentFields));
    mxSetField(s, 0, "table", UNITS(kColumns));
    return s;
}
