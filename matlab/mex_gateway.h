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

/* Text stored in a recording (single-byte text, up to its first zero byte or `capacity` bytes) as a char row. */
mxArray* mex_text(const char* stored, size_t capacity);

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

/* mex_tree.c: the recording's own values, its tree of structs, the table with one row per trace, a stimulus
 * channel's segments (a column struct array), and the units of every field of these. */
mxArray* mex_recording_info(const tiller_recording* recording);
mxArray* mex_tree(const tiller_recording* recording);
mxArray* mex_table(const tiller_recording* recording);
mxArray* mex_segments(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w, uint32_t channel);
mxArray* mex_units(void);

/* mex_loads.c: a load of one sweep (a column), or with `series` of every sweep of the request's series (a matrix
 * of sweeps x samples, shorter sweeps padded with NaN); the stimulus likewise. */
typedef enum mex_load_kind { MEX_VALUES, MEX_TIMES, MEX_STORED } mex_load_kind;
mxArray* mex_load(const tiller_recording* recording, tiller_request* request, int series, mex_load_kind kind);
mxArray* mex_stimulus(const tiller_recording* recording, tiller_request* where, uint32_t channel, int series);

#endif
