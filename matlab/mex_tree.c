/* The tree of the fenwick_mex gateway: the recording's own values, and its groups, series, sweeps and traces as
 * nested struct arrays made from Tiller's tree view in one pass. Each level's fields are one table (name and unit)
 * that its row function fills in the same order; a field that is put out of order fails at once. */
#include <math.h>
#include <string.h>

#include "mex_gateway.h"

/* MATLAB's day numbers (datenum) count from year 0; Tiller's from 1899-12-30, which is day 693960. */
#define DATENUM_OF_TILLER_DAY_0 693960.0

typedef struct field {
    const char* name;
    const char* unit; /* as the recordings store it; "" for a value without one */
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

#define TEXT(r, name, stored) put(r, name, mex_text(stored, sizeof(stored)))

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
    mxArray* text = mxCreateString(utf8);
    mxFree(utf8);
    return text;
#else
    /* MATLAB's characters are UTF-16, whose first 256 code points are Latin-1's. */
    mwSize size[2] = {1, (mwSize)n};
    mxArray* text = mxCreateCharArray(2, size);
    mxChar* characters = mxGetChars(text);
    for (size_t k = 0; k < n; ++k) characters[k] = (unsigned char)stored[k];
    return text;
#endif
}

static double datenum(double stored_seconds) { return tiller_date_time(stored_seconds) + DATENUM_OF_TILLER_DAY_0; }

static void times(row* r, double stored_seconds) {
    number(r, "time", datenum(stored_seconds));
    number(r, "seconds", stored_seconds);
}

static const char* format_name(int32_t format) {
    switch (format) {
        case TILLER_FORMAT_PATCHMASTER_BUNDLE: return "PATCHMASTER_BUNDLE";
        case TILLER_FORMAT_PATCHMASTER_FILES: return "PATCHMASTER_FILES";
        case TILLER_FORMAT_PULSE: return "PULSE";
        default: return "";
    }
}

static const char* sample_format_name(uint8_t format) {
    switch (format) {
        case TILLER_SAMPLE_INT16: return "INT16";
        case TILLER_SAMPLE_INT32: return "INT32";
        case TILLER_SAMPLE_FLOAT32: return "FLOAT32";
        case TILLER_SAMPLE_FLOAT64: return "FLOAT64";
        default: return "NONE";
    }
}

/* ---- The recording ------------------------------------------------------------------------------------------- */

static const field kRecordingFields[] = {
    {"format", ""},         {"library", ""},  {"version", ""},           {"stored_file_name", ""},
    {"time", "day number"}, {"seconds", "s"}, {"stimulation_count", ""},
};

mxArray* mex_recording_info(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    mxArray* s = struct_array(1, 1, kRecordingFields, COUNT(kRecordingFields));
    row r = ROW(s, 0, kRecordingFields);
    put(&r, "format", mxCreateString(format_name(info.format)));
    put(&r, "library", mxCreateString(info.format == TILLER_FORMAT_PULSE ? "halyard" : "fenwick"));
    number(&r, "version", info.version);
    TEXT(&r, "stored_file_name", info.file_name);
    /* A recording without sweeps has no start. */
    times(&r, info.sweep_count > 0 ? info.time : NAN);
    number(&r, "stimulation_count", info.stimulation_count);
    return s;
}

/* ---- The tree ------------------------------------------------------------------------------------------------ */

typedef struct walk {
    const tiller_recording* recording;
    const tiller_tree* tree;
    int pulse;
} walk;

/* Marker times from the recording's first series (time base 0); [] for a Pulse data set, which stores none. */
static mxArray* markers(const walk* w, const tiller_trace_info* t, int sweep) {
    if (w->pulse) return mxCreateDoubleMatrix(0, 1, mxREAL);
    mxArray* a = mxCreateDoubleMatrix(sweep ? 4 : 10, 1, mxREAL);
    double* out = mxGetDoubles(a);
    mex_check(sweep ? tiller_sweep_marker_times(w->recording, t->group, t->series, t->sweep, 0, out)
                    : tiller_trace_marker_times(w->recording, t->group, t->series, t->sweep, t->trace, 0, out));
    return a;
}

static const field kTraceFields[] = {
    {"label", ""},
    {"x_unit", ""},
    {"y_unit", ""},
    {"mode", ""},
    {"recording_mode", ""},
    {"range", "y_unit"},
    {"resolution", "y_unit"},
    {"holding", "V"},
    {"voltage", "V"},
    {"zero_current", "y_unit"},
    {"c_slow", "F"},
    {"bandwidth", "Hz"},
    {"sampling_rate", "Hz"},
    {"x_interval", "s"},
    {"x_start", "s"},
    {"point_count", ""},
    {"stimulus_channel", ""},
    {"sample_format", ""},
    {"data_scale", "y_unit"},
    {"zero_offset", "y_unit"},
    {"data_offset", "byte"},
    {"sample_width", "byte"},
    {"interleave_size", "byte"},
    {"interleave_skip", "byte"},
    {"big_endian", ""},
    {"markers", "s"},
};

static void trace_row(row* r, const walk* w, const tiller_trace_info* t) {
    TEXT(r, "label", t->label);
    TEXT(r, "x_unit", t->x_unit);
    TEXT(r, "y_unit", t->y_unit);
    TEXT(r, "mode", t->mode);
    number(r, "recording_mode", t->recording_mode);
    number(r, "range", t->y_range);
    number(r, "resolution", t->resolution);
    number(r, "holding", t->holding);
    number(r, "voltage", t->voltage);
    number(r, "zero_current", t->zero_offset);
    number(r, "c_slow", t->cslow);
    number(r, "bandwidth", t->bandwidth);
    number(r, "sampling_rate", t->sampling_rate);
    number(r, "x_interval", t->x_interval);
    number(r, "x_start", t->x_start);
    number(r, "point_count", t->point_count);
    int32_t channel = -1;
    mex_check(tiller_trace_stimulus_channel(w->recording, t->group, t->series, t->sweep, t->trace, &channel));
    number(r, "stimulus_channel", channel < 0 ? NAN : channel + 1.0);
    put(r, "sample_format", mxCreateString(sample_format_name(t->format)));
    number(r, "data_scale", t->scale);
    number(r, "zero_offset", t->zero_offset);
    number(r, "data_offset", (double)t->data_offset);
    number(r, "sample_width", t->sample_width);
    number(r, "interleave_size", t->interleave_size);
    number(r, "interleave_skip", t->interleave_skip);
    logical(r, "big_endian", t->big_endian);
    put(r, "markers", markers(w, t, 0));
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
    mxArray* channels = struct_array(1, count, kChannelFields, COUNT(kChannelFields));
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
    {"name", ""},     {"label", ""},         {"number", ""},   {"stim_index", ""},        {"time", "day number"},
    {"seconds", "s"}, {"temperature", "°C"}, {"markers", "s"}, {"stimulus_channels", ""}, {"traces", ""},
};

static void sweep_row(row* r, const walk* w, const tiller_sweep_info* sweep) {
    TEXT(r, "name", sweep->name);
    TEXT(r, "label", sweep->label);
    number(r, "number", sweep->number);
    number(r, "stim_index", sweep->stim_index);
    times(r, sweep->time);
    number(r, "temperature", sweep->temperature);
    tiller_trace_info where = {0};
    where.group = sweep->group, where.series = sweep->series, where.sweep = sweep->sweep;
    put(r, "markers", markers(w, &where, 1));
    put(r, "stimulus_channels", stimulus_channels(w, sweep));
    mxArray* traces = struct_array(1, sweep->trace_count, kTraceFields, COUNT(kTraceFields));
    for (uint32_t k = 0; k < sweep->trace_count; ++k) {
        row child = ROW(traces, k, kTraceFields);
        trace_row(&child, w, &w->tree->traces[sweep->first_trace + k]);
    }
    put(r, "traces", traces);
}

static const field kSeriesFields[] = {
    {"name", ""},        {"time", "day number"},  {"seconds", "s"}, {"mode", ""},      {"recording_mode", ""},
    {"bandwidth", "Hz"}, {"sampling_rate", "Hz"}, {"holding", "V"}, {"gain", "mV/pA"}, {"offset", "V"},
    {"rs", "ohm"},       {"temperature", "°C"},   {"c_slow", "F"},  {"clipping", ""},  {"compression", ""},
    {"trace_count", ""}, {"sweeps", ""},
};

static void series_row(row* r, const walk* w, const tiller_series_info* series) {
    TEXT(r, "name", series->name);
    times(r, series->time);
    TEXT(r, "mode", series->mode);
    number(r, "recording_mode", series->recording_mode);
    number(r, "bandwidth", series->bandwidth);
    number(r, "sampling_rate", series->sampling_rate);
    number(r, "holding", series->holding);
    number(r, "gain", series->gain);
    number(r, "offset", series->offset);
    number(r, "rs", series->rs);
    number(r, "temperature", series->temperature);
    number(r, "c_slow", series->cslow);
    number(r, "clipping", series->clipping);
    number(r, "compression", series->compression);
    number(r, "trace_count", series->trace_count);
    mxArray* sweeps = struct_array(1, series->sweep_count, kSweepFields, COUNT(kSweepFields));
    for (uint32_t k = 0; k < series->sweep_count; ++k) {
        row child = ROW(sweeps, k, kSweepFields);
        sweep_row(&child, w, &w->tree->sweeps[series->first_sweep + k]);
    }
    put(r, "sweeps", sweeps);
}

static const field kGroupFields[] = {{"label", ""}, {"time", "day number"}, {"seconds", "s"}, {"series", ""}};

static void group_row(row* r, const walk* w, const tiller_group_info* group) {
    TEXT(r, "label", group->label);
    times(r, group->time);
    mxArray* series = struct_array(1, group->series_count, kSeriesFields, COUNT(kSeriesFields));
    for (uint32_t k = 0; k < group->series_count; ++k) {
        row child = ROW(series, k, kSeriesFields);
        series_row(&child, w, &w->tree->series[group->first_series + k]);
    }
    put(r, "series", series);
}

mxArray* mex_tree(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    walk w = {recording, NULL, info.format == TILLER_FORMAT_PULSE};
    mex_check(tiller_get_tree(recording, &w.tree));
    mxArray* groups = struct_array(1, w.tree->group_count, kGroupFields, COUNT(kGroupFields));
    for (uint32_t k = 0; k < w.tree->group_count; ++k) {
        row r = ROW(groups, k, kGroupFields);
        group_row(&r, &w, &w.tree->groups[k]);
    }
    return groups;
}

mxArray* mex_table(const tiller_recording* recording) {
    (void)recording;
    mex_fail("fenwick:INTERNAL", "not yet");
    return NULL;
}
