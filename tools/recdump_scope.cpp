// The scope of export and plot: reading it from the command line and checking it against the recording.
#include "recdump_scope.h"

#include "recdump_failure.h"
#include "recdump_text.h"

namespace recdump {
namespace {

// Turns the 1-based numbers of the command line into zero-based indices, checks them against a
// recording and lists the sweeps they cover. ScopeFromOptions never sees the recording, so
// CheckScope has to pass before SweepsOf, FirstSweepOf or LoadOf is relied on. A typed 0 wraps to
// 4294967295 in the unsigned subtraction and is left for the range checks of CheckScope to refuse.
uint32_t ToIndex(uint32_t number) { return number - 1; }

[[noreturn]] void NoSuchRecord(const std::string& what, const TillerError& error) {
    Fail(what + " (" + Describe(error) + ")");
}

// Adding 1 undoes ToIndex, wrap included, so a typed 0 is reported as "--group 0".
std::string Numbered(const char* option, uint32_t index) {
    return std::string(option) + " " + std::to_string(index + 1);
}

}  // namespace

Scope ScopeFromOptions(const Options& o, bool seriesRequired) {
    Scope scope;
    scope.group = ToIndex(NumberOption(o, "group", true));
    if (o.values.count("series") || seriesRequired) scope.series = ToIndex(NumberOption(o, "series", true));
    if (o.values.count("sweep")) {
        // Later code dereferences scope.series whenever scope.sweep is set; this check keeps that
        // invariant.
        if (!scope.series) UsageError("--sweep needs --series");
        scope.sweep = ToIndex(NumberOption(o, "sweep", true));
    }
    scope.trace = ToIndex(NumberOption(o, "trace", true));
    return scope;
}

void CheckScope(const Recording& rec, const Scope& scope, const std::string& path) {
    const uint32_t g = scope.group;
    if (g >= rec.groupCount())
        NoSuchRecord(Numbered("--group", g) + ": no such group in " + path + ", which has " +
                         Plural(rec.groupCount(), "group", "groups"),
                     rec.refusal(g));
    const uint32_t seriesCount = rec.group(g).series_count;
    // The order group, series, sweep matters: each lookup uses an index that the step before has
    // checked.
    if (scope.series && *scope.series >= seriesCount)
        NoSuchRecord(Numbered("--series", *scope.series) + ": no such series in group " + std::to_string(g + 1) +
                         ", which has " + Plural(seriesCount, "series", "series"),
                     rec.refusal(g, scope.series));
    if (scope.sweep) {
        const uint32_t sweepCount = rec.series(g, *scope.series).sweep_count;
        if (*scope.sweep >= sweepCount)
            NoSuchRecord(Numbered("--sweep", *scope.sweep) + ": no such sweep in series " +
                             std::to_string(*scope.series + 1) + ", which has " + Plural(sweepCount, "sweep", "sweeps"),
                         rec.refusal(g, scope.series, scope.sweep));
    }
    const std::optional<SweepIndex> first = FirstSweepOf(rec, scope);
    // Without a sweep there is no trace count to compare with, so the trace index passes unchecked
    // and SweepsOf gives an empty list.
    if (!first) return;
    const uint32_t traceCount = rec.sweep(g, first->series, first->sweep).trace_count;
    if (scope.trace >= traceCount)
        NoSuchRecord(Numbered("--trace", scope.trace) + ": no such trace in sweep " + std::to_string(first->sweep + 1) +
                         " of series " + std::to_string(first->series + 1) + ", which has " +
                         Plural(traceCount, "trace", "traces"),
                     rec.refusal(g, first->series, first->sweep, scope.trace));
}

std::vector<SweepIndex> SweepsOf(const Recording& rec, const Scope& scope) {
    if (scope.sweep) return {{*scope.series, *scope.sweep}};
    const uint32_t firstSeries = scope.series.value_or(0);
    // One chosen series with index 2 makes the loop run from 2 to 3; without a choice it covers
    // the whole group.
    const uint32_t endSeries = scope.series ? firstSeries + 1 : rec.group(scope.group).series_count;
    std::vector<SweepIndex> sweeps;
    for (uint32_t s = firstSeries; s < endSeries; ++s)
        for (uint32_t w = 0; w < rec.series(scope.group, s).sweep_count; ++w) sweeps.push_back({s, w});
    return sweeps;
}

SweepLoad LoadOf(const Scope& scope, SweepIndex at) {
    SweepLoad load;
    load.group = scope.group;
    load.series = at.series;
    load.sweep = at.sweep;
    load.trace = scope.trace;
    return load;
}

std::optional<SweepIndex> FirstSweepOf(const Recording& rec, const Scope& scope) {
    // Series without sweeps add nothing to the list: if series 0 is empty and series 1 is not, the
    // first sweep is {1, 0}.
    const std::vector<SweepIndex> sweeps = SweepsOf(rec, scope);
    if (sweeps.empty()) return std::nullopt;
    return sweeps.front();
}

}  // namespace recdump
