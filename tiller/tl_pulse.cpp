// Tiller over a Pulse data set.
#include <limits>

#include "HEKAGlobals.h"
#include "pl_params.h"
#include "pl_recording.h"
#include "tl_recording.h"

using namespace heka;

namespace tiller {
namespace {

using namespace halyard;

// Serves the same questions as the PatchMaster class for a Pulse data set, whose data file and
// trees are loaded into rec_ by open. Its tree ends at the sweep, so a trace is just a number
// checked against the sweep's trace count, and its values are put together from the sweep and its
// series. What the format lacks, such as markers, trace records and an amplifier tree, is refused
// or left at zero. Queries need a successful open, and the pointers they hand out depend on rec_,
// which the destructor releases.
class PulseRecording final : public Recording {
public:
    // Since OpenPulse destroys the object when open fails, this also covers a data file that was
    // opened before its trees failed to load.
    ~PulseRecording() override { ReleaseRecording(rec_); }

    bool open(const std::string& name, OpenAttempt& attempt) {
        ErrorState& errors = attempt.errors;
        // The part is set before the first step that can fail, so the early return below needs
        // nothing more. It is replaced only when a tree fails; after a success it still says
        // DataFile and carries no meaning.
        attempt.part = Part::DataFile;
        if (!OpenDataFile(rec_, errors, name, FileLock::Shared)) return false;
        // The tree file is found by the data file's name with its extension exchanged, and the
        // largest size_t leaves the length of that name practically unlimited.
        const std::string pul = WithExtension(name, ".pul", std::numeric_limits<size_t>::max());
        const bool loaded =
            LoadPulFile(rec_, errors, pul, FileLock::Shared, std::numeric_limits<size_t>::max()) != nullptr;
        // A non-null result is not enough: an error recorded during loading makes the open fail as
        // well.
        if (loaded && !errors.failed()) return true;
        // The stimulus tree loads first, under its own codes; the pulse tree's are 5 and 9.
        const bool pulseTree = errors.code() == code::PulOpen || errors.code() == code::PulRead;
        // Whatever is not one of the two pulse tree codes is put down to the stimulus tree,
        // including a failure that left no code at all.
        attempt.part = pulseTree ? Part::PulseTree : Part::StimulusTree;
        return false;
    }

    tiller_format format() const override { return TILLER_FORMAT_PULSE; }

    uint32_t groupCount() const override { return HeldCount(rec_.pulse.groupCount, rec_.pulse.groups); }
    uint32_t seriesCount(uint32_t g) const override { return SeriesCountOf(group(g)); }
    uint32_t sweepCount(uint32_t g, uint32_t s) const override { return SweepCountOf(series(g, s)); }
    uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) const override { return TraceCountOf(sweep(g, s, w)); }

    // Counts are summed over the full tree, after a clear that gives them their zero start. One
    // group of two series with five single-trace sweeps each gives 2 series, 10 sweeps and 10
    // traces.
    void recordingInfo(tiller_recording_info& info) const override {
        info = {};
        // The At lookups yield null for a missing record and do not refuse, so a data set without
        // groups, series or sweeps gets time 0 and no error.
        const TSweepRecord* first = FirstSweep(SeriesAt(GroupAt(rec_.pulse, 0), 0));
        info.time = first ? first->SweepTime : 0.0;
        info.format = format();
        info.version = rec_.pulse.header.Version;
        info.group_count = groupCount();
        for (uint32_t g = 0; g < info.group_count; ++g) {
            const TGroupRecord* grp = group(g);
            for (uint32_t s = 0; s < SeriesCountOf(grp); ++s) {
                const TSeriesRecord* ser = &grp->SeriesList[s];
                ++info.series_count;
                for (uint32_t w = 0; w < SweepCountOf(ser); ++w) {
                    ++info.sweep_count;
                    info.trace_count += TraceCountOf(&ser->Sweeps[w]);
                }
            }
        }
        info.stimulation_count = rec_.stim.count;
        // This format has no amplifier tree, so the value is fixed at the -1 that the PatchMaster
        // class uses for a recording without one.
        info.amplifier_series_count = -1;
        // The name is read from the raw root buffer at a fixed offset, with kNameLength as the
        // bound on the field.
        CopyText(info.file_name, FieldText(rec_.pulse.root + HALYARD_DATA_FILE_NAME, kNameLength));
    }

    void groupInfo(uint32_t g, tiller_group_info& info) const override {
        const TGroupRecord* grp = group(g);
        // Only the group's first series is consulted. If that one has no sweeps the time is 0,
        // even when a later series has some.
        const TSweepRecord* first = FirstSweep(SeriesAt(grp, 0));
        info = {};
        info.time = first ? first->SweepTime : 0.0;
        info.group = g;
        info.series_count = SeriesCountOf(grp);
        CopyText(info.label, FieldText(grp->Label, sizeof grp->Label));
    }

    void seriesInfo(uint32_t g, uint32_t s, tiller_series_info& info) const override {
        const TSeriesRecord* ser = series(g, s);
        const TSweepRecord* first = FirstSweep(ser);
        info = {};
        info.time = first ? first->SweepTime : 0.0;
        // The series stores a code, not a gain, so the value has to be looked up; PatchMaster
        // series store the number itself.
        info.gain = FindGainValue(ser->GainCode);
        info.rs = Reciprocal(static_cast<double>(ser->SeriesConductance));
        info.offset = static_cast<double>(ser->SeriesOffset);
        info.temperature = ser->Temperature;
        // Bandwidth, holding, interval and recording mode are kept per series here, so they are
        // filled in even for a series without sweeps. Only the time and the trace count depend on
        // the first sweep.
        info.bandwidth = ser->Bandwidth;
        info.holding = SeriesHolding(*ser);
        info.sampling_rate = Reciprocal(IntervalOf(ser));
        info.recording_mode = ser->RecordingMode;
        CopyText(info.mode, RecordingModeName(ser->RecordingMode));
        info.group = g;
        info.series = s;
        info.sweep_count = SweepCountOf(ser);
        info.trace_count = first ? TraceCountOf(first) : 0;
        info.clipping = ser->Clipping;
        info.compression = ser->SeriesCompression;
        CopyText(info.name, FieldText(ser->SeriesName, kNameLength));
    }

    void sweepInfo(uint32_t g, uint32_t s, uint32_t w, tiller_sweep_info& info) const override {
        // The series is needed beside the sweep because the temperature is stored there: sweeps of
        // one series report the same value.
        const TSeriesRecord* ser = series(g, s);
        const TSweepRecord* swp = sweep(g, s, w);
        info = {};
        info.time = swp->SweepTime;
        info.temperature = ser->Temperature;
        info.group = g;
        info.series = s;
        info.sweep = w;
        info.trace_count = TraceCountOf(swp);
        info.number = swp->SweepNumber;
        info.stim_index = swp->StimIndex;
        CopyText(info.name, SweepName(*swp));
    }

    void traceInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t t, tiller_trace_info& info) const override {
        const TSeriesRecord* ser = series(g, s);
        const TSweepRecord* swp = sweep(g, s, w);
        // With no trace record to look up, the index is checked by hand against the count. A sweep
        // with two traces accepts t = 0 and t = 1 and refuses 2.
        if (t >= TraceCountOf(swp)) Refuse(TILLER_TRACE_INDEX);
        // The trace number goes into RunOf, since the sweep's record describes all its traces and
        // only t tells their samples apart.
        const SampleRun run = RunOf(rec_, *swp, t, 1.0);
        const double interval = IntervalOf(ser);
        info = {};
        info.data_offset = run.firstSample;
        // Scale, zero offset, range, voltage and capacitance come from the sweep, so two traces of
        // one sweep differ here only in what the run supplies and in their index.
        info.scale = swp->DataScale;
        info.zero_offset = swp->ZeroOffset;
        info.x_interval = interval;
        info.sampling_rate = Reciprocal(interval);
        info.y_range = SweepRange(swp);
        // The range is spread over the 65535 steps of a 16-bit sample: 131.07 gives 0.002.
        info.resolution = info.y_range / 65535.0;
        info.bandwidth = ser->Bandwidth;
        info.holding = SeriesHolding(*ser);
        info.voltage = swp->SweepVoltage;
        info.cslow = swp->SweepCSlow;
        info.group = g;
        info.series = s;
        info.sweep = w;
        info.trace = t;
        info.point_count = run.pointCount;
        // Samples are reported as two-byte integers without asking the run, so width and format
        // must be changed together. Fields not set here, among them the markers and x_start, stay
        // at zero.
        info.format = TILLER_SAMPLE_INT16;
        info.sample_width = 2;
        info.recording_mode = ser->RecordingMode;
        CopyText(info.mode, RecordingModeName(ser->RecordingMode));
    }

    // The indices are not looked at, so even a sweep that does not exist gets the answer that
    // markers are not supported, and times is never written.
    void sweepMarkerTimes(uint32_t, uint32_t, uint32_t, int32_t, double*) const override { NoMarkers(); }
    void traceMarkerTimes(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, double*) const override { NoMarkers(); }

    const void* record(int32_t level, uint32_t g, uint32_t s, uint32_t w, uint32_t) const override {
        switch (level) {
            case TILLER_LEVEL_GROUP: return group(g);
            case TILLER_LEVEL_SERIES: return series(g, s);
            case TILLER_LEVEL_SWEEP: return sweep(g, s, w);
            // The trace level gets its own refusal, so a caller can tell a valid level that this
            // format lacks from a level number that is unknown.
            case TILLER_LEVEL_TRACE:
                Refuse(TILLER_NOT_SUPPORTED,
                       "A Pulse data set has no trace records: its sweeps describe their traces.");
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such level of the pulse tree.");
        }
    }

    // The amplifier tree is refused with a code of its own, and count is left unset in that case
    // as well as for an unknown tree.
    const void* treeList(int32_t tree, uint32_t& count) const override {
        switch (tree) {
            case TILLER_TREE_PULSE: count = groupCount(); return rec_.pulse.groups;
            case TILLER_TREE_STIMULUS: count = HeldCount(rec_.stim.count, rec_.stim.list); return rec_.stim.list;
            case TILLER_TREE_AMPLIFIER: Refuse(TILLER_NOT_SUPPORTED, "A Pulse data set has no amplifier tree.");
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such tree.");
        }
    }

    const void* treeRoot(int32_t tree, size_t& size) const override {
        switch (tree) {
            case TILLER_TREE_PULSE: size = sizeof rec_.pulse.root; return rec_.pulse.root;
            // The stimulus list can be had from treeList, but there is no root buffer to go with
            // it, so only the pulse tree has an answer here.
            case TILLER_TREE_STIMULUS: Refuse(TILLER_NOT_SUPPORTED, "A Pulse stimulus tree keeps no root buffer.");
            case TILLER_TREE_AMPLIFIER: Refuse(TILLER_NOT_SUPPORTED, "A Pulse data set has no amplifier tree.");
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such tree.");
        }
    }

    bool traceSource(uint32_t g, uint32_t s, uint32_t w, uint32_t t, double factor, const int32_t* timeBase,
                     TraceSource& source) const override {
        const TSweepRecord* swp = sweep(g, s, w);
        // The false result is kept for a missing trace; sweep() has already refused a bad group,
        // series or sweep. source is not touched in either case.
        if (t >= TraceCountOf(swp)) return false;
        source.run = RunOf(rec_, *swp, t, factor);
        // The axis is computed only on request, that is when timeBase is not null. It takes no
        // trace index, so the traces of a sweep share one axis.
        if (timeBase) source.axis = PointAxis(rec_.pulse, *timeBase, group(g), series(g, s), swp);
        return true;
    }

    uint32_t stimulusChannelCount(uint32_t g, uint32_t s, uint32_t w) const override {
        // The result is dropped on purpose: the call is there to refuse bad indices and a series
        // that names no stimulation, which would otherwise be reported as having one channel.
        stimulation(g, s, w);
        return kStimulusChannels;
    }

    void stimulusChannelInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                             tiller_stimulus_channel_info& info) const override {
        const TStimulationRecord& stim = channel(g, s, w, c);
        const TSeriesRecord* ser = series(g, s);
        const TSweepRecord* swp = sweep(g, s, w);
        info = {};
        // Holding and interval come from the series, not from the stimulation. The channel flags
        // and the relative mark are not filled in and stay 0.
        info.holding = SeriesHolding(*ser);
        info.interval = IntervalOf(ser);
        // The count is signed in the record. Without the test, -1 would turn into
        // 18446744073709551615 in the unsigned field.
        info.sample_count = swp->PointCount > 0 ? static_cast<uint64_t>(swp->PointCount) : 0;
        info.segment_count = HeldCount(stim.SegmentCount, stim.Segments);
        info.voltage_segment = stim.VoltageSegment;
    }

    int32_t traceStimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const override {
        // The index is checked although the answer is the same for each trace, so that -1 always
        // speaks of a trace that exists.
        if (t >= TraceCountOf(sweep(g, s, w))) Refuse(TILLER_TRACE_INDEX);
        return -1;
    }

    SweepStimulus stimulus(uint32_t g, uint32_t s, uint32_t w, uint32_t c) const override {
        // Called for its checks alone: a bad index or a missing stimulation is reported as such
        // before the general refusal below. That refusal does not return, which is why the method
        // has no return statement.
        channel(g, s, w, c);
        StimulusNotSupported(
            "The classes and durations of a Pulse stimulation's segments are not known: its "
            "waveform is not rebuilt.");
    }

private:
    // A Pulse stimulation has one list of segments: one channel, which no trace names.
    static constexpr uint32_t kStimulusChannels = 1;

    // The attribute tells the compiler that control does not come back, so Refuse must go on
    // leaving by another way than a return.
    [[noreturn]] static void NoMarkers() { Refuse(TILLER_NOT_SUPPORTED, "A Pulse data set stores no markers."); }

    const TGroupRecord* group(uint32_t g) const {
        const TGroupRecord* found = GroupAt(rec_.pulse, g);
        if (found == nullptr) Refuse(TILLER_GROUP_INDEX);
        return found;
    }
    const TSeriesRecord* series(uint32_t g, uint32_t s) const {
        const TSeriesRecord* found = SeriesAt(group(g), s);
        if (found == nullptr) Refuse(TILLER_SERIES_INDEX);
        return found;
    }
    // As each level first resolves the one above it, the error names the outermost index that is
    // wrong. The returned pointer is never null, and callers dereference it without a test.
    const TSweepRecord* sweep(uint32_t g, uint32_t s, uint32_t w) const {
        const TSweepRecord* found = SweepAt(series(g, s), w);
        if (found == nullptr) Refuse(TILLER_SWEEP_INDEX);
        return found;
    }

    // The stimulation of the sweep's series (all sweeps of a Pulse series share their first sweep's).
    const TStimulationRecord& stimulation(uint32_t g, uint32_t s, uint32_t w) const {
        // The stimulation hangs on the series, so w plays no part in finding it. This call only
        // makes sure that the sweep exists; without it a wrong w would pass unnoticed.
        sweep(g, s, w);
        const TStimulationRecord* found = series(g, s)->Stimulation;
        if (found == nullptr) BadStimulus("The series names no stimulation of the stimulus tree.");
        return *found;
    }
    const TStimulationRecord& channel(uint32_t g, uint32_t s, uint32_t w, uint32_t c) const {
        // The stimulation is resolved before c is checked, so a series without one is reported as
        // a bad stimulus even when c is out of range too. Only c = 0 passes the check.
        const TStimulationRecord& found = stimulation(g, s, w);
        CheckStimulusChannel(c, kStimulusChannels);
        return found;
    }

    // Zeroed at construction, so the destructor finds a defined state even if open stops at the
    // data file. The qualified name keeps it apart from the base class Recording.
    halyard::Recording rec_{};
};

}  // namespace

// Null means failure, with the reason left in attempt. On success the caller owns the object and,
// through it, the loaded data set.
std::unique_ptr<Recording> OpenPulse(const std::string& name, OpenAttempt& attempt) {
    auto recording = std::make_unique<PulseRecording>();
    if (!recording->open(name, attempt)) return nullptr;
    return recording;
}

}  // namespace tiller
