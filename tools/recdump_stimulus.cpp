// recdump's view of the stimulus: channels, units, commands and what the legend shows of each sweep.
#include "recdump_stimulus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "recdump_failure.h"
#include "recdump_text.h"

namespace recdump {
namespace {

// The recording modes (tiller_trace_info.recording_mode) of a current clamp and of the last voltage-clamp mode:
// the patch configurations before the current clamp are recorded in voltage clamp as well.
constexpr uint8_t kCurrentClampMode = 4;
constexpr uint8_t kVoltageClampMode = 5;

// Modes 0 to 3 and mode 5 pass; 4 and anything above 5 do not.
bool VoltageClamp(const tiller_trace_info& trace) {
    return trace.recording_mode <= kVoltageClampMode && trace.recording_mode != kCurrentClampMode;
}

std::string SweepName(SweepIndex at) {
    return "sweep " + std::to_string(at.sweep + 1) + " of series " + std::to_string(at.series + 1);
}

[[noreturn]] void StimulusFailed(SweepIndex at, uint32_t channel, const TillerError& error) {
    Fail("cannot rebuild the stimulus of " + SweepName(at) + ", channel " + std::to_string(channel + 1) + " (" +
         Describe(error) + ")");
}

// The values times factor, averaged in blocks of compression values, the last block taking what is left.
std::vector<double> Averaged(const std::vector<double>& values, uint32_t compression, double factor) {
    std::vector<double> out;
    // The extra 1 leaves room for a short last block: 10 values in blocks of 4 reserve 3 places
    // and fill 3.
    out.reserve(values.size() / compression + 1);
    // compression must be at least 1, as it is both a divisor and the loop's stride. With 10
    // values and a compression of 4 the blocks start at 0, 4 and 8.
    for (size_t first = 0; first < values.size(); first += compression) {
        const size_t end = std::min(values.size(), first + compression);
        long double sum = 0.0L;
        for (size_t k = first; k < end; ++k) sum += values[k] * factor;
        // Dividing by the block's real length keeps a short last block a true mean: the third
        // block of 10 values by 4 is divided by 2.
        out.push_back(static_cast<double>(sum / static_cast<long double>(end - first)));
    }
    return out;
}

// The segments of the channel shown in every sweep of the series; none when any sweep's do not rebuild.
std::optional<std::vector<std::vector<tiller_stimulus_segment>>> SeriesSegments(const Recording& rec,
                                                                                const Scope& scope,
                                                                                std::optional<uint32_t> option) {
    // The scope must name a series here; the optional is dereferenced without a test.
    const uint32_t s = *scope.series;
    std::vector<std::vector<tiller_stimulus_segment>> sweeps(rec.series(scope.group, s).sweep_count);
    for (uint32_t w = 0; w < sweeps.size(); ++w) {
        // Chosen anew for each sweep, since without the option the driving channel may differ
        // between sweeps.
        const uint32_t channel = ChannelOf(rec, scope, {s, w}, option);
        // One failure discards the segments of all sweeps, and SteppingOf then falls back to the
        // voltages instead of ending the command.
        if (rec.stimulusSegments(scope.group, s, w, channel, sweeps[w]).status != TILLER_OK) return std::nullopt;
    }
    return sweeps;
}

// The first segment, present in every sweep, whose field differs between two sweeps.
std::optional<uint32_t> FirstChanging(const std::vector<std::vector<tiller_stimulus_segment>>& sweeps,
                                      double tiller_stimulus_segment::*field) {
    // The shortest sweep sets the limit, so that segments[i] exists in every sweep: with 3, 5 and
    // 4 segments only indices 0 to 2 are compared.
    size_t common = sweeps.empty() ? 0 : sweeps.front().size();
    for (const auto& segments : sweeps) common = std::min(common, segments.size());
    // Comparing with the first sweep is enough, because sweeps that all equal it equal one
    // another. If segment 0 is the same everywhere and segment 1 steps, the result is 1.
    for (uint32_t i = 0; i < common; ++i)
        for (const auto& segments : sweeps)
            if (segments[i].*field != sweeps.front()[i].*field) return i;
    return std::nullopt;
}

// Each sweep's voltage on the trace, as the recording gives it; not a number for a sweep without the trace.
Stepping VoltageStepping(const Recording& rec, const Scope& scope) {
    Stepping stepping;
    const uint32_t s = *scope.series;
    for (uint32_t w = 0; w < rec.series(scope.group, s).sweep_count; ++w) {
        const tiller_trace_info* trace = rec.trace(scope.group, s, w, scope.trace);
        // The placeholder keeps values[w] in line with sweep w; SteppingText turns it into an
        // empty text.
        stepping.values.push_back(trace != nullptr ? trace->voltage : NAN);
        // The first voltage-clamp trace found sets the unit. If there is none it stays empty, and
        // SteppingText prints bare numbers.
        if (trace != nullptr && stepping.unit.empty() && VoltageClamp(*trace)) stepping.unit = "V";
    }
    return stepping;
}

// A number to four digits, with its sign where asked (0 has none).
std::string Digits(double v, bool sign) {
    char text[32];
    std::snprintf(text, sizeof text, sign && v != 0.0 ? "%+.4g" : "%.4g", v);
    return WithMinusSign(text);
}

}  // namespace

std::optional<uint32_t> ChannelOption(const Options& o) {
    if (o.values.count("channel") == 0) return std::nullopt;
    if (!o.stimulus) UsageError("--channel needs --stimulus");
    const uint32_t number = NumberOption(o, "channel", true);
    // Refused here, unlike the 0 that ToIndex lets wrap, because CheckScope does not look at the
    // channel.
    if (number == 0) UsageError("--channel counts from 1");
    return number - 1;
}

uint32_t ChannelOf(const Recording& rec, const Scope& scope, SweepIndex at, std::optional<uint32_t> option) {
    // The option is returned without checking that the sweep has such a channel; CommandLength
    // reports one that is missing.
    if (option) return *option;
    const int32_t driving = rec.traceStimulusChannel(scope.group, at.series, at.sweep, scope.trace);
    // A negative answer stands for no channel, and the first one is taken instead.
    return driving >= 0 ? static_cast<uint32_t>(driving) : 0;
}

std::string StimulusUnit(const Recording& rec, const Scope& scope, SweepIndex at, uint32_t channel) {
    const tiller_trace_info* trace = rec.trace(scope.group, at.series, at.sweep, scope.trace);
    // Passing no option makes ChannelOf give the driving channel whatever the user chose. With
    // --channel 2 on a trace driven by the first channel, drove is false and the unit stays empty.
    const bool drove = ChannelOf(rec, scope, at, std::nullopt) == channel;
    return trace != nullptr && drove && VoltageClamp(*trace) ? "V" : "";
}

std::string StimulusName(uint32_t channel) { return "Stimulus channel " + std::to_string(channel + 1); }

uint64_t CommandLength(const Recording& rec, uint32_t group, SweepIndex at, uint32_t channel) {
    tiller_stimulus_channel_info info{};
    const TillerError error = rec.stimulusChannel(group, at.series, at.sweep, channel, info);
    if (error.status == TILLER_OK) return info.sample_count;
    uint32_t channels = 0;
    // The count is asked for only after a failure, to tell a channel that does not exist from one
    // that cannot be rebuilt. The message still carries the status of the first call.
    if (rec.stimulusChannelCount(group, at.series, at.sweep, channels).status == TILLER_OK && channel >= channels)
        Fail("stimulus channel " + std::to_string(channel + 1) + ": no such channel in " + SweepName(at) +
             ", whose stimulation has " + Plural(channels, "channel", "channels") + " (" + Describe(error) + ")");
    StimulusFailed(at, channel, error);
}

uint64_t LoadStimulus(const Recording& rec, const SweepLoad& load, uint32_t channel, std::vector<double>& buffer) {
    const SweepIndex at{load.series, load.sweep};
    std::vector<double> command;
    const TillerError error = rec.stimulusCommand(load.group, load.series, load.sweep, channel, command);
    if (error.status != TILLER_OK) StimulusFailed(at, channel, error);
    // Compression and factor are applied here, since the command arrives with neither.
    const std::vector<double> values = Averaged(command, load.compression, load.factor);
    if (!load.points) {
        buffer = values;
        return values.size();
    }
    // The trace is loaded only for its times. The copy keeps the compression, so that its points
    // fall in the same blocks as the averaged command, and drops the factor, which has already
    // gone into the values.
    SweepLoad times = load;
    times.factor = 1.0;
    const uint64_t points = rec.load(times, buffer);
    // Has to come before the loop below: more values than points would write past the pairs, and
    // fewer would leave samples of the trace among the stimulus values.
    if (points != values.size())
        Fail(TraceOfSweep(load.series, load.sweep, load.trace) + " gives " + std::to_string(points) +
             " points and its stimulus " + std::to_string(values.size()) +
             " values: the points cannot take the trace's times");
    // Pairs lie as time, value, so the odd places are overwritten: for 3 points these are 1, 3 and
    // 5.
    for (size_t k = 0; k < values.size(); ++k) buffer[2 * k + 1] = values[k];
    return points;
}

Stepping SteppingOf(const Recording& rec, const Scope& scope, std::optional<uint32_t> option) {
    const auto sweeps = SeriesSegments(rec, scope, option);
    // A single sweep has nothing to differ from. The test of sweeps comes first because it guards
    // the dereference.
    if (!sweeps || sweeps->size() < 2) return VoltageStepping(rec, scope);
    Stepping stepping;
    // Levels are tried before durations, so a series that changes both is described by its level.
    if (const auto level = FirstChanging(*sweeps, &tiller_stimulus_segment::level_end)) {
        stepping.kind = Stepping::Kind::Level;
        stepping.segment = *level;
        // The first sweep's unit stands for the whole series; it exists, as at least two sweeps
        // got this far.
        const SweepIndex first{*scope.series, 0};
        stepping.unit = StimulusUnit(rec, scope, first, ChannelOf(rec, scope, first, option));
    } else if (const auto duration = FirstChanging(*sweeps, &tiller_stimulus_segment::duration)) {
        stepping.kind = Stepping::Kind::Duration;
        stepping.segment = *duration;
        stepping.unit = "s";
    } else {
        return VoltageStepping(rec, scope);
    }
    for (const auto& segments : *sweeps) {
        // The index is valid in every sweep because FirstChanging stays within the shortest one.
        const tiller_stimulus_segment& segment = segments[stepping.segment];
        stepping.values.push_back(stepping.kind == Stepping::Kind::Level ? segment.level_end : segment.duration);
    }
    return stepping;
}

std::string SteppingHeading(const Stepping& stepping) {
    const std::string segment = "segment " + std::to_string(stepping.segment + 1);
    switch (stepping.kind) {
        case Stepping::Kind::Level: return "level of " + segment;
        case Stepping::Kind::Duration: return "duration of " + segment;
        case Stepping::Kind::Voltage: break;
    }
    return "stimulus voltage";
}

std::string SteppingText(const Stepping& stepping, double value) {
    if (!std::isfinite(value)) return "";
    // A value that differs from 0 only by the rounding of the steps that led to it is 0.
    double largest = 0.0;
    for (const double v : stepping.values)
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    // The limit scales with the largest value: for steps up to 0.12 it is 1.2e-10, so a residue of
    // 3e-17 prints as "0 mV" without a sign. If all values are 0 the limit is 0 and nothing
    // changes.
    if (std::fabs(value) < largest * 1e-9) value = 0.0;
    // Durations carry no sign: 0.2 becomes "200 ms", while a level of 0.027 in volts becomes "+27
    // mV" below.
    if (stepping.unit == "s") return Digits(value * 1e3, false) + " ms";
    if (stepping.unit == "V") return Digits(value * 1e3, true) + " mV";
    return Digits(value, true);
}

}  // namespace recdump
