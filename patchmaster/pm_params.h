// The values that PatchMaster records give beyond their stored fields: a series' or sweep's selected trace,
// holding levels from the stimulus, marker times under a time base, sweep names. Used by Fenwick's parameter
// exports and by the handle library alike.
#pragma once

#include <cstdint>
#include <string>

#include "ErrorState.h"
#include "fenwick.h"
#include "pm_pgfDef.h"
#include "pm_pulDef.h"

namespace fenwick {

inline constexpr uint32_t kTraceMarkers = 10;
inline constexpr uint32_t kSweepMarkers = 4;

// The sweep's trace t, checked against its series' TraceCount; code 1 and null when there is none.
const TpmTraceRecord* SelectedTrace(heka::ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t);
// The sweep's trace t: code 1 and null when t is not below its series' TraceCount, null without a code when the
// sweep itself holds fewer traces.
const TpmTraceRecord* CheckedTrace(heka::ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t);
// The series' trace t: that of its first sweep, checked against the series' own TraceCount.
const TpmTraceRecord* SelectedTrace(heka::ErrorState& errors, const TpmSeriesRecord* series, uint32_t t);

// The start time of the group's first sweep (0 when it has none).
double FirstSweepTime(const TpmGroupRecord* group);
// The holding level of the stimulus channel that drove the trace (0 when there is none).
float HoldingLevelOf(const StimulusTree& stim, const TpmTraceRecord* trace);
// A marker time of sweep w shifted to the reference of the time base: the recording's first series (0), the
// group's (1), the sweep's own series (2). A time base outside 0 to 3 applies no shift; a reference series that
// the tree lacks gives no time (0), and so does a marker of 0.
double MarkerTime(const PulseTree& tree, int32_t timeBase, double marker, const TpmSweepRecord* w);
// Marker `index` (low 8 bits) of the trace under the time base; code 21 and 0 for an index above 9.
double TraceMarker(const PulseTree& tree, heka::Session& session, const TpmTraceRecord* trace, uint32_t index);
// Marker `index` (low 8 bits) of the sweep under the time base; code 21 and 0 for an index above 3.
double SweepMarker(const PulseTree& tree, heka::Session& session, const TpmSweepRecord* sweep, uint32_t index);
// The series label, ".Sweep", the sweep number and the sweep's own label.
std::string SweepName(const TpmSweepRecord& sweep);
// The voltage of the sweep in the voltage segment of the stimulus channel of its trace, taken from the
// stimulation of its series' first sweep; 0.0 where a record is missing.
double TraceVoltage(const StimulusTree& stim, const TpmSweepRecord& sweep, const TpmTraceRecord& trace);
// The same for trace t of the sweep: code 1 when t is not below the series' TraceCount.
double SweepVoltageOf(const StimulusTree& stim, heka::ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t);
// The sweep's CSlow: that of its trace t (not checked against the series' TraceCount when given as a record)
// when set, else the series'.
double SweepCSlow(const TpmSweepRecord& sweep, uint32_t t);
double SweepCSlow(const TpmSweepRecord& sweep, const TpmTraceRecord* trace);

}  // namespace fenwick
