// What export and plot work on: one trace of one sweep, of every sweep of a series, or of every sweep of every
// series of a group, as the command line names it and as the recording holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recdump_cli.h"
#include "recdump_recording.h"

namespace recdump {

struct Scope {
    uint32_t group = 0;
    std::optional<uint32_t> series, sweep;
    uint32_t trace = 0;
};

// From the 1-based --group, --series, --sweep and --trace; 0 becomes an index that no record has.
Scope ScopeFromOptions(const Options& o, bool seriesRequired);

// Ends the command when an index of the scope names no record, with Tiller's status for it. The trace is
// checked on the first sweep of the scope.
void CheckScope(const Recording& rec, const Scope& scope, const std::string& path);

struct SweepIndex {
    uint32_t series, sweep;
};

// The sweeps of a checked scope, series after series.
std::vector<SweepIndex> SweepsOf(const Recording& rec, const Scope& scope);

// A load of the scope's trace from one of its sweeps: values, without compression or factor.
SweepLoad LoadOf(const Scope& scope, SweepIndex at);

// The first sweep of a checked scope, if it has any.
std::optional<SweepIndex> FirstSweepOf(const Recording& rec, const Scope& scope);

}  // namespace recdump
