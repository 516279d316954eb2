/*
 * Rebuilds the command waveform that one stimulus channel gave in one sweep, working from the
 * records of the stimulus tree. A sweep leads to its stimulation through StimIndex, and its
 * SweepNumber picks which step of that stimulation applies. ChannelStimulus then checks each
 * segment record before converting it to a shape, an end level and a duration, and has the
 * finished row placed from the holding level. Records whose meaning is not known go to
 * StimulusNotSupported, and contradictory ones to BadStimulus, so that no guessed waveform is
 * returned. The functions keep no state between calls and only read the tree.
 */
#include "pm_stimulus.h"

#include <iterator>
#include <string>

#include "HEKAGlobals.h"

using namespace heka;

namespace fenwick {

namespace {

// Codes whose meaning is known: voltage sources 0 (the segment's own), 1 (the holding level) and 2 to 11 (the
// root parameters); the store kinds "not stored" and "stored"; the increment modes that order values.
constexpr int32_t kLastVoltageSource = 11;
constexpr int32_t kHoldingSource = 1;
constexpr int32_t kOwnDurationSource = 0;
constexpr uint8_t kLastStoreKind = 1;
constexpr uint8_t kLastOrderedMode = 9;

std::string ClassName(uint8_t segmentClass) {
    const std::string code = "class " + std::to_string(segmentClass);
    // A code past the end of the name table gives the bare number, so the table is not read out of
    // bounds.
    return segmentClass < std::size(kSegmentClassNames) ? code + " (" + kSegmentClassNames[segmentClass] + ")" : code;
}

// The segment that DataStartSegment (an index from 0) names: "2nd segment".
std::string DataStartSegmentText(int32_t index) {
    // Ordinal counts from 0, so index 1 reads "2nd segment". A negative index would turn into a
    // huge number in the unsigned cast and is therefore printed raw.
    return index >= 0 ? Ordinal(static_cast<uint64_t>(index)) + " segment"
                      : "segment of index " + std::to_string(index) + " (DataStartSegment)";
}

void CheckDataStart(const TpmStimulationRecord& stimulation) {
    // Either field alone is enough to refuse. A NaN start time also compares unequal to 0.0 and is
    // refused.
    if (stimulation.DataStartSegment != 0 || stimulation.DataStartTime != 0.0)
        StimulusNotSupported("The stimulation's stored data start " + SecondsText(stimulation.DataStartTime) +
                             " into its " + DataStartSegmentText(stimulation.DataStartSegment) +
                             ": only data stored from the start of the stimulus are rebuilt.");
}

// Refuses the codes of a segment whose waveform is not known.
void CheckKnown(const TpmStimSegmentRecord& segment, uint32_t index) {
    const std::string name = SegmentText(index);
    // Passing this test is what lets ChannelStimulus cast the class code straight to SegmentShape.
    if (segment.SegmentClass > static_cast<uint8_t>(SegmentShape::Ramp))
        StimulusNotSupported(name + " is of " + ClassName(segment.SegmentClass) + ": its waveform is not rebuilt.");
    if (segment.StoreKind > kLastStoreKind)
        StimulusNotSupported(name + " has the store kind " + std::to_string(segment.StoreKind) +
                             ", whose meaning is not known.");
    // The source is signed, so both ends are tested. Sources 2 to 11 pass and are not told apart
    // later: LevelIn reads the sweep's entry in SweepVoltages for them as for source 0.
    if (segment.VoltageSource < 0 || segment.VoltageSource > kLastVoltageSource)
        StimulusNotSupported(name + " takes its voltage from source " + std::to_string(segment.VoltageSource) +
                             ", whose meaning is not known.");
    // A segment held at the holding level may carry any voltage increment mode, but its duration
    // mode is still tested below.
    if (segment.VoltageSource != kHoldingSource && segment.IncrementMode > kLastOrderedMode)
        StimulusNotSupported(name + " steps its voltage in increment mode " + std::to_string(segment.IncrementMode) +
                             ", whose order is not known.");
    // DurationIn works from the segment's own Duration field, so a duration from elsewhere would
    // be silently ignored without this test.
    if (segment.DurationSource != kOwnDurationSource)
        StimulusNotSupported(name + " takes its duration from source " + std::to_string(segment.DurationSource) +
                             ": only the duration the segment stores is rebuilt.");
    if (segment.DurationIncrementMode > kLastOrderedMode)
        StimulusNotSupported(name + " steps its duration in increment mode " +
                             std::to_string(segment.DurationIncrementMode) + ", whose order is not known.");
}

// Sweep k (from 0) of the stimulation's n, from the sweep's 1-based SweepNumber.
uint32_t SweepIndexIn(const TpmStimulationRecord& stimulation, const TpmSweepRecord& sweep) {
    const int32_t number = sweep.SweepNumber;
    // With 5 sweeps, number 5 gives k = 4 and number 6 is refused. A SweepCount of 0 or less
    // refuses any number, so a count that passes is at least 1.
    if (number < 1 || number > stimulation.SweepCount)
        BadStimulus("The sweep's SweepNumber, " + std::to_string(number) + ", lies outside its stimulation's " +
                    std::to_string(stimulation.SweepCount) + " sweeps.");
    return static_cast<uint32_t>(number - 1);
}

// The segment's level in sweep k: its voltage in that sweep, from the holding level where the channel's levels
// are relative to it (a level taken from the holding level is that level itself).
double LevelIn(const TpmStimSegmentRecord& segment, const TpmChannelRecord& channel, uint32_t k, uint32_t index) {
    // SweepCount may exceed the entries a segment has in SweepVoltages, so k is tested against the
    // array as well.
    if (k >= static_cast<uint32_t>(ArrayLength(segment.SweepVoltages)))
        BadStimulus(SegmentText(index) + " has no voltage for the " + Ordinal(k) + " sweep of its stimulation.");
    const double voltage = segment.SweepVoltages[k];
    // With relative levels, a holding level of -0.07 and a voltage of 0.02 give -0.05. For the
    // holding source the voltage already is the holding level, and adding it would count it twice.
    const bool fromHolding = LevelsRelative(channel) && segment.VoltageSource != kHoldingSource;
    return fromHolding ? channel.HoldingLevel + voltage : voltage;
}

// The segment's duration in sweep k of n: stepped and ordered as a voltage is.
double DurationIn(const TpmStimSegmentRecord& segment, uint32_t k, uint32_t n) {
    // Unlike the level, the duration has no per-sweep array to read here: the mode turns sweep k
    // into a step position, and the value is computed from that.
    const uint32_t position = OrderedPosition(segment.DurationIncrementMode, n, k);
    return SteppedValue(segment.DurationFactor, segment.Duration, segment.DurationIncrement, position);
}

}  // namespace

const TpmStimulationRecord& StimulationOf(const StimulusTree& tree, const TpmSweepRecord& sweep) {
    const TpmStimulationRecord* stimulation = StimulationNumbered(tree, sweep.StimIndex);
    if (stimulation == nullptr)
        BadStimulus("The sweep's StimIndex, " + std::to_string(sweep.StimIndex) +
                    ", names no stimulation of the stimulus tree, which holds " +
                    std::to_string(HeldCount(tree.count, tree.list)) + ".");
    return *stimulation;
}

uint32_t StimulusChannelCount(const StimulusTree& tree, const TpmSweepRecord& sweep) {
    const TpmStimulationRecord& stimulation = StimulationOf(tree, sweep);
    return HeldCount(stimulation.ChannelCount, stimulation.Channels);
}

const TpmChannelRecord* StimulusChannelAt(const StimulusTree& tree, const TpmSweepRecord& sweep, uint32_t c) {
    const TpmStimulationRecord& stimulation = StimulationOf(tree, sweep);
    // Only an index past the channels gives null; a StimIndex that names no stimulation still
    // raises in StimulationOf. The pointer leads into the stimulation's own array, not to a copy.
    return c < HeldCount(stimulation.ChannelCount, stimulation.Channels) ? &stimulation.Channels[c] : nullptr;
}

int32_t StimulusChannelOfTrace(const StimulusTree& tree, const TpmTraceRecord& trace) {
    const TpmChannelRecord* channel = ChannelOfTrace(tree, &trace);
    // The index is the distance from the start of the array, so the channel must lie in the
    // Channels of the stimulation that its own link names.
    return channel ? static_cast<int32_t>(channel - channel->Stimulation->Channels) : -1;
}

void SweepSampling(const TpmSweepRecord& sweep, const TpmStimulationRecord& stimulation, SweepStimulus& stimulus) {
    const TpmTraceRecord* first = TraceAt(&sweep, 0);
    stimulus.interval = first ? first->XInterval : stimulation.SampleInterval;
    // A negative PointCount becomes 0, since the cast to unsigned would otherwise make it an
    // enormous count.
    stimulus.pointCount = first && first->PointCount > 0 ? static_cast<uint64_t>(first->PointCount) : 0;
}

SweepStimulus ChannelStimulus(const TpmChannelRecord& channel, const TpmSweepRecord& sweep) {
    if (channel.Stimulation == nullptr) BadStimulus("The channel belongs to no stimulation.");
    const TpmStimulationRecord& stimulation = *channel.Stimulation;
    CheckDataStart(stimulation);
    const uint32_t k = SweepIndexIn(stimulation, sweep);
    // The cast relies on SweepIndexIn having run first, which leaves SweepCount at 1 or more.
    const uint32_t n = static_cast<uint32_t>(stimulation.SweepCount);
    SweepStimulus stimulus;
    SweepSampling(sweep, stimulation, stimulus);
    const uint32_t count = HeldCount(channel.SegmentCount, channel.Segments);
    stimulus.segments.resize(count);
    for (uint32_t index = 0; index < count; ++index) {
        const TpmStimSegmentRecord& record = channel.Segments[index];
        // Must come before the conversions below, which take the record's codes as known.
        CheckKnown(record, index);
        StimulusSegment& segment = stimulus.segments[index];
        segment.shape = static_cast<SegmentShape>(record.SegmentClass);
        segment.stored = record.StoreKind != 0;
        segment.levelEnd = LevelIn(record, channel, k, index);
        segment.duration = DurationIn(record, k, n);
    }
    // Placing waits until the loop is done because each segment follows the one before it, and so
    // depends on the earlier durations and levels.
    PlaceSegments(stimulus, channel.HoldingLevel);
    return stimulus;
}

}  // namespace fenwick
