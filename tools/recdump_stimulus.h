// The stimulus that export and plot show: which channel of each sweep, the unit of its levels, its command (a
// stimulus that Tiller cannot rebuild ends the command with Tiller's status and message), and, for the plot's
// legend, what changes from sweep to sweep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recdump_cli.h"
#include "recdump_recording.h"
#include "recdump_scope.h"

namespace recdump {

// --channel C (from 1) as a zero-based channel, none when it is not given; a usage error without --stimulus.
std::optional<uint32_t> ChannelOption(const Options& o);

// The channel shown of a sweep: the option's, else the one that drove the scope's trace, else the first.
uint32_t ChannelOf(const Recording& rec, const Scope& scope, SweepIndex at, std::optional<uint32_t> option);

// The unit of the channel's levels: "V" for the channel that drove the trace in a voltage clamp (a trace whose
// records name no channel counts as driven by the first); "" where it is not known (a current clamp's stimulus,
// a channel that drove another output).
std::string StimulusUnit(const Recording& rec, const Scope& scope, SweepIndex at, uint32_t channel);

// "Stimulus channel 2" for channel index 1.
std::string StimulusName(uint32_t channel);

// The number of values of the channel's command in the sweep. A channel the sweep's stimulation lacks ends the
// command.
uint64_t CommandLength(const Recording& rec, uint32_t group, SweepIndex at, uint32_t channel);

// One sweep's command as export and plot give it: its values multiplied by factor and averaged in blocks of
// compression as the loaders average samples, into buffer; or, with points, (time, value) pairs whose times are
// those of the points of the load's trace. Returns the values or points written. A stimulus that is not rebuilt
// ends the command.
uint64_t LoadStimulus(const Recording& rec, const SweepLoad& load, uint32_t channel, std::vector<double>& buffer);

// What the plot's legend gives each sweep of the scope's series: the level of the first segment whose level
// changes from sweep to sweep, else the duration of the first whose duration changes, else (one sweep, no
// segment that changes, a stimulus that is not rebuilt) the sweep's stimulus voltage.
struct Stepping {
    enum class Kind { Level, Duration, Voltage } kind = Kind::Voltage;
    uint32_t segment = 0;        // from 0: the segment that changes
    std::vector<double> values;  // per sweep of the series
    std::string unit;            // of the values: "V", "s", or "" where not known
};

Stepping SteppingOf(const Recording& rec, const Scope& scope, std::optional<uint32_t> option);
// "level of segment 2", "duration of segment 3", "stimulus voltage".
std::string SteppingHeading(const Stepping& stepping);
// One sweep's value: "+27 mV", "−173 mV", "200 ms", "+2"; empty for a value not known.
std::string SteppingText(const Stepping& stepping, double value);

}  // namespace recdump
