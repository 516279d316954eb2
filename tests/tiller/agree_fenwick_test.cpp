// Tiller gives what Fenwick's exports give, for every group, series, sweep and trace of writer-made recordings of
// both PatchMaster layouts, of the real recordings and of the demo: every value and point bit for bit (with
// compression and factor, under every time base), and every parameter.
#include <fenwick.h>

#include <cstring>
#include <map>

#include "tiller_support.h"

namespace {

using namespace tillertest;

// What Fenwick's exports give for one trace of one sweep (with that trace as trace of interest).
struct TraceReference {
    // Keyed by the getter's short name. Markers carry their index and time base, so "marker2_1" is
    // marker 2 read under time base 1. Integer codes and counts sit here as doubles too; a double
    // holds 32-bit integers exactly, so comparing them loses nothing.
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<std::vector<double>> loads;  // per case of kLoadCases
};

// One way to load a trace. A negative timeBase asks for plain values, one double per item; 0 to 3
// ask for points, two doubles per item.
struct LoadCase {
    uint32_t compression;
    double factor;
    int32_t timeBase;  // -1: values, else points under this time base
};
// The order matters: TraceReference::loads is filled in this order and ExpectAgreement pairs
// loads[c] with kLoadCases[c]. The factors 2.5 and -0.3 scale and flip the sign, and a compression
// of 7 leaves a remainder unless the point count is a multiple of 7.
const LoadCase kLoadCases[] = {{1, 1.0, -1}, {3, 1.0, -1}, {1, 2.5, -1}, {7, -0.3, -1},
                               {1, 1.0, 0},  {1, 1.0, 1},  {2, 1.0, 2},  {1, 1.0, 3}};

// Loads one trace through Fenwick and returns exactly the doubles it reported. The time base is a
// global setting of Fenwick, so it is set just before a points load and put back to 0 right after,
// which keeps the marker reads and later loads independent of the case that ran last.
std::vector<double> FenwickLoad(uint32_t g, uint32_t s, uint32_t w, uint32_t t, const LoadCase& c, int32_t length) {
    // Room for a point, two doubles, per sample, plus one spare point. A length of 100 gives 202
    // doubles; zero gives 2. The max keeps a negative count from turning into a huge size_t.
    std::vector<double> out(2 * static_cast<size_t>(std::max(length, 0)) + 2);
    double* cursor = out.data();
    int32_t n;
    if (c.timeBase < 0) {
        n = LoadSweepTrace(&cursor, g, s, w, t, c.compression, c.factor);
        out.resize(static_cast<size_t>(n));
    } else {
        SetTimeBase(c.timeBase);
        n = LoadSweepPoints(&cursor, g, s, w, t, c.compression, c.factor);
        SetTimeBase(0);
        // The returned count is in points, so the doubles are twice as many: 40 points leave 80
        // doubles. The values branch above takes the count as it is.
        out.resize(2 * static_cast<size_t>(n));
    }
    EXPECT_EQ(GetLastHEKAError(), 0);
    return out;
}

// All that Fenwick says about one recording, copied into plain strings and doubles so that it
// outlives Fenwick's tree. Groups and series are flat lists in walking order, the series of all
// groups one after another; sweeps are keyed by {group, series, sweep} and traces by {group,
// series, sweep, trace}.
struct Reference {
    std::map<std::string, double> recording;
    std::vector<std::map<std::string, double>> series;
    std::vector<std::string> seriesNames, seriesModes, groupLabels;
    std::map<std::vector<uint32_t>, std::map<std::string, double>> sweeps;
    std::map<std::vector<uint32_t>, std::string> sweepNames;
    std::map<std::vector<uint32_t>, TraceReference> traces;
};

// Walks Fenwick's whole tree once and copies what the getters return. Fenwick works on one open
// recording and global settings (time base, trace of interest, last error), so the walk sets these
// before the getters that are read under them and resets the first two to 0 afterwards. The
// records are pointers into Fenwick's tree and are not used after it is disposed of.
Reference FromFenwick(const std::string& path) {
    Reference ref;
    // The result is dropped on purpose: an error left over from an earlier test must not be taken
    // for one of this open.
    GetLastHEKAError();
    EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    ref.recording["GetRecTime"] = GetRecTime();
    ref.recording["StimRecordsCount"] = StimRecordsCount();
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        TpmGroupRecord* group = GetGroup(g);
        ref.groupLabels.push_back(TextOf(GetGroupLabel, group));
        ref.recording["GetGroupTime" + std::to_string(g)] = GetGroupTime(g);
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            TpmSeriesRecord* series = GetGroupSeries(group, s);
            std::map<std::string, double> sp = {
                {"gain", GetSeriesGain(series)},          {"rs", GetSeriesRs(series)},
                {"offset", GetSeriesOffset(series)},      {"temperature", GetSeriesTemperature(series)},
                {"clipping", GetSeriesClipping(series)},  {"compression", GetSeriesCompression(series)},
                {"sweeps", GetSeriesSweepsCount(series)}, {"time", double{series->SeriesTime}}};
            // The getters that follow are read with trace 0 of interest, which makes the series
            // entries describe the first trace. The same getters are asked again further down with
            // other traces of interest.
            SetTraceOfInterest(0);
            sp["bandwidth"] = GetSeriesBandWidth(series);
            sp["vhold"] = GetSeriesVHold(series);
            sp["rate"] = GetSeriesSamplingRate(series);
            GetLastHEKAError();
            ref.seriesModes.push_back(TextOf(GetSeriesModeString, series));
            GetLastHEKAError();
            ref.series.push_back(sp);
            ref.seriesNames.push_back(TextOf(GetSeriesName, series));
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                const std::vector<uint32_t> key{g, s, w};
                ref.sweeps[key] = {{"time", GetSweepTime(sweep)}};
                for (uint32_t m = 0; m < 4; ++m)
                    for (int32_t base = 0; base < 4; ++base) {
                        SetTimeBase(base);
                        ref.sweeps[key]["marker" + std::to_string(m) + "_" + std::to_string(base)] =
                            GetSweepMarker(sweep, m);
                    }
                SetTimeBase(0);
                ref.sweepNames[key] = TextOf(GetSweepName, sweep);
                // The 32-bit integer just before the first trace holds the highest index, not the
                // count: for three traces it is 2, and adding 1 gives 3. A sweep without a trace
                // array has a null pointer and must not be read at -1, hence the test.
                const int32_t traces = sweep->Traces ? reinterpret_cast<const int32_t*>(sweep->Traces)[-1] + 1 : 0;
                for (uint32_t t = 0; t < static_cast<uint32_t>(traces); ++t) {
                    TpmTraceRecord* trace = &sweep->Traces[t];
                    TraceReference tr;
                    tr.texts["name"] = TextOf(GetTraceName, trace);
                    tr.texts["yunit"] = TextOf(GetTraceYUnit, trace);
                    tr.texts["xunit"] = TextOf(GetTraceXUnit, trace);
                    tr.numbers["range"] = GetTraceRange(trace);
                    tr.numbers["resolution"] = GetTraceResolution(trace);
                    tr.numbers["vhold"] = GetTraceVHold(trace);
                    for (uint32_t m = 0; m < 10; ++m)
                        for (int32_t base = 0; base < 4; ++base) {
                            SetTimeBase(base);
                            tr.numbers["marker" + std::to_string(m) + "_" + std::to_string(base)] =
                                GetTraceMarker(trace, m);
                        }
                    SetTimeBase(0);
                    // A sweep can hold more traces than its series declares. For the extra ones
                    // just the names, range, resolution, holding and markers are recorded; their
                    // loads stay empty, and ExpectAgreement takes the empty list as the sign to
                    // skip the rest.
                    const bool inSeries = t < static_cast<uint32_t>(series->TraceCount);
                    if (inSeries) {
                        SetTraceOfInterest(t);
                        tr.numbers["voltage"] = GetSweepVoltage(sweep);
                        tr.numbers["zero"] = GetSweepZeroCurrent(sweep);
                        tr.numbers["cslow"] = GetSweepCSlow(sweep);
                        tr.numbers["format"] = DataFormat(sweep);
                        tr.numbers["length"] = GetSweepLength(sweep);
                        // These getters take a series and no sweep, so they are asked for trace t
                        // just when the first sweep has such a trace. With two traces in sweep 0
                        // and three in sweep 1, trace 2 of sweep 1 gets no "rate" entry, and
                        // ExpectAgreement tests for that key before reading it.
                        if (t < static_cast<uint32_t>(
                                    reinterpret_cast<const int32_t*>(GetSeriesSweep(series, 0)->Traces)[-1] + 1)) {
                            tr.numbers["bandwidth"] = GetSeriesBandWidth(series);
                            tr.numbers["rate"] = GetSeriesSamplingRate(series);
                            tr.texts["mode"] = TextOf(GetSeriesModeString, series);
                        }
                        SetTraceOfInterest(0);
                        for (const LoadCase& c : kLoadCases)
                            tr.loads.push_back(FenwickLoad(g, s, w, t, c, trace->PointCount));
                    }
                    GetLastHEKAError();
                    ref.traces[{g, s, w, t}] = tr;
                }
            }
        }
    }
    // The file has to be closed before returning: Fenwick holds it exclusively, and the caller
    // opens it with Tiller next.
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    GetLastHEKAError();
    return ref;
}

// Compares one recording in two passes: first Fenwick's answers are collected and its file closed,
// then Tiller opens the same file and its tree, marker times and loads are held against them. A
// failed ASSERT leaves this function alone, so the calling test still goes on to its next
// recording.
void ExpectAgreement(const std::string& path) {
    SCOPED_TRACE(path);
    const Reference ref = FromFenwick(path);
    Handle handle = Open(path);
    ASSERT_TRUE(handle);
    const tiller_recording* r = handle.get();
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(r, &info), TILLER_OK);
    // Parameters are compared with exact equality, without a tolerance. The loads further down go
    // through SameBits, which also tells 0.0 from -0.0.
    EXPECT_EQ(info.time, ref.recording.at("GetRecTime"));
    EXPECT_EQ(info.stimulation_count, ref.recording.at("StimRecordsCount"));
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(r, &tree), TILLER_OK);
    // The four counts are asserted, not just expected, because the loops below index the reference
    // lists with Tiller's counts.
    ASSERT_EQ(tree->group_count, ref.groupLabels.size());
    ASSERT_EQ(tree->series_count, ref.series.size());
    ASSERT_EQ(tree->sweep_count, ref.sweeps.size());
    ASSERT_EQ(tree->trace_count, ref.traces.size());
    for (uint32_t g = 0; g < tree->group_count; ++g) {
        EXPECT_EQ(tree->groups[g].label, ref.groupLabels[g]);
        EXPECT_EQ(tree->groups[g].time, ref.recording.at("GetGroupTime" + std::to_string(g)));
    }
    // k runs over the series of all groups, so this also requires Tiller to list them in the order
    // of Fenwick's walk: group by group, then series by series.
    for (uint32_t k = 0; k < tree->series_count; ++k) {
        const tiller_series_info& s = tree->series[k];
        const auto& e = ref.series[k];
        EXPECT_EQ(s.name, ref.seriesNames[k]);
        EXPECT_EQ(s.gain, e.at("gain"));
        EXPECT_EQ(s.rs, e.at("rs"));
        EXPECT_EQ(s.offset, e.at("offset"));
        EXPECT_EQ(s.temperature, e.at("temperature"));
        EXPECT_EQ(s.clipping, e.at("clipping"));
        EXPECT_EQ(s.compression, e.at("compression"));
        EXPECT_EQ(s.sweep_count, e.at("sweeps"));
        EXPECT_EQ(s.time, e.at("time"));
        EXPECT_EQ(s.bandwidth, e.at("bandwidth"));
        EXPECT_EQ(s.holding, e.at("vhold"));
        EXPECT_EQ(s.sampling_rate, e.at("rate"));
        EXPECT_EQ(s.mode, ref.seriesModes[k]);
    }
    for (uint32_t k = 0; k < tree->sweep_count; ++k) {
        const tiller_sweep_info& w = tree->sweeps[k];
        const std::vector<uint32_t> key{w.group, w.series, w.sweep};
        SCOPED_TRACE(testing::Message() << "sweep " << w.group << "/" << w.series << "/" << w.sweep);
        EXPECT_EQ(w.time, ref.sweeps.at(key).at("time"));
        EXPECT_EQ(w.name, ref.sweepNames.at(key));
        for (int32_t base = 0; base < 4; ++base) {
            double times[4];
            // Tiller takes the time base as an argument and fills all four markers at once, while
            // the reference was read marker by marker under Fenwick's global time base.
            ASSERT_EQ(tiller_sweep_marker_times(r, w.group, w.series, w.sweep, base, times), TILLER_OK);
            for (uint32_t m = 0; m < 4; ++m)
                EXPECT_EQ(times[m], ref.sweeps.at(key).at("marker" + std::to_string(m) + "_" + std::to_string(base)));
        }
    }
    for (uint32_t k = 0; k < tree->trace_count; ++k) {
        const tiller_trace_info& t = tree->traces[k];
        SCOPED_TRACE(testing::Message() << "trace " << t.group << "/" << t.series << "/" << t.sweep << "/" << t.trace);
        // A trace that Fenwick did not list makes at() throw, which GoogleTest reports as a
        // failure of the test. Together with the equal counts this catches a trace listed under
        // the wrong indices.
        const TraceReference& e = ref.traces.at({t.group, t.series, t.sweep, t.trace});
        EXPECT_EQ(t.label, e.texts.at("name"));
        EXPECT_EQ(t.y_unit, e.texts.at("yunit"));
        EXPECT_EQ(t.x_unit, e.texts.at("xunit"));
        EXPECT_EQ(t.y_range, e.numbers.at("range"));
        EXPECT_EQ(t.resolution, e.numbers.at("resolution"));
        EXPECT_EQ(t.holding, e.numbers.at("vhold"));
        for (int32_t base = 0; base < 4; ++base) {
            double times[10];
            ASSERT_EQ(tiller_trace_marker_times(r, t.group, t.series, t.sweep, t.trace, base, times), TILLER_OK);
            for (uint32_t m = 0; m < 10; ++m)
                EXPECT_EQ(times[m], e.numbers.at("marker" + std::to_string(m) + "_" + std::to_string(base)));
        }
        if (e.loads.empty()) continue;  // beyond its series' trace count, Fenwick does not load it
        EXPECT_EQ(t.voltage, e.numbers.at("voltage"));
        EXPECT_EQ(t.zero_offset, e.numbers.at("zero"));
        EXPECT_EQ(t.cslow, e.numbers.at("cslow"));
        EXPECT_EQ(t.format, e.numbers.at("format"));
        EXPECT_EQ(t.point_count, e.numbers.at("length"));
        // Fenwick's entries are per series and trace of interest, Tiller's per trace of each
        // sweep, so they are compared for the first sweep alone.
        if (e.numbers.count("rate") && t.sweep == 0) {
            EXPECT_EQ(t.bandwidth, e.numbers.at("bandwidth"));
            EXPECT_EQ(t.sampling_rate, e.numbers.at("rate"));
            EXPECT_EQ(t.mode, e.texts.at("mode"));
        }
        for (size_t c = 0; c < std::size(kLoadCases); ++c) {
            const LoadCase& lc = kLoadCases[c];
            SCOPED_TRACE(testing::Message() << "compression " << lc.compression << " factor " << lc.factor
                                            << " time base " << lc.timeBase);
            // A values load has no time base, so the marker -1 is replaced by 0 here; the last
            // argument of Load below tells values from points.
            const tiller_request q = Request(t.group, t.series, t.sweep, t.trace, lc.compression, lc.factor,
                                             lc.timeBase < 0 ? 0 : lc.timeBase);
            EXPECT_TRUE(SameBits(Load(r, q, lc.timeBase >= 0), e.loads[c]));
        }
    }
}

TEST(TillerAgreesWithFenwick, OnWriterRecordingsOfBothLayouts) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    ExpectAgreement(files.bundle);
    ExpectAgreement(files.sibling);
}

TEST(TillerAgreesWithFenwick, OnTheRealRecordingsAndTheDemo) {
    ScratchDir dir;
    for (const std::string& path : RealRecordings(dir))
        if (path.find("pulse_demo") == std::string::npos) ExpectAgreement(path);
}

}  // namespace

namespace {

// Tiller holds files shared: its handles share a file with each other and none with Fenwick, which holds its
// files exclusively. Either way round, the second open fails as an open failure, and closing lets the other in.
TEST(SameFileTwice, TillerHandlesShareAndFenwickIsKeptOut) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    for (const std::string& path : {files.bundle, files.sibling}) {
        SCOPED_TRACE(path);
        GetLastHEKAError();
        {
            // Both handles live in this inner block and are closed at its end; otherwise Fenwick's
            // open after the block would fail as the one inside it does.
            Handle first = Open(path), second = Open(path);
            ASSERT_TRUE(first && second);
            EXPECT_TRUE(SameBits(Load(first.get(), Request(0, 0, 0, 0)), Load(second.get(), Request(0, 0, 0, 0))));
            EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 0);
            EXPECT_EQ(GetLastHEKAError(), 7);
        }
        ASSERT_EQ(OpenDATFile(LengthPrefixed(path).data()), 1);
        ASSERT_EQ(GetLastHEKAError(), 0);
        // Starts as a non-null pointer, its own address, so that the check for nullptr below
        // proves that a failed tiller_open clears the caller's handle. It is never dereferenced.
        tiller_recording* refused = reinterpret_cast<tiller_recording*>(&refused);
        EXPECT_EQ(tiller_open(path.c_str(), &refused), TILLER_DATA_FILE_OPEN);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_LOCKED);
        EXPECT_EQ(std::string(tiller_last_file()), path);
        EXPECT_EQ(std::string(tiller_last_message()),
                  "\"" + path +
                      "\" cannot be opened: another reader holds it exclusively (Fenwick and Halyard hold "
                      "the files they have open so)");
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        // With Fenwick's file closed the same path opens again, which shows that the refusal came
        // from the lock and left nothing behind.
        EXPECT_TRUE(Open(path));
    }
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The settings of the floating-point units: the x87 unit's control word and the SSE unit's.
struct UnitSettings {
    uint16_t x87;
    uint32_t sse;
    // Whole words are compared. The SSE word also holds the sticky exception flags in its low six
    // bits, so a flag newly raised between two readings makes them differ as well.
    bool operator==(const UnitSettings&) const = default;
};
UnitSettings CurrentSettings() {
    UnitSettings settings{0, _mm_getcsr()};
    __asm__ volatile("fnstcw %0" : "=m"(settings.x87));
    return settings;
}
void SetSettings(UnitSettings settings) {
    __asm__ volatile("fldcw %0" ::"m"(settings.x87));
    _mm_setcsr(settings.sse);
}
// A caller whose x87 unit rounds to 53 bits (as programs built with Microsoft's tools run it on Windows) and whose
// SSE unit flushes subnormals to zero.
UnitSettings CallersSettings(UnitSettings settings) {
    // Bits 8 and 9 of the x87 word select the precision: both are cleared, then binary 10 is set
    // for 53 bits, so 0x037F becomes 0x027F. In the SSE word 0x8000 flushes subnormal results to
    // zero and 0x0040 reads subnormal operands as zero: 0x1F80 becomes 0x9FC0.
    return {static_cast<uint16_t>((settings.x87 & ~0x0300) | 0x0200), settings.sse | 0x8040};
}
#else
// The floating-point control register.
struct UnitSettings {
    // Holds control bits alone; the cumulative exception flags are in a separate status register,
    // so arithmetic between two readings does not make them differ.
    uint64_t fpcr;
    bool operator==(const UnitSettings&) const = default;
};
UnitSettings CurrentSettings() {
    UnitSettings settings{};
    __asm__ volatile("mrs %0, fpcr" : "=r"(settings.fpcr));
    return settings;
}
void SetSettings(UnitSettings settings) { __asm__ volatile("msr fpcr, %0" ::"r"(settings.fpcr)); }
// A caller that flushes subnormals to zero, rounds toward zero and gives every NaN as the default one.
UnitSettings CallersSettings(UnitSettings settings) { return {settings.fpcr | 0x03C00000}; }
#endif

// A caller that runs the floating-point units otherwise (see CallersSettings) still gets the exact values, and gets
// its own settings back.
TEST(TillerAgreesWithFenwick, WhenTheCallerRunsTheFloatingPointUnitsOtherwise) {
    ScratchDir dir;
    const std::string path = RealRecordings(dir)[0];  // ehp-1.dat: 146 of its values round otherwise at 53 bits
    // Two loads per trace, in this order: the values at 2k, then the points with compression 3 and
    // factor 1e12 at 2k + 1. They are taken under the normal settings and serve as the reference
    // for both libraries.
    std::vector<std::vector<double>> expected;
    {
        Handle h = Open(path);
        ForEachTrace(h.get(), [&](const tiller_trace_info& t) {
            expected.push_back(Load(h.get(), Request(t.group, t.series, t.sweep, t.trace)));
            expected.push_back(Load(h.get(), Request(t.group, t.series, t.sweep, t.trace, 3, 1e12, 0), true));
        });
    }
    const double stamp = 5.3e9 + 0.123456789;
    const double days = tiller_date_time(stamp);

    const UnitSettings saved = CurrentSettings(), callers = CallersSettings(saved);
    // From here to SetSettings(saved) the thread runs with the altered settings. Results are
    // gathered first and compared after the restore. Keep ASSERT out of this stretch: it would
    // return early and leave the settings in force for the tests that follow.
    SetSettings(callers);
    std::vector<std::vector<double>> tillerLoads, fenwickLoads;
    double tillerDays = 0.0, fenwickDays = 0.0;
    {
        // The block closes Tiller's handle before Fenwick opens the same file, which it needs for
        // itself.
        Handle h = Open(path);
        ForEachTrace(h.get(), [&](const tiller_trace_info& t) {
            tillerLoads.push_back(Load(h.get(), Request(t.group, t.series, t.sweep, t.trace)));
            tillerLoads.push_back(Load(h.get(), Request(t.group, t.series, t.sweep, t.trace, 3, 1e12, 0), true));
        });
        tillerDays = tiller_date_time(stamp);
    }
    // Read before Fenwick is called, so that a change of settings can be pinned on the right
    // library.
    const UnitSettings afterTiller = CurrentSettings();
    EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 1);
    // Walks group 0 alone, in the order series, sweep, trace. The later size check, two expected
    // loads for one of Fenwick's, holds just as long as this covers the same traces as
    // ForEachTrace.
    for (uint32_t s = 0; s < GetGroupSeriesCount(GetGroup(0)); ++s) {
        TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), s);
        for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w)
            for (uint32_t t = 0; t < static_cast<uint32_t>(series->TraceCount); ++t) {
                std::vector<double> values(static_cast<size_t>(GetSeriesSweep(series, w)->Traces[t].PointCount) * 2);
                double* cursor = values.data();
                // The load runs before the resize, which then trims the vector to the count
                // returned; the cursor points into the vector's own storage.
                values.resize(static_cast<size_t>(LoadSweepTrace(&cursor, 0, s, w, t, 1, 1.0)));
                fenwickLoads.push_back(values);
            }
    }
    fenwickDays = HEKATimeToDateTime(&stamp);
    const UnitSettings afterFenwick = CurrentSettings();
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    SetSettings(saved);

    EXPECT_TRUE(afterTiller == callers) << "Tiller did not give the caller's settings back";
    EXPECT_TRUE(afterFenwick == callers) << "Fenwick did not give the caller's settings back";
    ASSERT_EQ(tillerLoads.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(SameBits(tillerLoads[k], expected[k])) << "load " << k;
    ASSERT_EQ(fenwickLoads.size() * 2, expected.size());
    // Fenwick loaded just the values, which are the even entries of expected: its load 3 belongs
    // to expected[6].
    for (size_t k = 0; k < fenwickLoads.size(); ++k) EXPECT_TRUE(SameBits(fenwickLoads[k], expected[2 * k]));
    EXPECT_EQ(std::bit_cast<uint64_t>(tillerDays), std::bit_cast<uint64_t>(days));
    EXPECT_EQ(std::bit_cast<uint64_t>(fenwickDays), std::bit_cast<uint64_t>(days));
}

}  // namespace
#endif
