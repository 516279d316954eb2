// Halyard's navigation, length and parameter exports over the default instance's pulse tree.
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "halyard.h"
#include "halyard_instance.h"
#include "pl_params.h"

using namespace heka;

namespace halyard {
namespace {

// Returns a reference into the default instance, not a copy, so the exports can hand out addresses
// inside the tree that stay good after the call.
PulseTree& pulse() { return g_instance.recording.pulse; }
uint32_t traceOfInterest() { return g_instance.session.traceOfInterest; }

// ---- Lengths ------------------------------------------------------------------------------------------------

// A negative PointCount adds nothing (SeriesPointTotal); the sums wrap as 32-bit counts.
int32_t SeriesPointSum(const TSeriesRecord* series) { return WrappedLength(SeriesPoints(series)); }

// Counts the PointCount of each sweep, as SeriesPoints does for one series, so group and series
// lengths are measured by the same field and cover one trace per sweep.
int32_t GroupPointSum(const TGroupRecord* group) {
    return WrappedLength(GroupPointTotal(group, [](const TSweepRecord& sweep) { return sweep.PointCount; }));
}

}  // namespace
}  // namespace halyard

using namespace halyard;

// The bound comes from sizeof, so the field must be a true array member; with a pointer field it
// would be the size of the pointer.
#define TEXT_FIELD(record, field) FieldText((record)->field, sizeof((record)->field))

// ---- Navigation and settings --------------------------------------------------------------------------------

HEKA_EXPORT uint32_t GroupsCount(void) { return pulse().groupCount; }

// Gives the address of the tree's groups member, not of the array. That address stays the same
// across loads while the pointer stored there changes.
HEKA_EXPORT TGroupRecord** GroupsPTR(void) { return pulse().groupCount == 0 ? nullptr : &pulse().groups; }

// The root block is part of the instance and keeps its bytes when the tree is released, so the
// group count decides whether there is a root to show.
HEKA_EXPORT void* PulRootPTR(void) { return pulse().groupCount == 0 ? nullptr : pulse().root; }

// The lookup works on const trees; the cast gives callers a writable record, which
// SetSeriesCompression needs for the series below it.
HEKA_EXPORT TGroupRecord* GetGroup(uint32_t index) { return const_cast<TGroupRecord*>(GroupAt(pulse(), index)); }

HEKA_EXPORT uint32_t GetGroupSeriesCount(const TGroupRecord* group) {
    // The loader stored the file's unsigned count in a signed field; the cast turns it back into
    // the same unsigned value.
    return group ? static_cast<uint32_t>(group->SeriesCount) : 0;
}

HEKA_EXPORT TSeriesRecord* GetGroupSeries(const TGroupRecord* group, uint32_t index) {
    return const_cast<TSeriesRecord*>(SeriesAt(group, index));
}

HEKA_EXPORT uint32_t GetSeriesSweepsCount(const TSeriesRecord* series) {
    return series ? static_cast<uint32_t>(series->SweepsCount) : 0;
}

HEKA_EXPORT TSweepRecord* GetSeriesSweep(const TSeriesRecord* series, uint32_t index) {
    return const_cast<TSweepRecord*>(SweepAt(series, index));
}

// TraceCountOf reads the sweep at once, so null has to be answered here.
HEKA_EXPORT uint32_t GetSweepTraceCount(const TSweepRecord* sweep) { return sweep ? TraceCountOf(sweep) : 0; }

// Stores the number unchecked; GetSweepLength compares it with each sweep's trace count when it is
// used.
HEKA_EXPORT void SetTraceOfInterest(uint32_t trace) { g_instance.session.traceOfInterest = trace; }

HEKA_EXPORT void SetSeriesCompression(TSeriesRecord* series, uint32_t value) {
    // Keeps the low 8 bits only: 10 is stored as 10, but 256 becomes 0 and 257 becomes 1.
    if (series != nullptr) series->SeriesCompression = static_cast<uint8_t>(value);
}

HEKA_EXPORT uint8_t GetSeriesCompression(const TSeriesRecord* series) { return series ? series->SeriesCompression : 0; }

// ---- Lengths ------------------------------------------------------------------------------------------------

HEKA_EXPORT int32_t GetSweepLength(const TSweepRecord* sweep) {
    // Traces count from 0, so a sweep without a second trace has a length for trace 0 and gives 0
    // for trace 1.
    if (sweep == nullptr || traceOfInterest() >= TraceCountOf(sweep)) return 0;
    return sweep->PointCount;
}

// Unlike GetSweepLength, this takes no account of the trace of interest: a sweep without the
// selected trace still adds its points.
HEKA_EXPORT int32_t SeriesPTRLength(const TSeriesRecord* series) { return SeriesPointSum(series); }

HEKA_EXPORT int32_t GroupPtrLength(const TGroupRecord* group) { return GroupPointSum(group); }

// Group and series are indices from 0 into the default tree, resolved on each call, so the result
// follows the tree loaded last.
HEKA_EXPORT int32_t SeriesLength(uint32_t group, uint32_t series) {
    return SeriesPointSum(SeriesAt(GroupAt(pulse(), group), series));
}

HEKA_EXPORT int32_t GroupLength(uint32_t group) { return GroupPointSum(GroupAt(pulse(), group)); }

// ---- Parameters ---------------------------------------------------------------------------------------------

HEKA_EXPORT void GetRecFileName(uint8_t* text) {
    // The data file's name lies inside the root block, at a fixed offset and at most kNameLength
    // (14) bytes long.
    WriteText(text, FieldText(pulse().root + HALYARD_DATA_FILE_NAME, kNameLength));
}

HEKA_EXPORT double GetRecTime(void) {
    // The first sweep of series 0 in group 0 stands for the whole recording; PointAxis offers the
    // same sweep as a reference for time axes.
    const TSweepRecord* sweep = FirstSweep(SeriesAt(GroupAt(pulse(), 0), 0));
    return sweep ? sweep->SweepTime : 0.0;
}

HEKA_EXPORT void GetGroupLabel(uint8_t* text, const TGroupRecord* group) {
    // A null group still passes through WriteText, with an empty text.
    WriteText(text, group ? TEXT_FIELD(group, Label) : "");
}

HEKA_EXPORT void GetSeriesName(uint8_t* text, const TSeriesRecord* series) {
    // SeriesName holds what CompleteSeries put there: the linked stimulation's name, or zeros for
    // a series without a link.
    WriteText(text, series ? TEXT_FIELD(series, SeriesName) : "");
}

HEKA_EXPORT void GetSweepName(uint8_t* text, const TSweepRecord* sweep) {
    // SweepName builds a std::string and may throw when memory runs out, so it runs under
    // GuardedVoid, with the session's errors and the AccessViolation code.
    GuardedVoid(g_instance.session.errors, code::AccessViolation,
                [&] { WriteText(text, sweep ? SweepName(*sweep) : std::string()); });
}

HEKA_EXPORT double GetSweepTime(const TSweepRecord* sweep) { return sweep ? sweep->SweepTime : 0.0; }

HEKA_EXPORT double GetSweepCSlow(const TSweepRecord* sweep) { return sweep ? sweep->SweepCSlow : 0.0; }

HEKA_EXPORT double GetSweepRange(const TSweepRecord* sweep) { return SweepRange(sweep); }

// A 16-bit sample has 65536 values and so 65535 steps between the lowest and the highest; a range
// of 131.07 gives a step of 0.002. A null sweep has range 0 and so resolution 0.
HEKA_EXPORT double GetSweepResolution(const TSweepRecord* sweep) { return SweepRange(sweep) / 65535.0; }

// This voltage is computed by CompleteSeries when the tree is loaded, from the stimulation or the
// series' BaseVoltage.
HEKA_EXPORT double GetSweepVoltage(const TSweepRecord* sweep) { return sweep ? sweep->SweepVoltage : 0.0; }

HEKA_EXPORT double GetSweepZeroCurrent(const TSweepRecord* sweep) { return sweep ? sweep->ZeroOffset : 0.0; }

HEKA_EXPORT double GetSeriesBandWidth(const TSeriesRecord* series) { return series ? series->Bandwidth : 0.0; }

HEKA_EXPORT double GetSeriesTemperature(const TSeriesRecord* series) { return series ? series->Temperature : 0.0; }

HEKA_EXPORT uint8_t GetSeriesClipping(const TSeriesRecord* series) { return series ? series->Clipping : 0; }

HEKA_EXPORT double GetSeriesOffset(const TSeriesRecord* series) {
    return series ? static_cast<double>(series->SeriesOffset) : 0.0;
}

HEKA_EXPORT double GetSeriesRs(const TSeriesRecord* series) {
    // The record stores a conductance, and its reciprocal is the resistance: 0.25 gives 4.
    return series ? Reciprocal(static_cast<double>(series->SeriesConductance)) : 0.0;
}

// Goes through SeriesHolding for the sign: in recording mode 0 or 1 a stored level of -0.07 is
// returned as 0.07.
HEKA_EXPORT float GetSeriesVHold(const TSeriesRecord* series) { return series ? SeriesHolding(*series) : 0.0f; }

// GainCode is a code to look up, not the gain itself; SweepRange looks up the range from the same
// code.
HEKA_EXPORT float GetSeriesGain(const TSeriesRecord* series) { return series ? FindGainValue(series->GainCode) : 0.0f; }

HEKA_EXPORT void GetSeriesModeString(uint8_t* text, const TSeriesRecord* series) {
    WriteText(text, series ? RecordingModeName(series->RecordingMode) : "");
}

HEKA_EXPORT double GetSeriesSamplingRate(const TSeriesRecord* series) {
    // The link is null when the series' first sweep names no stimulation in the list, or once the
    // stimulus list has been released.
    if (series == nullptr || series->Stimulation == nullptr) return 0.0;
    // The rate is the reciprocal of the sampling interval: an XInterval of 0.0001 gives 10000.
    return Reciprocal(series->Stimulation->XInterval);
}
