/* The tree of the fenwick_mex gateway: the recording's own values, its groups, series, sweeps and traces as nested
 * struct arrays, the table with one row per trace, and the units of their fields, made from Tiller's tree view in
 * one pass. The fields are those of the Python package's objects and table, by the same names (positions from 1).
 * Each struct's fields are one table (name and unit) that its row function fills in the same order; a field that
 * is put out of order fails at once. */
#include <math.h>
#include <string.h>

#include "mex_gateway.h"

/* MATLAB's day numbers (datenum) count from year 0; Tiller's from 1899-12-30, which is day 693960. */
#define DATENUM_OF_TILLER_DAY_0 693960.0

/* The version text of the program that wrote a PatchMaster recording: bytes 4 to 35 of the pulse tree's root
 * buffer. */
#define PROGRAM_TEXT 4
#define PROGRAM_TEXT_SIZE 32

typedef struct field {
    const char* name;
    const char* unit; /* as the recordings store the value; "y_unit": the trace's own; "" for none */
} field;

/* One element of a struct array being filled, field after field. */
typedef struct row {
    mxArray* array;
    mwIndex index;
    const field* fields;
    int count, next;
} row;

#define ROW(array, index, table) \
    { (array), (index), (table), COUNT(table), 0 }
#define STRUCTS(m, n, table) struct_array((m), (n), (table), COUNT(table))

static mxArray* struct_array(mwSize m, mwSize n, const field* fields, int count) {
    const char* names[64];
    for (int k = 0; k < count; ++k) names[k] = fields[k].name;
    return mxCreateStructMatrix(m, n, count, names);
}

static void put(row* r, const char* name, mxArray* value) {
    if (r->next >= r->count || strcmp(r->fields[r->next].name, name) != 0)
        mex_fail("fenwick:INTERNAL", "the gateway puts the field '%s' out of order", name);
    mxSetFieldByNumber(r->array, r->index, r->next++, value);
}

static void number(row* r, const char* name, double value) { put(r, name, mxCreateDoubleScalar(value)); }

static void logical(row* r, const char* name, int value) { put(r, name, mxCreateLogicalScalar(value != 0)); }

static void text(row* r, const char* name, const char* value) { put(r, name, mex_text(value, strlen(value))); }

#define STORED_TEXT(r, name, stored) put(r, name, mex_text(stored, sizeof(stored)))

mxArray* mex_text(const char* stored, size_t capacity) {
    size_t n = 0;
    while (n < capacity && stored[n] != '\0') ++n;
#if defined(HAVE_OCTAVE)
    /* Octave's characters are UTF-8: each stored byte (Latin-1, as Python reads it) becomes one or two bytes. */
    char* utf8 = mxMalloc(2 * n + 1);
    size_t length = 0;
    for (size_t k = 0; k < n; ++k) {
        unsigned char byte = (unsigned char)stored[k];
        if (byte < 0x80) {
            utf8[length++] = (char)byte;
        } else {
            utf8[length++] = (char)(0xC0 | byte >> 6);
            utf8[length++] = (char)(0x80 | (byte & 0x3F));
        }
    }
    utf8[length] = '\0';
    mxArray* array = mxCreateString(utf8);
    mxFree(utf8);
    return array;
#else
    /* MATLAB's characters are UTF-16, whose first 256 code points are Latin-1's. */
    mwSize size[2] = {1, (mwSize)n};
    mxArray* array = mxCreateCharArray(2, size);
    mxChar* characters = mxGetChars(array);
    for (size_t k = 0; k < n; ++k) characters[k] = (unsigned char)stored[k];
    return array;
#endif
}

static double datenum(double stored_seconds) { return tiller_date_time(stored_seconds) + DATENUM_OF_TILLER_DAY_0; }

/* `time` as a day number and `seconds` as stored; NaN for a time the recording does not have. */
static void times(row* r, double stored_seconds) {
    number(r, "time", isnan(stored_seconds) ? NAN : datenum(stored_seconds));
    number(r, "seconds", stored_seconds);
}

static const char* const kFormats[] = {"", "PATCHMASTER_BUNDLE", "PATCHMASTER_FILES", "PULSE"};
static const char* const kModes[] = {"INSIDE_OUT", "CELL_ATTACHED", "OUTSIDE_OUT",   "WHOLE_CELL",   "C_CLAMP",
                                     "V_CLAMP",    "NO_REC",        "TEST_INTERNAL", "TEST_EXTERNAL"};

static const char* format_name(int32_t format) {
    return format >= 0 && format < COUNT(kFormats) ? kFormats[format] : "";
}

/* A recording mode by the name of the Python package's RecordingMode; "" for a code outside 0 to 8. */
static const char* mode_name(uint8_t mode) { return mode < COUNT(kModes) ? kModes[mode] : ""; }

/* The modes in which the amplifier clamps the voltage (the holding level and stimulus are volts). */
static int voltage_clamp(uint8_t mode) { return mode <= 3 || mode == 5; }

static const char* sample_format_name(uint8_t format) {
    switch (format) {
        case TILLER_SAMPLE_INT16: return "INT16";
        case TILLER_SAMPLE_INT32: return "INT32";
        case TILLER_SAMPLE_FLOAT32: return "FLOAT32";
        case TILLER_SAMPLE_FLOAT64: return "FLOAT64";
        default: return "NONE";
    }
}

/* ---- The walk ------------------------------------------------------------------------------------------------ */

typedef struct walk {
    const tiller_recording* recording;
    const tiller_tree* tree;
    const mex_records* records;
    int pulse;
} walk;

static walk walk_of(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    walk w = {recording, NULL, info.format == TILLER_FORMAT_PULSE ? &mex_pulse_records : &mex_patchmaster_records,
              info.format == TILLER_FORMAT_PULSE};
    mex_check(tiller_get_tree(recording, &w.tree));
    return w;
}

/* The first trace of a sweep, or null. */
static const tiller_trace_info* first_trace(const walk* w, const tiller_sweep_info* sweep) {
    return sweep->trace_count > 0 ? &w->tree->traces[sweep->first_trace] : NULL;
}

/* The first sweep of a series, or null. */
static const tiller_sweep_info* first_sweep(const walk* w, const tiller_series_info* series) {
    return series->sweep_count > 0 ? &w->tree->sweeps[series->first_sweep] : NULL;
}

/* A group's first series' first sweep, which gives the group's time (and group 0's the recording's). */
static const tiller_sweep_info* group_sweep(const walk* w, const tiller_group_info* group) {
    return group->series_count > 0 ? first_sweep(w, &w->tree->series[group->first_series]) : NULL;
}

/* The name of the stimulation of stored number `number` (from 1); "" where the stimulus tree has none. */
static mxArray* stimulation(const walk* w, int32_t number) {
    const void* first = NULL;
    uint32_t count = 0;
    if (tiller_tree_list(w->recording, TILLER_TREE_STIMULUS, &first, &count) != TILLER_OK || first == NULL ||
        number < 1 || (uint32_t)number > count)
        return mex_text("", 0);
    const mex_records* r = w->records;
    return mex_text((const char*)first + (size_t)(number - 1) * r->stimulation_size + r->name_offset, r->name_size);
}

/* The stimulus channel (from 1) that drove a trace; NaN where the records name none. */
static double stimulus_channel(const walk* w, const tiller_trace_info* t) {
    int32_t channel = -1;
    if (tiller_trace_stimulus_channel(w->recording, t->group, t->series, t->sweep, t->trace, &channel) != TILLER_OK)
        return NAN;
    return channel < 0 ? NAN : channel + 1.0;
}

/* ---- The recording ------------------------------------------------------------------------------------------- */

static const field kRecordingFields[] = {
    {"format", ""},           {"library", ""},        {"version", ""},  {"program", ""},
    {"stored_file_name", ""}, {"time", "day number"}, {"seconds", "s"}, {"stimulation_count", ""},
};

static mxArray* program(const tiller_recording* recording, int pulse) {
    const void* root = NULL;
    size_t size = 0;
    if (pulse || tiller_tree_root(recording, TILLER_TREE_PULSE, &root, &size) != TILLER_OK ||
        size < PROGRAM_TEXT + PROGRAM_TEXT_SIZE)
        return mex_text("", 0);
    return mex_text((const char*)root + PROGRAM_TEXT, PROGRAM_TEXT_SIZE);
}

mxArray* mex_recording_info(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    walk w = walk_of(recording);
    mxArray* s = STRUCTS(1, 1, kRecordingFields);
    row r = ROW(s, 0, kRecordingFields);
    put(&r, "format", mxCreateString(format_name(info.format)));
    put(&r, "library", mxCreateString(w.pulse ? "halyard" : "fenwick"));
    number(&r, "version", info.version);
    put(&r, "program", program(recording, w.pulse));
    STORED_TEXT(&r, "stored_file_name", info.file_name);
    int started = w.tree->group_count > 0 && group_sweep(&w, &w.tree->groups[0]) != NULL;
    times(&r, started ? info.time : NAN);
    number(&r, "stimulation_count", info.stimulation_count);
    return s;
}

/* ---- The tree ------------------------------------------------------------------------------------------------ */

/* Marker times from the recording's first series (time base 0); [] for a Pulse data set, which stores none. */
static mxArray* markers(const walk* w, uint32_t g, uint32_t s, uint32_t sweep, const uint32_t* trace) {
    if (w->pulse) return mxCreateDoubleMatrix(0, 1, mxREAL);
    mxArray* a = mxCreateDoubleMatrix(trace == NULL ? 4 : 10, 1, mxREAL);
    double* out = mxGetDoubles(a);
    mex_check(trace == NULL ? tiller_sweep_marker_times(w->recording, g, s, sweep, 0, out)
                            : tiller_trace_marker_times(w->recording, g, s, sweep, *trace, 0, out));
    return a;
}

static const field kTraceFields[] = {
    {"label", ""},
    {"x_unit", ""},
    {"y_unit", ""},
    {"mode", ""},
    {"mode_label", ""},
    {"range", "y_unit"},
    {"resolution", "y_unit"},
    {"holding", "V"},
    {"voltage", "V"},
    {"c_slow", "F"},
    {"bandwidth", "Hz"},
    {"sampling_rate", "Hz"},
    {"x_interval", "s"},
    {"x_start", "s"},
    {"sample_count", ""},
    {"duration", "s"},
    {"stimulus_channel", ""},
    {"data_scale", "y_unit"},
    {"zero_offset", "y_unit"},
    {"data_offset", "byte"},
    {"data_format", ""},
    {"sample_format", ""},
    {"sample_width", "byte"},
    {"big_endian", ""},
    {"interleave_size", "byte"},
    {"interleave_skip", "byte"},
    {"markers", "s"},
};

static void trace_row(row* r, const walk* w, const tiller_trace_info* t) {
    STORED_TEXT(r, "label", t->label);
    STORED_TEXT(r, "x_unit", t->x_unit);
    STORED_TEXT(r, "y_unit", t->y_unit);
    text(r, "mode", mode_name(t->recording_mode));
    STORED_TEXT(r, "mode_label", t->mode);
    number(r, "range", t->y_range);
    number(r, "resolution", t->resolution);
    number(r, "holding", t->holding);
    number(r, "voltage", t->voltage);
    number(r, "c_slow", t->cslow);
    number(r, "bandwidth", t->bandwidth);
    number(r, "sampling_rate", t->sampling_rate);
    number(r, "x_interval", t->x_interval);
    number(r, "x_start", t->x_start);
    number(r, "sample_count", t->point_count);
    number(r, "duration", t->point_count * t->x_interval);
    number(r, "stimulus_channel", stimulus_channel(w, t));
    number(r, "data_scale", t->scale);
    number(r, "zero_offset", t->zero_offset);
    number(r, "data_offset", (double)t->data_offset);
    number(r, "data_format", w->records->trace_data_format(w->recording, t));
    text(r, "sample_format", sample_format_name(t->format));
    number(r, "sample_width", t->sample_width);
    logical(r, "big_endian", t->big_endian);
    number(r, "interleave_size", t->interleave_size);
    number(r, "interleave_skip", t->interleave_skip);
    put(r, "markers", markers(w, t->group, t->series, t->sweep, &t->trace));
}

static const field kChannelFields[] = {
    {"holding", "stimulus unit"}, {"interval", "s"}, {"sample_count", ""}, {"segment_count", ""},
    {"voltage_segment", ""},      {"flags", ""},     {"relative", ""},
};

/* What each stimulus channel of the sweep's stimulation is (none where the stimulus tree lacks the stimulation). */
static mxArray* stimulus_channels(const walk* w, const tiller_sweep_info* sweep) {
    uint32_t count = 0;
    if (tiller_stimulus_channel_count(w->recording, sweep->group, sweep->series, sweep->sweep, &count) != TILLER_OK)
        count = 0;
    mxArray* channels = STRUCTS(1, count, kChannelFields);
    for (uint32_t c = 0; c < count; ++c) {
        tiller_stimulus_channel_info info;
        mex_check(tiller_get_stimulus_channel_info(w->recording, sweep->group, sweep->series, sweep->sweep, c, &info));
        row r = ROW(channels, c, kChannelFields);
        number(&r, "holding", info.holding);
        number(&r, "interval", info.interval);
        number(&r, "sample_count", (double)info.sample_count);
        number(&r, "segment_count", info.segment_count);
        number(&r, "voltage_segment", info.voltage_segment);
        number(&r, "flags", info.flags);
        logical(&r, "relative", info.relative);
    }
    return channels;
}

static const field kSweepFields[] = {
    {"label", ""},
    {"name", ""},
    {"number", ""},
    {"stimulation", ""},
    {"stim_index", ""},
    {"time", "day number"},
    {"seconds", "s"},
    {"temperature", "degC"},
    {"trace_count", ""},
    {"sample_count", ""},
    {"duration", "s"},
    {"zero_offset", "y_unit"},
    {"c_slow", "F"},
    {"range", "y_unit"},
    {"resolution", "y_unit"},
    {"voltage", "V"},
    {"data_format", ""},
    {"has_leading_block", ""},
    {"markers", "s"},
    {"stimulus_channels", ""},
    {"traces", ""},
};

/* The values of a sweep that are its first trace's, as the Python package's sweeps give them. */
static void first_trace_values(row* r, const walk* w, const tiller_series_info* series,
                               const tiller_sweep_info* sweep) {
    const tiller_trace_info* t = first_trace(w, sweep);
    number(r, "sample_count", t != NULL ? t->point_count : 0);
    number(r, "duration", t != NULL ? t->point_count * t->x_interval : 0);
    number(r, "zero_offset", t != NULL ? t->zero_offset : 0);
    number(r, "c_slow", t != NULL ? t->cslow : w->pulse ? NAN : series->cslow);
    number(r, "range", t != NULL ? t->y_range : NAN);
    number(r, "resolution", t != NULL ? t->resolution : NAN);
    number(r, "voltage", t != NULL ? t->voltage : 0);
}

static void sweep_row(row* r, const walk* w, const tiller_series_info* series, const tiller_sweep_info* sweep) {
    STORED_TEXT(r, "label", sweep->label);
    STORED_TEXT(r, "name", sweep->name);
    number(r, "number", sweep->number);
    put(r, "stimulation", stimulation(w, sweep->stim_index));
    number(r, "stim_index", sweep->stim_index);
    times(r, sweep->time);
    number(r, "temperature", sweep->temperature);
    /* Fenwick counts a sweep's traces as its series does (GetSweepTraceCount); traces holds the sweep's own. */
    number(r, "trace_count", w->pulse ? sweep->trace_count : series->trace_count);
    first_trace_values(r, w, series, sweep);
    number(r, "data_format", w->records->sweep_data_format(w->recording, sweep));
    logical(r, "has_leading_block", w->records->has_leading_block(w->recording, sweep));
    put(r, "markers", markers(w, sweep->group, sweep->series, sweep->sweep, NULL));
    put(r, "stimulus_channels", stimulus_channels(w, sweep));
    mxArray* traces = STRUCTS(1, sweep->trace_count, kTraceFields);
    for (uint32_t k = 0; k < sweep->trace_count; ++k) {
        row child = ROW(traces, k, kTraceFields);
        trace_row(&child, w, &w->tree->traces[sweep->first_trace + k]);
    }
    put(r, "traces", traces);
}

static const field kSeriesFields[] = {
    {"label", ""},       {"time", "day number"},  {"seconds", "s"}, {"mode", ""},      {"mode_label", ""},
    {"bandwidth", "Hz"}, {"sampling_rate", "Hz"}, {"holding", "V"}, {"gain", "mV/pA"}, {"offset", ""},
    {"rs", "ohm"},       {"temperature", "degC"}, {"c_slow", "F"},  {"clipping", ""},  {"compression", ""},
    {"trace_count", ""}, {"x_unit", ""},          {"y_unit", ""},   {"gain_code", ""}, {"base_voltage", "V"},
    {"sweeps", ""},
};

static void series_row(row* r, const walk* w, const tiller_series_info* series) {
    const tiller_sweep_info* sweep = first_sweep(w, series);
    const tiller_trace_info* trace = sweep != NULL && series->trace_count > 0 ? first_trace(w, sweep) : NULL;
    STORED_TEXT(r, "label", series->name);
    /* A Pulse series starts with its first sweep. */
    times(r, w->pulse && sweep == NULL ? NAN : series->time);
    text(r, "mode", series->mode[0] != '\0' ? mode_name(series->recording_mode) : "");
    STORED_TEXT(r, "mode_label", series->mode);
    number(r, "bandwidth", series->bandwidth);
    number(r, "sampling_rate", series->sampling_rate);
    number(r, "holding", series->holding);
    number(r, "gain", series->gain);
    number(r, "offset", series->offset);
    number(r, "rs", series->rs);
    number(r, "temperature", !w->pulse && sweep == NULL ? NAN : series->temperature);
    number(r, "c_slow", series->cslow);
    number(r, "clipping", series->clipping);
    number(r, "compression", series->compression);
    number(r, "trace_count", series->trace_count);
    put(r, "x_unit", trace != NULL ? mex_text(trace->x_unit, sizeof trace->x_unit) : mex_text("", 0));
    put(r, "y_unit", trace != NULL ? mex_text(trace->y_unit, sizeof trace->y_unit) : mex_text("", 0));
    number(r, "gain_code", w->records->gain_code(w->recording, series));
    number(r, "base_voltage", w->records->base_voltage(w->recording, series));
    mxArray* sweeps = STRUCTS(1, series->sweep_count, kSweepFields);
    for (uint32_t k = 0; k < series->sweep_count; ++k) {
        row child = ROW(sweeps, k, kSweepFields);
        sweep_row(&child, w, series, &w->tree->sweeps[series->first_sweep + k]);
    }
    put(r, "sweeps", sweeps);
}

static const field kGroupFields[] = {{"label", ""}, {"time", "day number"}, {"seconds", "s"}, {"series", ""}};

static void group_row(row* r, const walk* w, const tiller_group_info* group) {
    STORED_TEXT(r, "label", group->label);
    times(r, group_sweep(w, group) != NULL ? group->time : NAN);
    mxArray* series = STRUCTS(1, group->series_count, kSeriesFields);
    for (uint32_t k = 0; k < group->series_count; ++k) {
        row child = ROW(series, k, kSeriesFields);
        series_row(&child, w, &w->tree->series[group->first_series + k]);
    }
    put(r, "series", series);
}

mxArray* mex_tree(const tiller_recording* recording) {
    walk w = walk_of(recording);
    mxArray* groups = STRUCTS(1, w.tree->group_count, kGroupFields);
    for (uint32_t k = 0; k < w.tree->group_count; ++k) {
        row r = ROW(groups, k, kGroupFields);
        group_row(&r, &w, &w.tree->groups[k]);
    }
    return groups;
}

/* ---- A stimulus channel's segments --------------------------------------------------------------------------- */

static const field kSegmentFields[] = {
    {"start", "s"},
    {"duration", "s"},
    {"segment_class", ""},
    {"level_start", "stimulus unit"},
    {"level_end", "stimulus unit"},
    {"stored", ""},
    {"first_sample", ""},
    {"sample_count", ""},
};

mxArray* mex_segments(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w, uint32_t channel) {
    tiller_stimulus_channel_info info;
    mex_check(tiller_get_stimulus_channel_info(recording, g, s, w, channel, &info));
    tiller_stimulus_segment* segments = mxMalloc((info.segment_count + 1) * sizeof *segments);
    uint32_t written = 0;
    mex_check(tiller_stimulus_segments(recording, g, s, w, channel, segments, info.segment_count, &written));
    mxArray* out = STRUCTS(written, 1, kSegmentFields);
    for (uint32_t k = 0; k < written; ++k) {
        const tiller_stimulus_segment* x = &segments[k];
        row r = ROW(out, k, kSegmentFields);
        number(&r, "start", x->start);
        number(&r, "duration", x->duration);
        text(&r, "segment_class", x->segment_class == TILLER_SEGMENT_RAMP ? "ramp" : "constant");
        number(&r, "level_start", x->level_start);
        number(&r, "level_end", x->level_end);
        logical(&r, "stored", x->stored);
        number(&r, "first_sample", (double)x->first_sample + 1);
        number(&r, "sample_count", (double)x->sample_count);
    }
    mxFree(segments);
    return out;
}

/* ---- The table ----------------------------------------------------------------------------------------------
 * The columns of the Python package's rec.table() (python/fenwick/_table.py COLUMNS), positions from 1, times as
 * day numbers, NaN where Python gives None. */

static const field kColumns[] = {
    {"group", ""},
    {"series", ""},
    {"sweep", ""},
    {"trace", ""},
    {"group_label", ""},
    {"series_label", ""},
    {"sweep_label", ""},
    {"sweep_number", ""},
    {"trace_label", ""},
    {"time", "day number"},
    {"time_s", "s"},
    {"stored_time_s", "s"},
    {"sampling_rate_Hz", "Hz"},
    {"x_interval_s", "s"},
    {"x_start_s", "s"},
    {"sample_count", ""},
    {"duration_s", "s"},
    {"x_unit", ""},
    {"y_unit", ""},
    {"mode", ""},
    {"holding_V", "V"},
    {"voltage_V", "V"},
    {"rs_ohm", "ohm"},
    {"c_slow_F", "F"},
    {"gain_V_per_A", "V/A"},
    {"stimulation", ""},
    {"stimulus_channel", ""},
};

static void table_row(row* r, const walk* w, const tiller_trace_info* t, double origin) {
    const tiller_group_info* group = &w->tree->groups[t->group];
    const tiller_series_info* series = &w->tree->series[group->first_series + t->series];
    const tiller_sweep_info* sweep = &w->tree->sweeps[series->first_sweep + t->sweep];
    const int clamped = voltage_clamp(t->recording_mode);
    number(r, "group", t->group + 1.0);
    number(r, "series", t->series + 1.0);
    number(r, "sweep", t->sweep + 1.0);
    number(r, "trace", t->trace + 1.0);
    STORED_TEXT(r, "group_label", group->label);
    STORED_TEXT(r, "series_label", series->name);
    STORED_TEXT(r, "sweep_label", sweep->label);
    number(r, "sweep_number", sweep->number);
    STORED_TEXT(r, "trace_label", t->label);
    number(r, "time", datenum(sweep->time));
    number(r, "time_s", sweep->time - origin);
    number(r, "stored_time_s", sweep->time);
    number(r, "sampling_rate_Hz", t->sampling_rate);
    number(r, "x_interval_s", t->x_interval);
    number(r, "x_start_s", t->x_start);
    number(r, "sample_count", t->point_count);
    number(r, "duration_s", t->point_count * t->x_interval);
    STORED_TEXT(r, "x_unit", t->x_unit);
    STORED_TEXT(r, "y_unit", t->y_unit);
    STORED_TEXT(r, "mode", t->mode);
    number(r, "holding_V", clamped ? t->holding : NAN);
    number(r, "voltage_V", clamped ? t->voltage : NAN);
    number(r, "rs_ohm", series->rs != 0 ? series->rs : NAN);
    number(r, "c_slow_F", t->cslow);
    number(r, "gain_V_per_A", w->records->gain_V_per_A(w->recording, series));
    put(r, "stimulation", stimulation(w, sweep->stim_index));
    number(r, "stimulus_channel", stimulus_channel(w, t));
}

mxArray* mex_table(const tiller_recording* recording) {
    walk w = walk_of(recording);
    double origin = w.tree->sweep_count > 0 ? w.tree->sweeps[0].time : 0;
    mxArray* rows = STRUCTS(w.tree->trace_count, 1, kColumns);
    for (uint32_t k = 0; k < w.tree->trace_count; ++k) {
        row r = ROW(rows, k, kColumns);
        table_row(&r, &w, &w.tree->traces[k], origin);
    }
    return rows;
}

/* ---- Units --------------------------------------------------------------------------------------------------- */

static mxArray* units_of(const field* fields, int count) {
    mxArray* s = struct_array(1, 1, fields, count);
    for (int k = 0; k < count; ++k) mxSetFieldByNumber(s, 0, k, mxCreateString(fields[k].unit));
    return s;
}

#define UNITS(table) units_of((table), COUNT(table))

mxArray* mex_units(void) {
    static const field levels[] = {{"recording", ""}, {"group", ""},   {"series", ""},  {"sweep", ""},
                                   {"trace", ""},     {"channel", ""}, {"segment", ""}, {"table", ""}};
    mxArray* s = STRUCTS(1, 1, levels);
    row r = ROW(s, 0, levels);
    put(&r, "recording", UNITS(kRecordingFields));
    put(&r, "group", UNITS(kGroupFields));
    put(&r, "series", UNITS(kSeriesFields));
    put(&r, "sweep", UNITS(kSweepFields));
    put(&r, "trace", UNITS(kTraceFields));
    put(&r, "channel", UNITS(kChannelFields));
    put(&r, "segment", UNITS(kSegmentFields));
    put(&r, "table", UNITS(kColumns));
    return s;
}
