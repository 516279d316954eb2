// The stimulus in recdump and in the demo: the demo's protocols rebuild from its stimulus tree, and recdump's
// outputs of the stimulus are what Tiller gives in this process.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "recdump_test_support.h"
#include "recwriter.h"
#include "tiller.h"

namespace {

using rdt::Recdump;
using rdt::ScratchDir;

// A recording opened with Tiller, closed when it goes. recdump may run while it is open: Tiller shares its files.
class Handle {
public:
    explicit Handle(const std::string& path) {
        EXPECT_EQ(tiller_open(path.c_str(), &recording_), TILLER_OK) << path << ": " << tiller_last_message();
    }
    ~Handle() { tiller_close(recording_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator const tiller_recording*() const { return recording_; }
    bool ok() const { return recording_ != nullptr; }

private:
    tiller_recording* recording_ = nullptr;
};

// A sweep of the first group and a channel of its stimulation, by zero-based indices.
struct At {
    uint32_t series, sweep, channel;
};

std::vector<tiller_stimulus_segment> Segments(const tiller_recording* rec, At at) {
    tiller_stimulus_channel_info info{};
    EXPECT_EQ(tiller_get_stimulus_channel_info(rec, 0, at.series, at.sweep, at.channel, &info), TILLER_OK)
        << tiller_last_message();
    std::vector<tiller_stimulus_segment> segments(info.segment_count);
    uint32_t written = 0;
    EXPECT_EQ(tiller_stimulus_segments(rec, 0, at.series, at.sweep, at.channel, segments.data(), info.segment_count,
                                       &written),
              TILLER_OK)
        << tiller_last_message();
    segments.resize(written);
    return segments;
}

std::vector<double> Command(const tiller_recording* rec, At at) {
    tiller_stimulus_channel_info info{};
    EXPECT_EQ(tiller_get_stimulus_channel_info(rec, 0, at.series, at.sweep, at.channel, &info), TILLER_OK)
        << tiller_last_message();
    std::vector<double> values(info.sample_count + 1);
    uint64_t written = 0;
    EXPECT_EQ(tiller_stimulus_command(rec, 0, at.series, at.sweep, at.channel, values.data(), values.size(), &written),
              TILLER_OK)
        << tiller_last_message();
    values.resize(written);
    return values;
}

// A stored segment of the writer: a class, a level and a duration that keep from sweep to sweep unless a case
// steps them.
rw::pm::SegmentSpec Segment(double level, double seconds, uint8_t segmentClass = 0) {
    rw::pm::SegmentSpec segment;
    segment.segmentClass = segmentClass;
    segment.storeKind = 1;
    segment.voltage = level;
    segment.duration = seconds;
    segment.durationFactor = 1.0;
    return segment;
}

using SegmentList = std::vector<rw::pm::SegmentSpec>;

// A bundle of one series whose sweeps (numbered 1, 2, ...) hold one trace per entry of `drivenBy` (the 1-based
// StimChannel that drove it), each of `points` samples at 0.25 s, with one stimulus channel per list of segments.
rw::pm::Recording Fixture(const std::vector<SegmentList>& channels, int32_t sweeps, size_t points,
                          const std::vector<int32_t>& drivenBy) {
    rw::pm::Recording rec;
    rec.stim.stimulations[0].sweepCount = sweeps;
    std::vector<rw::pm::ChannelSpec>& list = rec.stim.stimulations[0].channels;
    list.resize(channels.size(), list.front());
    for (size_t c = 0; c < channels.size(); ++c) list[c].segments = channels[c];
    std::vector<rw::pm::SweepSpec>& sweepList = rec.pulse.groups[0].series[0].sweeps;
    sweepList.clear();
    for (int32_t w = 0; w < sweeps; ++w) {
        rw::pm::SweepSpec sweep;
        sweep.sweepNumber = w + 1;
        sweep.traces.clear();
        for (const int32_t channel : drivenBy) {
            rw::pm::TraceSpec trace;
            trace.xInterval = 0.25;
            trace.stimChannel = channel;
            trace.samples = rw::Samples::generated(points, [](size_t i) { return double(i); });
            sweep.traces.push_back(trace);
        }
        sweepList.push_back(sweep);
    }
    return rec;
}

// ---- The demo -------------------------------------------------------------------------------------------------

// Every sweep of the demo's bundle has one stimulus channel whose segments are all stored and whose command is as
// long as the sweep's traces: the IV protocol steps its second segment from -80 mV by 10 mV, the ramp series runs
// its third segment from -100 mV to +40 mV over 100 ms, twice as long in each sweep after.
TEST(RecdumpDemo, EverySweepsStimulusRebuilds) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    Handle rec(dir.file("demo.dat"));
    ASSERT_TRUE(rec.ok());
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(rec, &tree), TILLER_OK);
    ASSERT_EQ(tree->series_count, 3u);
    for (uint32_t k = 0; k < tree->sweep_count; ++k) {
        const tiller_sweep_info& sweep = tree->sweeps[k];
        SCOPED_TRACE("series " + std::to_string(sweep.series + 1) + " sweep " + std::to_string(sweep.sweep + 1));
        uint32_t channels = 0;
        ASSERT_EQ(tiller_stimulus_channel_count(rec, 0, sweep.series, sweep.sweep, &channels), TILLER_OK);
        EXPECT_EQ(channels, 1u);
        const At at{sweep.series, sweep.sweep, 0};
        const std::vector<tiller_stimulus_segment> segments = Segments(rec, at);
        for (const tiller_stimulus_segment& segment : segments) EXPECT_EQ(segment.stored, 1);
        const std::vector<double> command = Command(rec, at);
        for (uint32_t t = 0; t < sweep.trace_count; ++t)
            EXPECT_EQ(command.size(), tree->traces[sweep.first_trace + t].point_count) << "trace " << t + 1;
        ASSERT_FALSE(command.empty());
        EXPECT_EQ(command.front(), -0.07) << "the holding level first";
        EXPECT_EQ(command.back(), -0.07) << "and last";
        if (sweep.series == 0) {
            ASSERT_EQ(segments.size(), 3u);
            EXPECT_NEAR(segments[1].level_end, -0.08 + 0.01 * sweep.sweep, 1e-12);
        }
        if (sweep.series == 2) {
            ASSERT_EQ(segments.size(), 4u);
            EXPECT_EQ(segments[2].segment_class, TILLER_SEGMENT_RAMP);
            EXPECT_EQ(segments[2].level_start, -0.1);
            EXPECT_EQ(segments[2].level_end, 0.04);
            EXPECT_NEAR(segments[2].duration, 0.1 * std::pow(2.0, sweep.sweep), 1e-12);
        }
    }
}

// ---- export --stimulus ----------------------------------------------------------------------------------------

enum class Level { Sweep, Series, Group };

struct ExportCase {
    const char* name;
    Level level;
    uint32_t series, sweep, trace;    // zero-based
    std::optional<uint32_t> channel;  // zero-based --channel; none: the default
    bool points;
    uint32_t compression;
    double factor;
    const char* format;
    const char* header;  // of a CSV file
};

std::vector<std::string> ExportArgs(const std::string& file, const ExportCase& c, const std::string& out) {
    std::vector<std::string> args{"export", file, "--group", "1", "--trace", std::to_string(c.trace + 1)};
    if (c.level != Level::Group) args.insert(args.end(), {"--series", std::to_string(c.series + 1)});
    if (c.level == Level::Sweep) args.insert(args.end(), {"--sweep", std::to_string(c.sweep + 1)});
    args.insert(args.end(), {"--stimulus", "--format", c.format, "-o", out});
    if (c.channel) args.insert(args.end(), {"--channel", std::to_string(*c.channel + 1)});
    if (c.points) args.push_back("--points");
    if (c.compression != 1) args.insert(args.end(), {"--compression", std::to_string(c.compression)});
    if (c.factor != 1.0) args.insert(args.end(), {"--factor", std::to_string(c.factor)});
    return args;
}

// The sweeps of the case's scope, series after series.
std::vector<At> ScopeSweeps(const tiller_recording* rec, const ExportCase& c) {
    const tiller_tree* tree = nullptr;
    EXPECT_EQ(tiller_get_tree(rec, &tree), TILLER_OK);
    std::vector<At> sweeps;
    for (uint32_t k = 0; tree != nullptr && k < tree->sweep_count; ++k) {
        const tiller_sweep_info& w = tree->sweeps[k];
        if (w.group != 0 || (c.level != Level::Group && w.series != c.series) ||
            (c.level == Level::Sweep && w.sweep != c.sweep))
            continue;
        int32_t driving = -1;
        EXPECT_EQ(tiller_trace_stimulus_channel(rec, 0, w.series, w.sweep, c.trace, &driving), TILLER_OK);
        sweeps.push_back({w.series, w.sweep, c.channel.value_or(driving >= 0 ? static_cast<uint32_t>(driving) : 0)});
    }
    return sweeps;
}

// What export --stimulus writes for the case, by Tiller in this process: each sweep's command times the factor,
// averaged in blocks of the compression, after the times of the trace's points where the case has them.
struct Expected {
    std::vector<double> times, values;
};

Expected ExpectedExport(const tiller_recording* rec, const ExportCase& c) {
    Expected e;
    for (const At& at : ScopeSweeps(rec, c)) {
        const std::vector<double> command = Command(rec, at);
        for (size_t first = 0; first < command.size(); first += c.compression) {
            const size_t end = std::min(command.size(), first + c.compression);
            double sum = 0.0;
            for (size_t k = first; k < end; ++k) sum += command[k] * c.factor;
            e.values.push_back(sum / static_cast<double>(end - first));
        }
        if (!c.points) continue;
        tiller_request request = TILLER_REQUEST(0, at.series, at.sweep, c.trace);
        request.compression = c.compression;
        uint64_t n = 0, written = 0;
        EXPECT_EQ(tiller_value_count(rec, &request, &n), TILLER_OK);
        std::vector<double> points(2 * n + 2);
        EXPECT_EQ(tiller_load_points(rec, &request, points.data(), points.size(), &written), TILLER_OK);
        for (uint64_t k = 0; k < written; ++k) e.times.push_back(points[2 * k]);
    }
    return e;
}

// Equal as bits without compression; within rounding of the mean with it.
void ExpectValues(const std::vector<double>& written, const std::vector<double>& expected, uint32_t compression,
                  const std::string& what) {
    ASSERT_EQ(written.size(), expected.size()) << what;
    if (compression == 1) {
        EXPECT_TRUE(rdt::SameBits(written, expected)) << what;
        return;
    }
    for (size_t k = 0; k < written.size(); ++k)
        ASSERT_NEAR(written[k], expected[k], 1e-12 * std::fabs(expected[k]) + 1e-300) << what << " value " << k;
}

// Runs every case on the copy of file in dir and checks its output against Tiller's commands.
void ExpectExportsAreTillersCommands(const ScratchDir& dir, const std::string& file,
                                     const std::vector<ExportCase>& cases) {
    Handle rec(dir.file(file));
    ASSERT_TRUE(rec.ok());
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string(c.name) + "." + c.format);
        const rdt::Run run = Recdump(ExportArgs(file, c, out), dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Expected e = ExpectedExport(rec, c);
        ASSERT_FALSE(e.values.empty());
        std::vector<double> columns;
        if (std::string(c.format) == "csv") {
            const rdt::Table table = rdt::ReadCsv(rdt::ReadText(out));
            EXPECT_EQ(table.header, c.header);
            ASSERT_EQ(table.columns, c.points ? 2u : 1u);
            columns = table.values;
        } else {
            const rdt::Npy npy = rdt::ReadNpy(rdt::ReadText(out));
            const std::vector<size_t> shape =
                c.points ? std::vector<size_t>{e.values.size(), 2} : std::vector<size_t>{e.values.size()};
            EXPECT_EQ(npy.shape, shape);
            columns = npy.values;
        }
        const size_t width = c.points ? 2 : 1;
        std::vector<double> times, values;
        for (size_t k = 0; k + width <= columns.size(); k += width) {
            if (c.points) times.push_back(columns[k]);
            values.push_back(columns[k + width - 1]);
        }
        ExpectValues(values, e.values, c.compression, "values");
        EXPECT_TRUE(rdt::SameBits(times, e.times)) << "the times of the trace's points";
    }
}

TEST(RecdumpStimulusExport, DemoValuesAreTillersCommands) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    ExpectExportsAreTillersCommands(
        dir, "demo.dat",
        {
            {"sweep values csv", Level::Sweep, 0, 2, 0, {}, false, 1, 1.0, "csv", "Stimulus channel 1 [V]"},
            {"sweep points of Vmon npy", Level::Sweep, 0, 9, 1, {}, true, 1, 1.0, "npy", ""},
            {"series mV csv", Level::Series, 0, 0, 0, {}, false, 1, 1e3, "csv", "Stimulus channel 1 [mV]"},
            {"ramp series points csv",
             Level::Series,
             2,
             0,
             0,
             {},
             true,
             1,
             1.0,
             "csv",
             "time [s],Stimulus channel 1 [V]"},
            {"group values compressed npy", Level::Group, 0, 0, 0, {}, false, 7, 1.0, "npy", ""},
            {"group points compressed mV csv",
             Level::Group,
             0,
             0,
             0,
             {0},
             true,
             3,
             1e3,
             "csv",
             "time [s],Stimulus channel 1 [mV]"},
            {"odd factor csv", Level::Sweep, 2, 1, 0, {}, false, 1, 2.5, "csv", "Stimulus channel 1 * 2.5 [V]"},
        });
}

// ehp-1 records two stimulus channels: the first drives both traces (the command of the voltage clamp), the
// second another output whose unit is not known. pv-190604s1c2r1's first series has two segments that are not
// stored, and eight channels.
TEST(RecdumpStimulusExport, RealRecordingsValuesAreTillersCommands) {
    ScratchDir dir;
    rdt::CopyRealRecordings(dir);
    ExpectExportsAreTillersCommands(
        dir, "ehp-1.dat",
        {
            {"ehp sweep values csv", Level::Sweep, 0, 10, 0, {}, false, 1, 1.0, "csv", "Stimulus channel 1 [V]"},
            {"ehp series points npy", Level::Series, 1, 0, 1, {}, true, 1, 1.0, "npy", ""},
            {"ehp second channel csv", Level::Series, 2, 0, 0, {1}, false, 1, 1.0, "csv", "Stimulus channel 2"},
            {"ehp group compressed csv",
             Level::Group,
             0,
             0,
             0,
             {},
             true,
             5,
             1e3,
             "csv",
             "time [s],Stimulus channel 1 [mV]"},
        });
    ExpectExportsAreTillersCommands(
        dir, "pv-190604s1c2r1.dat",
        {
            {"pv series csv", Level::Series, 0, 0, 0, {}, false, 1, 1.0, "csv", "Stimulus channel 1"},
            {"pv group of channel 5 npy", Level::Group, 0, 0, 4, {4}, true, 1, 1.0, "npy", ""},
        });
}

// Without --channel each trace's stimulus is the channel that drove it, and the header names that channel.
TEST(RecdumpStimulusExport, TheDefaultIsTheChannelThatDroveTheTrace) {
    ScratchDir dir;
    Fixture({{Segment(0.01, 1.0)}, {Segment(0.02, 0.5), Segment(0.03, 0.5)}}, 1, 4, {2, 1})
        .writeBundle(dir.file("two.dat"));
    const struct {
        const char* trace;
        std::vector<std::string> more;
        const char* csv;
    } cases[] = {
        {"1", {}, "Stimulus channel 2 [V]\n0.02\n0.02\n0.03\n0.03\n"},
        {"2", {}, "Stimulus channel 1 [V]\n0.01\n0.01\n0.01\n0.01\n"},
        {"2", {"--channel", "2"}, "Stimulus channel 2\n0.02\n0.02\n0.03\n0.03\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"export",  "two.dat", "--group",    "1",  "--series", "1",
                                      "--trace", c.trace,   "--stimulus", "-o", "-"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const rdt::Run run = Recdump(args, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.csv) << "trace " << c.trace;
    }
}

// The command that export writes of ehp-1's series 1 holds 10 ms at 0 V, 375 ms at the sweep's level and 10 ms
// at 0 V: +27 mV in sweep 1, 20 mV less in each sweep after.
TEST(RecdumpStimulusExport, Ehp1StepsFrom27MillivoltsDown) {
    ScratchDir dir;
    rdt::CopyRealRecordings(dir);
    const rdt::Run run = Recdump(
        {"export", "ehp-1.dat", "--group", "1", "--series", "1", "--trace", "2", "--stimulus", "-o", "-"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const rdt::Table table = rdt::ReadCsv(run.out);
    constexpr size_t kSweep = 7900, kEdge = 200;
    ASSERT_EQ(table.values.size(), 11 * kSweep);
    for (size_t w = 0; w < 11; ++w) {
        const double* sweep = table.values.data() + w * kSweep;
        EXPECT_EQ(sweep[0], 0.0) << w;
        EXPECT_EQ(sweep[kEdge - 1], 0.0) << w;
        EXPECT_NEAR(sweep[kEdge], 0.027 - 0.02 * static_cast<double>(w), 1e-12) << w;
        EXPECT_NEAR(sweep[kSweep - kEdge - 1], 0.027 - 0.02 * static_cast<double>(w), 1e-12) << w;
        EXPECT_EQ(sweep[kSweep - kEdge], 0.0) << w;
    }
}

// ---- plot: the legend and the stimulus panel --------------------------------------------------------------

const std::string kMinus = "\u2212";

// The part of an SVG document from `from` to the end of its group.
std::string GroupFrom(const std::string& svg, const std::string& from) {
    const size_t at = svg.find(from);
    if (at == std::string::npos) return "";
    return svg.substr(at, svg.find("</g>", at) - at);
}

// The texts of the legend's group: the heading, what its values are, then each sweep's name and value.
std::vector<std::string> LegendTexts(const std::string& svg) {
    const std::string legend = GroupFrom(svg, "class=\"legend\"");
    std::vector<std::string> texts;
    for (size_t at = legend.find("<text"); at != std::string::npos; at = legend.find("<text", at + 1)) {
        const size_t open = legend.find('>', at) + 1;
        texts.push_back(legend.substr(open, legend.find("</text>", open) - open));
    }
    return texts;
}

// What the legend says of what changes from sweep to sweep, and each sweep's value.
struct Legend {
    std::string heading;
    std::vector<std::string> values;
    bool operator==(const Legend&) const = default;
};

Legend LegendOf(const std::string& svg) {
    const std::vector<std::string> texts = LegendTexts(svg);
    Legend legend;
    if (texts.size() < 2 || texts[0] != "sweep, stimulus") return legend;
    legend.heading = texts[1];
    for (size_t k = 3; k < texts.size(); k += 2) legend.values.push_back(texts[k]);
    return legend;
}

void PrintTo(const Legend& legend, std::ostream* os) {
    *os << legend.heading << ":";
    for (const std::string& v : legend.values) *os << " [" << v << "]";
}

std::vector<std::string> Millivolts(int first, int step, int count) {
    std::vector<std::string> values;
    for (int k = 0; k < count; ++k) {
        const int v = first + step * k;
        values.push_back((v > 0 ? "+" : v < 0 ? kMinus : "") + std::to_string(std::abs(v)) + " mV");
    }
    return values;
}

rdt::Run Plot(const ScratchDir& dir, const std::string& file, const std::vector<std::string>& scope,
              const std::string& out = "out.svg") {
    std::vector<std::string> args{"plot", file, "--group", "1", "-o", out};
    args.insert(args.end(), scope.begin(), scope.end());
    return Recdump(args, dir.path());
}

// The legend gives each sweep the level of the segment that steps, found in the whole series: ehp-1's first
// series steps its segments 2 to 4 together from +27 mV (its voltage segment, the first, stays at 0 V).
TEST(RecdumpStimulusPlot, TheLegendGivesWhatChangesFromSweepToSweep) {
    std::vector<std::string> fp;
    for (int k = 0; k < 20; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%.4f", 0.9909 - 0.02 * k);
        fp.push_back(kMinus + text);
    }
    const struct {
        const char* file;
        std::vector<std::string> scope;
        Legend legend;
    } cases[] = {
        {"ehp-1.dat", {"--series", "1", "--trace", "1"}, {"level of segment 2", Millivolts(27, -20, 11)}},
        {"ehp-1.dat", {"--series", "3", "--trace", "2"}, {"level of segment 2", Millivolts(27, -20, 11)}},
        {"ehp-1.dat", {"--series", "1", "--sweep", "11", "--trace", "1"}, {"level of segment 2", {kMinus + "173 mV"}}},
        {"ehp-1.dat", {"--series", "4", "--trace", "1"}, {"stimulus voltage", {"0 mV"}}},
        // A current clamp's stimulus: levels without a unit, that of the first twenty sweeps of fifty.
        {"pv-test_singleFP.dat", {"--series", "1", "--trace", "1"}, {"level of segment 2", fp}},
        {"demo.dat", {"--series", "1", "--trace", "1"}, {"level of segment 2", Millivolts(-80, 10, 10)}},
        {"demo.dat", {"--series", "2", "--trace", "1"}, {"stimulus voltage", Millivolts(-80, 0, 3)}},
        {"demo.dat", {"--series", "3", "--trace", "1"}, {"duration of segment 3", {"100 ms", "200 ms", "400 ms"}}},
        // Pulse stimulations are not rebuilt: each sweep's voltage.
        {"pulse_demo.dat", {"--series", "1", "--trace", "1"}, {"stimulus voltage", Millivolts(-100, 15, 9)}},
    };
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    rdt::CopyRealRecordings(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.scope[1]);
        const rdt::Run run = Plot(dir, c.file, c.scope);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string plain = rdt::ReadText(dir.file("out.svg"));
        EXPECT_EQ(LegendOf(plain), c.legend);
        if (std::string(c.file) == "pulse_demo.dat") continue;
        std::vector<std::string> withPanel = c.scope;
        withPanel.push_back("--stimulus");
        ASSERT_EQ(Plot(dir, c.file, withPanel).status, 0);
        EXPECT_EQ(LegendOf(rdt::ReadText(dir.file("out.svg"))), c.legend) << "the same with the panel";
    }
}

// The y coordinates of a path's points, in order.
std::vector<std::string> PathYs(const std::string& path) {
    const size_t d = path.find(" d=\"") + 4;
    std::istringstream in(path.substr(d, path.find('"', d) - d));
    std::vector<std::string> ys;
    std::string x, y;
    while (in >> x >> y) {
        if (x == "L") {
            x = y;
            in >> y;
        }
        ys.push_back(y);
    }
    return ys;
}

std::vector<std::string> Paths(const std::string& part) {
    std::vector<std::string> paths;
    for (size_t at = part.find("<path"); at != std::string::npos; at = part.find("<path", at + 1))
        paths.push_back(part.substr(at, part.find("</path>", at) - at));
    return paths;
}

// With --stimulus a second panel under the response draws each sweep's command on the same time axis, its
// ticks in the stimulus's unit: a step is a line at two heights, the holding level and the sweep's, and the
// steps of ehp-1 and of the demo's IV series lie lower as their level falls (higher as it rises); a ramp takes
// many heights.
TEST(RecdumpStimulusPlot, ThePanelDrawsEachSweepsCommand) {
    const struct {
        const char* file;
        const char* series;
        size_t sweeps;
        int order;             // +1: each sweep's level higher than the last, -1 lower, 0 not a step
        const char* lastTick;  // the stimulus panel's last tick label
    } cases[] = {
        {"demo.dat", "1", 10, +1, "20 mV"},
        {"demo.dat", "3", 3, 0, "50 mV"},
        {"ehp-1.dat", "1", 11, -1, "50 mV"},
    };
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    rdt::CopyRealRecordings(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " series " + c.series);
        ASSERT_EQ(Plot(dir, c.file, {"--series", c.series, "--trace", "1", "--stimulus"}).status, 0);
        const std::string svg = rdt::ReadText(dir.file("out.svg"));
        std::map<std::string, int> counts;
        EXPECT_EQ(rdt::CheckXml(svg, &counts), "");
        EXPECT_EQ(counts["path"], static_cast<int>(2 * c.sweeps));
        EXPECT_EQ(counts["clipPath"], 0) << "lines are cut at the frames, for renderers without clip paths";
        EXPECT_NE(svg.find(" height=\"774\""), std::string::npos) << "the panel adds to the picture's height";
        EXPECT_NE(svg.find(">Stimulus channel 1</text>"), std::string::npos) << "the panel's title";
        EXPECT_NE(svg.find(std::string(">") + c.lastTick + "</text>"), std::string::npos) << "ticks in mV";
        const std::vector<std::string> stimulus = Paths(GroupFrom(svg, "id=\"curves-2\""));
        ASSERT_EQ(stimulus.size(), c.sweeps);
        const std::string holding = PathYs(stimulus.front()).front();
        double last = c.order > 0 ? INFINITY : -INFINITY;
        for (size_t k = 0; k < c.sweeps; ++k) {
            const std::vector<std::string> path = PathYs(stimulus[k]);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), holding) << "sweep " << k + 1 << " starts at the holding level";
            EXPECT_EQ(path.back(), holding) << "and ends there";
            const std::set<std::string> ys(path.begin(), path.end());
            if (c.order == 0) {
                EXPECT_GT(ys.size(), 100u) << "a ramp in sweep " << k + 1;
                continue;
            }
            EXPECT_LE(ys.size(), 2u) << "sweep " << k + 1;
            for (const std::string& y : ys) {
                if (ys.size() == 2 && y == holding) continue;
                const double level = std::stod(y);
                EXPECT_TRUE(c.order > 0 ? level < last : level > last) << "sweep " << k + 1 << " at " << y;
                last = level;
            }
        }
    }
    // Without --stimulus the picture holds the response alone.
    ASSERT_EQ(Plot(dir, "demo.dat", {"--series", "1", "--trace", "1"}).status, 0);
    const std::string plain = rdt::ReadText(dir.file("out.svg"));
    std::map<std::string, int> counts;
    EXPECT_EQ(rdt::CheckXml(plain, &counts), "");
    EXPECT_EQ(counts["path"], 10);
    EXPECT_EQ(counts["clipPath"], 0);
    EXPECT_NE(plain.find(" height=\"600\""), std::string::npos);
    EXPECT_EQ(plain.find("Stimulus channel"), std::string::npos);
}

// ---- A stimulus that is not rebuilt ---------------------------------------------------------------------------

// --stimulus of a sweep whose stimulus Tiller does not rebuild ends with one line that gives Tiller's status and
// message, and leaves no output; the plot without the panel is drawn as before, its legend from each sweep's
// voltage.
TEST(RecdumpStimulusErrors, AStimulusThatIsNotRebuiltEndsTheCommandOnly) {
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    // The sine's channel steps its voltage segment, the first, by 10 mV.
    SegmentList sine{Segment(-0.07, 0.25), Segment(0.01, 0.5, 3), Segment(-0.07, 0.25)};
    sine[0].voltageIncrement = 0.01;
    Fixture({sine}, 2, 4, {1}).writeBundle(dir.file("sine.dat"));
    Fixture({{Segment(-0.07, 0.25), Segment(0.01, 0.5), Segment(-0.07, 0.5)}}, 2, 4, {1})
        .writeBundle(dir.file("long.dat"));
    const std::vector<std::string> sweep{"--group", "1", "--series", "1", "--trace", "1"};
    const std::string sineRefusal =
        "recdump: cannot rebuild the stimulus of sweep 1 of series 1, channel 1 (Tiller error 106: The 2nd segment "
        "is of class 3 (ConstSine): its waveform is not rebuilt.)\n";
    const std::string pulseRefusal =
        "recdump: cannot rebuild the stimulus of sweep 1 of series 1, channel 1 (Tiller error 106: The classes and "
        "durations of a Pulse stimulation's segments are not known: its waveform is not rebuilt.)\n";
    const std::string lengthRefusal =
        "recdump: cannot rebuild the stimulus of sweep 1 of series 1, channel 1 (Tiller error 107: The stored "
        "segments last 1.25 s, 5 samples at 0.25 s, but the sweep's traces hold 4 samples.)\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"export of a sine", {"export", "sine.dat", "--stimulus", "-o", "x.csv"}, 1, sineRefusal},
        {"plot of a sine", {"plot", "sine.dat", "--stimulus", "-o", "x.svg"}, 1, sineRefusal},
        {"export of segments longer than the traces",
         {"export", "long.dat", "--stimulus", "-o", "x.npy"},
         1,
         lengthRefusal},
        {"plot of segments longer than the traces",
         {"plot", "long.dat", "--stimulus", "-o", "x.svg"},
         1,
         lengthRefusal},
        {"export of a Pulse data set", {"export", "pulse_demo.dat", "--stimulus", "-o", "x.csv"}, 1, pulseRefusal},
        {"plot of a Pulse data set", {"plot", "pulse_demo.dat", "--stimulus", "-o", "x.svg"}, 1, pulseRefusal},
        {"a channel the stimulation lacks",
         {"export", "demo.dat", "--stimulus", "--channel", "3", "-o", "x.csv"},
         1,
         "recdump: stimulus channel 3: no such channel in sweep 1 of series 1, whose stimulation has 1 channel "
         "(Tiller error 100: The sweep's stimulation has 1 stimulus channel, and the 3rd was asked for.)\n"},
        {"channel 0",
         {"plot", "demo.dat", "--stimulus", "--channel", "0", "-o", "x.svg"},
         2,
         "--channel counts from 1"},
        {"a channel without the stimulus",
         {"export", "demo.dat", "--channel", "1", "-o", "x.csv"},
         2,
         "recdump: --channel needs --stimulus\n"},
        {"a plot's channel without the stimulus",
         {"plot", "demo.dat", "--channel", "1", "-o", "x.svg"},
         2,
         "--channel needs --stimulus"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 2, sweep.begin(), sweep.end());
        const rdt::Run run = Recdump(args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        for (const char* out : {"x.csv", "x.npy", "x.svg"})
            EXPECT_FALSE(rdt::fs::exists(dir.file(out))) << c.what << " left " << out;
    }
    for (const char* file : {"sine.dat", "long.dat", "pulse_demo.dat"}) {
        const rdt::Run run = Plot(dir, file, {"--series", "1", "--trace", "1"});
        EXPECT_EQ(run.status, 0) << file << ": " << run.err;
        std::map<std::string, int> counts;
        EXPECT_EQ(rdt::CheckXml(rdt::ReadText(dir.file("out.svg")), &counts), "") << file;
        EXPECT_GT(counts["path"], 0) << file;
    }
    EXPECT_EQ(LegendOf(rdt::ReadText(dir.file("out.svg"))).heading, "stimulus voltage");
    ASSERT_EQ(Plot(dir, "sine.dat", {"--series", "1", "--trace", "1"}).status, 0);
    EXPECT_EQ(LegendOf(rdt::ReadText(dir.file("out.svg"))),
              (Legend{"stimulus voltage", {kMinus + "70 mV", kMinus + "60 mV"}}));
}

TEST(RecdumpStimulusHelp, ExportAndPlotDescribeTheStimulus) {
    ScratchDir dir;
    for (const char* command : {"export", "plot"}) {
        const rdt::Run run = Recdump({command, "--help"}, dir.path());
        EXPECT_EQ(run.status, 0) << command;
        for (const char* option : {"--stimulus", "--channel C"})
            EXPECT_NE(run.out.find(option), std::string::npos) << command << " --help lacks " << option;
    }
}

}  // namespace
