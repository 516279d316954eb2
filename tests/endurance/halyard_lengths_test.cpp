// A buffer of the length that Halyard's length exports report holds everything the matching load writes, whatever
// PointCounts a data set declares: a negative count adds nothing to a sum, and a series or group whose counts add
// up past what 32 bits hold is refused (code 16) before anything is written, since its 32-bit sum wraps around.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyard.h"
#include "recwriter.h"
#include "usage.h"

namespace {

using heka_test::LengthPrefixed;
namespace pl = rw::pl;

constexpr double kUntouched = -12345.0;

class HalyardLengths : public ::testing::Test {
protected:
    // One group, one series of sweeps of 10 samples each whose PointCounts are then set to the given ones; the
    // data file holds the samples of every sweep, 4 KB of them past the last.
    void Load(const std::vector<int32_t>& counts) {
        pl::DataSet set;
        pl::SweepSpec sweep;
        sweep.trace0 = rw::Samples::generated(10, [](size_t i) { return static_cast<double>(i + 1); });
        set.pulse.groups.front().series.front().sweeps.assign(counts.size(), sweep);
        set.datPrefix.clear();
        set.editPul = [counts](rw::Tree& t) {
            for (size_t w = 0; w < counts.size(); ++w) t.root.children[0].children[0].children[w].i32(120, counts[w]);
        };
        set.write(dir_.path(), "rec");
        rw::Bytes data = set.sampleData();
        data.resize(data.size() + 4096, 0x11);
        rw::writeFile(dir_.path() + "/rec.dat", data);
        ASSERT_NE(LoadPul(LengthPrefixed(dir_.path() + "/rec.pul")), nullptr);
        ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.path() + "/rec.dat")), 1);
        GetLastHEKAError();
    }
    void TearDown() override {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    static std::vector<double> Buffer(int32_t length) { return std::vector<double>(size_t(length) + 8, kUntouched); }
    static bool GuardsIntact(const std::vector<double>& buffer, int32_t length) {
        for (size_t k = size_t(length); k < buffer.size(); ++k)
            if (buffer[k] != kUntouched) return false;
        return true;
    }

    heka_test::ScratchDir dir_{"halyard_lengths"};
};

TEST_F(HalyardLengths, NegativePointCountsAddNothingToTheSums) {
    Load({10, -8, 10});
    EXPECT_EQ(SeriesPTRLength(GetGroupSeries(GetGroup(0), 0)), 20);
    EXPECT_EQ(SeriesLength(0, 0), 20);
    EXPECT_EQ(GroupPtrLength(GetGroup(0)), 20);
    EXPECT_EQ(GroupLength(0), 20);
    std::vector<double> values = Buffer(20);
    double* cursor = values.data();
    EXPECT_EQ(LoadSeriesTrace(&cursor, 0, 0, 0, 1, 1.0), 10);  // the sweep of -8 samples ends the series
    EXPECT_TRUE(GuardsIntact(values, 20));
    std::vector<double> points = Buffer(2 * 20);
    cursor = points.data();
    EXPECT_EQ(LoadGroupPoints(&cursor, 0, 0, 1, 1.0), 10);
    EXPECT_TRUE(GuardsIntact(points, 2 * 20));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardLengths, LoadsBeyondThirtyTwoBitCountsAreRefused) {
    Load({0x7FFFFFFF, 0x7FFFFFFF, 4});
    ASSERT_EQ(SeriesPTRLength(GetGroupSeries(GetGroup(0), 0)), 2);  // the 32-bit sum wraps around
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
        std::vector<double> buffer = Buffer(2);
        double* cursor = buffer.data();
        EXPECT_EQ(load.load(&cursor), 0) << load.name;
        EXPECT_EQ(cursor, buffer.data()) << load.name;
        EXPECT_TRUE(GuardsIntact(buffer, 0)) << load.name;
        EXPECT_EQ(GetLastHEKAError(), 16) << load.name;
    }
    std::vector<double> buffer = Buffer(4);
    double* cursor = buffer.data();
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 2, 0, 1, 1.0), 4);
    EXPECT_TRUE(GuardsIntact(buffer, 4));
}

}  // namespace
