// Pulse pulse tree: LoadPul (stimulus tree first, then the four-level tree, then links and sweep voltages),
// and the navigation, length and parameter exports.
#include <cmath>
#include <cstring>
#include <string>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pl_pgfDef.h"
#include "pl_pulDef.h"

using namespace heka;

namespace halyard {

PulseTree g_pulse = {};
uint32_t g_traceOfInterest = 0;

namespace {

uint32_t LevelSize(int level) { return g_pulse.header.LevelSizes[level]; }

void ReadSeries(FileReader& reader, TSeriesRecord& series, TGroupRecord& group) {
    ReadRecordContents(reader, &series, LevelSize(2), kSeriesCapacity);
    series.ParentGroup = &group;
    const uint32_t sweeps = ReadChildCount(reader);
    series.Sweeps = NewArrayOf<TSweepRecord>(sweeps);
    series.SweepsCount = static_cast<int32_t>(sweeps);
    for (uint32_t k = 0; k < sweeps; ++k) {
        TSweepRecord& sweep = series.Sweeps[k];
        ReadRecordContents(reader, &sweep, LevelSize(3), kSweepCapacity);
        sweep.ParentSeries = &series;
        reader.skip(4);  // the sweep's own child count
    }
}

void ReadGroup(FileReader& reader, TGroupRecord& group) {
    ReadRecordContents(reader, &group, LevelSize(1), kGroupCapacity);
    const uint32_t count = ReadChildCount(reader);
    group.SeriesList = NewArrayOf<TSeriesRecord>(count);
    group.SeriesCount = static_cast<int32_t>(count);
    for (uint32_t k = 0; k < count; ++k) ReadSeries(reader, group.SeriesList[k], group);
}

void ReadPulseTree(FileReader& reader) {
    ReadTreeHeader(reader, g_pulse.header);
    RequireLevels(g_pulse.header, kPulseLevels);
    ReleasePulseTree();
    std::memset(g_pulse.root, 0, sizeof g_pulse.root);
    ReadRootContents(reader, g_pulse.root, int64_t{LevelSize(0)} - VersionBytes(g_pulse.header), kPulRootCapacity);
    const uint32_t groups = ReadChildCount(reader);
    g_pulse.groups = NewArrayOf<TGroupRecord>(groups);
    g_pulse.groupCount = groups;
    for (uint32_t k = 0; k < groups; ++k) ReadGroup(reader, g_pulse.groups[k]);
}

// The voltage that stands in for a sweep voltage of 0: the series' BaseVoltage, negated for recording modes 0
// and 1.
double FallbackVoltage(const TSeriesRecord& series) {
    return series.RecordingMode <= 1 ? -series.BaseVoltage : series.BaseVoltage;
}

// Links a series to the stimulation of its first sweep, names it after it and computes every sweep's voltage.
// A series whose first sweep names no stimulation in the list stays unlinked, and its sweeps take the fallback.
void CompleteSeries(TSeriesRecord& series) {
    const TSweepRecord* first = FirstSweep(&series);
    const TStimulationRecord* stimulation = first ? StimulationNumbered(first->StimIndex) : nullptr;
    series.Stimulation = const_cast<TStimulationRecord*>(stimulation);
    std::memset(series.SeriesName, 0, kNameLength);
    if (stimulation) std::memcpy(series.SeriesName, stimulation->StimName, kNameLength);
    const TStimSegmentRecord* segment = SegmentNumbered(stimulation, stimulation ? stimulation->VoltageSegment : 0);
    SteppedVoltage stepped(segment ? segment->VoltageFactor : 0.0, segment ? segment->Voltage : 0.0,
                           segment ? segment->VoltageIncrement : 0.0);
    const uint32_t sweeps = SweepCountOf(&series);
    for (uint32_t n = 0; n < sweeps; ++n) {
        double voltage = stepped.next();
        if (voltage == 0.0 || std::isnan(voltage)) voltage = FallbackVoltage(series);
        series.Sweeps[n].SweepVoltage = voltage;
    }
}

void CompleteTree() {
    const uint32_t groups = g_pulse.groupCount;
    for (uint32_t g = 0; g < groups; ++g) {
        TGroupRecord& group = g_pulse.groups[g];
        const uint32_t count = SeriesCountOf(&group);
        for (uint32_t s = 0; s < count; ++s) CompleteSeries(group.SeriesList[s]);
    }
}

TGroupRecord** LoadPulFile(const std::string& name) {
    if (LoadPGFFile(WithExtension(name, ".pgf")) == nullptr) return nullptr;
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::PulOpen, failure);
        return nullptr;
    }
    FileReader reader(file.fd());
    try {
        ReadPulseTree(reader);
    } catch (...) {
        ReleasePulseTree();
        ReportUnexpected(code::PulRead);
        return nullptr;
    }
    file.close();
    CompleteTree();
    return &g_pulse.groups;
}

// ---- Lengths ------------------------------------------------------------------------------------------------

// A negative PointCount adds nothing: the loaders read no sample for it, and a negative term would make the sum
// smaller than what they write for the other sweeps, so that a buffer of the reported length would overflow.
int32_t SeriesPointSum(const TSeriesRecord* series) {
    uint32_t sum = 0;
    const uint32_t sweeps = SweepCountOf(series);
    for (uint32_t k = 0; k < sweeps; ++k) {
        const int32_t points = series->Sweeps[k].PointCount;
        if (points > 0) sum += static_cast<uint32_t>(points);
    }
    return static_cast<int32_t>(sum);
}

int32_t GroupPointSum(const TGroupRecord* group) {
    uint32_t sum = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k) sum += static_cast<uint32_t>(SeriesPointSum(&group->SeriesList[k]));
    return static_cast<int32_t>(sum);
}

// ---- Parameters ---------------------------------------------------------------------------------------------

double Reciprocal(double value) { return value == 0.0 ? 0.0 : 1.0 / value; }

std::string SweepName(const TSweepRecord& sweep) {
    std::string name;
    if (const TSeriesRecord* series = sweep.ParentSeries) name = FieldText(series->SeriesName, kNameLength);
    name += ".Sweep";
    name += std::to_string(sweep.SweepNumber);
    return name;
}

double SweepRange(const TSweepRecord* sweep) {
    if (sweep == nullptr || sweep->ParentSeries == nullptr) return 0.0;
    return static_cast<double>(FindRangeValue(sweep->ParentSeries->GainCode));
}

}  // namespace

void ReleasePulseTree() {
    const int32_t groups = ArrayLength(g_pulse.groups);
    for (int32_t g = 0; g < groups; ++g) {
        TGroupRecord& group = g_pulse.groups[g];
        const int32_t count = ArrayLength(group.SeriesList);
        for (int32_t s = 0; s < count; ++s) FreeArray(group.SeriesList[s].Sweeps);
        FreeArray(group.SeriesList);
    }
    FreeArray(g_pulse.groups);
    g_pulse.groups = nullptr;
    g_pulse.groupCount = 0;
}

void UnlinkStimulations() {
    const int32_t groups = ArrayLength(g_pulse.groups);
    for (int32_t g = 0; g < groups; ++g) {
        TGroupRecord& group = g_pulse.groups[g];
        const int32_t count = ArrayLength(group.SeriesList);
        for (int32_t s = 0; s < count; ++s) group.SeriesList[s].Stimulation = nullptr;
    }
}

}  // namespace halyard

using namespace halyard;

#define TEXT_FIELD(record, field) FieldText((record)->field, sizeof((record)->field))

// ---- Pulse tree ---------------------------------------------------------------------------------------------

HEKA_EXPORT TGroupRecord** LoadPul(const uint8_t* name) {
    return Guarded<TGroupRecord**>(code::PulRead, nullptr, [&] { return LoadPulFile(FromLengthPrefixed(name)); });
}

HEKA_EXPORT void DisposePulseTree(void) { ReleasePulseTree(); }

HEKA_EXPORT uint8_t DataFormat(const TSweepRecord* sweep) {
    if (sweep == nullptr) return 0;
    return (sweep->SweepFlags & 4u) != 0 ? sweep->DataFormat : 0;
}

// ---- Navigation and settings --------------------------------------------------------------------------------

HEKA_EXPORT uint32_t GroupsCount(void) { return g_pulse.groupCount; }

HEKA_EXPORT TGroupRecord** GroupsPTR(void) { return g_pulse.groupCount == 0 ? nullptr : &g_pulse.groups; }

HEKA_EXPORT void* PulRootPTR(void) { return g_pulse.groupCount == 0 ? nullptr : g_pulse.root; }

HEKA_EXPORT TGroupRecord* GetGroup(uint32_t index) { return const_cast<TGroupRecord*>(GroupAt(index)); }

HEKA_EXPORT uint32_t GetGroupSeriesCount(const TGroupRecord* group) {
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

HEKA_EXPORT uint32_t GetSweepTraceCount(const TSweepRecord* sweep) { return sweep ? TraceCountOf(sweep) : 0; }

HEKA_EXPORT void SetTraceOfInterest(uint32_t trace) { g_traceOfInterest = trace; }

HEKA_EXPORT void SetSeriesCompression(TSeriesRecord* series, uint32_t value) {
    if (series != nullptr) series->SeriesCompression = static_cast<uint8_t>(value);
}

HEKA_EXPORT uint8_t GetSeriesCompression(const TSeriesRecord* series) {
    return series ? series->SeriesCompression : 0;
}

// ---- Lengths ------------------------------------------------------------------------------------------------

HEKA_EXPORT int32_t GetSweepLength(const TSweepRecord* sweep) {
    if (sweep == nullptr || g_traceOfInterest >= TraceCountOf(sweep)) return 0;
    return sweep->PointCount;
}

HEKA_EXPORT int32_t SeriesPTRLength(const TSeriesRecord* series) { return SeriesPointSum(series); }

HEKA_EXPORT int32_t GroupPtrLength(const TGroupRecord* group) { return GroupPointSum(group); }

HEKA_EXPORT int32_t SeriesLength(uint32_t group, uint32_t series) {
    return SeriesPointSum(SeriesAt(GroupAt(group), series));
}

HEKA_EXPORT int32_t GroupLength(uint32_t group) { return GroupPointSum(GroupAt(group)); }

// ---- Parameters ---------------------------------------------------------------------------------------------

HEKA_EXPORT void GetRecFileName(uint8_t* text) {
    WriteText(text, FieldText(g_pulse.root + HALYARD_DATA_FILE_NAME, kNameLength));
}

HEKA_EXPORT double GetRecTime(void) {
    const TSweepRecord* sweep = FirstSweep(SeriesAt(GroupAt(0), 0));
    return sweep ? sweep->SweepTime : 0.0;
}

HEKA_EXPORT void GetGroupLabel(uint8_t* text, const TGroupRecord* group) {
    WriteText(text, group ? TEXT_FIELD(group, Label) : "");
}

HEKA_EXPORT void GetSeriesName(uint8_t* text, const TSeriesRecord* series) {
    WriteText(text, series ? TEXT_FIELD(series, SeriesName) : "");
}

HEKA_EXPORT void GetSweepName(uint8_t* text, const TSweepRecord* sweep) {
    GuardedVoid(code::AccessViolation, [&] { WriteText(text, sweep ? SweepName(*sweep) : std::string()); });
}

HEKA_EXPORT double GetSweepTime(const TSweepRecord* sweep) { return sweep ? sweep->SweepTime : 0.0; }

HEKA_EXPORT double GetSweepCSlow(const TSweepRecord* sweep) { return sweep ? sweep->SweepCSlow : 0.0; }

HEKA_EXPORT double GetSweepRange(const TSweepRecord* sweep) { return SweepRange(sweep); }

HEKA_EXPORT double GetSweepResolution(const TSweepRecord* sweep) { return SweepRange(sweep) / 65535.0; }

HEKA_EXPORT double GetSweepVoltage(const TSweepRecord* sweep) { return sweep ? sweep->SweepVoltage : 0.0; }

HEKA_EXPORT double GetSweepZeroCurrent(const TSweepRecord* sweep) { return sweep ? sweep->ZeroOffset : 0.0; }

HEKA_EXPORT double GetSeriesBandWidth(const TSeriesRecord* series) { return series ? series->Bandwidth : 0.0; }

HEKA_EXPORT double GetSeriesTemperature(const TSeriesRecord* series) { return series ? series->Temperature : 0.0; }

HEKA_EXPORT uint8_t GetSeriesClipping(const TSeriesRecord* series) { return series ? series->Clipping : 0; }

HEKA_EXPORT double GetSeriesOffset(const TSeriesRecord* series) {
    return series ? static_cast<double>(series->SeriesOffset) : 0.0;
}

HEKA_EXPORT double GetSeriesRs(const TSeriesRecord* series) {
    return series ? Reciprocal(static_cast<double>(series->SeriesConductance)) : 0.0;
}

HEKA_EXPORT float GetSeriesVHold(const TSeriesRecord* series) {
    if (series == nullptr) return 0.0f;
    return series->RecordingMode <= 1 ? -series->HoldingLevel : series->HoldingLevel;
}

HEKA_EXPORT float GetSeriesGain(const TSeriesRecord* series) {
    return series ? FindGainValue(series->GainCode) : 0.0f;
}

HEKA_EXPORT void GetSeriesModeString(uint8_t* text, const TSeriesRecord* series) {
    WriteText(text, series ? RecordingModeName(series->RecordingMode) : "");
}

HEKA_EXPORT double GetSeriesSamplingRate(const TSeriesRecord* series) {
    if (series == nullptr || series->Stimulation == nullptr) return 0.0;
    return Reciprocal(series->Stimulation->XInterval);
}
