/*
 * Drives the library over a loaded recording and checks that what it returns agrees with itself.
 * The pulse tree walk goes through the raw records first, then the exports, then the loads, so
 * counts are checked against their lists before later stages index with them. The loads size their
 * buffers by the length exports and draw on a shared Budget. The stages share the library's global
 * trace of interest, which each one that changes it puts back to 0. Refused calls leave an error
 * code pending, which CheckFenwickError collects at the end; ResetFenwick then clears the library
 * for the next input.
 */
#include "fenwick_walk.h"

#include <algorithm>
#include <memory>
#include <string>

namespace fuzz {

namespace {

// Trace indices tried per series: the first few and the first one past the series' TraceCount.
constexpr uint32_t kTracesTried = 8;

// Volatile, so the compiler cannot drop the reads and calls whose results are added here.
volatile uint32_t g_sink = 0;

// A series' TraceCount as an unsigned bound (0 when negative); copied out of the packed record.
uint32_t TraceCountOf(const TpmSeriesRecord* series) {
    const int32_t count = series->TraceCount;
    // Without the test for negative counts, -1 would turn into a bound of 4294967295.
    return count > 0 ? static_cast<uint32_t>(count) : 0u;
}

// Integer results convert to double on the way in. Only the low 32 bits are added and the sum may
// wrap, since its value is never checked.
void Keep(double value) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    __builtin_memcpy(&bits, &value, sizeof bits);
    g_sink = g_sink + static_cast<uint32_t>(bits);
}

// Loads into a buffer of exactly the length the length export gave (values, or twice as many doubles for points),
// as a caller does. A load that writes past it is an AddressSanitizer report; one that returns more than it or
// leaves the cursor anywhere but just past what it wrote is a broken promise.
template <class Call>
void LoadSized(Budget& budget, int32_t length, bool points, Call&& call) {
    if (length < 0 || length > kMaxValues) return;  // no caller can allocate for it; the harness skips it
    // A point takes two doubles: a length of 100 needs 100 doubles as values and 200 as points.
    const size_t doubles = static_cast<size_t>(length) * (points ? 2 : 1);
    // A load that the budget does not cover is skipped and does not count as a failure.
    if (!budget.take(doubles)) return;
    // The size is exact, with no spare element, so the first double written too far is already
    // outside the allocation. A length of 0 still gives a valid pointer, and a load that returns 0
    // must leave the cursor on it.
    std::unique_ptr<double[]> buffer(new double[doubles]);
    double* cursor = buffer.get();
    const int32_t written = call(&cursor);
    // The sign is checked before the casts to size_t below, where a negative count would become a
    // huge offset.
    FUZZ_CHECK(written >= 0);
    FUZZ_CHECK(written <= length);
    // The cursor moves by doubles, not by points: 30 points written must leave it 60 doubles after
    // the start.
    FUZZ_CHECK(cursor == buffer.get() + static_cast<size_t>(written) * (points ? 2 : 1));
    for (int32_t k = 0; k < written; ++k) Keep(buffer[static_cast<size_t>(k) * (points ? 2 : 1)]);
}

// A load that must fail before it writes: an index out of range, or a cursor that cannot be used.
template <class Call>
void LoadRefused(Call&& call) {
    // The cursor points at real storage here, so the first call can only be refused for its index.
    // The two calls after it pass no cursor at all and then a cursor that is null; each must
    // return 0, and the null cursor must stay null.
    double slot[2] = {0.0, 0.0};
    double* cursor = slot;
    FUZZ_CHECK(call(&cursor) == 0);
    FUZZ_CHECK(cursor == slot);
    FUZZ_CHECK(call(nullptr) == 0);
    double* null = nullptr;
    FUZZ_CHECK(call(&null) == 0);
    FUZZ_CHECK(null == nullptr);
}

// The type of the export passed in picks the overload, so sweep, series and trace exports share
// one name at the call sites. Each call gets a fresh buffer, so text left by an earlier export
// cannot hide a fault in this one.
void Text(void (*get)(uint8_t*, const TpmSweepRecord*), const TpmSweepRecord* sweep) {
    TextBuffer text;
    get(text.data(), sweep);
    text.check();
}
void Text(void (*get)(uint8_t*, const TpmSeriesRecord*), const TpmSeriesRecord* series) {
    TextBuffer text;
    get(text.data(), series);
    text.check();
}
void Text(void (*get)(uint8_t*, const TpmTraceRecord*), const TpmTraceRecord* trace) {
    TextBuffer text;
    get(text.data(), trace);
    text.check();
}

void TraceParameters(const TpmTraceRecord* trace) {
    Text(GetTraceName, trace);
    Text(GetTraceXUnit, trace);
    Text(GetTraceYUnit, trace);
    Keep(GetTraceRange(trace));
    Keep(GetTraceResolution(trace));
    Keep(GetTraceVHold(trace));
    for (uint32_t m = 0; m <= 10; ++m) Keep(GetTraceMarker(trace, m));
    Keep(GetTraceMarker(trace, 0x100));  // only the low byte counts: marker 0
    // The channel number comes straight from the input, so it can be a code outside the gain
    // table.
    Keep(FindGain(trace->StimChannel));
}

// The length and data format exports take no trace index and follow the trace of interest, so the
// caller sets that first and calls this again for each setting.
void SweepParameters(const TpmSweepRecord* sweep) {
    Text(GetSweepName, sweep);
    Text(GetSelTraceName, sweep);
    Keep(GetSweepTime(sweep));
    Keep(GetSweepCSlow(sweep));
    Keep(GetSweepRange(sweep));
    Keep(GetSweepResolution(sweep));
    for (uint32_t m = 0; m <= 4; ++m) Keep(GetSweepMarker(sweep, m));
    for (uint32_t m = 0; m <= 10; ++m) Keep(GetIntTraceMarker(sweep, m));
    Keep(DataFormat(sweep));
    Keep(GetSweepTraceCount(sweep));
    Keep(GetSweepLength(sweep));
    Keep(GetSweepVoltage(sweep));
    Keep(GetSweepZeroCurrent(sweep));
    // The export takes an address, and a member of a packed record may not be aligned for a
    // double, so the time is copied to a local first.
    const double time = sweep->SweepTime;
    Keep(HEKATimeToDateTime(&time));
}

// The series is not const because its compression is written. The indices g and s must name the
// same series, since SeriesLength finds it by index and SeriesPtrLength by pointer.
void SeriesParameters(TpmSeriesRecord* series, uint32_t g, uint32_t s) {
    Text(GetSeriesName, series);
    Text(GetSeriesModeString, series);
    Text(GetSeriesXUnit, series);
    Text(GetSeriesYUnit, series);
    Keep(GetSeriesBandWidth(series));
    Keep(GetSeriesClipping(series));
    Keep(GetSeriesGain(series));
    Keep(GetSeriesOffset(series));
    Keep(GetSeriesRs(series));
    Keep(GetSeriesSamplingRate(series));
    Keep(GetSeriesTemperature(series));
    Keep(GetSeriesVHold(series));
    Keep(GetSeriesSweepsCount(series));
    Keep(SeriesPtrLength(series));
    Keep(SeriesLength(g, s));
    const uint8_t compression = GetSeriesCompression(series);
    // Writing back the value just read tests the setter and leaves the record as it was for the
    // loads that follow.
    SetSeriesCompression(series, compression);
    FUZZ_CHECK(GetSeriesCompression(series) == compression);
}

// Every record through the records themselves, as a caller that reads them directly does: each count within its
// list, each parent link null (a record the load did not reach) or the record that holds it.
void WalkRecords() {
    const uint32_t groups = GroupsCount();
    TpmGroupRecord** reference = GroupsPTR();
    if (groups == 0) {
        // With no groups there must be no reference and no root either, so a caller can test any
        // of the three.
        FUZZ_CHECK(reference == nullptr);
        FUZZ_CHECK(PulRootPTR() == nullptr);
        return;
    }
    FUZZ_CHECK(reference != nullptr && *reference != nullptr);
    // Both sides are widened to a signed 64-bit type, so a large unsigned count cannot turn
    // negative in the comparison.
    FUZZ_CHECK(static_cast<int64_t>(groups) <= ArrayCount(*reference));
    Keep(Touch(PulRootPTR(), 540));
    for (uint32_t g = 0; g < groups; ++g) {
        const TpmGroupRecord* group = &(*reference)[g];
        Keep(Touch(group, sizeof *group));
        const int32_t seriesCount = group->SeriesCount;
        // The check comes before the loop that uses the count. A count below the list's size
        // passes, since a load may stop before it fills the list.
        FUZZ_CHECK(seriesCount >= 0 && seriesCount <= ArrayCount(group->SeriesList));
        for (int32_t s = 0; s < seriesCount; ++s) {
            const TpmSeriesRecord* series = &group->SeriesList[s];
            Keep(Touch(series, sizeof *series));
            FUZZ_CHECK(series->ParentGroup == nullptr || series->ParentGroup == group);
            const int32_t sweeps = series->SweepsCount;
            FUZZ_CHECK(sweeps >= 0 && sweeps <= ArrayCount(series->Sweeps));
            for (int32_t w = 0; w < sweeps; ++w) {
                const TpmSweepRecord* sweep = &series->Sweeps[w];
                Keep(Touch(sweep, sizeof *sweep));
                FUZZ_CHECK(sweep->ParentSeries == nullptr || sweep->ParentSeries == series);
                // The list itself says how many traces there are; the TraceCount of the series is
                // not used, as the two may differ.
                const int32_t traces = ArrayCount(sweep->Traces);
                for (int32_t t = 0; t < traces; ++t) {
                    const TpmTraceRecord* trace = &sweep->Traces[t];
                    Keep(Touch(trace, sizeof *trace));
                    FUZZ_CHECK(trace->ParentSweep == nullptr || trace->ParentSweep == sweep);
                }
            }
        }
    }
}

// Every navigation, length and parameter export, with the trace of interest at a few settings.
void WalkExports() {
    TextBuffer name;
    GetRecFileName(name.data());
    name.check();
    Keep(GetRecTime());
    const uint32_t groups = GroupsCount();
    // The index equal to the count is the first invalid one; in an empty tree that is index 0. The
    // refusal leaves a code pending until CheckFenwickError.
    FUZZ_CHECK(GetGroup(groups) == nullptr);
    FUZZ_CHECK(GetGroupTime(groups) == 0.0);
    Keep(GroupLength(groups));
    for (uint32_t g = 0; g < groups; ++g) {
        TpmGroupRecord* group = GetGroup(g);
        FUZZ_CHECK(group != nullptr);
        TextBuffer label;
        GetGroupLabel(label.data(), group);
        label.check();
        Keep(GetGroupTime(g));
        Keep(GroupPtrLength(group));
        Keep(GroupLength(g));
        // 0x10001 has the same low 16 bits as 1, so an index with higher bits set is tried next to
        // its short form.
        for (const uint32_t t : {0u, 1u, 0x10001u}) {
            Keep(GroupTraceLength(g, t));
            Keep(GroupPtrTraceLength(group, t));
        }
        const uint32_t seriesCount = GetGroupSeriesCount(group);
        FUZZ_CHECK(GetGroupSeries(group, seriesCount) == nullptr);
        for (uint32_t s = 0; s < seriesCount; ++s) {
            TpmSeriesRecord* series = GetGroupSeries(group, s);
            FUZZ_CHECK(series != nullptr);
            const uint32_t traceCount = TraceCountOf(series);
            // traceCount is the first index past the series' own count, and 0x10000 has all its
            // low 16 bits zero. For a count of 0 or 1 a setting simply runs twice.
            const uint32_t settings[] = {0, 1, traceCount, 0x10000u};
            const uint32_t sweeps = GetSeriesSweepsCount(series);
            FUZZ_CHECK(GetSeriesSweep(series, sweeps) == nullptr);
            for (const uint32_t t : settings) {
                SetTraceOfInterest(t);
                SeriesParameters(series, g, s);
                Keep(SeriesTraceLength(g, s, t));
                Keep(SeriesPtrTraceLength(series, t));
                for (uint32_t w = 0; w < sweeps; ++w) {
                    const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                    FUZZ_CHECK(sweep != nullptr);
                    SweepParameters(sweep);
                }
            }
            // These exports take the trace record itself, so one pass is enough, outside the loop
            // over the settings.
            for (uint32_t w = 0; w < sweeps; ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                const int32_t traces = ArrayCount(sweep->Traces);
                for (int32_t t = 0; t < traces; ++t) TraceParameters(&sweep->Traces[t]);
            }
        }
    }
    SetTraceOfInterest(0);
}

// Every trace loaded as values and points, at sweep, series and group level, with compression 1 and the input's
// own compression; and the loads that must be refused.
void WalkLoads(const FenwickVariant& variant, Budget& budget) {
    const uint32_t groups = GroupsCount();
    // When the variant's compression is 1 both passes are the same. Since 0 is taken as 1, that
    // holds for 0 as well.
    const uint32_t compressions[] = {1, variant.compression};
    LoadRefused([&](double** c) { return LoadGroupTrace(c, groups, 0, 1, 1.0); });
    LoadRefused([&](double** c) { return LoadGroupPoints(c, groups, 0, 1, 1.0); });
    for (uint32_t g = 0; g < groups; ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        const uint32_t seriesCount = GetGroupSeriesCount(group);
        LoadRefused([&](double** c) { return LoadSeriesTrace(c, g, seriesCount, 0, 1, 1.0); });
        uint32_t groupTraces = 0;
        for (uint32_t s = 0; s < seriesCount; ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            const uint32_t traceCount = TraceCountOf(series);
            // A count of 3 tries indices 0 to 3, the last one past the end; a count of 20 tries 0
            // to 8, all of them within the count.
            const uint32_t tried = std::min(traceCount, kTracesTried) + 1;
            // Group loads go as far as the longest range tried in any series of the group; a group
            // without series gets none.
            groupTraces = std::max(groupTraces, tried);
            const uint32_t sweeps = GetSeriesSweepsCount(series);
            LoadRefused([&](double** c) { return LoadSweepTrace(c, g, s, sweeps, 0, 1, 1.0); });
            for (uint32_t t = 0; t < tried; ++t) {
                for (uint32_t w = 0; w < sweeps; ++w) {
                    const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                    // GetSweepLength has no trace argument, so the setting must be t before it is
                    // read; otherwise the buffer would be sized for one trace and filled from
                    // another.
                    SetTraceOfInterest(t);
                    // One length serves both compressions, so a compressed load may return fewer
                    // values but has to fit the same buffer.
                    const int32_t length = GetSweepLength(sweep);
                    for (const uint32_t compression : compressions) {
                        LoadSized(budget, length, false,
                                  [&](double** c) { return LoadSweepTrace(c, g, s, w, t, compression, 1.0); });
                        LoadSized(budget, length, true,
                                  [&](double** c) { return LoadSweepPoints(c, g, s, w, t, compression, 1e3); });
                    }
                }
                // This export takes the trace index itself and needs no setting beforehand.
                const int32_t length = SeriesPtrTraceLength(series, t);
                for (const uint32_t compression : compressions) {
                    LoadSized(budget, length, false,
                              [&](double** c) { return LoadSeriesTrace(c, g, s, t, compression, 1.0); });
                    LoadSized(budget, length, true,
                              [&](double** c) { return LoadSeriesPoints(c, g, s, t, compression, 1.0); });
                }
            }
        }
        for (uint32_t t = 0; t < groupTraces; ++t) {
            const int32_t length = GroupPtrTraceLength(group, t);
            for (const uint32_t compression : compressions) {
                LoadSized(budget, length, false, [&](double** c) { return LoadGroupTrace(c, g, t, compression, 1.0); });
                LoadSized(budget, length, true, [&](double** c) { return LoadGroupPoints(c, g, t, compression, 1.0); });
            }
        }
    }
    SetTraceOfInterest(0);
}

}  // namespace

// The time base changes with each size and the compression with every fifth, so sizes run through
// 20 combinations. Size 17 gives time base 2 and, from 17 / 5 = 3, compression 3.
FenwickVariant FenwickVariant::Of(size_t inputSize) {
    FenwickVariant variant;
    variant.timeBase = static_cast<int32_t>(inputSize % 5);          // 4 lies outside the four time bases
    variant.compression = static_cast<uint32_t>(inputSize / 5 % 4);  // 0 is taken as 1
    return variant;
}

// The time base is set before anything is read, so one setting holds for the whole walk. The error
// check comes last because the refused calls of the walk leave a code behind.
void WalkFenwickPulseTree(const FenwickVariant& variant, Budget& budget) {
    SetTimeBase(variant.timeBase);
    WalkRecords();
    WalkExports();
    WalkLoads(variant, budget);
    CheckFenwickError();
}

void WalkFenwickStimList(const TpmStimulationRecord* first) {
    const uint32_t count = StimRecordsCount();
    // A null list ends the walk before the count is used as a bound.
    if (first == nullptr) return;
    FUZZ_CHECK(static_cast<int64_t>(count) <= ArrayCount(first));
    for (uint32_t k = 0; k < count; ++k) {
        const TpmStimulationRecord* stimulation = &first[k];
        Keep(Touch(stimulation, sizeof *stimulation));
        const int32_t channels = stimulation->ChannelCount;
        FUZZ_CHECK(channels >= 0 && channels <= ArrayCount(stimulation->Channels));
        for (int32_t c = 0; c < channels; ++c) {
            const TpmChannelRecord* channel = &stimulation->Channels[c];
            Keep(Touch(channel, sizeof *channel));
            for (const uint8_t zero : channel->ZeroBytes) FUZZ_CHECK(zero == 0);
            FUZZ_CHECK(channel->Stimulation == nullptr || channel->Stimulation == stimulation);
            const int32_t segments = channel->SegmentCount;
            FUZZ_CHECK(segments >= 0 && segments <= ArrayCount(channel->Segments));
            for (int32_t s = 0; s < segments; ++s) {
                const TpmStimSegmentRecord* segment = &channel->Segments[s];
                Keep(Touch(segment, sizeof *segment));
                FUZZ_CHECK(segment->Channel == nullptr || segment->Channel == channel);
                const double* voltages = segment->SweepVoltages;
                const int32_t n = ArrayCount(voltages);
                // A segment's voltage array holds one double for each sweep: a SweepCount of 3
                // needs exactly 3 elements, 24 bytes. A missing array is accepted whatever the
                // count.
                FUZZ_CHECK(voltages == nullptr || n == stimulation->SweepCount);
                Keep(Touch(voltages, sizeof(double) * static_cast<size_t>(n)));
            }
        }
    }
}

void WalkFenwickAmpTree(TpmAmpSeriesRecord* const* reference) {
    if (reference == nullptr) return;
    // There are two levels: a null reference means no tree at all, while a reference to null is
    // what loading an empty file gives.
    const TpmAmpSeriesRecord* first = *reference;
    // The number of series, like the number of states below, is read from the array itself, so
    // there is no stored count to compare.
    const int32_t count = ArrayCount(first);
    for (int32_t k = 0; k < count; ++k) {
        const TpmAmpSeriesRecord* series = &first[k];
        Keep(Touch(series, sizeof *series));
        const int32_t states = ArrayCount(series->AmpStates);
        for (int32_t s = 0; s < states; ++s) {
            const TpmAmpStateRecord* state = &series->AmpStates[s];
            Keep(Touch(state, sizeof *state));
            FUZZ_CHECK(state->ZeroByte == 0);
            FUZZ_CHECK(state->ParentAmpSeries == nullptr || state->ParentAmpSeries == series);
        }
    }
}

void CheckFenwickError() {
    Keep(GetLastHEKAError());
    // The first read may return any code, as the walks provoke errors on purpose. It also collects
    // it, so the second read must give 0.
    FUZZ_CHECK(GetLastHEKAError() == 0);
    TextBuffer message;
    GetHEKAErrorMessage(message.data());
    message.check();
}

void ResetFenwick(const std::string& emptyFile) {
    // Closing must report 1 even when no data file was opened, as after an input that only loaded
    // an amplifier tree.
    FUZZ_CHECK(CloseDATFile() == 1);
    DisposePulseTree();
    DisposeStimRecords();
    TpmAmpSeriesRecord** amp = LoadAmp(LengthPrefixed(emptyFile));
    // The load still returns a reference, but to null, which shows that the former amplifier tree
    // is no longer held there.
    FUZZ_CHECK(amp != nullptr && *amp == nullptr);
    FUZZ_CHECK(GroupsCount() == 0 && GroupsPTR() == nullptr && StimRecordsCount() == 0);
    SetTimeBase(0);
    SetTraceOfInterest(0);
    // This has to follow the load of the empty file, whose error would otherwise still be pending
    // when the next input starts.
    CheckFenwickError();
}

}  // namespace fuzz
