// Fuzz target: Halyard's LoadPul on a Pulse data set. The input is cut into three files (see SplitParts): the
// ".pgf" stimulus tree that LoadPul loads first, the ".pul" pulse tree, and the ".dat" sample file, which is the
// rest. Then everything a caller does with the data set: walk the trees through the exports and through the
// records, read every parameter export, load every trace as values and points; and the same again after the
// stimulus list was replaced (LoadPGF) and released (DisposeStimRecords), when no series may still link into it.
#include <algorithm>
#include <memory>

#include "fuzz_support.h"
#include "halyard.h"

using namespace fuzz;

namespace {

// A write to a volatile object can't be optimised away, so a result added here keeps the call or
// read that produced it alive.
volatile uint32_t g_sink = 0;

// Takes the low 32 bits of the value's bit pattern. The copy through memcpy accepts NaN,
// infinities and huge values, for which a direct conversion from double to uint32_t would be
// undefined. Integer results arrive here converted to double.
void Keep(double value) {
    uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    g_sink = g_sink + static_cast<uint32_t>(bits);
}

// Runs one loader into a heap buffer with room for exactly length values, or length pairs for
// points, so that a single write too many leaves the allocation. Lengths that are negative or
// above kMaxValues, and loads the budget refuses, are skipped without a call.
template <class Call>
void LoadSized(Budget& budget, int32_t length, bool points, Call&& call) {
    if (length < 0 || length > kMaxValues) return;
    // A point takes two doubles: a length of 10 needs 10 doubles as values and 20 as points.
    const size_t doubles = static_cast<size_t>(length) * (points ? 2 : 1);
    if (!budget.take(doubles)) return;
    std::unique_ptr<double[]> buffer(new double[doubles]);
    double* cursor = buffer.get();
    const int32_t written = call(&cursor);
    FUZZ_CHECK(written >= 0);
    FUZZ_CHECK(written <= length);
    // The loader must move the caller's pointer past what it wrote: 10 points leave it 20 doubles
    // after the start. A result that disagrees with the pointer is a failure even when both stay
    // within the buffer.
    FUZZ_CHECK(cursor == buffer.get() + static_cast<size_t>(written) * (points ? 2 : 1));
    for (int32_t k = 0; k < written; ++k) Keep(buffer[static_cast<size_t>(k) * (points ? 2 : 1)]);
}

// For a load whose group, series or sweep index is one past the end. It must return 0 and leave
// the pointer where it was, and a null pointer argument must give 0 as well.
template <class Call>
void LoadRefused(Call&& call) {
    double slot[2] = {0.0, 0.0};
    double* cursor = slot;
    FUZZ_CHECK(call(&cursor) == 0);
    FUZZ_CHECK(cursor == slot);
    FUZZ_CHECK(call(nullptr) == 0);
}

// Record is deduced from the getter and the argument together, so the group, series and sweep
// getters share this check.
template <class Record>
void Text(void (*get)(uint8_t*, const Record*), const Record* record) {
    TextBuffer text;
    get(text.data(), record);
    text.check();
}

// The error code must be 0 after whatever ran before, even for a malformed input. The message is
// still fetched, to check that its text stays within its length.
void CheckError() {
    Keep(GetLastHEKAError());
    FUZZ_CHECK(GetLastHEKAError() == 0);
    TextBuffer message;
    GetHEKAErrorMessage(message.data());
    message.check();
}

// The stimulus list through its records: counts within their lists.
void WalkStimList() {
    const uint32_t count = StimRecordsCount();
    TStimulationRecord** reference = StimRecPtr();
    if (count == 0) {
        FUZZ_CHECK(reference == nullptr);
        return;
    }
    FUZZ_CHECK(reference != nullptr && *reference != nullptr);
    // The count may be smaller than the array but not larger. Widening it to 64 bits keeps a count
    // above 2147483647 from turning negative in the comparison.
    FUZZ_CHECK(static_cast<int64_t>(count) <= ArrayCount(*reference));
    for (uint32_t k = 0; k < count; ++k) {
        const TStimulationRecord* stimulation = &(*reference)[k];
        Keep(Touch(stimulation, sizeof *stimulation));
        const int32_t segments = stimulation->SegmentCount;
        // This has to come before the multiplication below, where a negative count would become an
        // enormous size_t.
        FUZZ_CHECK(segments >= 0 && segments <= ArrayCount(stimulation->Segments));
        Keep(Touch(stimulation->Segments, sizeof(TStimSegmentRecord) * static_cast<size_t>(segments)));
    }
}

// The pulse tree through its records: counts within their lists, parent links null or right, and a series'
// stimulation link null or a record of the stimulus list loaded now.
void WalkRecords() {
    const uint32_t groups = GroupsCount();
    TGroupRecord** reference = GroupsPTR();
    if (groups == 0) {
        FUZZ_CHECK(reference == nullptr);
        FUZZ_CHECK(PulRootPTR() == nullptr);
        return;
    }
    FUZZ_CHECK(reference != nullptr && *reference != nullptr);
    FUZZ_CHECK(static_cast<int64_t>(groups) <= ArrayCount(*reference));
    Keep(Touch(PulRootPTR(), HALYARD_PUL_ROOT_SIZE));
    TStimulationRecord** stimuli = StimRecPtr();
    // Without a stimulus list firstStim is null, and the check further down then rejects any
    // series that still has a link.
    const TStimulationRecord* firstStim = stimuli ? *stimuli : nullptr;
    const uint32_t stimCount = StimRecordsCount();
    for (uint32_t g = 0; g < groups; ++g) {
        const TGroupRecord* group = &(*reference)[g];
        Keep(Touch(group, sizeof *group));
        const int32_t seriesCount = group->SeriesCount;
        FUZZ_CHECK(seriesCount >= 0 && seriesCount <= ArrayCount(group->SeriesList));
        for (int32_t s = 0; s < seriesCount; ++s) {
            const TSeriesRecord* series = &group->SeriesList[s];
            Keep(Touch(series, sizeof *series));
            // The link must lead to the very record the walk came through, so one that points to
            // another group, or to an earlier copy of the list, fails.
            FUZZ_CHECK(series->ParentGroup == nullptr || series->ParentGroup == group);
            const TStimulationRecord* stimulation = series->Stimulation;
            if (stimulation != nullptr) {
                // The range is half open: with 3 stimulations the addresses from firstStim up to,
                // but not including, firstStim + 3 pass. The check precedes Touch, so a bad link
                // is reported before it is followed.
                FUZZ_CHECK(firstStim != nullptr && stimulation >= firstStim && stimulation < firstStim + stimCount);
                Keep(Touch(stimulation, sizeof *stimulation));
            }
            const int32_t sweeps = series->SweepsCount;
            FUZZ_CHECK(sweeps >= 0 && sweeps <= ArrayCount(series->Sweeps));
            for (int32_t w = 0; w < sweeps; ++w) {
                const TSweepRecord* sweep = &series->Sweeps[w];
                Keep(Touch(sweep, sizeof *sweep));
                FUZZ_CHECK(sweep->ParentSeries == nullptr || sweep->ParentSeries == series);
            }
        }
    }
}

// Calls the getters that take a sweep. None of them takes a trace number, so WalkExports repeats
// this under each setting of SetTraceOfInterest.
void SweepParameters(const TSweepRecord* sweep) {
    Text(GetSweepName, sweep);
    Keep(GetSweepTime(sweep));
    Keep(GetSweepCSlow(sweep));
    Keep(GetSweepRange(sweep));
    Keep(GetSweepResolution(sweep));
    Keep(GetSweepVoltage(sweep));
    Keep(GetSweepZeroCurrent(sweep));
    Keep(GetSweepTraceCount(sweep));
    Keep(GetSweepLength(sweep));
    Keep(DataFormat(sweep));
    const double time = sweep->SweepTime;
    Keep(HEKATimeToDateTime(&time));
    // The index is passed on as the record holds it, with no range check first, so FindGain has to
    // cope with whatever the file supplied.
    Keep(FindGain(sweep->StimIndex));
}

void SeriesParameters(TSeriesRecord* series) {
    Text(GetSeriesName, series);
    Text(GetSeriesModeString, series);
    Keep(GetSeriesBandWidth(series));
    Keep(GetSeriesClipping(series));
    Keep(GetSeriesGain(series));
    Keep(GetSeriesOffset(series));
    Keep(GetSeriesRs(series));
    Keep(GetSeriesSamplingRate(series));
    Keep(GetSeriesTemperature(series));
    Keep(GetSeriesVHold(series));
    Keep(SeriesPTRLength(series));
    const uint8_t compression = GetSeriesCompression(series);
    // Storing the value just read tests the setter and leaves the series as it was for the loads
    // that follow.
    SetSeriesCompression(series, compression);
    FUZZ_CHECK(GetSeriesCompression(series) == compression);
}

// Walks the tree by index through the exports alone. At each level the count itself is tried as an
// index and must give null: with 3 groups, GetGroup(3) is null while 0 to 2 are not.
void WalkExports() {
    TextBuffer name;
    GetRecFileName(name.data());
    name.check();
    Keep(GetRecTime());
    const uint32_t groups = GroupsCount();
    FUZZ_CHECK(GetGroup(groups) == nullptr);
    Keep(GroupLength(groups));
    for (uint32_t g = 0; g < groups; ++g) {
        TGroupRecord* group = GetGroup(g);
        FUZZ_CHECK(group != nullptr);
        Text(GetGroupLabel, static_cast<const TGroupRecord*>(group));
        Keep(GroupLength(g));
        Keep(GroupPtrLength(group));
        const uint32_t seriesCount = GetGroupSeriesCount(group);
        FUZZ_CHECK(GetGroupSeries(group, seriesCount) == nullptr);
        for (uint32_t s = 0; s < seriesCount; ++s) {
            TSeriesRecord* series = GetGroupSeries(group, s);
            FUZZ_CHECK(series != nullptr);
            SeriesParameters(series);
            Keep(SeriesLength(g, s));
            const uint32_t sweeps = GetSeriesSweepsCount(series);
            FUZZ_CHECK(GetSeriesSweep(series, sweeps) == nullptr);
            // The trace of interest is library-wide state, so it is set once for each trace and
            // the sweeps are then walked under it.
            for (uint32_t t = 0; t < 3; ++t) {
                SetTraceOfInterest(t);
                for (uint32_t w = 0; w < sweeps; ++w) {
                    const TSweepRecord* sweep = GetSeriesSweep(series, w);
                    FUZZ_CHECK(sweep != nullptr);
                    SweepParameters(sweep);
                }
            }
        }
    }
    // Goes back to trace 0, so that a later walk or input doesn't start with the last trace tried
    // here.
    SetTraceOfInterest(0);
}

// Loads by sweep, by series and by group, each as values and as points, and each with compression
// 1 and with the given one. Indexes one past the end are tried as well and must be refused.
void WalkLoads(uint32_t compression, Budget& budget) {
    const uint32_t groups = GroupsCount();
    const uint32_t compressions[] = {1, compression};
    LoadRefused([&](double** c) { return LoadGroupTrace(c, groups, 0, 1, 1.0); });
    LoadRefused([&](double** c) { return LoadGroupPoints(c, groups, 0, 1, 1.0); });
    for (uint32_t g = 0; g < groups; ++g) {
        const TGroupRecord* group = GetGroup(g);
        const uint32_t seriesCount = GetGroupSeriesCount(group);
        LoadRefused([&](double** c) { return LoadSeriesTrace(c, g, seriesCount, 0, 1, 1.0); });
        for (uint32_t s = 0; s < seriesCount; ++s) {
            const TSeriesRecord* series = GetGroupSeries(group, s);
            const uint32_t sweeps = GetSeriesSweepsCount(series);
            LoadRefused([&](double** c) { return LoadSweepPoints(c, g, s, sweeps, 0, 1, 1.0); });
            for (uint32_t t = 0; t < 3; ++t) {
                // The length exports below take no trace number but the loaders do, so the trace
                // is selected before the lengths are read.
                SetTraceOfInterest(t);
                for (uint32_t w = 0; w < sweeps; ++w) {
                    // This one length sizes the buffers for both compressions. LoadSized only
                    // requires that no more than this is written, so a compressed load may return
                    // fewer values.
                    const int32_t length = GetSweepLength(GetSeriesSweep(series, w));
                    for (const uint32_t c : compressions) {
                        LoadSized(budget, length, false,
                                  [&](double** cur) { return LoadSweepTrace(cur, g, s, w, t, c, 1.0); });
                        LoadSized(budget, length, true,
                                  [&](double** cur) { return LoadSweepPoints(cur, g, s, w, t, c, 1e3); });
                    }
                }
                const int32_t length = SeriesPTRLength(series);
                for (const uint32_t c : compressions) {
                    LoadSized(budget, length, false,
                              [&](double** cur) { return LoadSeriesTrace(cur, g, s, t, c, 1.0); });
                    LoadSized(budget, length, true,
                              [&](double** cur) { return LoadSeriesPoints(cur, g, s, t, c, 1.0); });
                }
            }
        }
        for (uint32_t t = 0; t < 3; ++t) {
            const int32_t length = GroupPtrLength(group);
            for (const uint32_t c : compressions) {
                LoadSized(budget, length, false, [&](double** cur) { return LoadGroupTrace(cur, g, t, c, 1.0); });
                LoadSized(budget, length, true, [&](double** cur) { return LoadGroupPoints(cur, g, t, c, 1.0); });
            }
        }
    }
    SetTraceOfInterest(0);
}

// The record walk goes ahead of the exports and loads, so broken counts or links are caught before
// other calls rely on them. The error check comes last and covers all of them.
void WalkAll(uint32_t compression, Budget& budget) {
    WalkStimList();
    WalkRecords();
    WalkExports();
    WalkLoads(compression, budget);
    CheckError();
}

}  // namespace

// Library state outlives a call, so each run ends by closing the file, releasing both trees and
// resetting the time base. The paths are built once and their files are overwritten for every
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pgf = ScratchPath("rec.pgf");
    static const std::string pul = ScratchPath("rec.pul");
    static const std::string dat = ScratchPath("rec.dat");

    const std::vector<Bytes> parts = SplitParts(data, size, 3);
    WriteBytes(pgf, parts[0]);
    WriteBytes(pul, parts[1]);
    WriteBytes(dat, parts[2]);
    SetTimeBase(static_cast<int32_t>(size % 5));                       // 4 lies outside the four time bases
    // Dividing by 5 first makes this vary separately from the time base: a size of 37 gives time
    // base 2 and compression 3.
    const uint32_t compression = static_cast<uint32_t>(size / 5 % 4);  // 0 is taken as 1

    TGroupRecord** groups = LoadPul(LengthPrefixed(pul).data());
    // A failed load may return null, and a tree without groups may leave GroupsPTR null. If both
    // are set they must agree.
    FUZZ_CHECK(groups == nullptr || GroupsPTR() == nullptr || GroupsPTR() == groups);
    FUZZ_CHECK(OpenDATFile(LengthPrefixed(dat).data()) == 1);
    CheckError();
    // One budget serves all three walks, so the work for an input stays bounded, though the later
    // walks may find it spent and skip loads.
    Budget budget;
    WalkAll(compression, budget);

    // A new stimulus list replaces the one the tree linked into; then none at all.
    LoadPGF(LengthPrefixed(pgf).data());
    WalkAll(compression, budget);
    DisposeStimRecords();
    // StimRecPtr is null by now, so WalkRecords accepts only series whose stimulation link was
    // cleared.
    WalkAll(compression, budget);

    FUZZ_CHECK(CloseDATFile() == 1);
    DisposePulseTree();
    // The list was already released above, so this also checks that a second release does no harm.
    DisposeStimRecords();
    FUZZ_CHECK(GroupsCount() == 0 && GroupsPTR() == nullptr && StimRecordsCount() == 0 && StimRecPtr() == nullptr);
    SetTimeBase(0);
    CheckError();
    // The locks are probed only after the data file is closed, since an open file may rightly hold
    // one.
    RequireUnlocked(pgf);
    RequireUnlocked(pul);
    RequireUnlocked(dat);
    return 0;
}
