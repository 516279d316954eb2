/*
 * fenwick_mex: the gateway of the +fenwick package (MATLAB and GNU Octave) to libtiller. One MEX file, written
 * against the C MEX API alone, so that `mex -R2018a` (MATLAB) and `mkoctfile --mex` (Octave) both build it:
 *
 *   [id, info] = fenwick_mex('open', path)          every other command takes the id that 'open' gave
 *   fenwick_mex('close', id)
 *   tree  = fenwick_mex('tree', id)                  groups > series > sweeps > traces (mex_tree.c)
 *   rows  = fenwick_mex('table', id)                 one row per trace (mex_table.c)
 *   x     = fenwick_mex('load', id, g, s, w, t, start, count, compression, factor)   w = []: sweeps x samples
 *   x     = fenwick_mex('times', id, g, s, w, t, start, count, compression, timeBase)
 *   x     = fenwick_mex('stored', id, g, s, w, t, start, count)
 *   x     = fenwick_mex('markers', id, g, s, w, t, timeBase)                          t = []: the sweep's
 *   x     = fenwick_mex('stimulus', id, g, s, w, c)                                   w = []: sweeps x samples
 *   segments = fenwick_mex('segments', id, g, s, w, c)
 *   units = fenwick_mex('units')                     the unit of every field of the structs above
 *   v     = fenwick_mex('version')                   libtiller's version, the project's ('1.2.0')
 *
 * Positions (g, s, w, t, c, start) count from 1, as MATLAB does; the package's .m files are the interface, this
 * file checks every argument all the same. Failures are MATLAB errors: Tiller's with the identifier
 * fenwick:<status name> (fenwick:GROUP_INDEX, ...) and Tiller's message, the gateway's own with fenwick:badIndex,
 * fenwick:badArgument and fenwick:closed.
 *
 * Open recordings are kept in a table of this file, and the package's objects hold their ids, not addresses: a
 * MATLAB value can be copied, saved and forged, and an id that names no open recording is refused, where an
 * address would be followed. While any recording is open the MEX file stays locked in memory, and when it is
 * cleared all the same (Octave's `clear -f`, MATLAB's exit) every recording still open is closed.
 */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mex_gateway.h"

/* ---- Failures ------------------------------------------------------------------------------------------------
 * Errors are raised by MATLAB's own error(struct('message', ..., 'identifier', ...)): the message stays exactly
 * the library's (mexErrMsgIdAndTxt would put the MEX file's name in front of it in Octave). A failure while a
 * recording is being opened, before the table holds it, closes it first. */

static tiller_recording* g_opening = NULL;

static void throw_error(const char* id, const char* message) {
    tiller_close(g_opening);
    g_opening = NULL;
    const char* names[] = {"message", "identifier"};
    mxArray* error = mxCreateStructMatrix(1, 1, 2, names);
    mxSetFieldByNumber(error, 0, 0, mxCreateString(message));
    mxSetFieldByNumber(error, 0, 1, mxCreateString(id));
    mexCallMATLAB(0, NULL, 1, &error, "error");
    mexErrMsgIdAndTxt(id, "%s", message); /* not reached: error() does not return */
}

void mex_fail(const char* id, const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    throw_error(id, message);
}

void mex_check(tiller_status status) {
    if (status == TILLER_OK) return;
    char message[1024];
    const char* text = tiller_last_message();
    snprintf(message, sizeof message, "%s", text[0] != '\0' ? text : tiller_status_text(status));
    char id[64];
    snprintf(id, sizeof id, "fenwick:%s", tiller_status_name(status));
    throw_error(id, message);
}

/* ---- Open recordings ------------------------------------------------------------------------------------------
 * An id is generation * SLOT_COUNT + slot: the slot of the table, and the generation that slot had when the
 * recording was opened, so that an id stays refused once its recording is closed, whatever opens after it. Ids
 * stay whole numbers a double holds exactly (below 2^53). */

#define SLOT_COUNT 1048576.0

typedef struct slot {
    tiller_recording* recording;
    double generation;
} slot;

static slot* g_slots = NULL;
static size_t g_slot_count = 0;
static size_t g_open_count = 0;
static double g_next_generation = 1.0;

static void close_all(void) {
    for (size_t k = 0; k < g_slot_count; ++k) tiller_close(g_slots[k].recording);
    free(g_slots);
    g_slots = NULL;
    g_slot_count = g_open_count = 0;
}

/* A free slot, the table grown when every slot is taken. */
static size_t free_slot(void) {
    for (size_t k = 0; k < g_slot_count; ++k)
        if (g_slots[k].recording == NULL) return k;
    if (g_slot_count >= (size_t)SLOT_COUNT) mex_fail("fenwick:OUT_OF_MEMORY", "too many recordings are open");
    size_t first_new = g_slot_count, count = g_slot_count ? 2 * g_slot_count : 16;
    slot* grown = realloc(g_slots, count * sizeof *grown);
    if (grown == NULL) mex_fail("fenwick:OUT_OF_MEMORY", "no memory for the table of open recordings");
    memset(grown + first_new, 0, (count - first_new) * sizeof *grown);
    g_slots = grown;
    g_slot_count = count;
    return first_new;
}

static double keep(tiller_recording* recording) {
    static int registered = 0;
    if (!registered) {
        mexAtExit(close_all);
        registered = 1;
    }
    size_t k = free_slot();
    g_slots[k].recording = recording;
    g_slots[k].generation = g_next_generation++;
    if (g_open_count++ == 0) mexLock();
    return g_slots[k].generation * SLOT_COUNT + (double)k;
}

/* The slot of an open recording's id, or g_slot_count for an id that names none. */
static size_t slot_of(const mxArray* id) {
    if (!mxIsDouble(id) || mxIsComplex(id) || mxGetNumberOfElements(id) != 1) return g_slot_count;
    double value = mxGetScalar(id);
    if (!(value >= 0 && value < 9007199254740992.0) || value != floor(value)) return g_slot_count;
    double generation = floor(value / SLOT_COUNT);
    size_t k = (size_t)(value - generation * SLOT_COUNT);
    if (k >= g_slot_count || g_slots[k].recording == NULL || g_slots[k].generation != generation) return g_slot_count;
    return k;
}

const tiller_recording* mex_recording(const mxArray* id) {
    size_t k = slot_of(id);
    if (k == g_slot_count) mex_fail("fenwick:closed", "the recording is closed");
    return g_slots[k].recording;
}

/* ---- Arguments ----------------------------------------------------------------------------------------------- */

static int is_real_scalar(const mxArray* a) {
    return (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsComplex(a) && !mxIsSparse(a) && mxGetNumberOfElements(a) == 1;
}

double mex_number(const mxArray* a, const char* what) {
    if (!is_real_scalar(a) || mxIsLogical(a))
        mex_fail("fenwick:badArgument", "%s must be a real number, not a %s of %u elements", what, mxGetClassName(a),
                 (unsigned)mxGetNumberOfElements(a));
    return mxGetScalar(a);
}

/* A whole number from `low` to `high`, or the id's failure. */
static double whole(const mxArray* a, const char* what, double low, double high, const char* id) {
    if (!is_real_scalar(a) || mxIsLogical(a))
        mex_fail(id, "%s must be a whole number from %.0f, not a %s of %u elements", what, low, mxGetClassName(a),
                 (unsigned)mxGetNumberOfElements(a));
    double value = mxGetScalar(a);
    if (!(value >= low && value <= high) || value != floor(value))
        mex_fail(id, "%s must be a whole number from %.0f to %.0f, not %g", what, low, high, value);
    return value;
}

uint32_t mex_position(const mxArray* a, const char* what) {
    return (uint32_t)(whole(a, what, 1, 4294967294.0, "fenwick:badIndex") - 1);
}

int mex_is_empty(const mxArray* a) { return mxIsEmpty(a) && (mxIsNumeric(a) || mxIsCell(a) || mxIsChar(a)); }

uint32_t mex_positive(const mxArray* a, const char* what) {
    return (uint32_t)whole(a, what, 1, 4294967295.0, "fenwick:badArgument");
}

/* A count of samples: a whole number from 0, or Inf for every sample to the end. */
static uint64_t sample_count(const mxArray* a) {
    if (is_real_scalar(a) && !mxIsLogical(a) && mxGetScalar(a) == INFINITY) return TILLER_ALL_SAMPLES;
    return (uint64_t)whole(a, "count", 0, 9007199254740992.0, "fenwick:badArgument");
}

static uint64_t first_sample(const mxArray* a) {
    return (uint64_t)(whole(a, "start", 1, 9007199254740992.0, "fenwick:badArgument") - 1);
}

char* mex_text_argument(const mxArray* a, const char* what) {
    if (!mxIsChar(a) || mxGetM(a) > 1) mex_fail("fenwick:badArgument", "%s must be a character vector", what);
#if defined(HAVE_OCTAVE)
    return mxArrayToString(a); /* Octave's characters are UTF-8 already */
#else
    return mxArrayToUTF8String(a);
#endif
}

/* The request of a load of one sweep, or with w = [] of sweep 0 of a series (the series loads set the sweep). */
static tiller_request request_of(const mxArray* const* in, int ranged) {
    tiller_request request =
        TILLER_REQUEST(mex_position(in[0], "group"), mex_position(in[1], "series"), 0, mex_position(in[3], "trace"));
    if (!mex_is_empty(in[2])) request.sweep = mex_position(in[2], "sweep");
    if (ranged) {
        request.first = first_sample(in[4]);
        request.count = sample_count(in[5]);
    }
    return request;
}

/* ---- Commands ------------------------------------------------------------------------------------------------ */

static void open_command(int nout, mxArray** out, const mxArray* const* in) {
    char* path = mex_text_argument(in[0], "path");
    tiller_recording* recording = NULL;
    tiller_status status = tiller_open(path, &recording);
    mxFree(path);
    mex_check(status);
    g_opening = recording;
    mxArray* info = nout > 1 ? mex_recording_info(recording) : NULL;
    out[0] = mxCreateDoubleScalar(keep(recording));
    g_opening = NULL;
    if (info != NULL) out[1] = info;
}

static void close_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout, (void)out;
    size_t k = slot_of(in[0]);
    if (k == g_slot_count) return; /* closing twice does nothing */
    tiller_close(g_slots[k].recording);
    g_slots[k].recording = NULL;
    if (--g_open_count == 0) mexUnlock();
}

static void tree_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    out[0] = mex_tree(mex_recording(in[0]));
}

static void table_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    out[0] = mex_table(mex_recording(in[0]));
}

static void load_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    tiller_request request = request_of(in + 1, 1);
    request.compression = mex_positive(in[7], "compression");
    request.factor = mex_number(in[8], "factor");
    out[0] = mex_load(mex_recording(in[0]), &request, mex_is_empty(in[3]), MEX_VALUES);
}

static void times_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    tiller_request request = request_of(in + 1, 1);
    request.compression = mex_positive(in[7], "compression");
    request.time_base = (int32_t)whole(in[8], "timeBase", 0, 3, "fenwick:badArgument");
    out[0] = mex_load(mex_recording(in[0]), &request, mex_is_empty(in[3]), MEX_TIMES);
}

static void stored_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    if (mex_is_empty(in[3])) mex_fail("fenwick:badIndex", "stored samples are loaded sweep by sweep: name the sweep");
    tiller_request request = request_of(in + 1, 1);
    out[0] = mex_load(mex_recording(in[0]), &request, 0, MEX_STORED);
}

static void markers_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    tiller_request where =
        TILLER_REQUEST(mex_position(in[1], "group"), mex_position(in[2], "series"), mex_position(in[3], "sweep"), 0);
    int sweep = mex_is_empty(in[4]);
    if (!sweep) where.trace = mex_position(in[4], "trace");
    int32_t base = (int32_t)whole(in[5], "timeBase", 0, 3, "fenwick:badArgument");
    const tiller_recording* recording = mex_recording(in[0]);
    out[0] = mxCreateDoubleMatrix(sweep ? 4 : 10, 1, mxREAL);
    double* times = mxGetDoubles(out[0]);
    mex_check(
        sweep ? tiller_sweep_marker_times(recording, where.group, where.series, where.sweep, base, times)
              : tiller_trace_marker_times(recording, where.group, where.series, where.sweep, where.trace, base, times));
}

static void stimulus_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    tiller_request request = TILLER_REQUEST(mex_position(in[1], "group"), mex_position(in[2], "series"), 0, 0);
    int series = mex_is_empty(in[3]);
    if (!series) request.sweep = mex_position(in[3], "sweep");
    uint32_t channel = mex_position(in[4], "channel");
    out[0] = mex_stimulus(mex_recording(in[0]), &request, channel, series);
}

static void segments_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout;
    uint32_t g = mex_position(in[1], "group"), s = mex_position(in[2], "series"), w = mex_position(in[3], "sweep");
    uint32_t channel = mex_position(in[4], "channel");
    out[0] = mex_segments(mex_recording(in[0]), g, s, w, channel);
}

static void units_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout, (void)in;
    out[0] = mex_units();
}

static void version_command(int nout, mxArray** out, const mxArray* const* in) {
    (void)nout, (void)in;
    out[0] = mxCreateString(tiller_version());
}

typedef struct command {
    const char* name;
    int inputs; /* after the command's name */
    int outputs;
    void (*run)(int nout, mxArray** out, const mxArray* const* in);
} command;

static const command kCommands[] = {
    {"open", 1, 2, open_command},         {"close", 1, 0, close_command},     {"tree", 1, 1, tree_command},
    {"table", 1, 1, table_command},       {"load", 9, 1, load_command},       {"times", 9, 1, times_command},
    {"stored", 7, 1, stored_command},     {"markers", 6, 1, markers_command}, {"stimulus", 5, 1, stimulus_command},
    {"segments", 5, 1, segments_command}, {"units", 0, 1, units_command},     {"version", 0, 1, version_command},
};

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    char name[16] = "";
    if (nrhs < 1 || !mxIsChar(prhs[0]) || mxGetString(prhs[0], name, sizeof name) != 0)
        mex_fail("fenwick:badArgument", "fenwick_mex serves the +fenwick package: use fenwick.open");
    for (int k = 0; k < COUNT(kCommands); ++k) {
        const command* c = &kCommands[k];
        if (strcmp(c->name, name) != 0) continue;
        if (nrhs - 1 != c->inputs || nlhs > (c->outputs > 0 ? c->outputs : 1))
            mex_fail("fenwick:badArgument", "fenwick_mex('%s', ...) takes %d arguments and gives %d results", name,
                     c->inputs, c->outputs);
        c->run(nlhs, plhs, prhs + 1);
        return;
    }
    mex_fail("fenwick:badArgument", "fenwick_mex has no command '%s'", name);
}
