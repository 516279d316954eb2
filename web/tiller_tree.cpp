// What the library's tree asks of every item beyond tiller_get_tree's arrays, in one call instead of one an item
// (each a crossing between JavaScript and the module): the calendar days of the times of the recording, of each
// group, series and sweep (tiller_date_time), and the stimulus channel of each trace (tiller_trace_stimulus_channel).
#include <cstdint>

#include "tiller.h"

// days: 1 + groups + series + sweeps doubles, the recording's first, then the groups', series' and sweeps' in the
// order of tiller_get_tree's arrays; channels: one a trace, in the same order, -1 where no stimulus channel drove
// it. Returns what tiller_get_recording_info or tiller_get_tree returns when either fails, TILLER_OK otherwise.
extern "C" tiller_status tiller_web_tree_facts(const tiller_recording* recording, double* days, int32_t* channels) {
    tiller_recording_info info;
    const tiller_tree* tree = nullptr;
    tiller_status status = tiller_get_recording_info(recording, &info);
    if (status == TILLER_OK) status = tiller_get_tree(recording, &tree);
    if (status != TILLER_OK) return status;
    *days++ = tiller_date_time(info.time);
    for (uint32_t k = 0; k < tree->group_count; ++k) *days++ = tiller_date_time(tree->groups[k].time);
    for (uint32_t k = 0; k < tree->series_count; ++k) *days++ = tiller_date_time(tree->series[k].time);
    for (uint32_t k = 0; k < tree->sweep_count; ++k) *days++ = tiller_date_time(tree->sweeps[k].time);
    for (uint32_t k = 0; k < tree->trace_count; ++k) {
        const tiller_trace_info& trace = tree->traces[k];
        if (tiller_trace_stimulus_channel(recording, trace.group, trace.series, trace.sweep, trace.trace,
                                          &channels[k]) != TILLER_OK)
            channels[k] = -1;
    }
    return TILLER_OK;
}
