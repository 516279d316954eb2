// Tiller's stimulus: a channel's segments in a sweep as plain records, and its command, each into a caller's
// buffer whose capacity is checked before anything is written.
#pragma once

#include <cstdint>

#include "tiller.h"
#include "tl_recording.h"

namespace tiller {

struct ChannelOfSweep {
    uint32_t group, series, sweep, channel;
};

// What the channel is, with its indices; its sample count is that of the command, bounded by the data file.
void FillChannelInfo(const Recording& recording, const ChannelOfSweep& at, tiller_stimulus_channel_info& info);
// The channel's segments into out (room for capacity); *written counts them. TILLER_BUFFER_TOO_SMALL, with
// nothing written, when they do not fit.
tiller_status FillSegments(const Recording& recording, const ChannelOfSweep& at, tiller_stimulus_segment* out,
                           uint32_t capacity, uint32_t* written);
// The channel's command into out (room for capacity doubles): a value for each sample of the sweep's first trace
// that the data file holds; *written counts the values.
// TILLER_BUFFER_TOO_SMALL, with nothing written, when they do not fit.
tiller_status FillCommand(const Recording& recording, const ChannelOfSweep& at, double* out, uint64_t capacity,
                          uint64_t* written);

}  // namespace tiller
