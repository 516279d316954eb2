// PatchMaster pulse tree: the loader, LoadPul, and the navigation and length exports.
#include <algorithm>
#include <cstring>
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pm_pgfDef.h"
#include "pm_pulDef.h"

using namespace heka;

namespace fenwick {

PulseTree g_pulse = {};
uint32_t g_traceOfInterest = 0;

namespace {

uint32_t LevelSize(int level) { return g_pulse.header.LevelSizes[level]; }

void ReleaseSweep(TpmSweepRecord& sweep) {
    FreeArray(sweep.Traces);
    sweep.Traces = nullptr;
}

void ReleaseSeries(TpmSeriesRecord& series) {
    const int32_t sweeps = ArrayLength(series.Sweeps);
    for (int32_t k = 0; k < sweeps; ++k) ReleaseSweep(series.Sweeps[k]);
    FreeArray(series.Sweeps);
    series.Sweeps = nullptr;
}

void ReleaseGroup(TpmGroupRecord& group) {
    const int32_t count = ArrayLength(group.SeriesList);
    for (int32_t k = 0; k < count; ++k) ReleaseSeries(group.SeriesList[k]);
    FreeArray(group.SeriesList);
    group.SeriesList = nullptr;
}

void ReadTrace(FileReader& reader, TpmTraceRecord& trace, TpmSweepRecord& sweep) {
    ReadRecordContents(reader, &trace, LevelSize(4), kTraceCapacity);
    trace.ParentSweep = &sweep;
    reader.skip(4);  // the trace's own child count
}

void ReadSweep(FileReader& reader, TpmSweepRecord& sweep, TpmSeriesRecord& series) {
    ReadRecordContents(reader, &sweep, LevelSize(3), kSweepCapacity);
    sweep.ParentSeries = &series;
    const uint32_t traces = ReadChildCount(reader);
    sweep.Traces = NewArrayOf<TpmTraceRecord>(traces);
    series.TraceCount = static_cast<int32_t>(traces);
    for (uint32_t k = 0; k < traces; ++k) ReadTrace(reader, sweep.Traces[k], sweep);
}

void ReadSeries(FileReader& reader, TpmSeriesRecord& series, TpmGroupRecord& group) {
    ReadRecordContents(reader, &series, LevelSize(2), kSeriesCapacity);
    series.ParentGroup = &group;
    const uint32_t sweeps = ReadChildCount(reader);
    series.Sweeps = NewArrayOf<TpmSweepRecord>(sweeps);
    series.SweepsCount = static_cast<int32_t>(sweeps);
    for (uint32_t k = 0; k < sweeps; ++k) ReadSweep(reader, series.Sweeps[k], series);
}

void ReadGroup(FileReader& reader, TpmGroupRecord& group) {
    ReadRecordContents(reader, &group, LevelSize(1), kGroupCapacity);
    const uint32_t count = ReadChildCount(reader);
    group.SeriesList = NewArrayOf<TpmSeriesRecord>(count);
    group.SeriesCount = static_cast<int32_t>(count);
    for (uint32_t k = 0; k < count; ++k) ReadSeries(reader, group.SeriesList[k], group);
}

void ReadPulseTreeOrFail(FileReader& reader, int32_t start) {
    reader.seek(start);
    ReadTreeHeader(reader, g_pulse.header);
    if (g_pulse.header.Version < 9) {
        SetHEKAError(code::PulseFile, kPulseFileMessage);
        return;
    }
    RequireLevels(g_pulse.header, kPulseLevels);
    ReleasePulseTree();
    std::memset(g_pulse.root, 0, sizeof g_pulse.root);
    ReadRootContents(reader, g_pulse.root, int64_t{LevelSize(0)} - 4, kPulRootCapacity);
    const uint32_t groups = ReadChildCount(reader);
    g_pulse.groups = NewArrayOf<TpmGroupRecord>(groups);
    g_pulse.groupCount = groups;
    for (uint32_t k = 0; k < groups; ++k) ReadGroup(reader, g_pulse.groups[k]);
}

}  // namespace

void ReadPulseTree(FileReader& reader, int32_t start) {
    try {
        ReadPulseTreeOrFail(reader, start);
    } catch (...) {
        ReportUnexpected(code::PulRead);
    }
}

void ReleasePulseTree() {
    const int32_t count = ArrayLength(g_pulse.groups);
    for (int32_t k = 0; k < count; ++k) ReleaseGroup(g_pulse.groups[k]);
    FreeArray(g_pulse.groups);
    g_pulse.groups = nullptr;
    g_pulse.groupCount = 0;
}

void SetRecFileName(const char* name, size_t length) {
    const std::string_view file = WithoutDirectory(std::string_view(name, length));
    std::memset(g_pulse.recFileName, 0, kRecFileNameLength);
    std::memcpy(g_pulse.recFileName, file.data(), std::min(file.size(), kRecFileNameLength));
}

TpmGroupRecord** LoadPulFile(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::TreeFileOpen, failure);
        return nullptr;
    }
    FileReader reader(file.fd());
    ReadPulseTree(reader, 0);
    SetRecFileName(name.data(), name.size());
    return &g_pulse.groups;
}

namespace {

// Sum of the PointCount of trace t over the series' sweeps, wrapping as a 32-bit signed sum. A sweep that
// holds fewer traces than the series' TraceCount adds nothing, and so does a negative PointCount: the loaders
// read no sample for it, and a negative term would make the sum smaller than what they write for the other
// sweeps, so that a buffer of the reported length would overflow.
int32_t SumPointCounts(const TpmSeriesRecord* series, uint32_t trace) {
    uint32_t sum = 0;
    const uint32_t sweeps = SweepCountOf(series);
    for (uint32_t k = 0; k < sweeps; ++k)
        if (const TpmTraceRecord* record = TraceAt(&series->Sweeps[k], trace))
            if (record->PointCount > 0) sum += static_cast<uint32_t>(record->PointCount);
    return static_cast<int32_t>(sum);
}

int32_t SweepTraceLength(const TpmSweepRecord* sweep, uint32_t trace) {
    if (sweep == nullptr) return 0;
    if (trace >= TraceCountOf(SeriesOf(sweep))) {
        ReportTraceIndexError();
        return 0;
    }
    const TpmTraceRecord* record = TraceAt(sweep, trace);
    return record ? record->PointCount : 0;
}

int32_t SeriesPtrTraceSum(const TpmSeriesRecord* series, uint32_t trace) {
    if (series == nullptr) return 0;
    if (trace >= TraceCountOf(series)) {
        ReportTraceIndexError();
        return 0;
    }
    return SumPointCounts(series, trace);
}

int32_t GroupPtrTraceSum(const TpmGroupRecord* group, uint32_t trace) {
    uint32_t sum = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k)
        sum += static_cast<uint32_t>(SeriesPtrTraceSum(&group->SeriesList[k], trace));
    return static_cast<int32_t>(sum);
}

// Index-based sum: a bad group or series index is reported as a trace index error; a trace outside the
// series' traces gives 0 without an error.
int32_t IndexedSeriesTraceSum(const TpmSeriesRecord* series, uint32_t trace) {
    if (series == nullptr) {
        ReportTraceIndexError();
        return 0;
    }
    if (trace >= TraceCountOf(series)) return 0;
    return SumPointCounts(series, trace);
}

int32_t IndexedGroupTraceSum(uint32_t groupIndex, uint32_t trace) {
    const TpmGroupRecord* group = GroupAt(groupIndex);
    if (group == nullptr) {
        ReportGroupIndexError();
        return 0;
    }
    uint32_t sum = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k)
        sum += static_cast<uint32_t>(IndexedSeriesTraceSum(&group->SeriesList[k], trace));
    return static_cast<int32_t>(sum);
}

uint32_t Low16(uint32_t value) { return value & 0xFFFFu; }

}  // namespace

}  // namespace fenwick

using namespace fenwick;

// ---- Pulse tree ---------------------------------------------------------------------------------------------

HEKA_EXPORT TpmGroupRecord** LoadPul(const uint8_t* name) {
    return Guarded<TpmGroupRecord**>(code::PulRead, nullptr, [&] { return LoadPulFile(FromLengthPrefixed(name)); });
}

HEKA_EXPORT void DisposePulseTree(void) { ReleasePulseTree(); }

HEKA_EXPORT uint8_t DataFormat(const TpmSweepRecord* sweep) {
    if (sweep == nullptr) return 4;
    const TpmTraceRecord* trace =
        g_traceOfInterest < TraceCountOf(SeriesOf(sweep)) ? TraceAt(sweep, g_traceOfInterest) : nullptr;
    if (trace == nullptr) {
        ReportTraceIndexError();
        return 4;
    }
    return trace->DataFormat;
}

// ---- Navigation ---------------------------------------------------------------------------------------------

HEKA_EXPORT uint32_t GroupsCount(void) { return g_pulse.groupCount; }

HEKA_EXPORT TpmGroupRecord** GroupsPTR(void) { return g_pulse.groupCount == 0 ? nullptr : &g_pulse.groups; }

HEKA_EXPORT void* PulRootPTR(void) { return g_pulse.groupCount == 0 ? nullptr : g_pulse.root; }

HEKA_EXPORT TpmGroupRecord* GetGroup(uint32_t index) {
    const TpmGroupRecord* group = GroupAt(index);
    if (group == nullptr) ReportGroupIndexError();
    return const_cast<TpmGroupRecord*>(group);
}

HEKA_EXPORT uint32_t GetGroupSeriesCount(const TpmGroupRecord* group) {
    return group ? static_cast<uint32_t>(group->SeriesCount) : 0;
}

HEKA_EXPORT TpmSeriesRecord* GetGroupSeries(const TpmGroupRecord* group, uint32_t index) {
    if (group == nullptr) return nullptr;
    const TpmSeriesRecord* series = SeriesAt(group, index);
    if (series == nullptr) ReportSeriesIndexError();
    return const_cast<TpmSeriesRecord*>(series);
}

HEKA_EXPORT uint32_t GetSeriesSweepsCount(const TpmSeriesRecord* series) {
    return series ? static_cast<uint32_t>(series->SweepsCount) : 0;
}

HEKA_EXPORT TpmSweepRecord* GetSeriesSweep(const TpmSeriesRecord* series, uint32_t index) {
    if (series == nullptr) return nullptr;
    const TpmSweepRecord* sweep = SweepAt(series, index);
    if (sweep == nullptr) ReportSweepIndexError();
    return const_cast<TpmSweepRecord*>(sweep);
}

HEKA_EXPORT uint32_t GetSweepTraceCount(const TpmSweepRecord* sweep) {
    const TpmSeriesRecord* series = SeriesOf(sweep);
    return series ? static_cast<uint32_t>(series->TraceCount) : 0;
}

HEKA_EXPORT void SetTraceOfInterest(uint32_t trace) { g_traceOfInterest = trace; }

HEKA_EXPORT void SetSeriesCompression(TpmSeriesRecord* series, uint32_t value) {
    if (series != nullptr) series->SeriesCompression = static_cast<uint8_t>(value);
}

HEKA_EXPORT uint8_t GetSeriesCompression(const TpmSeriesRecord* series) {
    return series ? static_cast<uint8_t>(series->SeriesCompression & 0xFFu) : 0;
}

// ---- Lengths ------------------------------------------------------------------------------------------------

HEKA_EXPORT int32_t GetSweepLength(const TpmSweepRecord* sweep) {
    return SweepTraceLength(sweep, Low16(g_traceOfInterest));
}

HEKA_EXPORT int32_t SeriesPtrTraceLength(const TpmSeriesRecord* series, uint32_t trace) {
    return SeriesPtrTraceSum(series, Low16(trace));
}

HEKA_EXPORT int32_t SeriesPtrLength(const TpmSeriesRecord* series) {
    return SeriesPtrTraceSum(series, Low16(g_traceOfInterest));
}

HEKA_EXPORT int32_t GroupPtrTraceLength(const TpmGroupRecord* group, uint32_t trace) {
    return GroupPtrTraceSum(group, Low16(trace));
}

HEKA_EXPORT int32_t GroupPtrLength(const TpmGroupRecord* group) {
    return GroupPtrTraceSum(group, Low16(g_traceOfInterest));
}

HEKA_EXPORT int32_t SeriesTraceLength(uint32_t group, uint32_t series, uint32_t trace) {
    return IndexedSeriesTraceSum(SeriesAt(GroupAt(Low16(group)), Low16(series)), Low16(trace));
}

HEKA_EXPORT int32_t SeriesLength(uint32_t group, uint32_t series) {
    return IndexedSeriesTraceSum(SeriesAt(GroupAt(Low16(group)), Low16(series)), Low16(g_traceOfInterest));
}

HEKA_EXPORT int32_t GroupTraceLength(uint32_t group, uint32_t trace) {
    return IndexedGroupTraceSum(Low16(group), Low16(trace));
}

HEKA_EXPORT int32_t GroupLength(uint32_t group) {
    return IndexedGroupTraceSum(Low16(group), Low16(g_traceOfInterest));
}

// ---- Record parameters ----------------------------------------------------------------------------------------

namespace fenwick {
namespace {

// The sweep's trace selected by the trace of interest; reports code 1 and gives null when there is none.
const TpmTraceRecord* SelectedTrace(const TpmSweepRecord* sweep) {
    if (sweep == nullptr) return nullptr;
    const TpmTraceRecord* trace =
        g_traceOfInterest < TraceCountOf(SeriesOf(sweep)) ? TraceAt(sweep, g_traceOfInterest) : nullptr;
    if (trace == nullptr) ReportTraceIndexError();
    return trace;
}

// The series' selected trace: that of its first sweep, checked against the series' own TraceCount.
const TpmTraceRecord* SelectedTrace(const TpmSeriesRecord* series) {
    if (series == nullptr) return nullptr;
    const TpmTraceRecord* trace =
        g_traceOfInterest < TraceCountOf(series) ? TraceAt(FirstSweep(series), g_traceOfInterest) : nullptr;
    if (trace == nullptr) ReportTraceIndexError();
    return trace;
}

double Reciprocal(double value) { return value == 0.0 ? 0.0 : 1.0 / value; }

double FirstSweepTime(const TpmGroupRecord* group) {
    const TpmSweepRecord* sweep = FirstSweep(SeriesAt(group, 0));
    return sweep ? sweep->SweepTime : 0.0;
}

float HoldingLevelOf(const TpmTraceRecord* trace) {
    const TpmChannelRecord* channel = ChannelOfTrace(trace);
    return channel ? static_cast<float>(channel->HoldingLevel) : 0.0f;
}

// Shifts a marker time of sweep w to the reference of the time base. A time base outside 0 to 3 applies no
// shift; a reference series that the tree lacks gives no time (0).
double MarkerTime(double marker, const TpmSweepRecord* w) {
    if (marker == 0.0) return 0.0;
    if (w == nullptr) return marker;
    const TpmSeriesRecord* reference = nullptr;
    const TpmSeriesRecord* own = SeriesOf(w);
    switch (TimeBase()) {
        case 0: reference = SeriesAt(GroupAt(0), 0); break;
        case 1: reference = own ? SeriesAt(own->ParentGroup, 0) : nullptr; break;
        case 2: reference = own; break;
        default: return marker;
    }
    if (reference == nullptr) return 0.0;
    return marker + (w->SweepTime - reference->SeriesTime);
}

constexpr uint32_t kTraceMarkers = 10;
constexpr uint32_t kSweepMarkers = 4;

double TraceMarker(const TpmTraceRecord* trace, uint32_t index) {
    const uint32_t marker = index & 0xFFu;
    if (marker >= kTraceMarkers) {
        SetHEKAErrorCode(code::MarkerIndex);
        return 0.0;
    }
    if (trace == nullptr) return 0.0;
    return MarkerTime(trace->TraceMarkers[marker], trace->ParentSweep);
}

std::string SweepName(const TpmSweepRecord* sweep) {
    std::string name;
    if (const TpmSeriesRecord* series = SeriesOf(sweep)) name = FieldText(series->Label, sizeof series->Label);
    name += ".Sweep";
    name += std::to_string(sweep->SweepNumber);
    name += FieldText(sweep->Label, sizeof sweep->Label);
    return name;
}

}  // namespace
}  // namespace fenwick

#define TEXT_FIELD(record, field) FieldText((record)->field, sizeof((record)->field))

HEKA_EXPORT void GetGroupLabel(uint8_t* text, const TpmGroupRecord* group) {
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

HEKA_EXPORT void GetRecFileName(uint8_t* text) {
    WriteText(text, FieldText(g_pulse.recFileName, kRecFileNameLength));
}

HEKA_EXPORT void GetSweepName(uint8_t* text, const TpmSweepRecord* sweep) {
    GuardedVoid(code::AccessViolation, [&] { WriteText(text, sweep ? SweepName(sweep) : std::string()); });
}

HEKA_EXPORT void GetSelTraceName(uint8_t* text, const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = SelectedTrace(sweep);
    WriteText(text, trace ? TEXT_FIELD(trace, Label) : "");
}

HEKA_EXPORT void GetSeriesXUnit(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    WriteText(text, trace ? TEXT_FIELD(trace, XUnit) : "");
}

HEKA_EXPORT void GetSeriesYUnit(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    WriteText(text, trace ? TEXT_FIELD(trace, YUnit) : "");
}

HEKA_EXPORT void GetSeriesModeString(uint8_t* text, const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    WriteText(text, trace ? RecordingModeName(trace->RecordingMode) : "");
}

HEKA_EXPORT double GetSweepTime(const TpmSweepRecord* sweep) { return sweep ? sweep->SweepTime : 0.0; }

HEKA_EXPORT double GetRecTime(void) { return FirstSweepTime(GroupAt(0)); }

HEKA_EXPORT double GetGroupTime(uint32_t index) {
    const TpmGroupRecord* group = GroupAt(index);
    if (group == nullptr) {
        ReportGroupIndexError();
        return 0.0;
    }
    return FirstSweepTime(group);
}

HEKA_EXPORT double GetTraceRange(const TpmTraceRecord* trace) { return trace ? trace->YRange : 0.0; }

HEKA_EXPORT double GetTraceResolution(const TpmTraceRecord* trace) { return trace ? trace->YRange / 65535.0 : 0.0; }

HEKA_EXPORT double GetSeriesOffset(const TpmSeriesRecord* series) { return series ? series->SeriesOffset : 0.0; }

HEKA_EXPORT uint8_t GetSeriesClipping(const TpmSeriesRecord* series) { return series ? series->Clipping : 0; }

HEKA_EXPORT float GetSeriesGain(const TpmSeriesRecord* series) {
    return series ? static_cast<float>(series->CurrentGain * 1e-9) : 0.0f;
}

HEKA_EXPORT double GetSeriesRs(const TpmSeriesRecord* series) {
    return series ? Reciprocal(series->SeriesConductance) : 0.0;
}

HEKA_EXPORT double GetSeriesTemperature(const TpmSeriesRecord* series) {
    const TpmSweepRecord* sweep = FirstSweep(series);
    return sweep ? sweep->Temperature : 0.0;
}

HEKA_EXPORT float GetTraceVHold(const TpmTraceRecord* trace) { return HoldingLevelOf(trace); }

HEKA_EXPORT double GetSweepRange(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = SelectedTrace(sweep);
    return trace ? trace->YRange : 0.0;
}

HEKA_EXPORT double GetSweepResolution(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = SelectedTrace(sweep);
    return trace ? trace->YRange / 65535.0 : 0.0;
}

HEKA_EXPORT double GetSeriesBandWidth(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    return trace ? trace->Bandwidth : 0.0;
}

HEKA_EXPORT double GetSeriesSamplingRate(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    return trace ? Reciprocal(trace->XInterval) : 0.0;
}

HEKA_EXPORT float GetSeriesVHold(const TpmSeriesRecord* series) {
    const TpmTraceRecord* trace = SelectedTrace(series);
    return trace ? HoldingLevelOf(trace) : 0.0f;
}

HEKA_EXPORT double GetSweepCSlow(const TpmSweepRecord* sweep) {
    if (sweep == nullptr) return 0.0;
    const TpmSeriesRecord* series = SeriesOf(sweep);
    const TpmTraceRecord* trace =
        g_traceOfInterest < TraceCountOf(series) ? TraceAt(sweep, g_traceOfInterest) : nullptr;
    if (trace != nullptr && trace->TraceCSlow != 0.0) return trace->TraceCSlow;
    return series ? series->SeriesCSlow : 0.0;
}

HEKA_EXPORT double GetTraceMarker(const TpmTraceRecord* trace, uint32_t marker) { return TraceMarker(trace, marker); }

HEKA_EXPORT double GetSweepMarker(const TpmSweepRecord* sweep, uint32_t index) {
    const uint32_t marker = index & 0xFFu;
    if (marker >= kSweepMarkers) {
        SetHEKAErrorCode(code::MarkerIndex);
        return 0.0;
    }
    if (sweep == nullptr) return 0.0;
    return MarkerTime(sweep->SweepMarkers[marker], sweep);
}

HEKA_EXPORT double GetIntTraceMarker(const TpmSweepRecord* sweep, uint32_t marker) {
    const TpmTraceRecord* trace = SelectedTrace(sweep);
    return trace ? TraceMarker(trace, marker) : 0.0;
}
