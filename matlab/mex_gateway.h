/* What the parts of the fenwick_mex gateway share: failures as MATLAB errors, the checked arguments, and the
 * commands of mex_tree.c and mex_loads.c. Positions arrive counting from 1 and leave these helpers from 0. */
#ifndef FENWICK_MEX_GATEWAY_H
#define FENWICK_MEX_GATEWAY_H

#include <stdint.h>

#include "mex.h"
#include "tiller.h"

/* The number of entries of a table. */
#define COUNT(table) ((int)(sizeof table / sizeof table[0]))

/* Raises the MATLAB error `id` with a printf-formatted message; does not return. */
void mex_fail(const char* id, const char* format, ...);
/* Raises Tiller's failure as fenwick:<its status name> (tiller_status_name: fenwick:GROUP_INDEX, ...) with the
 * message of the call that failed; returns on TILLER_OK. Called right after the failing call, before any other
 * call into Tiller. */
void mex_check(tiller_status status);

/* The open recording of an id that fenwick_mex('open') gave (fenwick:closed for any other value). */
const tiller_recording* mex_recording(const mxArray* id);
/* A position from 1 (fenwick:badIndex unless a whole number from 1), returned from 0. */
uint32_t mex_position(const mxArray* a, const char* what);
/* A whole number from 1 (fenwick:badArgument). */
uint32_t mex_positive(const mxArray* a, const char* what);
/* A real number (fenwick:badArgument). */
double mex_number(const mxArray* a, const char* what);
/* 1 for [] (and '' or {}): an argument left out. */
int mex_is_empty(const mxArray* a);
/* A character vector as UTF-8, in memory of mxMalloc (fenwick:badArgument for anything else). */
char* mex_text_argument(const mxArray* a, const char* what);

/* mex_columns.c: struct arrays handed over as one column per field (see there). A field's table entry names it,
 * gives its unit as the recordings store the value ("y_unit": the trace's own; "" for none) and its kind; fields
 * of kind FIELD_CHILDREN are the struct arrays that the package adds below each element. */
typedef enum mex_field_kind { FIELD_NUMBER, FIELD_LOGICAL, FIELD_TEXT, FIELD_VECTOR, FIELD_CHILDREN } mex_field_kind;
typedef struct mex_field {
    const char* name;
    const char* unit;
    mex_field_kind kind;
} mex_field;
typedef struct mex_columns mex_columns;
/* Columns of `rows` elements with the fields of the table; vectors have `width` values. */
mex_columns* mex_columns_new(const mex_field* fields, int count, size_t rows, size_t width);
/* Starts element `row`: its fields are set next, in the order of the table. */
void mex_columns_row(mex_columns* c, size_t row);
void mex_set_number(mex_columns* c, const char* name, double value);
void mex_set_logical(mex_columns* c, const char* name, int value);
void mex_set_text(mex_columns* c, const char* name, const char* stored, size_t capacity);
void mex_set_vector(mex_columns* c, const char* name, const double* values);
/* The columns as a scalar struct with a field per column. */
mxArray* mex_columns_array(mex_columns* c);
#define COLUMNS(table, rows, width) mex_columns_new((table), COUNT(table), (rows), (width))
/* A text field from a stored character array, which ends at its first zero byte or its size. */
#define STORED_TEXT(c, name, stored) mex_set_text(c, name, stored, sizeof(stored))

/* What each program's packed records store beyond Tiller's info structures (mex_patchmaster.c with fenwick.h,
 * mex_pulse.c with halyard.h, whose declarations cannot meet in one file); NaN where the program stores no such
 * value. */
typedef struct mex_records {
    /* the series' amplifier current gain in V/A as the file stores it; NaN where it stores none */
    double (*gain_V_per_A)(const tiller_recording* recording, const tiller_series_info* series);
    double (*gain_code)(const tiller_recording* recording, const tiller_series_info* series);    /* Pulse */
    double (*base_voltage)(const tiller_recording* recording, const tiller_series_info* series); /* Pulse, V */
    int (*has_leading_block)(const tiller_recording* recording, const tiller_sweep_info* sweep); /* Pulse */
    /* the stored sample format code (DataFormat) of a sweep (its first trace's) and of a trace */
    double (*sweep_data_format)(const tiller_recording* recording, const tiller_sweep_info* sweep);
    double (*trace_data_format)(const tiller_recording* recording, const tiller_trace_info* trace);
    /* where the stimulus tree's list of stimulations stores their names: the size of each record, and the place
     * and size of its name */
    size_t stimulation_size, name_offset, name_size;
} mex_records;
extern const mex_records mex_patchmaster_records;
extern const mex_records mex_pulse_records;
/* The packed record of a group, series, sweep or trace (a TILLER_LEVEL_...; positions from 0, those beyond the
 * level ignored), or null where the recording has none. */
const void* mex_stored_record(const tiller_recording* recording, int32_t level, uint32_t g, uint32_t s, uint32_t w,
                              uint32_t t);

/* mex_walk.c: what the tree and the table share. A walk holds the recording, Tiller's tree view and the program's
 * records. */
typedef struct mex_walk {
    const tiller_recording* recording;
    const tiller_tree* tree;
    const mex_records* records;
    int pulse;
} mex_walk;
mex_walk mex_walk_of(const tiller_recording* recording);
const tiller_trace_info* mex_first_trace(const mex_walk* w, const tiller_sweep_info* sweep);   /* or null */
const tiller_sweep_info* mex_first_sweep(const mex_walk* w, const tiller_series_info* series); /* or null */
/* A group's first series' first sweep, which gives the group's time (and group 0's the recording's); or null. */
const tiller_sweep_info* mex_group_sweep(const mex_walk* w, const tiller_group_info* group);
/* The stimulus channel (from 1) that drove a trace; NaN where the records name none. */
double mex_stimulus_channel(const mex_walk* w, const tiller_trace_info* t);
/* A day number (datenum) of a time in stored seconds. */
double mex_datenum(double stored_seconds);
/* The names of codes, as the Python package's enums name them ("" for a code they lack). */
const char* mex_format_name(int32_t format);
const char* mex_mode_name(uint8_t mode);
const char* mex_sample_format_name(uint8_t format);
/* The modes in which the amplifier clamps the voltage (the holding level and the stimulus are volts). */
int mex_voltage_clamp(uint8_t mode);
/* Fields of columns: a text of the gateway's own; `time` (a day number, NaN for NaN) and `seconds`; the name of the
 * stimulation of stored number `number` ("" where the stimulus tree has none). */
void mex_set_plain_text(mex_columns* c, const char* name, const char* value);
void mex_set_times(mex_columns* c, double stored_seconds);
void mex_set_stimulation(mex_columns* c, const char* name, const mex_walk* w, int32_t number);
/* A struct of each field's unit. */
mxArray* mex_units_of(const mex_field* fields, int count);
#define UNITS(table) mex_units_of((table), COUNT(table))

/* mex_tree.c: the recording's own values and its tree (the columns of each level, and how many children each
 * element has). mex_table.c: the table with one row per trace and a stimulus channel's segments, as columns, and
 * the units of every field of these. */
mxArray* mex_recording_info(const tiller_recording* recording);
mxArray* mex_tree(const tiller_recording* recording);
/* Sets the fields recording, group, series, sweep, trace and channel of a struct of units. */
void mex_tree_units(mxArray* units);
/* mex_table.c */
mxArray* mex_table(const tiller_recording* recording);
mxArray* mex_segments(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w, uint32_t channel);
mxArray* mex_units(void);

/* mex_loads.c: a load of one sweep (a column), or with `series` of every sweep of the request's series (a matrix
 * of sweeps x samples, shorter sweeps padded with NaN); the stimulus likewise. */
typedef enum mex_load_kind { MEX_VALUES, MEX_TIMES, MEX_STORED } mex_load_kind;
mxArray* mex_load(const tiller_recording* recording, tiller_request* request, int series, mex_load_kind kind);
mxArray* mex_stimulus(const tiller_recording* recording, tiller_request* where, uint32_t channel, int series);

#endif
