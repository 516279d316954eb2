// The stimulus in recdump and in the demo: the demo's protocols rebuild from its stimulus tree, and recdump's
// outputs of the stimulus are what Tiller gives in this process.
#include <cmath>
#include <vector>

#include "recdump_test_support.h"
#include "recwriter.h"
#include "tiller.h"

namespace {

using rdt::Recdump;
using rdt::TempDir;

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

// ---- The demo -------------------------------------------------------------------------------------------------

// Every sweep of the demo's bundle has one stimulus channel whose segments are all stored and whose command is as
// long as the sweep's traces: the IV protocol steps its second segment from -80 mV by 10 mV, the ramp series runs
// its third segment from -100 mV to +40 mV over 100 ms, twice as long in each sweep after.
TEST(RecdumpDemo, EverySweepsStimulusRebuilds) {
    TempDir dir;
    rdt::CopyExamples(dir);
    Handle rec(dir / "demo.dat");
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

}  // namespace
