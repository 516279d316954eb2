// recdump on the Pulse program's data sets: its outputs checked against what Halyard's exports give in this process.
#include <cmath>

#include "halyard.h"
#include "recdump_test_support.h"
#include "recwriter.h"

namespace {

using rdt::Expected;
using rdt::ExpectObject;
using rdt::Json;
using rdt::LengthPrefixed;
using rdt::Recdump;
using rdt::ScratchDir;
using rdt::TextOf;

// Opens a data set through Halyard for the length of a scope. The close and dispose calls take no
// handle, so what they act on belongs to the whole process: two live instances would tear down
// each other's state. Keep the instance alive as long as record pointers from GetGroup,
// GetGroupSeries or GetSeriesSweep are in use, because the destructor disposes of the tree.
class Opened {
public:
    // The stem comes without an extension; ".dat" and ".pul" are added here.
    explicit Opened(const std::string& stem) {
        // The result is dropped on purpose: the call clears a code left by earlier work, so that
        // the check at the end of the open sees only this open's errors.
        GetLastHEKAError();
        SetTimeBase(0);
        // The order matters: && stops at the first failure, so the tree is not loaded when the
        // data file did not open. The last term also rejects a load that returned a tree but left
        // an error code. The LengthPrefixed temporaries live until the end of the whole statement,
        // which keeps their data() pointers valid during the calls.
        ok = OpenDATFile(LengthPrefixed(stem + ".dat").data()) != 0 &&
             LoadPul(LengthPrefixed(stem + ".pul").data()) != nullptr && GetLastHEKAError() == 0;
    }
    // This runs for a failed open too, since the constructor still completed, and when an ASSERT
    // leaves the test early. The final read keeps a code from the teardown out of the next test.
    ~Opened() {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    // Stays false unless all steps of the open succeeded; tests assert it before they call an
    // export.
    bool ok = false;
};

TEST(RecdumpPulse, InfoMatchesGoldenOutput) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    // Any of the data set's three names opens it.
    for (const char* name : {"pulse_demo.dat", "pulse_demo.pul"}) {
        const rdt::Run run = Recdump({"info", name}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        std::string golden = rdt::ReadText(std::string(RECDUMP_TEST_DIR) + "/info_pulse_demo.golden");
        // The golden text starts with the 14 characters "pulse_demo.dat". Swapping in the name
        // that was passed leaves the rest as it is, so the output may differ between the two runs
        // in that name alone.
        golden.replace(0, std::strlen("pulse_demo.dat"), name);
        EXPECT_EQ(run.out, golden);
    }
}

// Every member of every object is the value of Halyard's export of that name, with the data set open in this
// process; Pulse series have no trace-dependent exports, so they list no traces of their own.
TEST(RecdumpPulse, JsonHoldsTheExportsValues) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    const Json root = rdt::TreeJson(dir, "pulse_demo.dat");
    ASSERT_EQ(root.kind, Json::Object);
    Opened set(dir.file("pulse_demo"));
    ASSERT_TRUE(set.ok);
    EXPECT_EQ(root["format"].text, "Pulse data set");
    EXPECT_EQ(root["library"].text, "Tiller");
    EXPECT_FALSE(root.has("amplifierSeries"));
    const rdt::RecordingExports exports{TextOf(GetRecFileName), GetRecTime(), GroupsCount(), StimRecordsCount()};
    rdt::ExpectRootValues(root, "pulse_demo.dat", "Pulse data set", exports, std::nullopt);
    // The size checks here and at the inner levels are ASSERTs because the loops index the JSON
    // arrays by the library's counts; a short array has to end the test before it is indexed.
    ASSERT_EQ(root["groups"].items.size(), GroupsCount());
    size_t sweepsSeen = 0;
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TGroupRecord* group = GetGroup(g);
        const Json& gj = root["groups"][g];
        // The strings are the JSON member names as well as the exports' names. Integer results are
        // widened to int64_t with braces, which the compiler rejects if the conversion could lose
        // a value.
        ExpectObject(gj,
                     {{"GetGroupLabel", [&] { return Expected{TextOf(GetGroupLabel, group)}; }},
                      {"GetGroupSeriesCount", [&] { return Expected{int64_t{GetGroupSeriesCount(group)}}; }}},
                     "group");
        ASSERT_EQ(gj["series"].items.size(), GetGroupSeriesCount(group));
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TSeriesRecord* series = GetGroupSeries(group, s);
            const Json& sj = gj["series"][s];
            EXPECT_FALSE(sj.has("traces"));
            ExpectObject(sj,
                         {{"GetSeriesName", [&] { return Expected{TextOf(GetSeriesName, series)}; }},
                          {"GetSeriesSweepsCount", [&] { return Expected{int64_t{GetSeriesSweepsCount(series)}}; }},
                          {"GetSeriesBandWidth", [&] { return Expected{GetSeriesBandWidth(series)}; }},
                          {"GetSeriesClipping", [&] { return Expected{int64_t{GetSeriesClipping(series)}}; }},
                          {"GetSeriesGain", [&] { return Expected{GetSeriesGain(series)}; }},
                          {"GetSeriesModeString", [&] { return Expected{TextOf(GetSeriesModeString, series)}; }},
                          {"GetSeriesOffset", [&] { return Expected{GetSeriesOffset(series)}; }},
                          {"GetSeriesRs", [&] { return Expected{GetSeriesRs(series)}; }},
                          {"GetSeriesSamplingRate", [&] { return Expected{GetSeriesSamplingRate(series)}; }},
                          {"GetSeriesTemperature", [&] { return Expected{GetSeriesTemperature(series)}; }},
                          {"GetSeriesVHold", [&] { return Expected{GetSeriesVHold(series)}; }},
                          {"GetSeriesCompression", [&] { return Expected{int64_t{GetSeriesCompression(series)}}; }},
                          {"SeriesPTRLength", [&] { return Expected{int64_t{SeriesPTRLength(series)}}; }}},
                         "series");
            ASSERT_EQ(sj["sweeps"].items.size(), GetSeriesSweepsCount(series));
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TSweepRecord* sweep = GetSeriesSweep(series, w);
                const Json& wj = sj["sweeps"][w];
                // Labels count from 1 as the command line does, while the loops and the exports
                // count from 0.
                const std::string where = "sweep " + std::to_string(w + 1);
                ++sweepsSeen;
                ExpectObject(wj,
                             {{"GetSweepName", [&] { return Expected{TextOf(GetSweepName, sweep)}; }},
                              {"GetSweepTime", [&] { return Expected{GetSweepTime(sweep)}; }},
                              {"GetSweepTraceCount", [&] { return Expected{int64_t{GetSweepTraceCount(sweep)}}; }},
                              {"GetSweepCSlow", [&] { return Expected{GetSweepCSlow(sweep)}; }},
                              {"GetSweepRange", [&] { return Expected{GetSweepRange(sweep)}; }},
                              {"GetSweepResolution", [&] { return Expected{GetSweepResolution(sweep)}; }},
                              {"GetSweepVoltage", [&] { return Expected{GetSweepVoltage(sweep)}; }},
                              {"GetSweepZeroCurrent", [&] { return Expected{GetSweepZeroCurrent(sweep)}; }},
                              {"DataFormat", [&] { return Expected{int64_t{DataFormat(sweep)}}; }}},
                             where);
                // Checked against the demo's known voltage steps, not only against the export: an
                // error shared by recdump and the library would pass the comparison above. Index 0
                // gives -0.1 and index 8 gives -0.1 + 0.12 = 0.02. The tolerance is there because
                // these decimals have no exact binary form.
                EXPECT_NEAR(wj["GetSweepVoltage"].number, -0.1 + 0.015 * w, 1e-12);
                ASSERT_EQ(wj["traces"].items.size(), GetSweepTraceCount(sweep)) << where;
                for (uint32_t t = 0; t < GetSweepTraceCount(sweep); ++t)
                    ExpectObject(wj["traces"][t],
                                 {{"GetSweepLength",
                                   [&] {
                                       // GetSweepLength takes no trace argument and reads the
                                       // trace selected here, so the selection has to come right
                                       // before it, within the same lambda.
                                       SetTraceOfInterest(t);
                                       return Expected{int64_t{GetSweepLength(sweep)}};
                                   }}},
                                 where + " trace " + std::to_string(t + 1));
            }
        }
    }
    // Without this total, empty groups or series would let the loops pass with nothing compared.
    EXPECT_EQ(sweepsSeen, 9u);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// The series-wide values that a Pulse data set gives through its sweeps' traces are null for a series without
// sweeps; the values of its own record are there.
TEST(RecdumpPulse, ASeriesWithoutSweepsHasNoTraceValues) {
    ScratchDir dir;
    rw::pl::DataSet set;
    // The added series lands at index 1 and loses its sweeps; the one at index 0 keeps its own.
    // The contrast shows that the nulls come from the missing sweeps and not from members that are
    // null for all series.
    set.pulse.groups[0].series.push_back(rw::pl::SeriesSpec{});
    set.pulse.groups[0].series[1].sweeps.clear();
    set.write(dir.path(), "empty");
    const Json root = rdt::TreeJson(dir, "empty.dat");
    ASSERT_EQ(root.kind, Json::Object);
    const Json& withSweeps = root["groups"][0]["series"][0];
    const Json& without = root["groups"][0]["series"][1];
    for (const char* name : {"GetSeriesBandWidth", "GetSeriesModeString", "GetSeriesSamplingRate", "GetSeriesVHold"}) {
        EXPECT_NE(withSweeps[name].kind, Json::Null) << name;
        EXPECT_EQ(without[name].kind, Json::Null) << name;
    }
    // Compares the number as written, so "0.0" would fail.
    EXPECT_EQ(without["GetSeriesSweepsCount"].text, "0");
    EXPECT_EQ(without["SeriesPTRLength"].text, "0");
    EXPECT_EQ(without["GetSeriesClipping"].kind, Json::Number);
    EXPECT_TRUE(without["sweeps"].items.empty());
}

// Runs the three exports first, then loads the same data here and compares bit for bit. The
// options count from 1 and the loaders from 0, so --sweep 5 is index 4.
TEST(RecdumpPulse, ExportsRoundTripToTheLoadersDoubles) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    const rdt::Run sweepCsv = Recdump({"export", "pulse_demo.dat", "--group", "1", "--series", "1", "--sweep", "5",
                                       "--trace", "1", "-o", "sweep.csv"},
                                      dir.path());
    const rdt::Run seriesNpy = Recdump({"export", "pulse_demo.dat", "--group", "1", "--series", "1", "--trace", "1",
                                        "--points", "--compression", "4", "-o", "series.npy"},
                                       dir.path());
    const rdt::Run groupCsv =
        Recdump({"export", "pulse_demo.dat", "--group", "1", "--trace", "1", "--factor", "1e12", "-o", "group.csv"},
                dir.path());
    ASSERT_EQ(sweepCsv.status, 0) << sweepCsv.err;
    ASSERT_EQ(seriesNpy.status, 0) << seriesNpy.err;
    ASSERT_EQ(groupCsv.status, 0) << groupCsv.err;

    Opened set(dir.file("pulse_demo"));
    ASSERT_TRUE(set.ok);
    const int32_t total = GroupLength(0);
    // One buffer serves all three loads. It is sized for the largest case, two doubles for each of
    // the group's points, as the point load stores pairs.
    std::vector<double> expected(static_cast<size_t>(total) * 2);
    double* cursor = expected.data();

    const rdt::Table sweep = rdt::ReadCsv(rdt::ReadText(dir.file("sweep.csv")));
    EXPECT_EQ(sweep.header, "Trace 1");
    int32_t n = LoadSweepTrace(&cursor, 0, 0, 4, 0, 1, 1.0);
    // Only the first n values belong to this load. Equal bits mean that the CSV text has enough
    // digits to read back as the same double.
    EXPECT_TRUE(rdt::SameBits(sweep.values, std::vector<double>(expected.begin(), expected.begin() + n)));

    const rdt::Npy series = rdt::ReadNpy(rdt::ReadText(dir.file("series.npy")));
    // The loaders get the cursor's address and may move it, so it goes back to the start of the
    // buffer before the next load.
    cursor = expected.data();
    n = LoadSeriesPoints(&cursor, 0, 0, 0, 4, 1.0);
    // Here n counts points, not doubles: the array has n rows of 2, and 2 * n doubles are
    // compared.
    EXPECT_EQ(series.shape, (std::vector<size_t>{static_cast<size_t>(n), 2}));
    EXPECT_TRUE(rdt::SameBits(series.values, std::vector<double>(expected.begin(), expected.begin() + 2 * n)));

    const rdt::Table group = rdt::ReadCsv(rdt::ReadText(dir.file("group.csv")));
    EXPECT_EQ(group.header, "Trace 1 * 1e+12");
    cursor = expected.data();
    // The factor goes to the loader instead of being multiplied in afterwards, so that both sides
    // round alike and the bits can match.
    n = LoadGroupTrace(&cursor, 0, 0, 1, 1e12);
    EXPECT_EQ(n, total);
    EXPECT_TRUE(rdt::SameBits(group.values, std::vector<double>(expected.begin(), expected.begin() + n)));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST(RecdumpPulse, PlotHasOnePathPerSweep) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    const rdt::Run run = Recdump(
        {"plot", "pulse_demo.dat", "--group", "1", "--series", "1", "--trace", "1", "-o", "iv.svg"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int> counts;
    const std::string svg = rdt::ReadText(dir.file("iv.svg"));
    EXPECT_EQ(rdt::CheckXml(svg, &counts), "");
    // All path elements in the file are counted, so the nine sweeps must be the only things drawn
    // as paths; an axis or grid line made that way would break the count.
    EXPECT_EQ(counts["path"], 9);
    EXPECT_NE(svg.find(" ms</text>"), std::string::npos) << "time ticks in ms";
}

// A bad request must end with status 1 and a one-line message holding the listed fragments. The
// index cases go past the end of the data: --sweep 10, for instance, follows the nine sweeps of
// the series.
TEST(RecdumpPulse, BadInputsNameTillersCodes) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> says;
    } cases[] = {
        {"bad trace",
         {"export", "pulse_demo.dat", "--group", "1", "--series", "1", "--trace", "2", "-o", "x.csv"},
         {"--trace 2: no such trace", "Tiller error 1: Trace index out of range."}},
        {"bad group",
         {"plot", "pulse_demo.dat", "--group", "3", "--series", "1", "--trace", "1", "-o", "x.svg"},
         {"--group 3: no such group", "Tiller error 4: Group index out of range."}},
        {"bad series",
         {"export", "pulse_demo.dat", "--group", "1", "--series", "2", "--trace", "1", "-o", "x.csv"},
         {"Tiller error 3"}},
        {"bad sweep",
         {"export", "pulse_demo.dat", "--group", "1", "--series", "1", "--sweep", "10", "--trace", "1", "-o", "x.csv"},
         {"Tiller error 2: Sweep index out of range."}},
        {"no pulse tree",
         {"info", "lonely.dat"},
         {"the pulse tree \"lonely.pul\" cannot be opened: there is no such file", "(Tiller error 6: TREE_FILE_OPEN)"}},
    };
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    // The .pgf is copied along with the .dat so that the pulse tree is the one file missing, and
    // the message has to name it.
    rdt::fs::copy_file(dir.file("pulse_demo.dat"), dir.file("lonely.dat"));
    rdt::fs::copy_file(dir.file("pulse_demo.pgf"), dir.file("lonely.pgf"));
    for (const Case& c : cases) {
        const rdt::Run run = Recdump(c.args, dir.path());
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        for (const std::string& part : c.says)
            EXPECT_NE(run.err.find(part), std::string::npos) << c.what << ": " << run.err;
        // A failed export must leave no output file. The cases share one directory, so a leftover
        // would show up in the later cases as well.
        EXPECT_FALSE(rdt::fs::exists(dir.file("x.csv")));
    }
}

}  // namespace
