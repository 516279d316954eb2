// The stimulus of a PatchMaster sweep rebuilt from the stimulus tree: the stimulation that drove the sweep, its
// channels, the channel that drove each trace, and a channel's segments in the sweep, from the same rules as the
// per-sweep voltages (the increment modes order the durations as they order the voltages).
#pragma once

#include <cstdint>

#include "StimulusCommand.h"
#include "fenwick.h"
#include "pm_pgfDef.h"
#include "pm_pulDef.h"

namespace fenwick {

// The bit of a channel's ChannelFlags that makes its segment levels relative to its holding level.
inline constexpr uint16_t kRelativeLevelsFlag = 1u << 1;

inline bool LevelsRelative(const TpmChannelRecord& channel) {
    return (channel.ChannelFlags & kRelativeLevelsFlag) != 0;
}

// The stimulation that the sweep names by its own StimIndex; raises a bad stimulus when the tree lacks it.
const TpmStimulationRecord& StimulationOf(const StimulusTree& tree, const TpmSweepRecord& sweep);
// The channels of the sweep's stimulation.
uint32_t StimulusChannelCount(const StimulusTree& tree, const TpmSweepRecord& sweep);
// Channel c (from 0) of the sweep's stimulation, or null when it has no such channel.
const TpmChannelRecord* StimulusChannelAt(const StimulusTree& tree, const TpmSweepRecord& sweep, uint32_t c);
// The channel (from 0) that the trace's StimChannel names in its sweep's stimulation; -1 where it names none.
int32_t StimulusChannelOfTrace(const StimulusTree& tree, const TpmTraceRecord& trace);

// The sampling of the sweep's command: the interval and points of its first trace, or, for a sweep without
// traces, the stimulation's SampleInterval and no points.
void SweepSampling(const TpmSweepRecord& sweep, const TpmStimulationRecord& stimulation, heka::SweepStimulus& stimulus);

// The channel's segments in the sweep with the sweep's sampling, placed one after another from the channel's
// holding level. Raises a stimulus that is not rebuilt (a class other than Const and Ramp, a source or
// increment mode whose meaning is not known, a duration source other than 0, a data start other than the
// stimulus's own start) and a bad one (a sweep number outside the stimulation's sweeps, a duration that is not
// a time of 0 or more, a sampling interval that is not positive).
heka::SweepStimulus ChannelStimulus(const TpmChannelRecord& channel, const TpmSweepRecord& sweep);

}  // namespace fenwick
