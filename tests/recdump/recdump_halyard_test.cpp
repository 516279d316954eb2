// recdump on the Pulse program's data sets: its outputs checked against what Halyard's exports give in this process.
#include <cmath>

#include "halyard.h"
#include "recdump_test_support.h"

namespace {

using rdt::Json;
using rdt::Recdump;
using rdt::TempDir;

std::vector<uint8_t> LengthPrefixed(const std::string& s) {
    std::vector<uint8_t> name(s.size() + 1);
    name[0] = static_cast<uint8_t>(s.size());
    std::memcpy(name.data() + 1, s.data(), s.size());
    return name;
}

class Opened {
public:
    explicit Opened(const std::string& stem) {
        GetLastHEKAError();
        SetTimeBase(0);
        ok = OpenDATFile(LengthPrefixed(stem + ".dat").data()) != 0 &&
             LoadPul(LengthPrefixed(stem + ".pul").data()) != nullptr && GetLastHEKAError() == 0;
    }
    ~Opened() {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    bool ok = false;
};

TEST(RecdumpPulse, InfoMatchesGoldenOutput) {
    TempDir dir;
    rdt::CopyExamples(dir);
    // Any of the data set's three names opens it.
    for (const char* name : {"pulse_demo.dat", "pulse_demo.pul"}) {
        const rdt::Run run = Recdump({"info", name}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        std::string golden = rdt::ReadFile(std::string(RECDUMP_TEST_DIR) + "/info_pulse_demo.golden");
        golden.replace(0, std::strlen("pulse_demo.dat"), name);
        EXPECT_EQ(run.out, golden);
    }
}

TEST(RecdumpPulse, JsonHoldsTheExportsValues) {
    TempDir dir;
    rdt::CopyExamples(dir);
    const rdt::Run run = Recdump({"tree", "pulse_demo.dat", "--json"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Json root;
    ASSERT_NO_THROW(root = rdt::JsonReader(run.out).document());
    Opened set(dir / "pulse_demo");
    ASSERT_TRUE(set.ok);
    EXPECT_EQ(root["format"].text, "Pulse data set");
    EXPECT_EQ(root["library"].text, "Tiller");
    EXPECT_FALSE(root.has("amplifierSeries"));
    const TSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    const Json& sj = root["groups"][0]["series"][0];
    uint8_t text[256];
    GetSeriesName(text, series);
    EXPECT_EQ(sj["GetSeriesName"].text, std::string(reinterpret_cast<char*>(text) + 1, text[0]));
    EXPECT_EQ(sj["GetSeriesSamplingRate"].number, GetSeriesSamplingRate(series));
    EXPECT_EQ(std::strtof(sj["GetSeriesGain"].text.c_str(), nullptr), GetSeriesGain(series));
    EXPECT_EQ(std::strtof(sj["GetSeriesVHold"].text.c_str(), nullptr), GetSeriesVHold(series));
    EXPECT_EQ(sj["SeriesPTRLength"].number, SeriesPTRLength(series));
    ASSERT_EQ(sj["sweeps"].items.size(), GetSeriesSweepsCount(series));
    for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
        const TSweepRecord* sweep = GetSeriesSweep(series, w);
        const Json& wj = sj["sweeps"][w];
        GetSweepName(text, sweep);
        EXPECT_EQ(wj["GetSweepName"].text, std::string(reinterpret_cast<char*>(text) + 1, text[0]));
        EXPECT_TRUE(rdt::SameBits({wj["GetSweepTime"].number}, {GetSweepTime(sweep)}));
        EXPECT_TRUE(rdt::SameBits({wj["GetSweepVoltage"].number}, {GetSweepVoltage(sweep)}));
        EXPECT_NEAR(wj["GetSweepVoltage"].number, -0.1 + 0.015 * w, 1e-12);
        EXPECT_TRUE(rdt::SameBits({wj["GetSweepRange"].number}, {GetSweepRange(sweep)}));
        ASSERT_EQ(wj["traces"].items.size(), GetSweepTraceCount(sweep));
        EXPECT_EQ(wj["traces"][0]["GetSweepLength"].number, GetSweepLength(sweep));
    }
}

TEST(RecdumpPulse, ExportsRoundTripToTheLoadersDoubles) {
    TempDir dir;
    rdt::CopyExamples(dir);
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

    Opened set(dir / "pulse_demo");
    ASSERT_TRUE(set.ok);
    const int32_t total = GroupLength(0);
    std::vector<double> expected(static_cast<size_t>(total) * 2);
    double* cursor = expected.data();

    const rdt::Table sweep = rdt::ReadCsv(rdt::ReadFile(dir / "sweep.csv"));
    EXPECT_EQ(sweep.header, "Trace 1");
    int32_t n = LoadSweepTrace(&cursor, 0, 0, 4, 0, 1, 1.0);
    EXPECT_TRUE(rdt::SameBits(sweep.values, std::vector<double>(expected.begin(), expected.begin() + n)));

    const rdt::Npy series = rdt::ReadNpy(rdt::ReadFile(dir / "series.npy"));
    cursor = expected.data();
    n = LoadSeriesPoints(&cursor, 0, 0, 0, 4, 1.0);
    EXPECT_EQ(series.shape, (std::vector<size_t>{static_cast<size_t>(n), 2}));
    EXPECT_TRUE(rdt::SameBits(series.values, std::vector<double>(expected.begin(), expected.begin() + 2 * n)));

    const rdt::Table group = rdt::ReadCsv(rdt::ReadFile(dir / "group.csv"));
    EXPECT_EQ(group.header, "Trace 1 * 1e+12");
    cursor = expected.data();
    n = LoadGroupTrace(&cursor, 0, 0, 1, 1e12);
    EXPECT_EQ(n, total);
    EXPECT_TRUE(rdt::SameBits(group.values, std::vector<double>(expected.begin(), expected.begin() + n)));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST(RecdumpPulse, PlotHasOnePathPerSweep) {
    TempDir dir;
    rdt::CopyExamples(dir);
    const rdt::Run run = Recdump(
        {"plot", "pulse_demo.dat", "--group", "1", "--series", "1", "--trace", "1", "-o", "iv.svg"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, int> counts;
    const std::string svg = rdt::ReadFile(dir / "iv.svg");
    EXPECT_EQ(rdt::CheckXml(svg, &counts), "");
    EXPECT_EQ(counts["path"], 9);
    EXPECT_NE(svg.find(" ms</text>"), std::string::npos) << "time ticks in ms";
}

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
        {"no pulse tree", {"info", "lonely.dat"}, {"a Pulse data set, but", "Tiller error 5: Unable to open file"}},
    };
    TempDir dir;
    rdt::CopyExamples(dir);
    rdt::fs::copy_file(dir / "pulse_demo.dat", dir / "lonely.dat");
    rdt::fs::copy_file(dir / "pulse_demo.pgf", dir / "lonely.pgf");
    for (const Case& c : cases) {
        const rdt::Run run = Recdump(c.args, dir.path());
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        for (const std::string& part : c.says)
            EXPECT_NE(run.err.find(part), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(rdt::fs::exists(dir / "x.csv"));
    }
}

}  // namespace
