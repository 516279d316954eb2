// PatchMaster stimulus tree: the loader with each segment's per-sweep voltages, LoadPGF, and the values that
// the pulse tree's sweeps take from it.
#include <cstring>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pm_pgfDef.h"

using namespace heka;

namespace fenwick {

StimulusTree g_stim = {};

namespace {

// The per-sweep voltages of a whole stimulus tree are bounded: a few header bytes can declare a sweep count of
// 2^31 - 1 for every segment, which no real protocol has. Beyond this many voltages the tree is refused.
constexpr uint64_t kMaxSweepVoltages = uint64_t{1} << 24;
uint64_t g_voltagesThisLoad = 0;

uint32_t LevelSize(int level) { return g_stim.header.LevelSizes[level]; }

// Hands the stepped values v[0..n-1] to the sweeps in the order of the increment mode. For the pairing modes
// with an even number of sweeps the one sweep that the pairing leaves out gets the one value it leaves over.
void OrderVoltages(uint8_t mode, const double* v, double* out, uint32_t n) {
    if (n == 0) return;
    switch (mode) {
        case 0:
        case 5:
            for (uint32_t k = 0; k < n; ++k) out[k] = v[k];
            break;
        case 1:
        case 6:
            for (uint32_t k = 0; k < n; ++k) out[k] = v[n - 1 - k];
            break;
        case 2:
        case 7:
            out[0] = v[0];
            for (uint32_t k = 1; k + 2 <= n; k += 2) {
                out[k] = v[k + 1];
                out[k + 1] = v[k];
            }
            if (n % 2 == 0) out[n - 1] = v[n - 1];
            break;
        case 3:
        case 8:
            out[0] = v[n - 1];
            for (uint32_t p = 0; p + 3 <= n; p += 2) {
                out[n - 2 - p] = v[p];
                out[n - 1 - p] = v[p + 1];
            }
            if (n % 2 == 0) out[1] = v[n - 2];
            break;
        case 4:
        case 9:
            for (uint32_t h = 0; h <= (n - 1) / 2; ++h) {
                out[2 * h] = v[h];
                if (2 * h < n - 1) out[2 * h + 1] = v[n - 1 - h];
            }
            break;
        default:
            break;  // no order: every sweep keeps 0.0
    }
}

// The base voltage of a segment's voltage source; a source outside 0 to 11 takes the segment's own voltage.
double BaseVoltage(const TpmStimSegmentRecord& segment) {
    const int32_t source = segment.VoltageSource;
    if (source >= 2 && source <= 11)
        return LoadLE<double>(g_stim.root, kRootParamsOffset + 8 * static_cast<size_t>(source - 2));
    return segment.Voltage;
}

void ComputeSweepVoltages(TpmStimSegmentRecord& segment) {
    const TpmChannelRecord* channel = segment.Channel;
    const int32_t sweepCount = channel->Stimulation->SweepCount;
    if (sweepCount < 0) ThrowRangeError();
    const uint32_t n = static_cast<uint32_t>(sweepCount);
    g_voltagesThisLoad += n;
    if (g_voltagesThisLoad > kMaxSweepVoltages) ThrowRangeError();
    double* out = NewArrayOf<double>(n);
    segment.SweepVoltages = out;
    if (n == 0) return;
    if (segment.VoltageSource == 1) {
        for (uint32_t k = 0; k < n; ++k) out[k] = channel->HoldingLevel;
        return;
    }
    double* stepped = NewArrayOf<double>(n);
    SteppedVoltage voltage(segment.VoltageFactor, BaseVoltage(segment), segment.VoltageIncrement);
    for (uint32_t k = 0; k < n; ++k) stepped[k] = voltage.next();
    OrderVoltages(segment.IncrementMode, stepped, out, n);
    FreeArray(stepped);
}

void ReadSegment(FileReader& reader, TpmStimSegmentRecord& segment, TpmChannelRecord& channel) {
    ReadRecordContents(reader, &segment, LevelSize(3), kSegmentCapacity);
    reader.skip(4);  // the segment's own child count
    segment.Channel = &channel;
    ComputeSweepVoltages(segment);
}

void ReadChannel(FileReader& reader, TpmChannelRecord& channel, TpmStimulationRecord& stimulation) {
    ReadRecordContents(reader, &channel, LevelSize(2), kChannelCapacity);
    const uint32_t segments = ReadChildCount(reader);
    channel.Segments = NewArrayOf<TpmStimSegmentRecord>(segments);
    channel.SegmentCount = static_cast<int32_t>(segments);
    channel.Stimulation = &stimulation;
    for (uint32_t k = 0; k < segments; ++k) ReadSegment(reader, channel.Segments[k], channel);
}

void ReadStimulation(FileReader& reader, TpmStimulationRecord& stimulation) {
    ReadRecordContents(reader, &stimulation, LevelSize(1), kStimulationCapacity);
    const uint32_t channels = ReadChildCount(reader);
    stimulation.Channels = NewArrayOf<TpmChannelRecord>(channels);
    stimulation.ChannelCount = static_cast<int32_t>(channels);
    for (uint32_t k = 0; k < channels; ++k) ReadChannel(reader, stimulation.Channels[k], stimulation);
}

TpmStimulationRecord* ReadStimTreeOrFail(FileReader& reader, int32_t start) {
    reader.seek(start);
    ReadTreeHeader(reader, g_stim.header);
    if (g_stim.header.Version < 9) {
        SetHEKAError(code::PulseFile, kPulseFileMessage);
        return nullptr;
    }
    RequireLevels(g_stim.header, kStimLevels);
    ReleaseStimList();
    std::memset(g_stim.root, 0, sizeof g_stim.root);
    ReadRootContents(reader, g_stim.root, int64_t{LevelSize(0)} - 4, kStimRootCapacity);
    const uint32_t count = ReadChildCount(reader);
    g_stim.list = NewArrayOf<TpmStimulationRecord>(count);
    g_stim.count = count;
    g_voltagesThisLoad = 0;
    for (uint32_t k = 0; k < count; ++k) ReadStimulation(reader, g_stim.list[k]);
    return g_stim.list;
}

void ReleaseChannel(TpmChannelRecord& channel) {
    const int32_t segments = ArrayLength(channel.Segments);
    for (int32_t k = 0; k < segments; ++k) FreeArray(channel.Segments[k].SweepVoltages);
    FreeArray(channel.Segments);
    channel.Segments = nullptr;
}

}  // namespace

TpmStimulationRecord* LoadPGFFile(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::TreeFileOpen, failure);
        return nullptr;
    }
    FileReader reader(file.fd());
    return ReadStimTree(reader, 0);
}

namespace {

// The sweep's trace of interest, checked against its series' TraceCount (code 1 when outside).
const TpmTraceRecord* TraceOfInterest(const TpmSweepRecord* sweep) {
    if (sweep == nullptr) return nullptr;
    if (g_traceOfInterest >= TraceCountOf(SeriesOf(sweep))) {
        ReportTraceIndexError();
        return nullptr;
    }
    return TraceAt(sweep, g_traceOfInterest);
}

double SweepVoltageOf(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = TraceOfInterest(sweep);
    if (trace == nullptr) return 0.0;
    const TpmSweepRecord* first = FirstSweep(SeriesOf(sweep));
    if (first == nullptr) return 0.0;
    const TpmChannelRecord* channel = ChannelNumbered(StimulationNumbered(first->StimIndex), trace->StimChannel);
    const TpmStimSegmentRecord* segment = channel ? SegmentNumbered(channel, channel->VoltageSegment) : nullptr;
    if (segment == nullptr) return 0.0;
    const int32_t number = sweep->SweepNumber;
    if (number < 1 || number > ArrayLength(segment->SweepVoltages)) return 0.0;
    return segment->SweepVoltages[number - 1];
}

}  // namespace

TpmStimulationRecord* ReadStimTree(FileReader& reader, int32_t start) {
    try {
        return ReadStimTreeOrFail(reader, start);
    } catch (...) {
        ReportUnexpected(code::PgfRead);
        return nullptr;
    }
}

void ReleaseStimList() {
    const int32_t count = ArrayLength(g_stim.list);
    for (int32_t s = 0; s < count; ++s) {
        TpmStimulationRecord& stimulation = g_stim.list[s];
        const int32_t channels = ArrayLength(stimulation.Channels);
        for (int32_t c = 0; c < channels; ++c) ReleaseChannel(stimulation.Channels[c]);
        FreeArray(stimulation.Channels);
    }
    FreeArray(g_stim.list);
    g_stim.list = nullptr;
    g_stim.count = 0;
}

}  // namespace fenwick

using namespace fenwick;

HEKA_EXPORT TpmStimulationRecord* LoadPGF(const char* name) {
    return Guarded<TpmStimulationRecord*>(code::PgfRead, nullptr, [&] {
        return LoadPGFFile(name ? std::string(name) : std::string());
    });
}

HEKA_EXPORT uint32_t StimRecordsCount(void) { return g_stim.count; }

HEKA_EXPORT void DisposeStimRecords(void) { ReleaseStimList(); }

HEKA_EXPORT double GetSweepVoltage(const TpmSweepRecord* sweep) { return SweepVoltageOf(sweep); }

HEKA_EXPORT double GetSweepZeroCurrent(const TpmSweepRecord* sweep) {
    const TpmTraceRecord* trace = TraceOfInterest(sweep);
    return trace ? trace->ZeroOffset : 0.0;
}
