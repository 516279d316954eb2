// Tiller over a PatchMaster recording.
#include <cstring>
#include <limits>

#include "HEKAGlobals.h"
#include "pm_params.h"
#include "pm_recording.h"
#include "pm_stimulus.h"
#include "tl_recording.h"

using namespace heka;

namespace tiller {
namespace {

using namespace fenwick;

// Serves questions about one PatchMaster recording out of the trees that open loads into rec_. The
// query methods turn indices into records through the private group, series, sweep and trace
// helpers, which refuse an index that has no record, and then copy fields into the caller's struct
// or hand out the record itself. Nothing is loaded after open, so open has to succeed before a
// query is made. Pointers from record, treeList and treeRoot lead into data that rec_ holds and
// that the destructor gives up, so they must not outlive the object.
class PatchMasterRecording final : public Recording {
public:
    // This also runs after a failed open, when OpenPatchMaster drops the object, so whatever part
    // of rec_ was filled by then is released here and open needs no cleanup of its own.
    ~PatchMasterRecording() override { ReleaseRecording(rec_); }

    bool open(const std::string& name, OpenAttempt& attempt) {
        OpenOptions options;
        options.lock = FileLock::Shared;
        // The largest size_t puts no practical limit on the length of sibling names.
        // openSiblingAmplifier passes the same value for the ".amp" name, so both ways of deriving
        // a sibling keep to one rule.
        options.siblingNameLimit = std::numeric_limits<size_t>::max();
        options.keepPulseTreeFailure = true;
        ErrorState& errors = attempt.errors;
        // Both tests are needed: an error recorded in the state counts as a failure even when the
        // call itself returns true.
        if (!OpenRecording(rec_, errors, name, options) || errors.failed()) {
            // failedPart looks at the tree headers in rec_, so it has to run while the partly
            // loaded recording is still in place.
            attempt.part = failedPart(errors.code());
            return false;
        }
        char signature[4] = {};
        // A file shorter than four bytes fails the length test and is not taken for a bundle. The
        // length of 4 keeps the literal's terminating null out of the comparison. A file starting
        // with "DAT1" gives false and goes on to the sibling lookup.
        bundle_ = ReadAt(rec_.dataFile.file(), signature, 4, 0) == 4 && std::memcmp(signature, "DAT2", 4) == 0;
        // For a bundle the test stops here and no ".amp" file is looked for. Otherwise a false
        // result means that the amplifier file was there and loading it recorded an error, which
        // is why the part below can be named without looking at the code.
        if (bundle_ || openSiblingAmplifier(name, errors)) return true;
        attempt.part = Part::AmplifierTree;
        return false;
    }

    tiller_format format() const override {
        return bundle_ ? TILLER_FORMAT_PATCHMASTER_BUNDLE : TILLER_FORMAT_PATCHMASTER_FILES;
    }

    uint32_t groupCount() const override { return HeldCount(rec_.pulse.groupCount, rec_.pulse.groups); }
    uint32_t seriesCount(uint32_t g) const override { return SeriesCountOf(group(g)); }
    uint32_t sweepCount(uint32_t g, uint32_t s) const override { return SweepCountOf(series(g, s)); }
    uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) const override {
        return static_cast<uint32_t>(ArrayLength(sweep(g, s, w)->Traces));
    }

    // Totals are gathered by walking the whole pulse tree. Two groups of three series, each with
    // four sweeps of two traces, give 6 series, 24 sweeps and 48 traces.
    void recordingInfo(tiller_recording_info& info) const override {
        // Clearing comes first because the counters below are only ever incremented; leftovers
        // from an earlier call would be added to the totals.
        info = {};
        // GroupAt gives null for a group that is not there, where group() would refuse. A
        // recording without groups therefore still gets its info.
        info.time = FirstSweepTime(GroupAt(rec_.pulse, 0));
        info.format = format();
        info.version = rec_.pulse.header.Version;
        info.group_count = groupCount();
        for (uint32_t g = 0; g < info.group_count; ++g) {
            const TpmGroupRecord* grp = group(g);
            for (uint32_t s = 0; s < SeriesCountOf(grp); ++s) {
                const TpmSeriesRecord* ser = &grp->SeriesList[s];
                ++info.series_count;
                for (uint32_t w = 0; w < SweepCountOf(ser); ++w) {
                    ++info.sweep_count;
                    info.trace_count += static_cast<uint32_t>(ArrayLength(ser->Sweeps[w].Traces));
                }
            }
        }
        info.stimulation_count = rec_.stim.count;
        // The value -1 tells a recording without an amplifier tree from one whose tree is there
        // but holds 0 series.
        info.amplifier_series_count = hasAmplifier() ? rec_.amp.seriesCount : -1;
        CopyText(info.file_name, FieldText(rec_.pulse.recFileName, kRecFileNameLength));
    }

    void groupInfo(uint32_t g, tiller_group_info& info) const override {
        // The lookup comes before the struct is cleared, so a refused index leaves the caller's
        // info as it was. The other info methods that take indices keep this order too.
        const TpmGroupRecord* grp = group(g);
        info = {};
        info.time = FirstSweepTime(grp);
        info.group = g;
        info.series_count = SeriesCountOf(grp);
        CopyText(info.label, FieldText(grp->Label, sizeof grp->Label));
    }

    void seriesInfo(uint32_t g, uint32_t s, tiller_series_info& info) const override {
        const TpmSeriesRecord* ser = series(g, s);
        const TpmSweepRecord* first = FirstSweep(ser);
        info = {};
        info.time = ser->SeriesTime;
        // A stored gain of 5e6 is reported as 0.005. The product is formed in double and narrowed
        // to float afterwards.
        info.gain = static_cast<float>(ser->CurrentGain * 1e-9);
        // The record keeps a conductance and the caller gets a resistance: 1e-7 S becomes 1e7 ohm.
        info.rs = Reciprocal(ser->SeriesConductance);
        info.offset = ser->SeriesOffset;
        info.temperature = first ? first->Temperature : 0.0;
        info.cslow = ser->SeriesCSlow;
        // These values belong to traces, so the first trace of the first sweep stands for the
        // whole series; later traces that differ are not seen here. Without a sweep or a trace the
        // fields keep the zeros set above.
        if (const TpmTraceRecord* trace0 = TraceAt(first, 0)) {
            info.bandwidth = trace0->Bandwidth;
            info.holding = HoldingLevelOf(rec_.stim, trace0);
            info.sampling_rate = Reciprocal(trace0->XInterval);
            info.recording_mode = trace0->RecordingMode;
            CopyText(info.mode, RecordingModeName(trace0->RecordingMode));
        }
        info.group = g;
        info.series = s;
        info.sweep_count = SweepCountOf(ser);
        info.trace_count = TraceCountOf(ser);
        info.clipping = ser->Clipping;
        // Only the low byte fits the target field: 0x0103 is reported as 3.
        info.compression = static_cast<uint8_t>(ser->SeriesCompression & 0xFFu);
        CopyText(info.name, FieldText(ser->Label, sizeof ser->Label));
    }

    void sweepInfo(uint32_t g, uint32_t s, uint32_t w, tiller_sweep_info& info) const override {
        const TpmSweepRecord* swp = sweep(g, s, w);
        info = {};
        info.time = swp->SweepTime;
        info.temperature = swp->Temperature;
        for (int k = 0; k < 4; ++k) info.markers[k] = swp->SweepMarkers[k];
        info.group = g;
        info.series = s;
        info.sweep = w;
        info.trace_count = static_cast<uint32_t>(ArrayLength(swp->Traces));
        info.number = swp->SweepNumber;
        info.stim_index = swp->StimIndex;
        CopyText(info.label, FieldText(swp->Label, sizeof swp->Label));
        CopyText(info.name, SweepName(*swp));
    }

    void traceInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t t, tiller_trace_info& info) const override {
        const TpmSweepRecord* swp = sweep(g, s, w);
        const TpmTraceRecord* trc = trace(swp, t);
        // Just the place, length and format of the run are used here, so the factor is a plain
        // 1.0. The trace's own scale and zero offset are reported beside them for the caller to
        // apply.
        const SampleRun run = RunOf(rec_, *trc, 1.0);
        info = {};
        info.data_offset = run.firstSample;
        info.scale = trc->DataScale;
        info.zero_offset = trc->ZeroOffset;
        info.x_interval = trc->XInterval;
        // XStart counts only when the record flags it as present; otherwise the trace is reported
        // to start at 0, whatever the field holds.
        info.x_start = trc->HasXStart != 0 ? trc->XStart : 0.0;
        info.sampling_rate = Reciprocal(trc->XInterval);
        info.y_range = trc->YRange;
        // A 16-bit value has 65536 levels and so 65535 steps between the lowest and the highest. A
        // range of 65.535 gives a resolution of 0.001.
        info.resolution = trc->YRange / 65535.0;
        info.bandwidth = trc->Bandwidth;
        info.holding = HoldingLevelOf(rec_.stim, trc);
        info.voltage = TraceVoltage(rec_.stim, *swp, *trc);
        info.cslow = SweepCSlow(*swp, trc);
        for (uint32_t k = 0; k < kTraceMarkers; ++k) info.markers[k] = trc->TraceMarkers[k];
        info.group = g;
        info.series = s;
        info.sweep = w;
        info.trace = t;
        info.point_count = run.pointCount;
        info.interleave_size = trc->InterleaveSize;
        info.interleave_skip = trc->InterleaveSkip;
        info.stim_channel = trc->StimChannel;
        info.format = static_cast<uint8_t>(run.format);
        info.sample_width = static_cast<uint8_t>(SampleWidth(run.format));
        info.big_endian = run.swapIntegers ? 1 : 0;
        info.recording_mode = trc->RecordingMode;
        CopyText(info.label, FieldText(trc->Label, sizeof trc->Label));
        CopyText(info.y_unit, FieldText(trc->YUnit, sizeof trc->YUnit));
        CopyText(info.x_unit, FieldText(trc->XUnit, sizeof trc->XUnit));
        CopyText(info.mode, RecordingModeName(trc->RecordingMode));
    }

    void sweepMarkerTimes(uint32_t g, uint32_t s, uint32_t w, int32_t timeBase, double times[4]) const override {
        const TpmSweepRecord* swp = sweep(g, s, w);
        for (uint32_t k = 0; k < kSweepMarkers; ++k)
            times[k] = MarkerTime(rec_.pulse, timeBase, swp->SweepMarkers[k], swp);
    }

    // The trace's own ParentSweep link supplies the sweep for the conversion, not the pointer
    // looked up here, so that link must be set in the loaded tree.
    void traceMarkerTimes(uint32_t g, uint32_t s, uint32_t w, uint32_t t, int32_t timeBase,
                          double times[10]) const override {
        const TpmTraceRecord* trc = trace(sweep(g, s, w), t);
        for (uint32_t k = 0; k < kTraceMarkers; ++k)
            times[k] = MarkerTime(rec_.pulse, timeBase, trc->TraceMarkers[k], trc->ParentSweep);
    }

    // The level decides the type behind the returned pointer, and the caller has to cast to match.
    // Indices below the level are ignored: at series level w and t may hold anything. Refuse does
    // not return, so the switch needs no value after it.
    const void* record(int32_t level, uint32_t g, uint32_t s, uint32_t w, uint32_t t) const override {
        switch (level) {
            case TILLER_LEVEL_GROUP: return group(g);
            case TILLER_LEVEL_SERIES: return series(g, s);
            case TILLER_LEVEL_SWEEP: return sweep(g, s, w);
            case TILLER_LEVEL_TRACE: return trace(sweep(g, s, w), t);
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such level of the pulse tree.");
        }
    }

    // The count is a number of list elements, unlike the size from treeRoot, which is in bytes.
    const void* treeList(int32_t tree, uint32_t& count) const override {
        switch (tree) {
            case TILLER_TREE_PULSE: count = groupCount(); return rec_.pulse.groups;
            case TILLER_TREE_STIMULUS: count = HeldCount(rec_.stim.count, rec_.stim.list); return rec_.stim.list;
            case TILLER_TREE_AMPLIFIER:
                if (!hasAmplifier()) Refuse(TILLER_NOT_SUPPORTED, "The recording has no amplifier tree.");
                count = HeldCount(rec_.amp.seriesCount, rec_.amp.series);
                return rec_.amp.series;
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such tree.");
        }
    }

    const void* treeRoot(int32_t tree, size_t& size) const override {
        switch (tree) {
            // sizeof measures the whole buffer only as long as root is an array within the tree.
            // Were it turned into a pointer, the size reported would silently become that of the
            // pointer.
            case TILLER_TREE_PULSE: size = sizeof rec_.pulse.root; return rec_.pulse.root;
            case TILLER_TREE_STIMULUS: size = sizeof rec_.stim.root; return rec_.stim.root;
            case TILLER_TREE_AMPLIFIER:
                if (!hasAmplifier()) Refuse(TILLER_NOT_SUPPORTED, "The recording has no amplifier tree.");
                size = sizeof rec_.amp.root;
                return rec_.amp.root;
            default: Refuse(TILLER_INVALID_ARGUMENT, "No such tree.");
        }
    }

    // A missing trace yields false, while a bad group, series or sweep is refused. A caller going
    // through sweeps with unequal trace counts can thus pass over one: with two traces, t = 2
    // returns false and leaves source untouched.
    bool traceSource(uint32_t g, uint32_t s, uint32_t w, uint32_t t, double factor, const int32_t* timeBase,
                     TraceSource& source) const override {
        const TpmSweepRecord* swp = sweep(g, s, w);
        const TpmTraceRecord* trc = TraceAt(swp, t);
        if (trc == nullptr) return false;
        source.run = RunOf(rec_, *trc, factor);
        // A null timeBase means that no axis is wanted, and source.axis then stays as the caller
        // left it. The group and series lookups cannot refuse here, because sweep() above has
        // already gone through both.
        if (timeBase) source.axis = PointAxis(rec_.pulse, *timeBase, group(g), series(g, s), swp, *trc);
        return true;
    }

    uint32_t stimulusChannelCount(uint32_t g, uint32_t s, uint32_t w) const override {
        return StimulusChannelCount(rec_.stim, *sweep(g, s, w));
    }

    void stimulusChannelInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                             tiller_stimulus_channel_info& info) const override {
        const TpmSweepRecord& swp = *sweep(g, s, w);
        const TpmChannelRecord& chn = channel(swp, c);
        SweepStimulus sampling;
        // The interval and point count come from the sweep and its stimulation, without the
        // channel, so the channels of one sweep report the same sampling.
        SweepSampling(swp, StimulationOf(rec_.stim, swp), sampling);
        info = {};
        info.holding = chn.HoldingLevel;
        info.interval = sampling.interval;
        info.sample_count = sampling.pointCount;
        info.segment_count = HeldCount(chn.SegmentCount, chn.Segments);
        info.voltage_segment = chn.VoltageSegment;
        info.flags = chn.ChannelFlags;
        info.relative = LevelsRelative(chn) ? 1 : 0;
    }

    int32_t traceStimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const override {
        return StimulusChannelOfTrace(rec_.stim, *trace(sweep(g, s, w), t));
    }

    SweepStimulus stimulus(uint32_t g, uint32_t s, uint32_t w, uint32_t c) const override {
        const TpmSweepRecord& swp = *sweep(g, s, w);
        return ChannelStimulus(channel(swp, c), swp);
    }

private:
    // The part of the recording that a failure to open it is about, from its code and from the trees it loaded:
    // the trees load in the order of the bundle's items (or ".pgf", then ".pul"), and each loader stores its
    // tree's header before it reads further, so a tree whose header is there is one that was reached.
    Part failedPart(int32_t code) const {
        // A tree that was never reached still has the zeroed header from rec_'s initialiser, so
        // the magic number shows whether loading got that far.
        const auto reached = [](const TTreeRootRecord& header) { return header.Magic == kTreeMagic; };
        switch (code) {
            case code::DatOpen:
            case code::DatRead: return Part::DataFile;
            case code::PulRead:
            case code::NoGroup: return Part::PulseTree;
            case code::AmpOpen:
            case code::AmpRead: return Part::AmplifierTree;
            case code::PulseFile:
                // The magic test must come first: an unread header has version 0, which would pass
                // as below 9 and put the blame on the pulse tree. With a header that was read,
                // version 8 points to the pulse tree and version 9 to the stimulus tree.
                return reached(rec_.pulse.header) && rec_.pulse.header.Version < 9 ? Part::PulseTree
                                                                                   : Part::StimulusTree;
            // The stimulus file is opened before the pulse file, so once the stimulus header is
            // there the file that would not open is the pulse one. Changing the load order would
            // make this answer wrong.
            case code::TreeFileOpen: return reached(rec_.stim.header) ? Part::PulseTree : Part::StimulusTree;
            default: return Part::StimulusTree;  // code 10, or none for a stimulus tree without stimulations
        }
    }

    // The sibling layout keeps the amplifier states in a ".amp" file of the data file's name; a recording without
    // one has no amplifier tree, and one that is there must load like every other tree.
    bool openSiblingAmplifier(const std::string& name, ErrorState& errors) {
        const std::string amp = WithExtension(name, ".amp", std::numeric_limits<size_t>::max());
        // A missing file is a success. rec_.amp keeps its zeroed header, and hasAmplifier then
        // answers false.
        if (!NativeFileExists(amp)) return true;
        LoadAmpFile(rec_.amp, errors, amp, FileLock::Shared);
        // The loader's result is not used; the error state alone decides. That works because open
        // gets here only with no failure recorded so far.
        return !errors.failed();
    }

    // This holds for both layouts, since it looks at the loaded header and not at where the tree
    // came from. A tree with no series still counts as present, which a test of seriesCount would
    // miss.
    bool hasAmplifier() const { return rec_.amp.header.Magic == kTreeMagic; }

    const TpmChannelRecord& channel(const TpmSweepRecord& swp, uint32_t c) const {
        // The check has to precede the lookup, whose result is dereferenced at once. With two
        // channels, c may be 0 or 1.
        CheckStimulusChannel(c, StimulusChannelCount(rec_.stim, swp));
        return *StimulusChannelAt(rec_.stim, swp, c);
    }

    // The lookups are chained: sweep calls series, which calls group. The outermost bad index is
    // therefore the one reported: in a recording of two groups, sweep(5, 9, 9) is refused with
    // TILLER_GROUP_INDEX.
    const TpmGroupRecord* group(uint32_t g) const {
        const TpmGroupRecord* found = GroupAt(rec_.pulse, g);
        if (found == nullptr) Refuse(TILLER_GROUP_INDEX);
        return found;
    }
    const TpmSeriesRecord* series(uint32_t g, uint32_t s) const {
        const TpmSeriesRecord* found = SeriesAt(group(g), s);
        if (found == nullptr) Refuse(TILLER_SERIES_INDEX);
        return found;
    }
    const TpmSweepRecord* sweep(uint32_t g, uint32_t s, uint32_t w) const {
        const TpmSweepRecord* found = SweepAt(series(g, s), w);
        if (found == nullptr) Refuse(TILLER_SWEEP_INDEX);
        return found;
    }
    // It takes the sweep instead of three indices, so that a caller needing both records, such as
    // traceInfo, walks down the tree once.
    static const TpmTraceRecord* trace(const TpmSweepRecord* sweep, uint32_t t) {
        const TpmTraceRecord* found = TraceAt(sweep, t);
        if (found == nullptr) Refuse(TILLER_TRACE_INDEX);
        return found;
    }

    // The braces zero the structure, which failedPart and hasAmplifier depend on when they read
    // headers of trees that were not loaded. The namespace is spelled out because plain Recording
    // would name the base class.
    fenwick::Recording rec_{};
    bool bundle_ = false;
};

}  // namespace

// On failure the result is null and attempt holds the part and the errors. The half-opened object
// is destroyed on the way out, which releases what it had loaded.
std::unique_ptr<Recording> OpenPatchMaster(const std::string& name, OpenAttempt& attempt) {
    auto recording = std::make_unique<PatchMasterRecording>();
    if (!recording->open(name, attempt)) return nullptr;
    return recording;
}

}  // namespace tiller
