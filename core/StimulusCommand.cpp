/*
 * Lays a stimulus's segments out on the sweep's sample grid, checks them against the number of
 * samples in the traces, and writes the command level of each sample. PlaceSegments has to run
 * first: it derives the start times, sample ranges and ramp start levels that the check, the cut
 * and the rendering read. CheckCommand belongs before CutCommand, which shortens the sample ranges
 * but leaves the times as they were. Stimuli that fail a check end in a thrown StimulusFault.
 */
#include "StimulusCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Text.h"

namespace heka {

namespace {

// The stored segments may miss the sweep's length by this many samples (rounding of their durations in seconds).
constexpr double kLengthTolerance = 1e-3;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The sample nearest to a time counted from the start of the stimulus.
uint64_t SampleAt(double time, double interval) { return static_cast<uint64_t>(std::floor(time / interval + 0.5)); }

void CheckInterval(double interval) {
    if (!(std::isfinite(interval) && interval > 0.0))
        BadStimulus("The sweep's sampling interval, " + SecondsText(interval) + ", is not a positive time.");
}

void CheckDuration(double duration, double interval, size_t index) {
    // Negated so that a NaN duration is refused too.
    if (!(duration >= 0.0))
        BadStimulus(SegmentText(index) + " lasts " + SecondsText(duration) + ": a duration is a time of 0 or more.");
    // An infinite duration also stops here, before SampleAt would convert it to an integer, which
    // is undefined for values out of range.
    if (duration / interval > static_cast<double>(kMaxSegmentSamples))
        BadStimulus(SegmentText(index) + " lasts " + SecondsText(duration) + ", more samples than a trace can hold.");
}

void RenderRamp(const StimulusSegment& segment, double interval, double* out) {
    const double rise = segment.levelEnd - segment.levelStart;
    for (uint64_t k = 0; k < segment.sampleCount; ++k) {
        // Rounding can put the first sample before the segment's start: with interval 1 and start
        // 1.4 it is sample 1, at -0.4, and the clamp gives it levelStart. A segment of duration 0
        // has no samples, so 0 / 0 never arises.
        const double time = static_cast<double>(segment.firstSample + k) * interval - segment.start;
        const double fraction = std::clamp(time / segment.duration, 0.0, 1.0);
        out[k] = segment.levelStart + rise * fraction;
    }
}

}  // namespace

std::string SecondsText(double seconds) { return Number(seconds) + " s"; }

std::string SegmentText(size_t index) { return "The " + Ordinal(index) + " segment"; }

void StimulusNotSupported(std::string message) {
    throw StimulusFault(StimulusFault::Kind::NotSupported, std::move(message));
}

void BadStimulus(std::string message) { throw StimulusFault(StimulusFault::Kind::Bad, std::move(message)); }

void PlaceSegments(SweepStimulus& stimulus, double initialLevel) {
    CheckInterval(stimulus.interval);
    double start = 0.0;
    double level = initialLevel;
    for (size_t k = 0; k < stimulus.segments.size(); ++k) {
        StimulusSegment& segment = stimulus.segments[k];
        CheckDuration(segment.duration, stimulus.interval, k);
        segment.start = start;
        segment.firstSample = SampleAt(start, stimulus.interval);
        start += segment.duration;
        // Both ends are rounded from the running time, so neighbours meet without gap or overlap:
        // at interval 1, two durations of 1.4 end at samples 1 and 3, giving 1 and 2 samples.
        segment.sampleCount = SampleAt(start, stimulus.interval) - segment.firstSample;
        // A ramp sets out from the level the previous segment ended on, the first one from
        // initialLevel.
        segment.levelStart = segment.shape == SegmentShape::Ramp ? level : segment.levelEnd;
        level = segment.levelEnd;
    }
}

void CheckCommand(const SweepStimulus& stimulus) {
    bool storedEnded = false;
    double storedTime = 0.0;
    uint64_t storedSamples = 0;
    for (size_t k = 0; k < stimulus.segments.size(); ++k) {
        const StimulusSegment& segment = stimulus.segments[k];
        if (!segment.stored) {
            storedEnded = true;
            continue;
        }
        if (storedEnded)
            StimulusNotSupported(SegmentText(k) +
                                 " is stored after a segment that is not: where its samples lie is not known.");
        storedTime = segment.start + segment.duration;
        storedSamples = segment.firstSample + segment.sampleCount;
    }
    const double points = static_cast<double>(stimulus.pointCount);
    // The time is compared as well because the count is rounded: 10.4 samples would pass as 10.
    if (storedSamples != stimulus.pointCount || std::fabs(storedTime / stimulus.interval - points) > kLengthTolerance)
        BadStimulus("The stored segments last " + SecondsText(storedTime) + ", " +
                    Number(storedTime / stimulus.interval) + " samples at " + SecondsText(stimulus.interval) +
                    ", but the sweep's traces hold " + std::to_string(stimulus.pointCount) + " samples.");
}

void CutCommand(SweepStimulus& stimulus, uint64_t samples) {
    if (samples >= stimulus.pointCount) return;
    stimulus.pointCount = samples;
    for (StimulusSegment& segment : stimulus.segments) {
        // Keeps the unsigned subtraction below from wrapping; a segment wholly past the cut gets 0
        // samples.
        if (segment.firstSample >= samples) segment.firstSample = samples;
        segment.sampleCount = std::min(segment.sampleCount, samples - segment.firstSample);
    }
}

void RenderCommand(const SweepStimulus& stimulus, double* out) {
    for (const StimulusSegment& segment : stimulus.segments) {
        // Keeps writes within the first pointCount values of out; those from this segment on stay
        // untouched.
        if (!segment.stored || segment.firstSample + segment.sampleCount > stimulus.pointCount) break;
        double* values = out + segment.firstSample;
        if (segment.shape == SegmentShape::Ramp)
            RenderRamp(segment, stimulus.interval, values);
        else
            std::fill(values, values + segment.sampleCount, segment.levelEnd);
    }
}

}  // namespace heka
