// Fenwick's navigation, length and parameter exports over the default instance's pulse and stimulus trees.
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "fenwick.h"
#include "fenwick_instance.h"
#include "pm_params.h"

using namespace heka;

namespace fenwick {
namespace {

// Answers questions about the loaded trees: it walks from group to series to sweep to trace, sums
// point counts, and copies single record fields out as numbers or text. Some exports take a record
// pointer, others take indices that are looked up in the pulse tree first, and the two kinds
// report bad input differently. Where no trace is given, the session's trace of interest decides,
// so SetTraceOfInterest must come before such calls. Failed lookups yield null, zero or empty
// text, often with an error recorded in the session.
PulseTree& pulse() { return g_instance.recording.pulse; }
const StimulusTree& stim() { return g_instance.recording.stim; }
Session& session() { return g_instance.session; }
ErrorState& errors() { return g_instance.session.errors; }
uint32_t traceOfInterest() { return g_instance.session.traceOfInterest; }

// Sum of the PointCount of trace t over the series' sweeps, wrapping as a 32-bit signed sum. A sweep that
// holds fewer traces than the series' TraceCount adds nothing, and so does a negative PointCount: the loaders
// read no sample for it, and a negative term would make the sum smaller than what they write for the other
// sweeps, so that a buffer of the reported length would overflow.
int32_t SumPointCounts(const TpmSeriesRecord* series, uint32_t trace) {
    return WrappedLength(SeriesTracePoints(series, trace));
}

// The index is checked against the trace count of the parent series, not of the sweep. Too high an
// index is an error, but a trace that the series has and TraceAt does not find in this sweep gives
// 0 without one. The PointCount is returned as stored, without the special treatment of negative
// counts that the sums apply.
int32_t SweepTraceLength(const TpmSweepRecord* sweep, uint32_t trace) {
    if (sweep == nullptr) return 0;
    if (trace >= TraceCountOf(SeriesOf(sweep))) {
        ReportTraceIndexError(errors());
        return 0;
    }
    const TpmTraceRecord* record = TraceAt(sweep, trace);
    return record ? record->PointCount : 0;
}

// The reverse of IndexedSeriesTraceSum in what it reports: a null series gives 0 silently, while a
// trace outside the series is an error.
int32_t SeriesPtrTraceSum(const TpmSeriesRecord* series, uint32_t trace) {
    if (series == nullptr) return 0;
    if (trace >= TraceCountOf(series)) {
        ReportTraceIndexError(errors());
        return 0;
    }
    return SumPointCounts(series, trace);
}

// Adds in unsigned arithmetic because signed overflow is undefined in C++, while unsigned sums
// wrap. Two series of 1500000000 points add up to 3000000000, which is returned as -1294967296. A
// series without the trace adds 0, but each such series also reports a trace index error.
int32_t GroupPtrTraceSum(const TpmGroupRecord* group, uint32_t trace) {
    uint32_t sum = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k) sum += static_cast<uint32_t>(SeriesPtrTraceSum(&group->SeriesList[k], trace));
    return static_cast<int32_t>(sum);
}

// Index-based sum: a bad group or series index is reported as a trace index error; a trace outside the
// series' traces gives 0 without an error.
int32_t IndexedSeriesTraceSum(const TpmSeriesRecord* series, uint32_t trace) {
    if (series == nullptr) {
        ReportTraceIndexError(errors());
        return 0;
    }
    // Staying silent lets a group sum cover series with different trace counts: for trace 1, a
    // series with two traces adds its points and a series with one trace adds 0.
    if (trace >= TraceCountOf(series)) return 0;
    return SumPointCounts(series, trace);
}

// A bad group index is reported as a group index error here, whereas SeriesTraceLength and
// SeriesLength report it as a trace index error.
int32_t IndexedGroupTraceSum(uint32_t groupIndex, uint32_t trace) {
    const TpmGroupRecord* group = GroupAt(pulse(), groupIndex);
    if (group == nullptr) {
        ReportGroupIndexError(errors());
        return 0;
    }
    uint32_t sum = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k)
        sum += static_cast<uint32_t>(IndexedSeriesTraceSum(&group->SeriesList[k], trace));
    return static_cast<int32_t>(sum);
}

// Drops the upper half before any bounds check, so 65537 selects index 1 and is not rejected as
// too large. The length exports pass their indices through this; the navigation exports use all 32
// bits.
uint32_t Low16(uint32_t value) { return value & 0xFFFFu; }

}  // namespace
}  // namespace fenwick

using namespace fenwick;

// ---- Navigation ---------------------------------------------------------------------------------------------

HEKA_EXPORT uint32_t GroupsCount(void) { return pulse().groupCount; }

// Returns the address of the groups field inside the instance, not the array itself. That address
// stays the same across loads while the array it leads to can change, so read through it again
// after a load.
HEKA_EXPORT TpmGroupRecord** GroupsPTR(void) { return pulse().groupCount == 0 ? nullptr : &pulse().groups; }

// Tests the group count and not the root, so a tree without groups gives null here just as in
// GroupsPTR.
HEKA_EXPORT void* PulRootPTR(void) { return pulse().groupCount == 0 ? nullptr : pulse().root; }

HEKA_EXPORT TpmGroupRecord* GetGroup(uint32_t index) {
    const TpmGroupRecord* group = GroupAt(pulse(), index);
    if (group == nullptr) ReportGroupIndexError(errors());
    // The cast only lifts the const that the lookup adds; the tree itself is writable. The record
    // still belongs to the tree, so the caller must not free it.
    return const_cast<TpmGroupRecord*>(group);
}

HEKA_EXPORT uint32_t GetGroupSeriesCount(const TpmGroupRecord* group) {
    return group ? static_cast<uint32_t>(group->SeriesCount) : 0;
}

// A null group returns null without an error, while a bad index returns null and reports one. The
// error state therefore tells the two cases apart.
HEKA_EXPORT TpmSeriesRecord* GetGroupSeries(const TpmGroupRecord* group, uint32_t index) {
    if (group == nullptr) return nullptr;
    const TpmSeriesRecord* series = SeriesAt(group, index);
    if (series == nullptr) ReportSeriesIndexError(errors());
    return const_cast<TpmSeriesRecord*>(series);
}

HEKA_EXPORT uint32_t GetSeriesSweepsCount(const TpmSeriesRecord* series) {
    return series ? static_cast<uint32_t>(series->SweepsCount) : 0;
}

// Follows the same rule as GetGroupSeries: silent for a null parent, an error for a bad index.
HEKA_EXPORT TpmSweepRecord* GetSeriesSweep(const TpmSeriesRecord* series, uint32_t index) {
    if (series == nullptr) return nullptr;
    const TpmSweepRecord* sweep = SweepAt(series, index);
    if (sweep == nullptr) ReportSweepIndexError(errors());
    return const_cast<TpmSweepRecord*>(sweep);
}

// Reads the count from the parent series, so a sweep that holds fewer traces still gives the
// series' number.
HEKA_EXPORT uint32_t GetSweepTraceCount(const TpmSweepRecord* sweep) {
    const TpmSeriesRecord* series = SeriesOf(sweep);
    return series ? static_cast<uint32_t>(series->TraceCount) : 0;
}

// Stored unchecked and in full width, since the valid range depends on the record it is later used
// with. Length exports then keep its low 16 bits, while the parameter exports pass on the whole
// value.
HEKA_EXPORT void SetTraceOfInterest(uint32_t trace) { session().traceOfInterest = trace; }

HEKA_EXPORT void SetSeriesCompression(TpmSeriesRecord* series, uint32_t value) {
    // Keeps the low 8 bits only, so 300 is stored as 44 and 256 as 0.
    if (series != nullptr) series->SeriesCompression = static_cast<uint8_t>(value);
}

HEKA_EXPORT uint8_t GetSeriesCompression(const TpmSeriesRecord* series) {
    return series ? static_cast<uint8_t>(series->SeriesCompression & 0xFFu) : 0;
}

// ---- Lengths ------------------------------------------------------------------------------------------------

HEKA_EXPORT int32_t GetSweepLength(const TpmSweepRecord* sweep) {
    return SweepTraceLength(sweep, Low16(traceOfInterest()));
}

HEKA_EXPORT int32_t SeriesPtrTraceLength(const TpmSeriesRecord* series, uint32_t trace) {
    return SeriesPtrTraceSum(series, Low16(trace));
}

HEKA_EXPORT int32_t SeriesPtrLength(const TpmSeriesRecord* series) {
    return SeriesPtrTraceSum(series, Low16(traceOfInterest()));
}

HEKA_EXPORT int32_t GroupPtrTraceLength(const TpmGroupRecord* group, uint32_t trace) {
    return GroupPtrTraceSum(group, Low16(trace));
}

HEKA_EXPORT int32_t GroupPtrLength(const TpmGroupRecord* group) {
    return GroupPtrTraceSum(group, Low16(traceOfInterest()));
}

HEKA_EXPORT int32_t SeriesTraceLength(uint32_t group, uint32_t series, uint32_t trace) {
    // Lookups are nested, so a failed group or series lookup reaches the sum as a null series and
    // is reported there, in one place.
    return IndexedSeriesTraceSum(SeriesAt(GroupAt(pulse(), Low16(group)), Low16(series)), Low16(trace));
}

HEKA_EXPORT int32_t SeriesLength(uint32_t group, uint32_t series) {
    return IndexedSeriesTraceSum(SeriesAt(GroupAt(pulse(), Low16(group)), Low16(series)), Low16(traceOfInterest()));
}

HEKA_EXPORT int32_t GroupTraceLength(uint32_t group, uint32_t trace) {
    return IndexedGroupTraceSum(Low16(group), Low16(trace));
}

HEKA_EXPORT int32_t GroupLength(uint32_t group) { return IndexedGroupTraceSum(Low16(group), Low16(traceOfInterest())); }

// ---- Record parameters ----------------------------------------------------------------------------------------

#define TEXT_FIELD(record, field) FieldText((record)->field, sizeof((record)->field))

HEKA_EXPORT void GetGroupLabel(uint8_t* text, const TpmGroupRecord* group) {
    // The field's own array size bounds the read, so these fields must stay arrays: sizeof on a
    // pointer would give the pointer's size. WriteText gets no buffer size, so the caller's buffer
    // must have room for the longest text.
    WriteText(text, group ? TEXT_FIELD(group, Label) : "");
}

HEKA_EXPORT void GetSeriesName(uint8_t* text, const TpmSeriesRecord* series) {
    WriteText(text, series ? TEXT_FIELD(series, Label) : "");
}

HEKA_EXPORT void GetTraceName(uint8_t* text, const TpmTraceRecord* trace) {
    WriteText(text, trace ? TEXT_FIELD(trace, Label) : "");
}

HEKA_EXPORT void GetTraceYUnit(uint8_t* text, const TpmTraceRecord* trace) {
    WriteText(text, trace ? TEXT_FIELD(trace, YUnit) : "");
}

HEKA_EXPORT void GetTraceXUnit(uint8_t* text, const TpmTraceRecord* trace) {
    WriteText(text, trace ? TEXT_FIELD(trace, XUnit) : "");
}

HEKA_EXPORT void GetRecFileName(uint8_t* text) { WriteText(text, FieldText(pulse().recFileName, kRecFileNameLength)); }

HEKA_EXPORT void GetSweepName(uint8_t* text, const TpmSweepRecord* sweep) {
    // SweepName yields a std::string, which can throw on allocation, hence the guard. Both
    // branches must be std::string for the conditional to have one type.
    GuardedVoid(errors(), code::AccessViolation, [&] { WriteText(text, sweep ? SweepName(*sweep) : std::string()); });
}

HEKA_EXPORT void GetSelTraceName(uint8_t* text, const TpmSweepRecord* sweep) {
    // Selecting can fail and is given the error state, unlike GetTraceName, where the caller
    // supplies the trace.
    const TpmTraceRecord* trace = SelectedTrace(errors(), sweep, traceOfInterest());
    WriteText(text, trace ? TEXT_FIELD(trace, Label) : "");
}

HEKA_EXPORT void GetSeriesXUnit(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    WriteText(text, trace ? TEXT_FIELD(trace, XUnit) : "");
}

HEKA_EXPORT void GetSeriesYUnit(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    WriteText(text, trace ? TEXT_FIELD(trace, YUnit) : "");
}

HEKA_EXPORT void GetSeriesModeString(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    WriteText(text, trace ? RecordingModeName(trace->RecordingMode) : "");
}

HEKA_EXPORT double GetSweepTime(const TpmSweepRecord* sweep) { return sweep ? sweep->SweepTime : 0.0; }

// The recording's time is that of the first sweep in group 0. Unlike GetGroupTime, this does not
// report a group index error when there is no such group.
HEKA_EXPORT double GetRecTime(void) { return FirstSweepTime(GroupAt(pulse(), 0)); }

HEKA_EXPORT double GetGroupTime(uint32_t index) {
    const TpmGroupRecord* group = GroupAt(pulse(), index);
    if (group == nullptr) {
        ReportGroupIndexError(errors());
        return 0.0;
    }
    return FirstSweepTime(group);
}

HEKA_EXPORT double GetTraceRange(const TpmTraceRecord* trace) { return trace ? trace->YRange : 0.0; }

// Divides by 65535 whatever the trace's DataFormat is; a YRange of 65.535 gives 0.001.
HEKA_EXPORT double GetTraceResolution(const TpmTraceRecord* trace) { return trace ? trace->YRange / 65535.0 : 0.0; }

HEKA_EXPORT double GetSeriesOffset(const TpmSeriesRecord* series) { return series ? series->SeriesOffset : 0.0; }

HEKA_EXPORT uint8_t GetSeriesClipping(const TpmSeriesRecord* series) { return series ? series->Clipping : 0; }

HEKA_EXPORT float GetSeriesGain(const TpmSeriesRecord* series) {
    // The product is formed in double and narrowed to float last; a stored gain of 2e9 gives 2.0.
    return series ? static_cast<float>(series->CurrentGain * 1e-9) : 0.0f;
}

HEKA_EXPORT double GetSeriesRs(const TpmSeriesRecord* series) {
    // The record holds a conductance, so the resistance is its inverse: 1e-7 gives 1e7.
    return series ? Reciprocal(series->SeriesConductance) : 0.0;
}

HEKA_EXPORT double GetSeriesTemperature(const TpmSeriesRecord* series) {
    // The temperature is taken from the first sweep alone, so later changes within the series do
    // not show.
    const TpmSweepRecord* sweep = FirstSweep(series);
    return sweep ? sweep->Temperature : 0.0;
}

// The holding level is worked out with the stimulus tree, so the pulse tree alone is not enough
// for it.
HEKA_EXPORT float GetTraceVHold(const TpmTraceRecord* trace) { return HoldingLevelOf(stim(), trace); }

HEKA_EXPORT double GetSweepRange(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), sweep, traceOfInterest());
    return trace ? trace->YRange : 0.0;
}

HEKA_EXPORT double GetSweepResolution(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), sweep, traceOfInterest());
    return trace ? trace->YRange / 65535.0 : 0.0;
}

HEKA_EXPORT double GetSeriesBandWidth(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    return trace ? trace->Bandwidth : 0.0;
}

HEKA_EXPORT double GetSeriesSamplingRate(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    // The rate is the inverse of the sample interval: an XInterval of 5e-5 gives 20000.
    return trace ? Reciprocal(trace->XInterval) : 0.0;
}

HEKA_EXPORT float GetSeriesVHold(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(errors(), series, traceOfInterest());
    return trace ? HoldingLevelOf(stim(), trace) : 0.0f;
}

HEKA_EXPORT double GetSweepCSlow(const TpmSweepRecord* sweep) {
    // SweepCSlow takes the sweep by reference, so the null test has to come before the
    // dereference.
    return sweep ? SweepCSlow(*sweep, traceOfInterest()) : 0.0;
}

HEKA_EXPORT double GetTraceMarker(const TpmTraceRecord* trace, uint32_t marker) {
    return TraceMarker(pulse(), session(), trace, marker);
}

HEKA_EXPORT double GetSweepMarker(const TpmSweepRecord* sweep, uint32_t marker) {
    return SweepMarker(pulse(), session(), sweep, marker);
}

HEKA_EXPORT double GetIntTraceMarker(const TpmSweepRecord* sweep, uint32_t marker) {
    // Resolves the trace of interest first and then takes the same path as GetTraceMarker, so both
    // agree for the same trace.
    const TpmTraceRecord* trace = SelectedTrace(errors(), sweep, traceOfInterest());
    return trace ? TraceMarker(pulse(), session(), trace, marker) : 0.0;
}
