// PatchMaster stimulus tree: the loader with each segment's per-sweep voltages, and the voltage that a sweep
// takes from it.
#include <cstring>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pm_pgfDef.h"

using namespace heka;

namespace fenwick {

namespace {

// The per-sweep voltages of a whole stimulus tree are bounded: a few header bytes can declare a sweep count of
// 2^31 - 1 for every segment, which no real protocol has. Beyond this many voltages the tree is refused.
constexpr uint64_t kMaxSweepVoltages = uint64_t{1} << 24;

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

// One load of a stimulus tree: the tree being filled, the sizes its header declares and the sweep voltages
// computed so far.
class StimLoad {
public:
    StimLoad(StimulusTree& tree, FileReader& reader) : tree_(tree), reader_(reader) {}

    // Raises the failures of reading; null with code 14 for a tree of the Pulse program.
    TpmStimulationRecord* run(ErrorState& errors, int32_t start) {
        reader_.seek(start);
        ReadTreeHeader(reader_, tree_.header);
        if (tree_.header.Version < 9) {
            SetHEKAError(errors, code::PulseFile, kPulseFileMessage);
            return nullptr;
        }
        RequireLevels(tree_.header, kStimLevels);
        ReleaseStimList(tree_);
        std::memset(tree_.root, 0, sizeof tree_.root);
        ReadRootContents(reader_, tree_.root, int64_t{size(0)} - 4, kStimRootCapacity);
        const uint32_t count = ReadChildCount(reader_);
        tree_.list = NewArrayOf<TpmStimulationRecord>(count);
        tree_.count = count;
        for (uint32_t k = 0; k < count; ++k) readStimulation(tree_.list[k]);
        return tree_.list;
    }

private:
    uint32_t size(int level) const { return LevelSize(tree_.header, level); }

    // The base voltage of a segment's voltage source; a source outside 0 to 11 takes the segment's own voltage.
    double baseVoltage(const TpmStimSegmentRecord& segment) const {
        const int32_t source = segment.VoltageSource;
        if (source >= 2 && source <= 11)
            return LoadLE<double>(tree_.root, kRootParamsOffset + 8 * static_cast<size_t>(source - 2));
        return segment.Voltage;
    }

    void computeSweepVoltages(TpmStimSegmentRecord& segment) {
        const TpmChannelRecord* channel = segment.Channel;
        const int32_t sweepCount = channel->Stimulation->SweepCount;
        if (sweepCount < 0) ThrowRangeError();
        const uint32_t n = static_cast<uint32_t>(sweepCount);
        voltages_ += n;
        if (voltages_ > kMaxSweepVoltages) ThrowRangeError();
        double* out = NewArrayOf<double>(n);
        segment.SweepVoltages = out;
        if (n == 0) return;
        if (segment.VoltageSource == 1) {
            for (uint32_t k = 0; k < n; ++k) out[k] = channel->HoldingLevel;
            return;
        }
        double* stepped = NewArrayOf<double>(n);
        SteppedVoltage voltage(segment.VoltageFactor, baseVoltage(segment), segment.VoltageIncrement);
        for (uint32_t k = 0; k < n; ++k) stepped[k] = voltage.next();
        OrderVoltages(segment.IncrementMode, stepped, out, n);
        FreeArray(stepped);
    }

    void readSegment(TpmStimSegmentRecord& segment, TpmChannelRecord& channel) {
        ReadRecordContents(reader_, &segment, size(3), kSegmentCapacity);
        reader_.skip(4);  // the segment's own child count
        segment.Channel = &channel;
        computeSweepVoltages(segment);
    }

    void readChannel(TpmChannelRecord& channel, TpmStimulationRecord& stimulation) {
        ReadRecordContents(reader_, &channel, size(2), kChannelCapacity);
        const uint32_t segments = ReadChildCount(reader_);
        channel.Segments = NewArrayOf<TpmStimSegmentRecord>(segments);
        channel.SegmentCount = static_cast<int32_t>(segments);
        channel.Stimulation = &stimulation;
        for (uint32_t k = 0; k < segments; ++k) readSegment(channel.Segments[k], channel);
    }

    void readStimulation(TpmStimulationRecord& stimulation) {
        ReadRecordContents(reader_, &stimulation, size(1), kStimulationCapacity);
        const uint32_t channels = ReadChildCount(reader_);
        stimulation.Channels = NewArrayOf<TpmChannelRecord>(channels);
        stimulation.ChannelCount = static_cast<int32_t>(channels);
        for (uint32_t k = 0; k < channels; ++k) readChannel(stimulation.Channels[k], stimulation);
    }

    StimulusTree& tree_;
    FileReader& reader_;
    uint64_t voltages_ = 0;
};

void ReleaseChannel(TpmChannelRecord& channel) {
    const int32_t segments = ArrayLength(channel.Segments);
    for (int32_t k = 0; k < segments; ++k) FreeArray(channel.Segments[k].SweepVoltages);
    FreeArray(channel.Segments);
    channel.Segments = nullptr;
}

}  // namespace

TpmStimulationRecord* LoadPGFFile(StimulusTree& tree, ErrorState& errors, const std::string& name, FileLock lock) {
    LockedFile file = OpenOrReport(errors, name, code::TreeFileOpen, lock);
    if (!file.isOpen()) return nullptr;
    FileReader reader(file.file());
    return ReadStimTree(tree, errors, reader, 0);
}

TpmStimulationRecord* ReadStimTree(StimulusTree& tree, ErrorState& errors, FileReader& reader, int32_t start) {
    try {
        return StimLoad(tree, reader).run(errors, start);
    } catch (...) {
        ReportUnexpected(errors, code::PgfRead);
        return nullptr;
    }
}

void ReleaseStimList(StimulusTree& tree) {
    const int32_t count = ArrayLength(tree.list);
    for (int32_t s = 0; s < count; ++s) {
        TpmStimulationRecord& stimulation = tree.list[s];
        const int32_t channels = ArrayLength(stimulation.Channels);
        for (int32_t c = 0; c < channels; ++c) ReleaseChannel(stimulation.Channels[c]);
        FreeArray(stimulation.Channels);
    }
    FreeArray(tree.list);
    tree.list = nullptr;
    tree.count = 0;
}

}  // namespace fenwick
