/* The loads of the fenwick_mex gateway: values, times and stored samples of a sweep straight into the array that
 * MATLAB receives, the sweeps x samples matrices of a series (one Tiller call per sweep), and the stimulus. */
#include <math.h>
#include <string.h>

#include "mex_gateway.h"

/* Somewhere for Tiller to write nothing to: it takes no null buffer, even for no values. */
static double g_nowhere[2];

static void* room(void* data) { return data != NULL ? data : g_nowhere; }

/* Octave (7) copies every array that a MEX file makes before its caller gets it, one more pass over the values and
 * as much memory again, but not an array that Octave made itself and gave the MEX file: a large result is asked of
 * Octave's built-in zeros (mexCallMATLAB gives the caller arrays it may change) and written in place. Below
 * OCTAVE_MADE_FROM values its copy costs less than the call of zeros (measured with bench/bench_octave.m's
 * recording). MATLAB hands on what a MEX file makes as it is. */
#if defined(HAVE_OCTAVE)
#define OCTAVE_MADE_FROM 524288

static const char* class_name(mxClassID class_id) {
    switch (class_id) {
        case mxINT16_CLASS: return "int16";
        case mxINT32_CLASS: return "int32";
        case mxSINGLE_CLASS: return "single";
        default: return "double";
    }
}

/* An array of rows x columns of a class made by Octave, or null. */
static mxArray* made_by_octave(uint64_t rows, uint64_t columns, mxClassID class_id) {
    mxArray* a = NULL;
    mxArray* arguments[4] = {mxCreateString("zeros"), mxCreateDoubleScalar((double)rows),
                             mxCreateDoubleScalar((double)columns), mxCreateString(class_name(class_id))};
    mexCallMATLAB(1, &a, 4, arguments, "builtin");
    for (int k = 0; k < 4; ++k) mxDestroyArray(arguments[k]);
    /* Written in place only when it is the array asked for. */
    if (a != NULL && mxGetClassID(a) == class_id && !mxIsComplex(a) && !mxIsSparse(a) &&
        mxGetNumberOfDimensions(a) == 2 && mxGetM(a) == rows && mxGetN(a) == columns && mxGetData(a) != NULL)
        return a;
    if (a != NULL) mxDestroyArray(a);
    return NULL;
}
#endif

/* The array that MATLAB receives: rows x columns of a class, its values not set; fenwick:OUT_OF_MEMORY when no
 * such array can be made. */
static mxArray* result(uint64_t rows, uint64_t columns, mxClassID class_id) {
    const uint64_t limit = (uint64_t)1 << 48;
    if (rows >= limit || columns >= limit || (rows > 0 && columns >= limit / rows))
        mex_fail("fenwick:OUT_OF_MEMORY", "no memory for %.0f x %.0f values", (double)rows, (double)columns);
    mxArray* a = NULL;
#if defined(HAVE_OCTAVE)
    if (rows * columns >= OCTAVE_MADE_FROM) a = made_by_octave(rows, columns, class_id);
#endif
    if (a == NULL) a = mxCreateUninitNumericMatrix((mwSize)rows, (mwSize)columns, class_id, mxREAL);
    if (a == NULL) mex_fail("fenwick:OUT_OF_MEMORY", "no memory for %.0f x %.0f values", (double)rows, (double)columns);
    return a;
}

static mxArray* column(uint64_t n, mxClassID class_id) { return result(n, 1, class_id); }

static double* doubles(uint64_t n) {
    double* p = n < (uint64_t)1 << 48 ? mxMalloc(n > 0 ? (size_t)n * sizeof(double) : 1) : NULL;
    if (p == NULL) mex_fail("fenwick:OUT_OF_MEMORY", "no memory for %.0f values", (double)n);
    return p;
}

/* The MATLAB class of a trace's stored samples (double for a format that stores none: an empty column). */
static mxClassID stored_class(uint8_t format) {
    switch (format) {
        case TILLER_SAMPLE_INT16: return mxINT16_CLASS;
        case TILLER_SAMPLE_INT32: return mxINT32_CLASS;
        case TILLER_SAMPLE_FLOAT32: return mxSINGLE_CLASS;
        default: return mxDOUBLE_CLASS;
    }
}

/* Loads `count` results of the request into out (values or times, as doubles; stored samples as stored), with a
 * workspace for the points of which times keep one double in two. */
static void fill(const tiller_recording* recording, const tiller_request* request, uint64_t count, void* out,
                 mex_load_kind kind, const tiller_trace_info* trace, double* points) {
    uint64_t written = 0;
    if (kind == MEX_VALUES) {
        mex_check(tiller_load_values(recording, request, room(out), count, &written));
    } else if (kind == MEX_TIMES) {
        mex_check(tiller_load_points(recording, request, room(points), 2 * count, &written));
        double* times = out;
        for (uint64_t k = 0; k < written; ++k) times[k] = points[2 * k];
    } else if (trace->sample_width > 0) {
        mex_check(tiller_load_stored(recording, request, room(out), count * trace->sample_width, &written));
    }
}

/* What a request of one sweep gives: its count, and the trace's info for stored samples. */
static uint64_t count_of(const tiller_recording* recording, const tiller_request* request, mex_load_kind kind,
                         tiller_trace_info* trace) {
    uint64_t count = 0;
    mex_check(tiller_value_count(recording, request, &count));
    if (kind == MEX_STORED) {
        mex_check(
            tiller_get_trace_info(recording, request->group, request->series, request->sweep, request->trace, trace));
        if (trace->sample_width == 0) count = 0;
    }
    return count;
}

static mxArray* load_sweep(const tiller_recording* recording, const tiller_request* request, mex_load_kind kind) {
    tiller_trace_info trace;
    uint64_t count = count_of(recording, request, kind, &trace);
    mxArray* out = column(count, kind == MEX_STORED ? stored_class(trace.format) : mxDOUBLE_CLASS);
    double* points = kind == MEX_TIMES ? doubles(2 * count) : NULL;
    fill(recording, request, count, mxGetData(out), kind, &trace, points);
    mxFree(points);
    return out;
}

/* Row `row` of a matrix of `rows` rows gets `count` values, and NaN after them. */
static void put_row(mxArray* matrix, uint32_t rows, uint32_t row, const double* values, uint64_t count) {
    double* p = mxGetDoubles(matrix) + row;
    uint64_t k = 0;
    for (; k < count; ++k) p[k * rows] = values[k];
    for (uint64_t width = mxGetN(matrix); k < width; ++k) p[k * rows] = NAN;
}

/* The request of sweep w of a series load with its range cut to the samples the sweep stores: 1, or 0 when the
 * sweep stores none of the range, or -1 when it lacks the trace. A sweep whose samples the data file does not hold
 * to the end fails its load, as a load of that sweep alone does. */
static int sweep_request(const tiller_recording* recording, const tiller_request* series, uint32_t w,
                         tiller_request* request) {
    *request = *series;
    request->sweep = w;
    tiller_trace_info trace;
    tiller_status status = tiller_get_trace_info(recording, series->group, series->series, w, series->trace, &trace);
    if (status == TILLER_TRACE_INDEX) return -1;
    mex_check(status);
    if (request->first >= trace.point_count) return 0;
    if (request->count > trace.point_count - request->first) request->count = trace.point_count - request->first;
    return 1;
}

static mxArray* load_series(const tiller_recording* recording, const tiller_request* series, mex_load_kind kind) {
    uint32_t sweeps = 0;
    mex_check(tiller_sweep_count(recording, series->group, series->series, &sweeps));
    tiller_request* requests = mxMalloc((sweeps + 1) * sizeof *requests);
    uint64_t* counts = mxMalloc((sweeps + 1) * sizeof *counts);
    uint64_t width = 0;
    int holds_trace = sweeps == 0;
    for (uint32_t w = 0; w < sweeps; ++w) {
        int held = sweep_request(recording, series, w, &requests[w]);
        tiller_trace_info unused;
        counts[w] = held > 0 ? count_of(recording, &requests[w], kind, &unused) : 0;
        if (counts[w] > width) width = counts[w];
        holds_trace |= held >= 0;
    }
    /* No sweep holds the trace: the last call's failure says so. */
    if (!holds_trace) mex_check(TILLER_TRACE_INDEX);
    mxArray* out = result(sweeps, width, mxDOUBLE_CLASS);
    double* values = doubles(width);
    double* points = kind == MEX_TIMES ? doubles(2 * width) : NULL;
    for (uint32_t w = 0; w < sweeps; ++w) {
        if (counts[w] > 0) fill(recording, &requests[w], counts[w], values, kind, NULL, points);
        put_row(out, sweeps, w, values, counts[w]);
    }
    mxFree(points), mxFree(values), mxFree(counts), mxFree(requests);
    return out;
}

mxArray* mex_load(const tiller_recording* recording, tiller_request* request, int series, mex_load_kind kind) {
    return series ? load_series(recording, request, kind) : load_sweep(recording, request, kind);
}

/* ---- The stimulus --------------------------------------------------------------------------------------------- */

static uint64_t command_length(const tiller_recording* recording, const tiller_request* where, uint32_t channel) {
    tiller_stimulus_channel_info info;
    mex_check(tiller_get_stimulus_channel_info(recording, where->group, where->series, where->sweep, channel, &info));
    return info.sample_count;
}

static void command(const tiller_recording* recording, const tiller_request* where, uint32_t channel, double* out,
                    uint64_t count) {
    uint64_t written = 0;
    mex_check(tiller_stimulus_command(recording, where->group, where->series, where->sweep, channel, room(out), count,
                                      &written));
}

mxArray* mex_stimulus(const tiller_recording* recording, tiller_request* where, uint32_t channel, int series) {
    if (!series) {
        uint64_t count = command_length(recording, where, channel);
        mxArray* out = column(count, mxDOUBLE_CLASS);
        command(recording, where, channel, mxGetDoubles(out), count);
        return out;
    }
    uint32_t sweeps = 0;
    mex_check(tiller_sweep_count(recording, where->group, where->series, &sweeps));
    uint64_t* counts = mxMalloc((sweeps + 1) * sizeof *counts);
    uint64_t width = 0;
    for (where->sweep = 0; where->sweep < sweeps; ++where->sweep) {
        counts[where->sweep] = command_length(recording, where, channel);
        if (counts[where->sweep] > width) width = counts[where->sweep];
    }
    mxArray* out = result(sweeps, width, mxDOUBLE_CLASS);
    double* values = doubles(width);
    for (where->sweep = 0; where->sweep < sweeps; ++where->sweep) {
        command(recording, where, channel, values, counts[where->sweep]);
        put_row(out, sweeps, where->sweep, values, counts[where->sweep]);
    }
    mxFree(values), mxFree(counts);
    return out;
}
