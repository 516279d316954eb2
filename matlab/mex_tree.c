/* The tree of the fenwick_mex gateway: the recording's own values and its groups, series, sweeps and traces, made
 * from Tiller's tree view in one pass and handed over as columns (mex_columns.c), which the package makes into
 * struct arrays. The fields are those of the Python package's objects, by the same names (positions from 1); each
 * struct's fields are one table (name, unit, kind) that its row function sets in that order. */
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "mex_gateway.h"

/* The version text of the program that wrote a PatchMaster recording: bytes 4 to 35 of the pulse tree's root
 * buffer. */
#define PROGRAM_TEXT 4
#define PROGRAM_TEXT_SIZE 32

/* ---- The recording ------------------------------------------------------------------------------------------- */

static const mex_field kRecordingFields[] = {
    {"format", "", FIELD_TEXT},           {"library", "", FIELD_TEXT},
    {"version", "", FIELD_NUMBER},        {"program", "", FIELD_TEXT},
    {"stored_file_name", "", FIELD_TEXT}, {"time", "day number", FIELD_NUMBER},
    {"seconds", "s", FIELD_NUMBER},       {"stimulation_count", "", FIELD_NUMBER},
};

/* A Pulse recording gets an empty text without its root being asked for, because the test for it
   stands first. So does a recording whose pulse tree root can't be had: this is no error, as the
   rest of the information is still good. */
static void program(mex_columns* c, const mex_walk* w) {
    const void* root = NULL;
    size_t size = 0;
    /* The text ends at byte 36 of the root (4 + 32), so a shorter root is never read. */
    if (w->pulse || tiller_tree_root(w->recording, TILLER_TREE_PULSE, &root, &size) != TILLER_OK ||
        size < PROGRAM_TEXT + PROGRAM_TEXT_SIZE)
        mex_set_plain_text(c, "program", "");
    else
        mex_set_text(c, "program", (const char*)root + PROGRAM_TEXT, PROGRAM_TEXT_SIZE);
}

/* Builds the columns of a single row, for the recording itself. Failing to get Tiller's recording
   info goes to mex_check, unlike a missing program text. */
mxArray* mex_recording_info(const tiller_recording* recording) {
    tiller_recording_info info;
    mex_check(tiller_get_recording_info(recording, &info));
    mex_walk w = mex_walk_of(recording);
    mex_columns* c = COLUMNS(kRecordingFields, 1, 0);
    mex_columns_row(c, 0);
    mex_set_plain_text(c, "format", mex_format_name(info.format));
    mex_set_plain_text(c, "library", w.pulse ? "halyard" : "fenwick");
    mex_set_number(c, "version", info.version);
    program(c, &w);
    STORED_TEXT(c, "stored_file_name", info.file_name);
    /* The start time counts only if the first group has a sweep to take it from; otherwise time
       and seconds are NaN rather than whatever info.time holds. The group count is tested first,
       as groups[0] doesn't exist in an empty recording. */
    int started = w.tree->group_count > 0 && mex_group_sweep(&w, &w.tree->groups[0]) != NULL;
    mex_set_times(c, started ? info.time : NAN);
    mex_set_number(c, "stimulation_count", info.stimulation_count);
    return mex_columns_array(c);
}

/* ---- The tree ------------------------------------------------------------------------------------------------ */

static const mex_field kTraceFields[] = {
    {"label", "", FIELD_TEXT},
    {"x_unit", "", FIELD_TEXT},
    {"y_unit", "", FIELD_TEXT},
    {"mode", "", FIELD_TEXT},
    {"mode_label", "", FIELD_TEXT},
    {"range", "y_unit", FIELD_NUMBER},
    {"resolution", "y_unit", FIELD_NUMBER},
    {"holding", "V", FIELD_NUMBER},
    {"voltage", "V", FIELD_NUMBER},
    {"c_slow", "F", FIELD_NUMBER},
    {"bandwidth", "Hz", FIELD_NUMBER},
    {"sampling_rate", "Hz", FIELD_NUMBER},
    {"x_interval", "s", FIELD_NUMBER},
    {"x_start", "s", FIELD_NUMBER},
    {"sample_count", "", FIELD_NUMBER},
    {"duration", "s", FIELD_NUMBER},
    {"stimulus_channel", "", FIELD_NUMBER},
    {"data_scale", "y_unit", FIELD_NUMBER},
    {"zero_offset", "y_unit", FIELD_NUMBER},
    {"data_offset", "byte", FIELD_NUMBER},
    {"data_format", "", FIELD_NUMBER},
    {"sample_format", "", FIELD_TEXT},
    {"sample_width", "byte", FIELD_NUMBER},
    {"big_endian", "", FIELD_LOGICAL},
    {"interleave_size", "byte", FIELD_NUMBER},
    {"interleave_skip", "byte", FIELD_NUMBER},
    {"markers", "s", FIELD_VECTOR},
};

/* Marker times from the recording's first series (time base 0); none for a Pulse data set, which stores none. */
static void markers(mex_columns* c, const mex_walk* w, uint32_t g, uint32_t s, uint32_t sweep, const uint32_t* trace) {
    /* Ten places suit the wider of the two marker columns: mex_tree makes them 10 wide for traces
       and 4 wide for sweeps, and 0 wide for Pulse, where the zeros stay untouched. */
    double times[10] = {0};
    /* A NULL trace asks for the sweep's own markers, otherwise those of the trace it points to. It
       is a pointer because 0 is a valid trace position. */
    if (!w->pulse)
        mex_check(trace == NULL ? tiller_sweep_marker_times(w->recording, g, s, sweep, 0, times)
                                : tiller_trace_marker_times(w->recording, g, s, sweep, *trace, 0, times));
    mex_set_vector(c, "markers", times);
}

/* Sets one trace's fields from Tiller's trace info, in the row the caller selected. Stimulus
   channel, data format and markers aren't plain members of that info and need the walk as well. */
static void trace_row(mex_columns* c, const mex_walk* w, const tiller_trace_info* t) {
    STORED_TEXT(c, "label", t->label);
    STORED_TEXT(c, "x_unit", t->x_unit);
    STORED_TEXT(c, "y_unit", t->y_unit);
    /* The mode here is the name of the recording mode code, and the stored text goes to
       mode_label. The table's column called mode holds the stored text instead. */
    mex_set_plain_text(c, "mode", mex_mode_name(t->recording_mode));
    STORED_TEXT(c, "mode_label", t->mode);
    mex_set_number(c, "range", t->y_range);
    mex_set_number(c, "resolution", t->resolution);
    /* Holding and voltage are handed over in any recording mode; only the table blanks them
       outside voltage clamp. */
    mex_set_number(c, "holding", t->holding);
    mex_set_number(c, "voltage", t->voltage);
    mex_set_number(c, "c_slow", t->cslow);
    mex_set_number(c, "bandwidth", t->bandwidth);
    mex_set_number(c, "sampling_rate", t->sampling_rate);
    mex_set_number(c, "x_interval", t->x_interval);
    mex_set_number(c, "x_start", t->x_start);
    mex_set_number(c, "sample_count", t->point_count);
    mex_set_number(c, "duration", t->point_count * t->x_interval);
    mex_set_number(c, "stimulus_channel", mex_stimulus_channel(w, t));
    mex_set_number(c, "data_scale", t->scale);
    mex_set_number(c, "zero_offset", t->zero_offset);
    /* MATLAB receives a double, which holds byte offsets exactly up to 2^53. */
    mex_set_number(c, "data_offset", (double)t->data_offset);
    /* Depends on the format: PatchMaster gives the stored code even for a trace that stores no
       samples, Pulse gives the code of the trace's sweep. */
    mex_set_number(c, "data_format", w->records->trace_data_format(w->recording, t));
    mex_set_plain_text(c, "sample_format", mex_sample_format_name(t->format));
    mex_set_number(c, "sample_width", t->sample_width);
    mex_set_logical(c, "big_endian", t->big_endian);
    mex_set_number(c, "interleave_size", t->interleave_size);
    mex_set_number(c, "interleave_skip", t->interleave_skip);
    markers(c, w, t->group, t->series, t->sweep, &t->trace);
}

/* One row per stimulus channel over all sweeps. Levels are in the stimulus unit of the channel, so
   no fixed unit can be named for holding. */
static const mex_field kChannelFields[] = {
    {"holding", "stimulus unit", FIELD_NUMBER},
    {"interval", "s", FIELD_NUMBER},
    {"sample_count", "", FIELD_NUMBER},
    {"segment_count", "", FIELD_NUMBER},
    {"voltage_segment", "", FIELD_NUMBER},
    {"flags", "", FIELD_NUMBER},
    {"relative", "", FIELD_LOGICAL},
};

/* The number of stimulus channels of the sweep's stimulation (none where the stimulus tree lacks it). */
static uint32_t channel_count(const mex_walk* w, const tiller_sweep_info* sweep) {
    uint32_t count = 0;
    /* A failure counts as no channels instead of stopping the whole tree, so such a sweep simply
       gets no channel rows. */
    if (tiller_stimulus_channel_count(w->recording, sweep->group, sweep->series, sweep->sweep, &count) != TILLER_OK)
        return 0;
    return count;
}

/* Expects a channel below the sweep's channel_count. A failure here does go to mex_check, because
   the channel has already been counted and its row exists. */
static void channel_row(mex_columns* c, const mex_walk* w, const tiller_sweep_info* sweep, uint32_t channel) {
    tiller_stimulus_channel_info info;
    mex_check(
        tiller_get_stimulus_channel_info(w->recording, sweep->group, sweep->series, sweep->sweep, channel, &info));
    mex_set_number(c, "holding", info.holding);
    mex_set_number(c, "interval", info.interval);
    mex_set_number(c, "sample_count", (double)info.sample_count);
    mex_set_number(c, "segment_count", info.segment_count);
    mex_set_number(c, "voltage_segment", info.voltage_segment);
    mex_set_number(c, "flags", info.flags);
    mex_set_logical(c, "relative", info.relative);
}

/* The two FIELD_CHILDREN entries at the end aren't set by sweep_row. Their elements are rows of
   the channels and traces columns, and mex_tree hands over how many belong to each sweep. */
static const mex_field kSweepFields[] = {
    {"label", "", FIELD_TEXT},
    {"name", "", FIELD_TEXT},
    {"number", "", FIELD_NUMBER},
    {"stimulation", "", FIELD_TEXT},
    {"stim_index", "", FIELD_NUMBER},
    {"time", "day number", FIELD_NUMBER},
    {"seconds", "s", FIELD_NUMBER},
    {"temperature", "degC", FIELD_NUMBER},
    {"trace_count", "", FIELD_NUMBER},
    {"sample_count", "", FIELD_NUMBER},
    {"duration", "s", FIELD_NUMBER},
    {"zero_offset", "y_unit", FIELD_NUMBER},
    {"c_slow", "F", FIELD_NUMBER},
    {"range", "y_unit", FIELD_NUMBER},
    {"resolution", "y_unit", FIELD_NUMBER},
    {"voltage", "V", FIELD_NUMBER},
    {"data_format", "", FIELD_NUMBER},
    {"has_leading_block", "", FIELD_LOGICAL},
    {"markers", "s", FIELD_VECTOR},
    {"stimulus_channels", "", FIELD_CHILDREN},
    {"traces", "", FIELD_CHILDREN},
};

/* The values of a sweep that are its first trace's, as the Python package's sweeps give them. */
static void first_trace_values(mex_columns* c, const mex_walk* w, const tiller_series_info* series,
                               const tiller_sweep_info* sweep) {
    /* NULL where the sweep has no trace, so each value below needs a substitute: 0 for the counts,
       duration, zero offset and voltage, NaN for range and resolution. */
    const tiller_trace_info* t = mex_first_trace(w, sweep);
    mex_set_number(c, "sample_count", t != NULL ? t->point_count : 0);
    mex_set_number(c, "duration", t != NULL ? t->point_count * t->x_interval : 0);
    mex_set_number(c, "zero_offset", t != NULL ? t->zero_offset : 0);
    /* Without a trace, a PatchMaster sweep falls back to its series' value, while a Pulse sweep
       gets NaN. */
    mex_set_number(c, "c_slow", t != NULL ? t->cslow : w->pulse ? NAN : series->cslow);
    mex_set_number(c, "range", t != NULL ? t->y_range : NAN);
    mex_set_number(c, "resolution", t != NULL ? t->resolution : NAN);
    mex_set_number(c, "voltage", t != NULL ? t->voltage : 0);
}

/* Sets one sweep's fields. The series must be the sweep's own parent, since trace_count and a
   missing c_slow are taken from it. */
static void sweep_row(mex_columns* c, const mex_walk* w, const tiller_series_info* series,
                      const tiller_sweep_info* sweep) {
    STORED_TEXT(c, "label", sweep->label);
    STORED_TEXT(c, "name", sweep->name);
    mex_set_number(c, "number", sweep->number);
    mex_set_stimulation(c, "stimulation", w, sweep->stim_index);
    mex_set_number(c, "stim_index", sweep->stim_index);
    mex_set_times(c, sweep->time);
    mex_set_number(c, "temperature", sweep->temperature);
    /* Fenwick counts a sweep's traces as its series does (GetSweepTraceCount); traces holds the sweep's own. */
    mex_set_number(c, "trace_count", w->pulse ? sweep->trace_count : series->trace_count);
    first_trace_values(c, w, series, sweep);
    /* Both values below are read from the format's packed sweep or trace record. For PatchMaster
       the data format is that of the first trace, NaN if there is none, and has_leading_block is
       always false. */
    mex_set_number(c, "data_format", w->records->sweep_data_format(w->recording, sweep));
    mex_set_logical(c, "has_leading_block", w->records->has_leading_block(w->recording, sweep));
    /* NULL selects the sweep's markers rather than those of one of its traces. */
    markers(c, w, sweep->group, sweep->series, sweep->sweep, NULL);
}

/* The gain is in mV/pA here but in V/A in the table, where 1 mV/pA is 1e9 V/A. The sweeps entry is
   left unset by series_row, as its elements are rows of the sweeps columns. */
static const mex_field kSeriesFields[] = {
    {"label", "", FIELD_TEXT},
    {"time", "day number", FIELD_NUMBER},
    {"seconds", "s", FIELD_NUMBER},
    {"mode", "", FIELD_TEXT},
    {"mode_label", "", FIELD_TEXT},
    {"bandwidth", "Hz", FIELD_NUMBER},
    {"sampling_rate", "Hz", FIELD_NUMBER},
    {"holding", "V", FIELD_NUMBER},
    {"gain", "mV/pA", FIELD_NUMBER},
    {"offset", "", FIELD_NUMBER},
    {"rs", "ohm", FIELD_NUMBER},
    {"temperature", "degC", FIELD_NUMBER},
    {"c_slow", "F", FIELD_NUMBER},
    {"clipping", "", FIELD_NUMBER},
    {"compression", "", FIELD_NUMBER},
    {"trace_count", "", FIELD_NUMBER},
    {"x_unit", "", FIELD_TEXT},
    {"y_unit", "", FIELD_TEXT},
    {"gain_code", "", FIELD_NUMBER},
    {"base_voltage", "V", FIELD_NUMBER},
    {"sweeps", "", FIELD_CHILDREN},
};

/* Sets one series' fields. The first sweep and its first trace serve to tell whether some values
   mean anything and to supply the units, which are taken from the trace. */
static void series_row(mex_columns* c, const mex_walk* w, const tiller_series_info* series) {
    const tiller_sweep_info* sweep = mex_first_sweep(w, series);
    /* Looked up only if there is a sweep to search and the series counts any traces; otherwise the
       units below are empty. */
    const tiller_trace_info* trace = sweep != NULL && series->trace_count > 0 ? mex_first_trace(w, sweep) : NULL;
    STORED_TEXT(c, "label", series->name);
    /* A Pulse series starts with its first sweep. */
    mex_set_times(c, w->pulse && sweep == NULL ? NAN : series->time);
    /* A series that stores no mode text gets an empty mode too, so that its mode code isn't shown
       as a name. */
    mex_set_plain_text(c, "mode", series->mode[0] != '\0' ? mex_mode_name(series->recording_mode) : "");
    STORED_TEXT(c, "mode_label", series->mode);
    mex_set_number(c, "bandwidth", series->bandwidth);
    mex_set_number(c, "sampling_rate", series->sampling_rate);
    mex_set_number(c, "holding", series->holding);
    mex_set_number(c, "gain", series->gain);
    mex_set_number(c, "offset", series->offset);
    mex_set_number(c, "rs", series->rs);
    /* The counterpart of the time above, with the formats the other way round: a PatchMaster
       series without sweeps has NaN for its temperature, a Pulse series keeps the value Tiller
       gives. */
    mex_set_number(c, "temperature", !w->pulse && sweep == NULL ? NAN : series->temperature);
    mex_set_number(c, "c_slow", series->cslow);
    mex_set_number(c, "clipping", series->clipping);
    mex_set_number(c, "compression", series->compression);
    mex_set_number(c, "trace_count", series->trace_count);
    if (trace != NULL) {
        STORED_TEXT(c, "x_unit", trace->x_unit);
        STORED_TEXT(c, "y_unit", trace->y_unit);
    } else {
        /* Without a trace the units still have to be set, as empty texts, so that the row is
           complete. */
        mex_set_plain_text(c, "x_unit", "");
        mex_set_plain_text(c, "y_unit", "");
    }
    /* Gain code and base voltage exist in Pulse records only; for PatchMaster both are NaN. */
    mex_set_number(c, "gain_code", w->records->gain_code(w->recording, series));
    mex_set_number(c, "base_voltage", w->records->base_voltage(w->recording, series));
}

/* The series entry is left to the series columns and series_counts; group_row sets the others. */
static const mex_field kGroupFields[] = {
    {"label", "", FIELD_TEXT},
    {"time", "day number", FIELD_NUMBER},
    {"seconds", "s", FIELD_NUMBER},
    {"series", "", FIELD_CHILDREN},
};

/* A group without a sweep gets NaN for time and seconds, by the same test that mex_recording_info
   applies to the first group. */
static void group_row(mex_columns* c, const mex_walk* w, const tiller_group_info* group) {
    STORED_TEXT(c, "label", group->label);
    mex_set_times(c, mex_group_sweep(w, group) != NULL ? group->time : NAN);
}

/* A column of counts: how many children each element has. */
static mxArray* counts(size_t n, const void* first, size_t stride, size_t offset) {
    /* With n = 0 this is an empty 0-by-1 matrix, and the loop doesn't run. */
    mxArray* a = mxCreateDoubleMatrix(n, 1, mxREAL);
    double* to = mxGetDoubles(a);
    for (size_t k = 0; k < n; ++k) {
        uint32_t count;
        /* Element k's count lies at byte k * stride + offset: in a plain uint32_t array (stride 4,
           offset 0) element 3 is at byte 12. Copying the bytes lets one function serve every
           struct type, but the member must be a 32-bit count. */
        memcpy(&count, (const char*)first + k * stride + offset, sizeof count);
        to[k] = count;
    }
    return a;
}

/* Takes stride and offset from the struct type, so type has to be the element type of array and
   member a uint32_t in it. */
#define COUNTS(array, n, type, member) counts((n), (array), sizeof(type), offsetof(type, member))

/* Five levels as flat columns, then four columns of counts that tell how the rows of a level
   divide among their parents. With sweep_counts of 2 and 3, the first series owns sweep rows 1 to
   2 and the second rows 3 to 5. This works only while the rows keep the order of their parents. */
static const char* const kLevels[] = {"groups",        "series",       "sweeps",       "traces",        "channels",
                                      "series_counts", "sweep_counts", "trace_counts", "channel_counts"};

/* Walks each flat array of Tiller's tree once and fills the row of the same index. Channels have
   no such array, so their rows are counted during the sweeps' pass and filled afterwards. */
mxArray* mex_tree(const tiller_recording* recording) {
    mex_walk w = mex_walk_of(recording);
    const tiller_tree* tree = w.tree;
    mex_columns* groups = COLUMNS(kGroupFields, tree->group_count, 0);
    mex_columns* series = COLUMNS(kSeriesFields, tree->series_count, 0);
    /* The last argument is the width of the marker vectors: 4 per sweep and 10 per trace, none for
       Pulse. It has to agree with what the markers function passes on. */
    mex_columns* sweeps = COLUMNS(kSweepFields, tree->sweep_count, w.pulse ? 0 : 4);
    mex_columns* traces = COLUMNS(kTraceFields, tree->trace_count, w.pulse ? 0 : 10);
    for (uint32_t k = 0; k < tree->group_count; ++k) {
        mex_columns_row(groups, k);
        group_row(groups, &w, &tree->groups[k]);
    }
    for (uint32_t k = 0; k < tree->series_count; ++k) {
        mex_columns_row(series, k);
        series_row(series, &w, &tree->series[k]);
    }
    /* Channels per sweep, kept for the channel rows and for channel_counts. The extra element
       avoids an allocation of size zero when there are no sweeps. */
    uint32_t* channels_of = mxCalloc(tree->sweep_count + 1, sizeof *channels_of);
    size_t channel_total = 0;
    for (uint32_t k = 0; k < tree->sweep_count; ++k) {
        const tiller_sweep_info* sweep = &tree->sweeps[k];
        /* The sweep's series position is relative to its group, so the group's first_series is
           added to reach the flat array. */
        const tiller_series_info* parent = &tree->series[tree->groups[sweep->group].first_series + sweep->series];
        mex_columns_row(sweeps, k);
        sweep_row(sweeps, &w, parent, sweep);
        /* Stores this sweep's count and adds it to the total in one step: counts of 2, 0 and 1
           give a total of 3. */
        channel_total += channels_of[k] = channel_count(&w, sweep);
    }
    /* Can only be made now, because the number of rows is known once all sweeps are counted. */
    mex_columns* channels = COLUMNS(kChannelFields, channel_total, 0);
    /* The row runs on across sweeps while c starts anew at each. With counts of 2, 0 and 1, sweep
       0 fills rows 0 and 1, sweep 1 none and sweep 2 row 2, which matches channel_counts. */
    for (uint32_t k = 0, row = 0; k < tree->sweep_count; ++k)
        for (uint32_t c = 0; c < channels_of[k]; ++c, ++row) {
            mex_columns_row(channels, row);
            channel_row(channels, &w, &tree->sweeps[k], c);
        }
    for (uint32_t k = 0; k < tree->trace_count; ++k) {
        mex_columns_row(traces, k);
        trace_row(traces, &w, &tree->traces[k]);
    }

    mxArray* levels = mxCreateStructMatrix(1, 1, COUNT(kLevels), (const char**)kLevels);
    /* From here on levels owns each array set in it, so none may be destroyed separately. */
    mxSetField(levels, 0, "groups", mex_columns_array(groups));
    mxSetField(levels, 0, "series", mex_columns_array(series));
    mxSetField(levels, 0, "sweeps", mex_columns_array(sweeps));
    mxSetField(levels, 0, "traces", mex_columns_array(traces));
    mxSetField(levels, 0, "channels", mex_columns_array(channels));
    mxSetField(levels, 0, "series_counts", COUNTS(tree->groups, tree->group_count, tiller_group_info, series_count));
    mxSetField(levels, 0, "sweep_counts", COUNTS(tree->series, tree->series_count, tiller_series_info, sweep_count));
    /* These are the sweep's own traces, which divide the trace rows correctly. The sweep field
       trace_count can differ for PatchMaster, as it repeats the series' count. */
    mxSetField(levels, 0, "trace_counts", COUNTS(tree->sweeps, tree->sweep_count, tiller_sweep_info, trace_count));
    /* A bare array rather than a struct member, hence the direct call with the element size as
       stride and offset 0. */
    mxSetField(levels, 0, "channel_counts", counts(tree->sweep_count, channels_of, sizeof *channels_of, 0));
    return levels;
}

/* The units of the recording's fields and the tree's. */
void mex_tree_units(mxArray* units) {
    /* The struct must already have fields of these six names; mex_units creates it and adds
       segment and table itself. Each entry comes from the same table that defines the columns, so
       a new field brings its unit along. */
    mxSetField(units, 0, "recording", UNITS(kRecordingFields));
    mxSetField(units, 0, "group", UNITS(kGroupFields));
    mxSetField(units, 0, "series", UNITS(kSeriesFields));
    mxSetField(units, 0, "sweep", UNITS(kSweepFields));
    mxSetField(units, 0, "trace", UNITS(kTraceFields));
    mxSetField(units, 0, "channel", UNITS(kChannelFields));
}
