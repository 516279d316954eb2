/* What the Pulse program's packed records (halyard.h) store beyond Tiller's info structures, for the tree and the
 * table of the fenwick_mex gateway. */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "halyard.h"
#include "mex_gateway.h"

/* The gain of the series' gain code, which Tiller gives as the 32-bit value in mV/pA that GetSeriesGain gives, as
 * the decimal that value stands for (1 mV/pA is 1e9 V/A); NaN where there is none. */
static double gain_V_per_A(const tiller_recording* recording, const tiller_series_info* series) {
    (void)recording;
    if (series->gain == 0) return NAN;
    char decimal[64];
    snprintf(decimal, sizeof decimal, "%.7ge9", series->gain);
    return strtod(decimal, NULL);
}

static double gain_code(const tiller_recording* recording, const tiller_series_info* series) {
    const TSeriesRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_SERIES, series->group, series->series, 0, 0);
    return stored != NULL ? stored->GainCode : NAN;
}

static double base_voltage(const tiller_recording* recording, const tiller_series_info* series) {
    const TSeriesRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_SERIES, series->group, series->series, 0, 0);
    return stored != NULL ? stored->BaseVoltage : NAN;
}

static int has_leading_block(const tiller_recording* recording, const tiller_sweep_info* sweep) {
    const TSweepRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_SWEEP, sweep->group, sweep->series, sweep->sweep, 0);
    return stored != NULL && stored->HasLeadingBlock != 0;
}

/* The stored DataFormat where bit 2 of SweepFlags says it is set, else 0: Pulse samples are 16-bit whatever it
 * says. */
static double sweep_data_format(const tiller_recording* recording, const tiller_sweep_info* sweep) {
    const TSweepRecord* stored =
        mex_stored_record(recording, TILLER_LEVEL_SWEEP, sweep->group, sweep->series, sweep->sweep, 0);
    if (stored == NULL) return NAN;
    return (stored->SweepFlags & 4) ? stored->DataFormat : 0;
}

/* A Pulse sweep describes its traces itself. */
static double trace_data_format(const tiller_recording* recording, const tiller_trace_info* trace) {
    tiller_sweep_info sweep;
    if (tiller_get_sweep_info(recording, trace->group, trace->series, trace->sweep, &sweep) != TILLER_OK) return NAN;
    return sweep_data_format(recording, &sweep);
}

const mex_records mex_pulse_records = {gain_V_per_A,
                                       gain_code,
                                       base_voltage,
                                       has_leading_block,
                                       sweep_data_format,
                                       trace_data_format,
                                       sizeof(TStimulationRecord),
                                       offsetof(TStimulationRecord, StimName),
                                       sizeof(((const TStimulationRecord*)NULL)->StimName)};
