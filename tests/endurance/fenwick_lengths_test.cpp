// A buffer of the length that Fenwick's length exports report holds everything the matching load writes, whatever
// PointCounts a file declares: a negative count adds nothing to a sum, and a series or group whose counts add up
// past what 32 bits hold is refused (code 16) before anything is written, since its 32-bit sum wraps around.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwick.h"
#include "recwriter.h"
#include "usage.h"

namespace {

using heka_test::LengthPrefixed;
namespace pm = rw::pm;

constexpr double kUntouched = -12345.0;

class FenwickLengths : public ::testing::Test {
protected:
    // One group, one series of three sweeps whose single traces declare the given PointCounts (samples: the
    // format's own; format 7 stores none, so that nothing in the file limits what a load writes).
    void Open(const std::vector<int32_t>& counts, int format) {
        pm::Recording rec;
        pm::SeriesSpec& series = rec.pulse.groups.front().series.front();
        series.sweeps.assign(counts.size(), pm::SweepSpec{});
        for (size_t w = 0; w < counts.size(); ++w) {
            pm::TraceSpec& trace = series.sweeps[w].traces.front();
            trace.dataFormat = format;
            trace.samples = rw::Samples::generated(counts[w] > 0 && counts[w] < 1000 ? size_t(counts[w]) : 4,
                                                   [](size_t i) { return static_cast<double>(i + 1); });
            trace.pointCountOverride = counts[w];
        }
        rec.writeBundle(dir_.path() + "/rec.dat");
        ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.path() + "/rec.dat")), 1);
        GetLastHEKAError();
    }
    void TearDown() override {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    // A buffer of `length` doubles with guard values behind it.
    static std::vector<double> Buffer(int32_t length) { return std::vector<double>(size_t(length) + 8, kUntouched); }
    static bool GuardsIntact(const std::vector<double>& buffer, int32_t length) {
        for (size_t k = size_t(length); k < buffer.size(); ++k)
            if (buffer[k] != kUntouched) return false;
        return true;
    }

    heka_test::ScratchDir dir_{"fenwick_lengths"};
};

TEST_F(FenwickLengths, NegativePointCountsAddNothingToTheSums) {
    Open({10, -8, 4}, 0);
    const TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    EXPECT_EQ(SeriesPtrTraceLength(series, 0), 14);
    EXPECT_EQ(SeriesTraceLength(0, 0, 0), 14);
    EXPECT_EQ(GroupPtrTraceLength(GetGroup(0), 0), 14);
    EXPECT_EQ(GroupTraceLength(0, 0), 14);
    std::vector<double> values = Buffer(14);
    double* cursor = values.data();
    EXPECT_EQ(LoadSeriesTrace(&cursor, 0, 0, 0, 1, 1.0), 10);  // the sweep of -8 samples ends the series
    EXPECT_TRUE(GuardsIntact(values, 14));
    std::vector<double> points = Buffer(2 * 14);
    cursor = points.data();
    EXPECT_EQ(LoadGroupPoints(&cursor, 0, 0, 1, 1.0), 10);
    EXPECT_TRUE(GuardsIntact(points, 2 * 14));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(FenwickLengths, LoadsBeyondThirtyTwoBitCountsAreRefused) {
    Open({0x7FFFFFFF, 0x7FFFFFFF, 4}, 7);
    const TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    ASSERT_EQ(SeriesPtrTraceLength(series, 0), 2);  // the 32-bit sum wraps around
    const struct {
        const char* name;
        int32_t (*load)(double**);
    } loads[] = {
        {"LoadSeriesTrace", [](double** c) { return LoadSeriesTrace(c, 0, 0, 0, 1, 1.0); }},
        {"LoadSeriesPoints", [](double** c) { return LoadSeriesPoints(c, 0, 0, 0, 1, 1.0); }},
        {"LoadGroupTrace", [](double** c) { return LoadGroupTrace(c, 0, 0, 1, 1.0); }},
        {"LoadGroupPoints", [](double** c) { return LoadGroupPoints(c, 0, 0, 1, 1.0); }},
    };
    for (const auto& load : loads) {
        std::vector<double> buffer = Buffer(4);
        double* cursor = buffer.data();
        EXPECT_EQ(load.load(&cursor), 0) << load.name;
        EXPECT_EQ(cursor, buffer.data()) << load.name;
        EXPECT_TRUE(GuardsIntact(buffer, 0)) << load.name;
        EXPECT_EQ(GetLastHEKAError(), 16) << load.name;
    }
    // The sweep of 4 samples loads on its own.
    std::vector<double> buffer = Buffer(4);
    double* cursor = buffer.data();
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 2, 0, 1, 1.0), 4);
    EXPECT_TRUE(GuardsIntact(buffer, 4));
}

}  // namespace
