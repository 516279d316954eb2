/* What PatchMaster's packed records (fenwick.h) store beyond Tiller's info structures, for the tree and the table
 * of the fenwick_mex gateway. */
#include <math.h>

#include "fenwick.h"
#include "mex_gateway.h"

/* The stimulation record's name: 32 bytes from its byte 4 (its EntryName, which fenwick.h leaves reserved). */
#define STIMULATION_NAME 4
#define STIMULATION_NAME_SIZE 32

static double gain_V_per_A(const tiller_recording* recording, const tiller_series_info* series) {
    const TpmSeriesRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_SERIES, series->group, series->series, 0, 0);
    return stored != NULL && stored->CurrentGain != 0 ? stored->CurrentGain : NAN;
}

static double stored_nothing(const tiller_recording* recording, const tiller_series_info* series) {
    (void)recording, (void)series;
    return NAN;
}

static int has_leading_block(const tiller_recording* recording, const tiller_sweep_info* sweep) {
    (void)recording, (void)sweep;
    return 0;
}

/* The stored DataFormat code, also one that stores nothing (Tiller gives those as TILLER_SAMPLE_NONE). */
static double trace_data_format(const tiller_recording* recording, const tiller_trace_info* trace) {
    if (trace->format != TILLER_SAMPLE_NONE) return trace->format;
    const TpmTraceRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_TRACE, trace->group, trace->series, trace->sweep, trace->trace);
    return stored != NULL ? stored->DataFormat : NAN;
}

/* A sweep's is that of its first trace. */
static double sweep_data_format(const tiller_recording* recording, const tiller_sweep_info* sweep) {
    tiller_trace_info trace;
    if (tiller_get_trace_info(recording, sweep->group, sweep->series, sweep->sweep, 0, &trace) != TILLER_OK) return NAN;
    return trace_data_format(recording, &trace);
}

const mex_records mex_patchmaster_records = {gain_V_per_A,
                                             stored_nothing,
                                             stored_nothing,
                                             has_leading_block,
                                             sweep_data_format,
                                             trace_data_format,
                                             sizeof(TpmStimulationRecord),
                                             STIMULATION_NAME,
                                             STIMULATION_NAME_SIZE};
