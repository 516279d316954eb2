// Tiller gives what Halyard's exports give for every group, series, sweep and trace of Pulse data sets: every
// value and point bit for bit (with compression and factor, under every time base), and every parameter.
#include <halyard.h>

#include <cstring>
#include <map>

#include "tiller_support.h"

namespace {

using namespace tillertest;

// Expects a path ending in a dot and three letters: "a/b.dat" gives "a/b", and adding ".pul" then
// names the tree file beside the data file.
std::string Stem(const std::string& path) { return path.substr(0, path.size() - 4); }

// One way of loading a trace, put to both libraries. A single field carries both the kind of
// output and the time base, so any code using timeBase must test its sign first and replace -1 by
// 0 before passing it on.
struct LoadCase {
    uint32_t compression;
    double factor;
    int32_t timeBase;  // -1: values, else points under this time base
};
// A case's position here is also its position in each vector of Reference::loads, so the loops
// that fill and check those vectors must both walk this array in order. The first case is the
// plain load; the others change compression, factor or time base.
const LoadCase kLoadCases[] = {{1, 1.0, -1}, {4, 1.0, -1}, {1, -2.0, -1}, {1, 1.0, 0},
                               {1, 1.0, 1},  {3, 1.0, 2},  {1, 1.0, 3}};

using Key = std::vector<uint32_t>;

// Plain copies of what Halyard gave, which stay valid once its trees are disposed. Keys of texts
// and numbers are a field name followed by indices joined with slashes, so "cslow0/1/2" is the
// value for group 0, series 1, sweep 2. Loads are keyed by the four indices of a trace.
struct Reference {
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;
    std::map<Key, std::vector<std::vector<double>>> loads;
};

// Walks Halyard's tree from groups down to traces and copies everything out before closing.
// Halyard's open file and trees are state shared by the whole process, so this must finish its
// clean-up before anything else opens the data set.
Reference FromHalyard(const std::string& path) {
    Reference ref;
    // The result is dropped on purpose: the call keeps an error left by earlier code from failing
    // the checks for 0 further down.
    GetLastHEKAError();
    EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 1);
    EXPECT_NE(LoadPul(LengthPrefixed(Stem(path) + ".pul").data()), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
    ref.texts["file"] = TextOf(GetRecFileName);
    ref.numbers["rectime"] = GetRecTime();
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        TGroupRecord* group = GetGroup(g);
        ref.texts["group" + std::to_string(g)] = TextOf(GetGroupLabel, group);
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            TSeriesRecord* series = GetGroupSeries(group, s);
            const std::string sk = std::to_string(g) + "/" + std::to_string(s);
            ref.texts["name" + sk] = TextOf(GetSeriesName, series);
            ref.texts["mode" + sk] = TextOf(GetSeriesModeString, series);
            ref.numbers["bandwidth" + sk] = GetSeriesBandWidth(series);
            ref.numbers["clipping" + sk] = GetSeriesClipping(series);
            ref.numbers["gain" + sk] = GetSeriesGain(series);
            ref.numbers["offset" + sk] = GetSeriesOffset(series);
            ref.numbers["rs" + sk] = GetSeriesRs(series);
            ref.numbers["rate" + sk] = GetSeriesSamplingRate(series);
            ref.numbers["temperature" + sk] = GetSeriesTemperature(series);
            ref.numbers["vhold" + sk] = GetSeriesVHold(series);
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                TSweepRecord* sweep = GetSeriesSweep(series, w);
                const std::string wk = sk + "/" + std::to_string(w);
                ref.texts["sweepname" + wk] = TextOf(GetSweepName, sweep);
                ref.numbers["time" + wk] = GetSweepTime(sweep);
                ref.numbers["cslow" + wk] = GetSweepCSlow(sweep);
                ref.numbers["range" + wk] = GetSweepRange(sweep);
                ref.numbers["resolution" + wk] = GetSweepResolution(sweep);
                ref.numbers["voltage" + wk] = GetSweepVoltage(sweep);
                ref.numbers["zero" + wk] = GetSweepZeroCurrent(sweep);
                ref.numbers["length" + wk] = GetSweepLength(sweep);
                for (uint32_t t = 0; t < GetSweepTraceCount(sweep); ++t) {
                    for (const LoadCase& c : kLoadCases) {
                        // Room for the largest output, an x and a y for every sample, plus two
                        // spare doubles: 100 samples give 202. A negative PointCount counts as 0,
                        // and the spare pair keeps the buffer from being empty.
                        std::vector<double> out(2 * static_cast<size_t>(std::max(int32_t{sweep->PointCount}, 0)) + 2);
                        // The loaders take the address of a pointer, so they get this copy and the
                        // vector stays the owner of its memory.
                        double* cursor = out.data();
                        // The time base is a global setting of Halyard, not an argument of the
                        // load. It is set just before each load and put back to 0 afterwards, so
                        // no later call inherits it.
                        SetTimeBase(c.timeBase < 0 ? 0 : c.timeBase);
                        const int32_t n = c.timeBase < 0
                                              ? LoadSweepTrace(&cursor, g, s, w, t, c.compression, c.factor)
                                              : LoadSweepPoints(&cursor, g, s, w, t, c.compression, c.factor);
                        SetTimeBase(0);
                        // Halyard returns a number of values or of points, and a point takes two
                        // doubles: 25 points keep 50 elements. Cutting off the unused tail makes
                        // the vector's size part of the comparison.
                        out.resize(static_cast<size_t>(n) * (c.timeBase < 0 ? 1 : 2));
                        EXPECT_EQ(GetLastHEKAError(), 0);
                        ref.loads[{g, s, w, t}].push_back(out);
                    }
                }
            }
        }
    }
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    GetLastHEKAError();
    return ref;
}

// Takes the complete reference first and opens the path with Tiller only after Halyard has let go
// of it. Lookups use at(), so an item that Halyard did not report throws and fails the test
// instead of comparing with a default 0 or empty text.
void ExpectAgreement(const std::string& path) {
    SCOPED_TRACE(path);
    const Reference ref = FromHalyard(path);
    Handle handle = Open(path);
    ASSERT_TRUE(handle);
    const tiller_recording* r = handle.get();
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(r, &info), TILLER_OK);
    EXPECT_EQ(info.format, TILLER_FORMAT_PULSE);
    EXPECT_EQ(info.file_name, ref.texts.at("file"));
    EXPECT_EQ(info.time, ref.numbers.at("rectime"));
    EXPECT_EQ(info.amplifier_series_count, -1);
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(r, &tree), TILLER_OK);
    // Equal counts catch a trace that Tiller leaves out, which the loop over Tiller's own traces
    // could not notice.
    ASSERT_EQ(tree->trace_count, ref.loads.size());
    for (uint32_t g = 0; g < tree->group_count; ++g)
        EXPECT_EQ(tree->groups[g].label, ref.texts.at("group" + std::to_string(g)));
    // Tiller's series, sweeps and traces are flat arrays, so the reference keys are rebuilt from
    // the indices stored in each entry, not from the position k.
    for (uint32_t k = 0; k < tree->series_count; ++k) {
        const tiller_series_info& s = tree->series[k];
        const std::string sk = std::to_string(s.group) + "/" + std::to_string(s.series);
        EXPECT_EQ(s.name, ref.texts.at("name" + sk));
        EXPECT_EQ(s.clipping, ref.numbers.at("clipping" + sk));
        EXPECT_EQ(s.gain, ref.numbers.at("gain" + sk));
        EXPECT_EQ(s.offset, ref.numbers.at("offset" + sk));
        EXPECT_EQ(s.rs, ref.numbers.at("rs" + sk));
        EXPECT_EQ(s.temperature, ref.numbers.at("temperature" + sk));
        EXPECT_EQ(s.bandwidth, ref.numbers.at("bandwidth" + sk));
        EXPECT_EQ(s.holding, ref.numbers.at("vhold" + sk));
        EXPECT_EQ(s.sampling_rate, ref.numbers.at("rate" + sk));
        EXPECT_EQ(s.mode, ref.texts.at("mode" + sk));
    }
    for (uint32_t k = 0; k < tree->sweep_count; ++k) {
        const tiller_sweep_info& w = tree->sweeps[k];
        const std::string wk = std::to_string(w.group) + "/" + std::to_string(w.series) + "/" + std::to_string(w.sweep);
        EXPECT_EQ(w.name, ref.texts.at("sweepname" + wk));
        EXPECT_EQ(w.time, ref.numbers.at("time" + wk));
        double times[4];
        // Pulse data sets have no marker times in Tiller: the call must say so by its status, and
        // the array is not read.
        EXPECT_EQ(tiller_sweep_marker_times(r, w.group, w.series, w.sweep, 0, times), TILLER_NOT_SUPPORTED);
    }
    for (uint32_t k = 0; k < tree->trace_count; ++k) {
        const tiller_trace_info& t = tree->traces[k];
        const std::string sk = std::to_string(t.group) + "/" + std::to_string(t.series);
        const std::string wk = sk + "/" + std::to_string(t.sweep);
        SCOPED_TRACE(wk + "/" + std::to_string(t.trace));
        // Tiller repeats series and sweep parameters in each trace, while Halyard gives them once
        // per series or sweep. Traces of one sweep are therefore compared with the same reference
        // entries.
        EXPECT_EQ(t.mode, ref.texts.at("mode" + sk));
        EXPECT_EQ(t.bandwidth, ref.numbers.at("bandwidth" + sk));
        EXPECT_EQ(t.sampling_rate, ref.numbers.at("rate" + sk));
        EXPECT_EQ(t.holding, ref.numbers.at("vhold" + sk));
        EXPECT_EQ(t.cslow, ref.numbers.at("cslow" + wk));
        EXPECT_EQ(t.y_range, ref.numbers.at("range" + wk));
        EXPECT_EQ(t.resolution, ref.numbers.at("resolution" + wk));
        EXPECT_EQ(t.voltage, ref.numbers.at("voltage" + wk));
        EXPECT_EQ(t.zero_offset, ref.numbers.at("zero" + wk));
        EXPECT_EQ(t.point_count, ref.numbers.at("length" + wk));
        const auto& loads = ref.loads.at({t.group, t.series, t.sweep, t.trace});
        for (size_t c = 0; c < std::size(kLoadCases); ++c) {
            const LoadCase& lc = kLoadCases[c];
            const tiller_request q = Request(t.group, t.series, t.sweep, t.trace, lc.compression, lc.factor,
                                             lc.timeBase < 0 ? 0 : lc.timeBase);
            EXPECT_TRUE(SameBits(Load(r, q, lc.timeBase >= 0), loads[c])) << "load case " << c;
        }
    }
}

TEST(TillerAgreesWithHalyard, OnWriterDataSetsAndTheDemo) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    ExpectAgreement(files.pulse);
    // Without a matching recording this loop checks nothing, and the test rests on the written
    // data set alone.
    for (const std::string& path : RealRecordings(dir))
        if (path.find("pulse_demo") != std::string::npos) ExpectAgreement(path);
}

}  // namespace

namespace {

// Halyard holds its files exclusively and Tiller shared: neither opens a data set the other holds.
TEST(SameFileTwice, HalyardAndTillerKeepEachOtherOut) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    GetLastHEKAError();
    {
        // Two Tiller handles on one file must coexist. Both live only in this block, because
        // Halyard can open the file below only after they are closed.
        Handle first = Open(files.pulse), second = Open(files.pulse);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(OpenDATFile(LengthPrefixed(files.pulse).data()), 0);
        EXPECT_EQ(GetLastHEKAError(), 7);
    }
    ASSERT_EQ(OpenDATFile(LengthPrefixed(files.pulse).data()), 1);
    tiller_recording* refused = nullptr;
    EXPECT_EQ(tiller_open(files.pulse.c_str(), &refused), TILLER_DATA_FILE_OPEN);
    CloseDATFile();
    // The tree files too: while Halyard's LoadPGF holds nothing open afterwards, Tiller opens.
    EXPECT_TRUE(Open(files.pulse));
    GetLastHEKAError();
}

}  // namespace
