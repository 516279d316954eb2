// recdump on PatchMaster recordings: its outputs checked against what Fenwick's exports give in this process.
#include <pty.h>

#include <cmath>
#include <functional>
#include <optional>
#include <variant>

#include "bad_recordings.h"
#include "fenwick.h"
#include "recdump_test_support.h"
#include "recwriter.h"
#include "tiller.h"

namespace {

using rdt::Expected;
using rdt::ExpectObject;
using rdt::Json;
using rdt::Markers;
using rdt::Recdump;
using rdt::ScratchDir;
using rdt::TextOf;

// The recording opened with the library linked into the test. recdump runs before or after, never while it is
// open: an open recording is locked.
class Opened {
public:
    // The time base and the trace of interest are set by calls that name no recording, so they are
    // state of the whole library. Both go back to 0 here, or a trace chosen by an earlier test
    // would decide what the getters return in this one. The error code is read once and dropped
    // before the open.
    explicit Opened(const std::string& path) {
        GetLastHEKAError();
        SetTimeBase(0);
        SetTraceOfInterest(0);
        // The length-prefixed name is a temporary that lives until the end of this statement, long
        // enough for the call that takes its pointer. The error code is read after the open, and
        // ok needs both a non-zero result and a code of 0.
        ok = OpenDATFile(rdt::LengthPrefixed(path).data()) != 0 && GetLastHEKAError() == 0;
    }
    // Runs when the scope ends, also when an ASSERT returns early or the open failed, so neither
    // the file nor the pulse and stimulus trees stay behind for the next test. The last read drops
    // any error code of the closing calls.
    ~Opened() {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    // Tests assert this before they ask for any record, since the getters below work on the tree
    // that the open loaded.
    bool ok = false;
};

// ---- info -----------------------------------------------------------------------------------------------------

TEST(RecdumpInfo, DemoBundleMatchesGoldenOutput) {
    // The command runs inside the scratch directory and names the file without a path. The golden
    // text therefore holds plain "demo.dat" and does not depend on where the scratch directory
    // lies.
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    const rdt::Run run = Recdump({"info", "demo.dat"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, rdt::ReadText(std::string(RECDUMP_TEST_DIR) + "/info_demo.golden"));
}

// A recording in the sibling layout: trees in ".pul" and ".pgf" files beside the data, amplifier states in a ".amp"
// file when there is one, which must then be read like the other trees.
TEST(RecdumpInfo, SiblingLayoutWithAndWithoutAmplifierFile) {
    // Writes three recordings from one description: "cell" with an amplifier tree of three series,
    // "plain" without one, and "broken" with an amplifier file that is no tree.
    ScratchDir dir;
    rw::pm::Recording rec;
    rec.amp = rw::pm::AmpSpec{};
    rec.amp->series = {rw::pm::AmpSeriesSpec{}, rw::pm::AmpSeriesSpec{}, rw::pm::AmpSeriesSpec{}};
    rec.sibling(dir.path(), "cell");
    // Must come between the two writes: the same description gives an amplifier file for "cell"
    // and none for "plain".
    rec.amp.reset();
    rec.sibling(dir.path(), "plain");
    // Copied after the reset, so the description brings no amplifier tree of its own, and the only
    // "broken.amp" is the junk text written below.
    rw::pm::Recording broken = rec;
    broken.sibling(dir.path(), "broken");
    rdt::WriteFile(dir.file("broken.amp"), "not a tree");

    rdt::Run run = Recdump({"info", "cell.dat"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the first line is compared here. It starts with the file name as given on the command
    // line.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "cell.dat: PatchMaster recording, read with Tiller");
    EXPECT_NE(run.out.find("1 stimulation record, 3 amplifier series\n"), std::string::npos) << run.out;
    // A tree file stands for the data file beside it.
    const rdt::Run viaTree = Recdump({"info", "cell.pul"}, dir.path());
    EXPECT_EQ(viaTree.status, 0) << viaTree.err;
    // Compares everything from the first line break on, because the heading names the file and
    // differs between "cell.dat" and "cell.pul". This has to stand before run is used again for
    // the next recording.
    EXPECT_EQ(viaTree.out.substr(viaTree.out.find('\n')), run.out.substr(run.out.find('\n')));
    run = Recdump({"info", "plain.dat"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1 stimulation record, no amplifier file\n"), std::string::npos) << run.out;
    run = Recdump({"info", "broken.dat"}, dir.path());
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so a second message or a changed word fails too. An
    // amplifier file that is there but unreadable is an error, while an absent one is merely
    // reported.
    EXPECT_EQ(run.err,
              "recdump: \"broken.dat\", read as a PatchMaster data file with sibling tree files: the amplifier tree "
              "\"broken.amp\" is not a tree: it does not start with the tree signature (Tiller error 12: "
              "AMPLIFIER_TREE_READ)\n");
}

// Names of any length the system takes: a path of more than 255 bytes to a bundle, and a recording in the sibling
// layout whose own name is that long, found through each of its files.
TEST(RecdumpInfo, FileNamesOfAnyLength) {
    ScratchDir dir;
    // Two folder names of 200 characters make the path long while each name stays below the usual
    // limit of 255 bytes for one name. The bundle's path is 200 + 1 + 200 + 1 + 8 = 410 bytes,
    // more than a one-byte length can count.
    const std::string folder = std::string(200, 'd') + "/" + std::string(200, 'e');
    rdt::fs::create_directories(dir.file(folder));
    const std::string bundle = folder + "/demo.dat";
    rdt::fs::copy_file(rdt::DemoPath("demo.dat"), dir.file(bundle));
    rdt::Run run = Recdump({"info", bundle}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::string golden = rdt::ReadText(std::string(RECDUMP_TEST_DIR) + "/info_demo.golden");
    // The golden text begins with "demo.dat". Replacing those 8 characters by the long path gives
    // the expected output, as the rest does not depend on the name.
    golden.replace(0, std::strlen("demo.dat"), bundle);
    EXPECT_EQ(run.out, golden);

    rw::pm::Recording rec;
    rec.amp = rw::pm::AmpSpec{};
    // With its extension the file name has 240 + 4 = 244 characters, still a legal single name,
    // and the relative path has 402 + 244 = 646.
    const std::string stem = folder + "/" + std::string(240, 'c');
    rec.sibling(dir.path(), stem);
    // Each of the four files must lead to the same recording. The amplifier count in the output
    // shows that the ".amp" file was found as well, whichever file was named.
    for (const char* extension : {".dat", ".pul", ".pgf", ".amp"}) {
        run = Recdump({"info", stem + extension}, dir.path());
        EXPECT_EQ(run.status, 0) << extension << ": " << run.err;
        EXPECT_NE(run.out.find("1 stimulation record, 1 amplifier series\n"), std::string::npos)
            << extension << ": " << run.out;
    }
    // Export opens the recording by its own command, so the long name is tried there too. Without
    // --sweep it covers the series, which in this otherwise default recording gives four values.
    run = Recdump({"export", stem + ".dat", "--group", "1", "--series", "1", "--trace", "1", "-o", "long.csv"},
                  dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rdt::ReadCsv(rdt::ReadText(dir.file("long.csv"))).values.size(), 4u);
}

// The committed demo recordings are what the generator writes.
TEST(RecdumpDemo, GeneratorReproducesTheExamples) {
    ScratchDir dir;
    const rdt::Run run = rdt::RunBuiltProgram(MAKE_DEMO_EXE, {dir.path()}, dir.path());
    // An ASSERT, since the comparisons below would only report missing files if the generator had
    // failed.
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& name : rdt::DemoFiles()) {
        const std::string made = rdt::ReadText(dir.file(name));
        // Compares the files byte for byte, so a change to the generator or the writer also needs
        // the demo files written anew.
        EXPECT_EQ(made, rdt::ReadText(rdt::DemoPath(name))) << name << " differs from examples/";
        // Keeps each demo file below 1 << 20 = 1,048,576 bytes.
        EXPECT_LT(made.size(), 1u << 20) << name;
    }
}

// ---- tree --json ----------------------------------------------------------------------------------------------

// The root's members with the recording open in this process.
void ExpectRootValues(const Json& root, const std::string& file, std::optional<int64_t> amplifierSeries) {
    // Takes the library's values at the moment of the call, so an Opened must be alive in the
    // caller. The shared check then compares them with the JSON; an empty amplifierSeries stands
    // for a root without that member.
    const rdt::RecordingExports exports{TextOf(GetRecFileName), GetRecTime(), GroupsCount(), StimRecordsCount()};
    rdt::ExpectRootValues(root, file, "PatchMaster bundle", exports, amplifierSeries);
}

// The records of a tree --json, group by group: every object holds the values of Fenwick's exports for its
// record, with the recording open in this process.
struct Seen {
    // Counts the sweeps and traces actually visited. The tests compare the totals with known
    // numbers, so a walk that ended early or found empty lists cannot pass unnoticed.
    size_t sweeps = 0, traces = 0;
};

// Walks the library's tree and the JSON side by side, with indices from 0 while the JSON's
// "number" and the messages count from 1. A failed ASSERT leaves only this function, not the
// calling test; the caller's check of the totals in seen then tends to fail as well.
void ExpectFenwicksValues(const Json& root, Seen& seen) {
    const Json& groups = root["groups"];
    // Each list is checked for its length before it is indexed, here and at every level below, so
    // an index taken from the library also exists in the JSON.
    ASSERT_EQ(groups.items.size(), GroupsCount());
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        const Json& gj = groups[g];
        const std::string gw = "group " + std::to_string(g + 1);
        EXPECT_EQ(gj["number"].text, std::to_string(g + 1));
        // Each JSON member is named after the export that gives its value. The value comes as a
        // closure that calls the export, so any state the export depends on has to be set inside
        // that closure.
        ExpectObject(gj,
                     {{"GetGroupLabel", [&] { return Expected{TextOf(GetGroupLabel, group)}; }},
                      {"GetGroupTime", [&] { return Expected{GetGroupTime(g)}; }},
                      {"GetGroupSeriesCount", [&] { return Expected{int64_t{GetGroupSeriesCount(group)}}; }}},
                     gw);
        ASSERT_EQ(gj["series"].items.size(), GetGroupSeriesCount(group));
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            const Json& sj = gj["series"][s];
            const std::string sw = gw + " series " + std::to_string(s + 1);
            ExpectObject(sj,
                         {{"GetSeriesName", [&] { return Expected{TextOf(GetSeriesName, series)}; }},
                          {"GetSeriesSweepsCount", [&] { return Expected{int64_t{GetSeriesSweepsCount(series)}}; }},
                          {"GetSeriesClipping", [&] { return Expected{int64_t{GetSeriesClipping(series)}}; }},
                          {"GetSeriesGain", [&] { return Expected{GetSeriesGain(series)}; }},
                          {"GetSeriesOffset", [&] { return Expected{GetSeriesOffset(series)}; }},
                          {"GetSeriesRs", [&] { return Expected{GetSeriesRs(series)}; }},
                          {"GetSeriesTemperature", [&] { return Expected{GetSeriesTemperature(series)}; }},
                          {"GetSeriesCompression", [&] { return Expected{int64_t{GetSeriesCompression(series)}}; }}},
                         sw);
            // The series' own trace count serves for the list of traces of the series and, further
            // down, for those of each of its sweeps.
            const uint32_t traces = static_cast<uint32_t>(series->TraceCount);
            ASSERT_EQ(sj["traces"].items.size(), traces) << sw;
            for (uint32_t t = 0; t < traces; ++t) {
                // Exports that take only a series answer for the library's current trace of
                // interest. Each closure that needs it sets it again, so its value does not depend
                // on which closure ran before. SeriesPtrTraceLength gets the trace as an argument
                // and needs no such call.
                auto toi = [t] { SetTraceOfInterest(t); };
                ExpectObject(
                    sj["traces"][t],
                    {{"GetSeriesBandWidth",
                      [&] {
                          toi();
                          return Expected{GetSeriesBandWidth(series)};
                      }},
                     {"GetSeriesSamplingRate",
                      [&] {
                          toi();
                          return Expected{GetSeriesSamplingRate(series)};
                      }},
                     {"GetSeriesVHold",
                      [&] {
                          toi();
                          return Expected{GetSeriesVHold(series)};
                      }},
                     {"GetSeriesModeString",
                      [&] {
                          toi();
                          return Expected{TextOf(GetSeriesModeString, series)};
                      }},
                     {"GetSeriesXUnit",
                      [&] {
                          toi();
                          return Expected{TextOf(GetSeriesXUnit, series)};
                      }},
                     {"GetSeriesYUnit",
                      [&] {
                          toi();
                          return Expected{TextOf(GetSeriesYUnit, series)};
                      }},
                     {"SeriesPtrTraceLength", [&] { return Expected{int64_t{SeriesPtrTraceLength(series, t)}}; }}},
                    sw + " trace " + std::to_string(t + 1));
            }
            ASSERT_EQ(sj["sweeps"].items.size(), GetSeriesSweepsCount(series));
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                const Json& wj = sj["sweeps"][w];
                const std::string ww = sw + " sweep " + std::to_string(w + 1);
                // Counted before the checks on the sweep's traces, so a sweep whose trace list has
                // the wrong length is still in the total.
                ++seen.sweeps;
                ExpectObject(
                    wj,
                    {{"GetSweepName", [&] { return Expected{TextOf(GetSweepName, sweep)}; }},
                     {"GetSweepTime", [&] { return Expected{GetSweepTime(sweep)}; }},
                     {"GetSweepTraceCount", [&] { return Expected{int64_t{GetSweepTraceCount(sweep)}}; }},
                     {"GetSweepMarker",
                      [&] { return Expected{Markers(4, [&](uint32_t m) { return GetSweepMarker(sweep, m); })}; }}},
                    ww);
                // Expects the series' trace count in every sweep, so this walk suits only
                // recordings whose sweeps all hold the same traces. A recording with a trace that
                // only a later sweep has needs checks of its own, as in the test for null values
                // below.
                ASSERT_EQ(wj["traces"].items.size(), traces) << ww;
                for (uint32_t t = 0; t < traces; ++t) {
                    // A sweep's trace records lie one after another in an array, so the record of
                    // trace t is reached by adding t to the pointer.
                    const TpmTraceRecord* trace = sweep->Traces + t;
                    auto toi = [t] { SetTraceOfInterest(t); };
                    ++seen.traces;
                    // Two kinds of export meet in one object: those given the trace record read it
                    // directly, and those given the sweep depend on the trace of interest and call
                    // toi first. Both must describe the same trace t.
                    ExpectObject(
                        wj["traces"][t],
                        {{"GetTraceName", [&] { return Expected{TextOf(GetTraceName, trace)}; }},
                         {"GetTraceYUnit", [&] { return Expected{TextOf(GetTraceYUnit, trace)}; }},
                         {"GetTraceXUnit", [&] { return Expected{TextOf(GetTraceXUnit, trace)}; }},
                         {"GetTraceRange", [&] { return Expected{GetTraceRange(trace)}; }},
                         {"GetTraceResolution", [&] { return Expected{GetTraceResolution(trace)}; }},
                         {"GetTraceVHold", [&] { return Expected{GetTraceVHold(trace)}; }},
                         {"GetTraceMarker",
                          [&] { return Expected{Markers(10, [&](uint32_t m) { return GetTraceMarker(trace, m); })}; }},
                         {"GetSweepLength",
                          [&] {
                              toi();
                              return Expected{int64_t{GetSweepLength(sweep)}};
                          }},
                         {"GetSelTraceName",
                          [&] {
                              toi();
                              return Expected{TextOf(GetSelTraceName, sweep)};
                          }},
                         {"GetSweepRange",
                          [&] {
                              toi();
                              return Expected{GetSweepRange(sweep)};
                          }},
                         {"GetSweepResolution",
                          [&] {
                              toi();
                              return Expected{GetSweepResolution(sweep)};
                          }},
                         {"GetSweepCSlow",
                          [&] {
                              toi();
                              return Expected{GetSweepCSlow(sweep)};
                          }},
                         {"GetSweepVoltage",
                          [&] {
                              toi();
                              return Expected{GetSweepVoltage(sweep)};
                          }},
                         {"GetSweepZeroCurrent",
                          [&] {
                              toi();
                              return Expected{GetSweepZeroCurrent(sweep)};
                          }},
                         {"DataFormat",
                          [&] {
                              toi();
                              return Expected{int64_t{DataFormat(sweep)}};
                          }},
                         {"GetIntTraceMarker",
                          [&] {
                              toi();
                              return Expected{Markers(10, [&](uint32_t m) { return GetIntTraceMarker(sweep, m); })};
                          }}},
                        ww + " trace " + std::to_string(t + 1));
                }
            }
        }
    }
}

TEST(RecdumpTree, JsonParsesAndHoldsTheExportsValues) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    // The tree is taken and parsed into root before the library opens the file. From then on the
    // check works only on this copy in memory.
    const Json root = rdt::TreeJson(dir, "demo.dat");
    ASSERT_EQ(root.kind, Json::Object);
    Opened rec(dir.file("demo.dat"));
    ASSERT_TRUE(rec.ok);
    EXPECT_EQ(root["format"].text, "PatchMaster bundle");
    EXPECT_EQ(root["library"].text, "Tiller");
    EXPECT_EQ(root["amplifierSeries"].text, "3");
    // The 3 is the number of amplifier series, the same as in the line above, where it is compared
    // as text.
    ExpectRootValues(root, "demo.dat", 3);
    Seen seen;
    ExpectFenwicksValues(root, seen);
    // The totals are those of the demo file: series 1 has 10 sweeps of 2 traces, series 2 has 3
    // sweeps of 1, and series 3 has 3 of 1. That gives 10 + 3 + 3 = 16 sweeps and 20 + 3 + 3 = 26
    // traces.
    EXPECT_EQ(seen.sweeps, 16u);
    EXPECT_EQ(seen.traces, 26u);
    // None of the calls made during the walk may have left an error code, even if the values
    // agreed.
    EXPECT_EQ(GetLastHEKAError(), 0);
    // The IV protocol steps from -80 mV by 10 mV.
    const Json& groups = root["groups"];
    // The values are in volts: sweep 0 has -0.08 and sweep 9 has -0.08 + 0.09 = 0.01. The
    // tolerance takes up the rounding of 0.01 * w, which has no exact binary form.
    for (uint32_t w = 0; w < 10; ++w)
        EXPECT_NEAR(groups[0]["series"][0]["sweeps"][w]["traces"][0]["GetSweepVoltage"].number, -0.08 + 0.01 * w,
                    1e-12);
}

// The real recordings: every value of every record as Fenwick gives it. A bundle without an ".amp" item has no
// amplifier tree, and its root no "amplifierSeries".
TEST(RecdumpTree, RealRecordingsHoldTheExportsValues) {
    // The counts are totals for the whole file: 34 sweeps of 2 traces give 68, 12 of 8 give 96,
    // and 50 of 1 give 50.
    const struct {
        const char* file;
        std::optional<int64_t> amplifierSeries;
        size_t sweeps, traces;
    } cases[] = {
        {"ehp-1.dat", std::nullopt, 34, 68},
        {"pv-190604s1c2r1.dat", 3, 12, 96},
        {"pv-test_singleFP.dat", 1, 50, 50},
    };
    ScratchDir dir;
    rdt::CopyRealRecordings(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Json root = rdt::TreeJson(dir, c.file);
        ASSERT_EQ(root.kind, Json::Object);
        // Lives inside the loop body, so the recording is closed and its trees are freed before
        // the next file is dumped and opened.
        Opened rec(dir.file(c.file));
        ASSERT_TRUE(rec.ok);
        ExpectRootValues(root, c.file, c.amplifierSeries);
        Seen seen;
        ExpectFenwicksValues(root, seen);
        EXPECT_EQ(seen.sweeps, c.sweeps);
        EXPECT_EQ(seen.traces, c.traces);
        EXPECT_EQ(GetLastHEKAError(), 0);
    }
}

// A series' trace-dependent values come from its first sweep; for a trace that only a later sweep holds they are
// null, and the series' length of that trace counts the samples of the sweeps that hold it.
TEST(RecdumpTree, SeriesValuesOfATraceTheFirstSweepLacksAreNull) {
    // Builds one series of two sweeps in which only the second sweep has a second trace.
    ScratchDir dir;
    rw::pm::Recording rec;
    std::vector<rw::pm::SweepSpec>& sweeps = rec.pulse.groups[0].series[0].sweeps;
    sweeps.resize(2);
    sweeps[1].sweepNumber = 2;
    // The new sweep already has one trace from its defaults, so the one added here is trace 2, at
    // index 1. The first sweep keeps its single trace.
    sweeps[1].traces.push_back(rw::pm::TraceSpec{});
    // Seven samples, so the series' length of trace 2 is 0 from the first sweep plus 7 from the
    // second.
    sweeps[1].traces[1].samples = rw::Samples::generated(7, [](size_t i) { return double(i); });
    rec.writeBundle(dir.file("later.dat"));
    const Json root = rdt::TreeJson(dir, "later.dat");
    ASSERT_EQ(root.kind, Json::Object);
    const Json& traces = root["groups"][0]["series"][0]["traces"];
    ASSERT_EQ(traces.items.size(), 2u);
    for (const char* name : {"GetSeriesBandWidth", "GetSeriesSamplingRate", "GetSeriesVHold", "GetSeriesModeString",
                             "GetSeriesXUnit", "GetSeriesYUnit"}) {
        // Trace 1 is the counterpart: the same members must hold values there, so a dump that
        // wrote null everywhere would fail.
        EXPECT_NE(traces[0][name].kind, Json::Null) << name;
        EXPECT_EQ(traces[1][name].kind, Json::Null) << name;
    }
    Opened opened(dir.file("later.dat"));
    ASSERT_TRUE(opened.ok);
    const TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    // The library's length is asked for with an explicit trace, so no trace of interest has to be
    // set, though the first sweep lacks trace 2.
    for (uint32_t t = 0; t < 2; ++t)
        EXPECT_EQ(traces[t]["SeriesPtrTraceLength"].text, std::to_string(SeriesPtrTraceLength(series, t))) << t;
    // A fixed number beside the comparison with the library, so a length that both sides got wrong
    // in the same way would still show.
    EXPECT_EQ(traces[1]["SeriesPtrTraceLength"].text, "7");
}

// ---- export ---------------------------------------------------------------------------------------------------

enum class Level { Sweep, Series, Group };

// One export, used twice: ExportArgs turns it into a command line, and LibraryValues into a call
// of the matching loader. The name labels failures and also becomes the output file's name.
struct ExportCase {
    const char* name;
    // Decides which indices count: an export of a series ignores sweep, and one of a group ignores
    // series and sweep.
    Level level;
    // Indices that the level ignores are given as 0. The series index must exist even for a group,
    // because LibraryValues looks the series up before it considers the level.
    uint32_t group, series, sweep, trace;  // zero-based
    bool points;
    uint32_t compression;
    double factor;
    // Both the value of --format and the extension of the output file, so the two agree.
    const char* format;
    // Compared only for CSV; the NPY cases leave it empty.
    const char* header;  // CSV header line
};

// Turns the case's indices into the numbers from 1 that the command line takes: {0, 2, 10, 0}
// becomes group 1, series 3, sweep 11, trace 1. The level is expressed by leaving options out, as
// there is no option that names it.
std::vector<std::string> ExportArgs(const std::string& file, const ExportCase& c, const std::string& out) {
    std::vector<std::string> a{"export", file, "--group", std::to_string(c.group + 1)};
    if (c.level != Level::Group) a.insert(a.end(), {"--series", std::to_string(c.series + 1)});
    if (c.level == Level::Sweep) a.insert(a.end(), {"--sweep", std::to_string(c.sweep + 1)});
    a.insert(a.end(), {"--trace", std::to_string(c.trace + 1), "--format", c.format, "-o", out});
    if (c.points) a.push_back("--points");
    // A compression or factor of 1 is not passed, so these cases also check that the command's
    // defaults mean the same as 1 for the loaders.
    if (c.compression != 1) a.insert(a.end(), {"--compression", std::to_string(c.compression)});
    // std::to_string writes six decimals: 2.5 becomes "2.500000" and 1e12 keeps all its digits. A
    // factor such as 1e-9 would become "0.000000", so a case with a very small factor needs
    // another way of printing.
    if (c.factor != 1.0) a.insert(a.end(), {"--factor", std::to_string(c.factor)});
    return a;
}

// What the library's own loader of the level writes for the case.
std::vector<double> LibraryValues(const ExportCase& c) {
    // GetSweepLength takes no trace and answers for the trace of interest, so this has to come
    // before the length is read. Otherwise the buffer could be sized for another trace.
    SetTraceOfInterest(c.trace);
    const TpmGroupRecord* group = GetGroup(c.group);
    const TpmSeriesRecord* series = GetGroupSeries(group, c.series);
    // The length before compression, used as room for the result. With a compression above 1 the
    // loader gives fewer values, and the vector is cut to the number it returns.
    int32_t length = c.level == Level::Sweep    ? GetSweepLength(GetSeriesSweep(series, c.sweep))
                     : c.level == Level::Series ? SeriesPtrTraceLength(series, c.trace)
                                                : GroupPtrTraceLength(group, c.trace);
    // A point is a pair of time and value, so it takes two doubles where a plain value takes one.
    const size_t width = c.points ? 2 : 1;
    std::vector<double> v(static_cast<size_t>(length) * width);
    // The loaders take the address of this pointer and move it forward as they write. v.data()
    // stays the start of the buffer, for the check below.
    double* cursor = v.data();
    int32_t n = 0;
    if (c.level == Level::Sweep)
        n = (c.points ? LoadSweepPoints : LoadSweepTrace)(&cursor, c.group, c.series, c.sweep, c.trace, c.compression,
                                                          c.factor);
    else if (c.level == Level::Series)
        n = (c.points ? LoadSeriesPoints : LoadSeriesTrace)(&cursor, c.group, c.series, c.trace, c.compression,
                                                            c.factor);
    else
        n = (c.points ? LoadGroupPoints : LoadGroupTrace)(&cursor, c.group, c.trace, c.compression, c.factor);
    EXPECT_EQ(GetLastHEKAError(), 0) << c.name;
    // The pointer must have moved by exactly what was reported: 100 points, for example, move it
    // by 200 doubles. If it did not, the count and the data written would disagree.
    EXPECT_EQ(cursor, v.data() + static_cast<size_t>(n) * width) << c.name;
    // Drops the unused end of the buffer, which would otherwise be compared as zeros.
    v.resize(static_cast<size_t>(n) * width);
    return v;
}

// Runs recdump export for every case on the copy of file in dir, then checks each output against the loader of
// its level with the recording open in this process.
void ExpectExportsMatchTheLoaders(const ScratchDir& dir, const std::string& file,
                                  const std::vector<ExportCase>& cases) {
    // Works in two passes, since recdump cannot read a file that this process holds open: first
    // every export runs and its output is kept, then the recording is opened once for all
    // comparisons. outputs[k] belongs to cases[k].
    std::vector<std::string> outputs;
    for (const ExportCase& c : cases) {
        const std::string out = dir.file(std::string(c.name) + "." + c.format);
        const rdt::Run run = Recdump(ExportArgs(file, c, out), dir.path());
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        // A successful export writes nothing to standard error, neither a warning nor a progress
        // bar.
        EXPECT_EQ(run.err, "") << c.name;
        outputs.push_back(rdt::ReadText(out));
    }
    Opened rec(dir.file(file));
    ASSERT_TRUE(rec.ok);
    for (size_t k = 0; k < cases.size(); ++k) {
        const ExportCase& c = cases[k];
        const std::vector<double> expected = LibraryValues(c);
        // Two empty results would be equal and prove nothing, so a case without values is refused.
        ASSERT_FALSE(expected.empty()) << c.name;
        if (std::string(c.format) == "csv") {
            const rdt::Table table = rdt::ReadCsv(outputs[k]);
            EXPECT_EQ(table.header, c.header) << c.name;
            EXPECT_EQ(table.columns, c.points ? 2u : 1u) << c.name;
            // Compared through SameBits and not with a tolerance, so the decimal text of the CSV
            // has to carry enough digits to give back the same double.
            EXPECT_TRUE(rdt::SameBits(table.values, expected)) << c.name;
        } else {
            const rdt::Npy npy = rdt::ReadNpy(outputs[k]);
            // The NPY format pads its header so that the data begins at a multiple of 64 bytes.
            EXPECT_EQ(npy.headerBytes % 64, 0u) << c.name;
            // Points form a table of two columns, plain values a single dimension: 200 doubles
            // give the shape (100, 2) as points and (200) as values.
            const std::vector<size_t> shape =
                c.points ? std::vector<size_t>{expected.size() / 2, 2} : std::vector<size_t>{expected.size()};
            EXPECT_EQ(npy.shape, shape) << c.name;
            EXPECT_TRUE(rdt::SameBits(npy.values, expected)) << c.name;
        }
    }
}

// The cases mix the levels, values and points, both formats, compression and factors. A factor of
// 1e12 turns the unit A into pA in the header, while 2.5 matches no prefix and is written out as
// "Imon * 2.5 [A]". The group cases use trace 1, because series 2 has no trace 2.
TEST(RecdumpExport, CsvAndNpyRoundTripToTheLoadersDoubles) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    ExpectExportsMatchTheLoaders(
        dir, "demo.dat",
        {
            {"sweep values csv", Level::Sweep, 0, 0, 2, 0, false, 1, 1.0, "csv", "Imon [A]"},
            {"sweep points npy", Level::Sweep, 0, 0, 4, 1, true, 1, 1.0, "npy", ""},
            {"series values pA csv", Level::Series, 0, 0, 0, 0, false, 7, 1e12, "csv", "Imon [pA]"},
            {"series points mV npy", Level::Series, 0, 0, 0, 1, true, 1, 1e3, "npy", ""},
            {"group values npy", Level::Group, 0, 0, 0, 0, false, 1, 1.0, "npy", ""},
            {"group points csv", Level::Group, 0, 0, 0, 0, true, 3, 1.0, "csv", "time [s],Imon [A]"},
            {"odd factor csv", Level::Sweep, 0, 1, 1, 0, false, 1, 2.5, "csv", "Imon * 2.5 [A]"},
        });
}

// The same check on recordings that the test's own writer did not make, each file opened and
// closed within its own call.
TEST(RecdumpExport, RealRecordingsRoundTripToTheLoadersDoubles) {
    ScratchDir dir;
    rdt::CopyRealRecordings(dir);
    ExpectExportsMatchTheLoaders(
        dir, "ehp-1.dat",
        {
            {"ehp group values npy", Level::Group, 0, 0, 0, 0, false, 1, 1.0, "npy", ""},
            {"ehp series points csv", Level::Series, 0, 3, 0, 1, true, 5, 1.0, "csv", "time [s],V-mon [V]"},
            {"ehp sweep values pA csv", Level::Sweep, 0, 2, 10, 0, false, 1, 1e12, "csv", "I-mon [pA]"},
        });
    // Trace index 7 is the last of the eight traces in each sweep. The other case joins
    // compression 4 with a factor of 1e3, which turns V into mV.
    ExpectExportsMatchTheLoaders(
        dir, "pv-190604s1c2r1.dat",
        {
            {"pv group points npy", Level::Group, 0, 0, 0, 7, true, 1, 1.0, "npy", ""},
            {"pv series values mV csv", Level::Series, 0, 1, 0, 2, false, 4, 1e3, "csv", "Vmon-3 [mV]"},
        });
    // Sweep index 49 is the last of the file's 50 sweeps, so this case reaches the upper end of
    // the range.
    ExpectExportsMatchTheLoaders(
        dir, "pv-test_singleFP.dat",
        {
            {"fp series values npy", Level::Series, 0, 0, 0, 0, false, 1, 1.0, "npy", ""},
            {"fp sweep points csv", Level::Sweep, 0, 0, 49, 0, true, 1, 1.0, "csv", "time [s],Vmon-1 [V]"},
        });
}

// A sweep without samples in the middle of a series gives no values, and the sweeps after it are exported too.
TEST(RecdumpExport, AnEmptySweepDoesNotEndTheSeries) {
    ScratchDir dir;
    rw::pm::Recording rec;
    std::vector<rw::pm::SweepSpec>& sweeps = rec.pulse.groups[0].series[0].sweeps;
    sweeps.resize(3);
    // Sample i of sweep w is w * 100 + i, so the first sweep holds 0 to 49 and the third 200 to
    // 249. A sweep that is lost, repeated or out of order therefore changes the values. The sweep
    // at index 1 gets no samples.
    for (size_t w = 0; w < sweeps.size(); ++w) {
        sweeps[w].sweepNumber = static_cast<int32_t>(w + 1);
        sweeps[w].traces[0].samples = rw::Samples::generated(w == 1 ? 0 : 50, [w](size_t i) { return w * 100.0 + i; });
    }
    rec.writeBundle(dir.file("gap.dat"));
    // No --sweep is given, so the export runs through the whole series and has to step over the
    // empty sweep.
    const rdt::Run run =
        Recdump({"export", "gap.dat", "--group", "1", "--series", "1", "--trace", "1", "-o", "all.csv"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const rdt::Table table = rdt::ReadCsv(rdt::ReadText(dir.file("all.csv")));
    Opened opened(dir.file("gap.dat"));
    ASSERT_TRUE(opened.ok);
    // Room for the two sweeps that have samples, 50 + 50 values.
    std::vector<double> expected(100);
    double* cursor = expected.data();
    // Both loads share the cursor: the first leaves it at value 50, and the second goes on from
    // there with sweep index 2. Together they give the series as it should be exported.
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0), 50);
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 2, 0, 1, 1.0), 50);
    EXPECT_TRUE(rdt::SameBits(table.values, expected)) << table.values.size() << " values";
}

// ---- plot -----------------------------------------------------------------------------------------------------

TEST(RecdumpPlot, SvgIsWellFormedWithOnePathPerSweep) {
    struct Case {
        std::vector<std::string> scope;
        int paths;
        const char* unit;
    } cases[] = {
        {{"--series", "1", "--trace", "1"}, 10, "nA"},
        {{"--series", "1", "--trace", "2"}, 10, "mV"},
        {{"--series", "1", "--sweep", "4", "--trace", "1"}, 1, "pA"},
        {{"--series", "2", "--trace", "1"}, 3, "pA"},
    };
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    for (const Case& c : cases) {
        std::vector<std::string> args{"plot", "demo.dat", "--group", "1", "-o", "out.svg"};
        // The scope is added after the output option; its entries are pairs of option and number,
        // so c.scope[1] is the series and c.scope[3] the value of the second option.
        args.insert(args.end(), c.scope.begin(), c.scope.end());
        const rdt::Run run = Recdump(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string svg = rdt::ReadText(dir.file("out.svg"));
        std::map<std::string, int> counts;
        // CheckXml returns an empty text for a well-formed document and fills in how often each
        // element occurs.
        EXPECT_EQ(rdt::CheckXml(svg, &counts), "") << c.scope[1];
        EXPECT_EQ(counts["svg"], 1);
        // Only the sweeps' lines may be path elements. Drawing the axes or the legend with paths
        // would break this count.
        EXPECT_EQ(counts["path"], c.paths) << c.scope[1];
        // The title depends on the series alone: series 1 of the demo is named "IV" and series 2
        // "Cap".
        EXPECT_NE(svg.find("font-weight=\"bold\" fill=\"#222222\">" + std::string(c.scope[1] == "1" ? "IV" : "Cap") +
                           "</text>"),
                  std::string::npos)
            << "the series name is the title";
        // Looks for the unit at the end of a text element, after a space, as in a label like "2
        // nA". The unit thus has to belong to a number and is not found in the title or elsewhere.
        EXPECT_NE(svg.find(std::string(" ") + c.unit + "</text>"), std::string::npos)
            << "tick labels in " << c.unit << " for " << c.scope[1] << " " << c.scope[3];
        EXPECT_NE(svg.find(" ms</text>"), std::string::npos) << "time ticks in ms";
        // Every sweep is drawn as one line of many points.
        size_t at = 0;
        // Goes from one path's data to the next. The search text is five characters long with the
        // quote at at + 3, so looking from at + 4 finds the closing quote and not the opening one.
        while ((at = svg.find(" d=\"M", at)) != std::string::npos) {
            const size_t end = svg.find('"', at + 4);
            // The spaces between the quotes stand for the number of points: more than 200 of them
            // mean that the line was not reduced to a few points.
            EXPECT_GT(std::count(svg.begin() + static_cast<long>(at), svg.begin() + static_cast<long>(end), ' '), 200);
            at = end;
        }
    }
}

// Every sweep of a real series as one line; the legend names 20 sweeps at most.
TEST(RecdumpPlot, RealSeriesDrawOnePathPerSweep) {
    // The cases differ in the scale the plot has to choose: nA or mV upwards, and ms or s for the
    // time. Series and trace are texts because they go straight into the command line.
    const struct {
        const char* file;
        const char* series;
        const char* trace;
        int paths;
        const char* unit;
        const char* timeUnit;
    } cases[] = {
        {"ehp-1.dat", "1", "1", 11, "nA", "ms"},
        {"pv-190604s1c2r1.dat", "2", "8", 9, "mV", "ms"},
        {"pv-test_singleFP.dat", "1", "1", 50, "mV", "s"},
    };
    ScratchDir dir;
    rdt::CopyRealRecordings(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const rdt::Run run = Recdump(
            {"plot", c.file, "--group", "1", "--series", c.series, "--trace", c.trace, "-o", "out.svg"}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string svg = rdt::ReadText(dir.file("out.svg"));
        std::map<std::string, int> counts;
        EXPECT_EQ(rdt::CheckXml(svg, &counts), "");
        EXPECT_EQ(counts["path"], c.paths);
        EXPECT_NE(svg.find(std::string(" ") + c.unit + "</text>"), std::string::npos) << "tick labels in " << c.unit;
        EXPECT_NE(svg.find(std::string(" ") + c.timeUnit + "</text>"), std::string::npos) << "time in " << c.timeUnit;
        // Only the series with 50 sweeps gets here, and its legend must end with "and 30 more".
        if (c.paths > 20) {
            EXPECT_NE(svg.find("and " + std::to_string(c.paths - 20) + " more"), std::string::npos);
        }
        // The lines lie within the plot area: the writer cuts them there, for renderers without clip paths.
        const std::vector<rdt::Box> areas = rdt::PlotAreas(svg);
        // The bounds below come from the first area, so there must be exactly one.
        ASSERT_EQ(areas.size(), 1u);
        const std::vector<std::pair<double, double>> points = rdt::PathPoints(svg);
        // Makes sure that the check of the bounds has points to work on.
        EXPECT_GT(points.size(), 1000u);
        // Every point must lie in the area, with 0.05 allowed on each side. These are ASSERTs, so
        // the first point outside ends the test instead of giving a message for each of thousands.
        for (const auto& [x, y] : points) {
            ASSERT_TRUE(x >= areas[0].left - 0.05 && x <= areas[0].right + 0.05) << x;
            ASSERT_TRUE(y >= areas[0].top - 0.05 && y <= areas[0].bottom + 0.05) << y;
        }
    }
}

// ---- errors ---------------------------------------------------------------------------------------------------

TEST(RecdumpErrors, EachBadInputGivesOneLineAndAFailureStatus) {
    // Status 1 stands for a command that was understood but could not be carried out, such as a
    // missing file or an index out of range. Status 2 stands for a command line that is wrong in
    // itself. The entries in says are parts to be found, so the line may hold more words.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;  // parts of the one line on standard error
    } cases[] = {
        {"missing file",
         {"info", "missing.dat"},
         1,
         {"recdump: \"missing.dat\" cannot be opened: there is no such file (Tiller error 7: DATA_FILE_OPEN)\n"}},
        {"file of neither format",
         {"info", "notes.txt"},
         1,
         {"\"notes.txt\" is not a PatchMaster or Pulse recording", "(Tiller error 108: NOT_A_RECORDING)"}},
        {"empty file",
         {"tree", "empty.dat", "--json"},
         1,
         {"\"empty.dat\" is not a PatchMaster or Pulse recording: the file is empty"}},
        {"bad group",
         {"export", "demo.dat", "--group", "2", "--trace", "1", "-o", "x.csv"},
         1,
         {"--group 2: no such group", "Tiller error 4: Group index out of range."}},
        {"group 0",
         {"plot", "demo.dat", "--group", "0", "--series", "1", "--trace", "1", "-o", "x.svg"},
         1,
         {"Tiller error 4: Group index out of range."}},
        {"bad series",
         {"export", "demo.dat", "--group", "1", "--series", "4", "--trace", "1", "-o", "x.csv"},
         1,
         {"--series 4: no such series in group 1, which has 3 series", "Tiller error 3: Series index out of range."}},
        {"bad sweep",
         {"export", "demo.dat", "--group", "1", "--series", "1", "--sweep", "11", "--trace", "1", "-o", "x.npy"},
         1,
         {"--sweep 11: no such sweep", "Tiller error 2: Sweep index out of range."}},
        {"bad trace",
         {"plot", "demo.dat", "--group", "1", "--series", "2", "--trace", "2", "-o", "x.svg"},
         1,
         {"--trace 2: no such trace", "Tiller error 1: Trace index out of range."}},
        {"trace a later series lacks",
         {"export", "demo.dat", "--group", "1", "--trace", "2", "-o", "x.csv"},
         1,
         {"sweep 1 of series 2", "Tiller error 1: Trace index out of range."}},
        {"unknown command", {"dump", "demo.dat"}, 2, {"unknown command \"dump\""}},
        {"unknown option", {"info", "demo.dat", "--json"}, 2, {"unknown option --json"}},
        {"no output", {"export", "demo.dat", "--group", "1", "--trace", "1"}, 2, {"needs -o OUT"}},
        {"no file", {"info"}, 2, {"needs a FILE"}},
        {"bad number",
         {"export", "demo.dat", "--group", "one", "--trace", "1", "-o", "x.csv"},
         2,
         {"--group needs a whole number"}},
        {"compression 0",
         {"export", "demo.dat", "--group", "1", "--trace", "1", "--compression", "0", "-o", "x.csv"},
         2,
         {"--compression must be at least 1"}},
        {"npy to standard output",
         {"export", "demo.dat", "--group", "1", "--trace", "1", "--format", "npy", "-o", "-"},
         2,
         {"standard output"}},
        {"a plot into a PNG",
         {"plot", "demo.dat", "--group", "1", "--series", "1", "--trace", "1", "-o", "x.png"},
         2,
         {"recdump: -o x.png: plot draws SVG pictures only; name the file with .svg (or give - for standard "
          "output)\n"}},
        {"an export into a PNG",
         {"export", "demo.dat", "--group", "1", "--trace", "1", "-o", "x.png"},
         2,
         {"-o x.png: export writes .csv or .npy files"}},
        {"a name that belies the format",
         {"export", "demo.dat", "--group", "1", "--trace", "1", "--format", "npy", "-o", "x.csv"},
         2,
         {"-o x.csv: the name says csv, but --format says npy"}},
    };
    // All cases share one directory, so a file left by one case would be reported for the cases
    // after it too.
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    rdt::WriteFile(dir.file("notes.txt"), "Seal 2.1 GOhm, cell 1 looked healthy.\n");
    rdt::WriteFile(dir.file("empty.dat"), "");
    for (const Case& c : cases) {
        const rdt::Run run = Recdump(c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        // Exactly one line break, so neither a usage text nor a second message may follow the
        // error.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        // rfind from position 0 gives 0 only if the text starts with the prefix, so this tests the
        // beginning of the line.
        EXPECT_EQ(run.err.rfind("recdump: ", 0), 0u) << c.what << ": " << run.err;
        for (const std::string& part : c.says)
            EXPECT_NE(run.err.find(part), std::string::npos) << c.what << ": " << run.err;
        // Checks all output names whatever the case asked for. This matters most for the group
        // export in which series 1 has trace 2 and series 2 does not: the command fails after part
        // of its scope was valid and still leaves no file.
        for (const char* out : {"x.csv", "x.npy", "x.svg", "x.png"})
            EXPECT_FALSE(rdt::fs::exists(dir.file(out))) << c.what << " left " << out;
    }
}

// Every kind of file that does not open, as recdump says so: Tiller's words in one line, with its status and the
// status's name; and a file that Fenwick holds.
TEST(RecdumpErrors, RecordingsThatDoNotOpenGiveTillersWords) {
    ScratchDir dir;
    const auto expect = [&](const std::string& what, const rdt::Run& run, tiller_status status,
                            const std::vector<std::string>& words) {
        // Names the case in every failure below, since all cases share the same checks.
        SCOPED_TRACE(what);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("recdump: \"", 0), 0u) << run.err;
        const std::string tail =
            " (Tiller error " + std::to_string(static_cast<int>(status)) + ": " + tiller_status_name(status) + ")\n";
        // Both sizes are unsigned, so without this check a message shorter than the tail would
        // make the subtraction wrap round and substr throw. The ASSERT leaves only the lambda, and
        // the next case still runs.
        ASSERT_GT(run.err.size(), tail.size());
        EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        for (const std::string& w : words) EXPECT_NE(run.err.find(w), std::string::npos) << run.err;
    };
    // Each bad recording comes with the status and the words expected for it, so a new kind of
    // damage is added to that list and not here.
    for (const heka_test::BadRecording& c : heka_test::WriteBadRecordings(dir))
        expect(c.name, Recdump({"info", c.path}, dir.path()), c.status, c.words);
    rw::pm::Recording().writeBundle(dir.file("held.dat"));
    // Kept open on purpose while recdump runs, unlike in the other tests: the lock it holds is
    // what this case is about.
    Opened held(dir.file("held.dat"));
    ASSERT_TRUE(held.ok);
    expect("held by Fenwick", Recdump({"tree", "held.dat", "--json"}, dir.path()), TILLER_DATA_FILE_OPEN,
           {"recdump: \"held.dat\" cannot be opened: another reader holds it exclusively"});
}

// A trace whose samples run past the end of the file: the load gives what the file holds and fails with code 11,
// and recdump leaves no partial output behind.
TEST(RecdumpErrors, AReadFailureLeavesNoPartialOutput) {
    ScratchDir dir;
    rw::pm::Recording rec;
    // The file holds 1000 samples.
    rec.pulse.groups[0].series[0].sweeps[0].traces[0].samples =
        rw::Samples::generated(1000, [](size_t i) { return double(i); });
    // Changes only the count that the trace record claims, to 2,000,000, while the data stays at
    // 1000 samples. The file opens normally, and the lack shows only when the samples are loaded.
    rec.pulse.groups[0].series[0].sweeps[0].traces[0].pointCountOverride = 2'000'000;
    rec.writeBundle(dir.file("short.dat"));
    const rdt::Run run =
        Recdump({"export", "short.dat", "--group", "1", "--series", "1", "--sweep", "1", "--trace", "1", "-o", "x.csv"},
                dir.path());
    EXPECT_EQ(run.status, 1);
    // The number in the message is the claimed count, with separators, not the number of samples
    // that could be read.
    EXPECT_NE(run.err.find("(Tiller error 11: \"short.dat\" is cut short: the trace claims 2,000,000 samples"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(rdt::fs::exists(dir.file("x.csv")));
}

TEST(RecdumpHelp, EveryCommandDescribesItself) {
    ScratchDir dir;
    // The empty text stands for recdump --help without a command, whose usage line says COMMAND in
    // place of a name.
    for (const std::string command : {"", "info", "tree", "export", "plot"}) {
        std::vector<std::string> args;
        if (!command.empty()) args.push_back(command);
        args.push_back("--help");
        const rdt::Run run = Recdump(args, dir.path());
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.err, "") << command;
        // The usage line has to come first on standard output. Help that was asked for is a
        // success, so the status is 0 and standard error stays empty.
        EXPECT_EQ(run.out.rfind("usage: recdump " + (command.empty() ? std::string("COMMAND") : command), 0), 0u)
            << command << ": " << run.out;
    }
}

// ---- progress -------------------------------------------------------------------------------------------------

TEST(RecdumpProgress, ABarOnATerminalOnlyForLongExports) {
    ScratchDir dir;
    // One series of three sweeps of 2,000,000 samples each gives 6,000,000 samples, enough for the
    // export to count as long.
    rw::pm::LargeBundle big;
    big.series = 1;
    big.sweeps = 3;
    big.samples = 2'000'000;
    big.write(dir.file("big.dat"));
    rdt::CopyDemoFiles(dir);
    // Writing to /dev/null avoids a large output file. That name has no extension to tell the
    // format, so --format is given, while the short export leaves the format to the name "x.npy".
    const std::vector<std::string> longExport{"export",  "big.dat", "--group",  "1",   "--series", "1",
                                              "--trace", "1",       "--format", "npy", "-o",       "/dev/null"};
    const std::vector<std::string> shortExport{"export", "demo.dat", "--group", "1", "--trace", "1", "-o", "x.npy"};

    // On a terminal.
    for (const auto* args : {&longExport, &shortExport}) {
        int master = -1, slave = -1;
        // Skips the whole test, including the part without a terminal, on systems that offer no
        // pseudo-terminal.
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal here";
        // The output is read from the master only after the run has ended, so all that the command
        // writes to the terminal has to fit into the terminal's buffer. A much longer progress
        // output would block the command.
        const rdt::Run run = Recdump(*args, dir.path(), slave);
        ::close(slave);
        std::string terminal;
        char buffer[4096];
        // The slave end must be closed here before the reading starts. Once no one holds it, read
        // returns 0 or an error after the last byte and the loop ends; with it still open, read
        // would wait for more.
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) terminal.append(buffer, static_cast<size_t>(n));
        ::close(master);
        EXPECT_EQ(run.status, 0);
        // Compares addresses to tell which of the two argument lists is in use.
        if (args == &longExport) {
            EXPECT_NE(terminal.find("exporting ["), std::string::npos) << terminal;
            // The bar has to reach its end as well as appear.
            EXPECT_NE(terminal.find("100%"), std::string::npos) << terminal;
        } else {
            EXPECT_EQ(terminal, "") << "no bar for a short export";
        }
    }
    // Not on a terminal.
    const rdt::Run quiet = Recdump(longExport, dir.path());
    // The same long export without a terminal succeeds with nothing on standard error, so output
    // that goes into a file or a pipe holds no bar.
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
