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

// The channel's segments into out (room for capacity); *written counts them. TILLER_BUFFER_TOO_SMALL, with
// nothing written, when they do not fit.
tiller_status FillSegments(const Recording& recording, const ChannelOfSweep& at, tiller_stimulus_segment* out,
                           uint32_t capacity, uint32_t* written);
// The channel's command into out (room for capacity doubles); *written counts the values.
// TILLER_BUFFER_TOO_SMALL, with nothing written, when they do not fit.
tiller_status FillCommand(const Recording& recording, const ChannelOfSweep& at, double* out, uint64_t capacity,
                          uint64_t* written);

}  // namespace tiller
