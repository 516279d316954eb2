/*
 * Answers requests about one stimulus channel of one sweep: what the channel is, its segments, or
 * its command as sample values. Segments and command both start from the stimulus that the
 * recording returns, and compare the caller's capacity with the need before writing to out. The
 * channel's sample count and the command's length are bounded by the same number of samples held
 * in the data file.
 */
#include "tl_stimulus.h"

#include <algorithm>

namespace tiller {

namespace {

heka::SweepStimulus StimulusAt(const Recording& recording, const ChannelOfSweep& at) {
    return recording.stimulus(at.group, at.series, at.sweep, at.channel);
}

tiller_stimulus_segment PlainSegment(const heka::StimulusSegment& segment) {
    tiller_stimulus_segment plain{};
    plain.start = segment.start;
    plain.duration = segment.duration;
    plain.level_start = segment.levelStart;
    plain.level_end = segment.levelEnd;
    plain.first_sample = segment.firstSample;
    plain.sample_count = segment.sampleCount;
    plain.segment_class = static_cast<int32_t>(segment.shape);
    plain.stored = segment.stored ? 1 : 0;
    return plain;
}

}  // namespace

tiller_status FillSegments(const Recording& recording, const ChannelOfSweep& at, tiller_stimulus_segment* out,
                           uint32_t capacity, uint32_t* written) {
    const heka::SweepStimulus stimulus = StimulusAt(recording, at);
    // An exact fit passes; on refusal *written is left as it was, so the caller must look at the
    // status first.
    if (capacity < stimulus.segments.size()) return TILLER_BUFFER_TOO_SMALL;
    for (size_t k = 0; k < stimulus.segments.size(); ++k) out[k] = PlainSegment(stimulus.segments[k]);
    *written = static_cast<uint32_t>(stimulus.segments.size());
    return TILLER_OK;
}

void FillChannelInfo(const Recording& recording, const ChannelOfSweep& at, tiller_stimulus_channel_info& info) {
    recording.stimulusChannelInfo(at.group, at.series, at.sweep, at.channel, info);
    // The count must be filled in before it is bounded: 10,000 samples with 6,000 held in the file
    // become 6,000.
    info.sample_count = std::min(info.sample_count, recording.firstTraceSamplesHeld(at.group, at.series, at.sweep));
    info.group = at.group;
    info.series = at.series;
    info.sweep = at.sweep;
    info.channel = at.channel;
}

tiller_status FillCommand(const Recording& recording, const ChannelOfSweep& at, double* out, uint64_t capacity,
                          uint64_t* written) {
    heka::SweepStimulus stimulus = StimulusAt(recording, at);
    heka::CheckCommand(stimulus);
    // Cutting comes before the capacity check, so a buffer need only hold the command as cut, not
    // its full length.
    heka::CutCommand(stimulus, recording.firstTraceSamplesHeld(at.group, at.series, at.sweep));
    if (capacity < stimulus.pointCount) return TILLER_BUFFER_TOO_SMALL;
    heka::RenderCommand(stimulus, out);
    *written = stimulus.pointCount;
    return TILLER_OK;
}

}  // namespace tiller
