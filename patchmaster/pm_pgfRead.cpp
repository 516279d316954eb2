// PatchMaster stimulus tree: the loader with each segment's per-sweep voltages, and the voltage that a sweep
// takes from it.
#include <cstring>

#include "Boundary.h"
#include "HEKAGlobals.h"
#include "pm_pgfDef.h"

using namespace heka;

namespace fenwick {

namespace {

// Sweep k of a pairing order (modes 2 and 7): v[0] first, then the pairs (v[2], v[1]), (v[4], v[3]), ...; with
// an even number of sweeps the last sweep, which no pair takes, gets the one value left over, v[n-1].
uint32_t RisingPairsPosition(uint32_t n, uint32_t k) {
    if (k == 0) return 0;
    if (k % 2 == 1) return k + 1 < n ? k + 1 : k;
    return k - 1;
}

// Sweep k of the falling pairing order (modes 3 and 8): v[n-1] first, then the pairs from the end, so that the
// last two sweeps get v[0], v[1]; with an even number of sweeps sweep 1, which no pair takes, gets v[n-2].
uint32_t FallingPairsPosition(uint32_t n, uint32_t k) {
    if (k == 0) return n - 1;
    if (n % 2 == 0 && k == 1) return n - 2;
    const uint32_t fromEnd = n - 1 - k;
    return fromEnd % 2 == 0 ? fromEnd + 1 : fromEnd - 1;
}

}  // namespace

uint32_t OrderedPosition(uint8_t mode, uint32_t n, uint32_t k) {
    if (k >= n) return kNoPosition;
    switch (mode) {
        case 0:
        case 5: return k;
        case 1:
        case 6: return n - 1 - k;
        case 2:
        case 7: return RisingPairsPosition(n, k);
        case 3:
        case 8: return FallingPairsPosition(n, k);
        case 4:
        case 9: return k % 2 == 0 ? k / 2 : n - 1 - k / 2;  // from both ends in turn
        default: return kNoPosition;
    }
}

namespace {

// The per-sweep voltages of a whole stimulus tree are bounded: a few header bytes can declare a sweep count of
// 2^31 - 1 for every segment, which no real protocol has. Beyond this many voltages the tree is refused.
constexpr uint64_t kMaxSweepVoltages = uint64_t{1} << 24;

// Hands the stepped values v[0..n-1] to the sweeps in the order of the increment mode; under a mode without an
// order every sweep keeps 0.0.
void OrderVoltages(uint8_t mode, const double* v, double* out, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t position = OrderedPosition(mode, n, k);
        if (position != kNoPosition) out[k] = v[position];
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
        tree_.list = NewArrayOf<TpmStimulationRecord>(tree_.arena, count);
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
        double* out = NewArrayOf<double>(tree_.arena, n);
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
        channel.Segments = NewArrayOf<TpmStimSegmentRecord>(tree_.arena, segments);
        channel.SegmentCount = static_cast<int32_t>(segments);
        channel.Stimulation = &stimulation;
        for (uint32_t k = 0; k < segments; ++k) readSegment(channel.Segments[k], channel);
    }

    void readStimulation(TpmStimulationRecord& stimulation) {
        ReadRecordContents(reader_, &stimulation, size(1), kStimulationCapacity);
        const uint32_t channels = ReadChildCount(reader_);
        stimulation.Channels = NewArrayOf<TpmChannelRecord>(tree_.arena, channels);
        stimulation.ChannelCount = static_cast<int32_t>(channels);
        for (uint32_t k = 0; k < channels; ++k) readChannel(stimulation.Channels[k], stimulation);
    }

    StimulusTree& tree_;
    FileReader& reader_;
    uint64_t voltages_ = 0;
};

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
    ReleaseArena(tree.arena);
    tree.list = nullptr;
    tree.count = 0;
}

}  // namespace fenwick
