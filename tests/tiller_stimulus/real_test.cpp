// The stimulus of the real recordings of tests/data/recordings: in ehp-1.dat the V-mon trace follows the command
// of its stimulus channel sweep by sweep; in every real recording every sweep's stimulus is rebuilt and its
// stored segments last exactly its traces' samples; and on those and the example recordings no call ever writes
// more than the sweep holds.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "compat_exports.h"
#include "fenwick.h"
#include "real_recordings.h"
#include "stimulus_support.h"

namespace tst {
namespace {

using heka_test::DemoFiles;
using heka_test::DemoPath;
using heka_test::RealRecordingPath;
using heka_test::RealRecordings;
using heka_test::Val;

std::vector<double> TraceValues(const tiller_recording* recording, uint32_t s, uint32_t w, uint32_t t) {
    const tiller_request request = TILLER_REQUEST(0, s, w, t);
    uint64_t count = 0;
    EXPECT_EQ(tiller_value_count(recording, &request, &count), TILLER_OK);
    std::vector<double> values(count);
    uint64_t written = 0;
    EXPECT_EQ(tiller_load_values(recording, &request, values.data(), values.size(), &written), TILLER_OK);
    return values;
}

tiller_trace_info TraceInfo(const tiller_recording* recording, uint32_t s, uint32_t w, uint32_t t) {
    tiller_trace_info info{};
    EXPECT_EQ(tiller_get_trace_info(recording, 0, s, w, t, &info), TILLER_OK);
    return info;
}

uint32_t Count(tiller_status (*count)(const tiller_recording*, uint32_t, uint32_t, uint32_t*),
               const tiller_recording* recording, uint32_t s) {
    uint32_t n = 0;
    EXPECT_EQ(count(recording, 0, s, &n), TILLER_OK);
    return n;
}

// Series 1 to 3 of ehp-1.dat step channel 1 from 0 V: 10 ms at 0 V, three 125 ms segments at 27 mV less 20 mV
// per sweep, 10 ms at 0 V. The V-mon trace, driven by that channel, is within 3 mV of the command on at least
// 97% of its samples in every sweep.
TEST_F(StimulusTest, EhpVMonFollowsTheCommandOfItsChannel) {
    Handle recording(Copy(RealRecordingPath("ehp-1.dat")));
    ASSERT_NE(recording.get(), nullptr);
    for (uint32_t s = 0; s < 3; ++s) {
        const uint32_t sweeps = Count(tiller_sweep_count, recording, s);
        ASSERT_EQ(sweeps, 11u);
        for (uint32_t w = 0; w < sweeps; ++w) {
            SCOPED_TRACE("series " + std::to_string(s + 1) + " sweep " + std::to_string(w + 1));
            const uint32_t vmon = 1;
            ASSERT_STREQ(TraceInfo(recording, s, w, vmon).label, "V-mon");
            int32_t channel = -1;
            ASSERT_EQ(tiller_trace_stimulus_channel(recording, 0, s, w, vmon, &channel), TILLER_OK);
            ASSERT_EQ(channel, 0);
            const At at{s, w, 0};

            const double step = 0.027 - 0.02 * w;
            const double levels[] = {0, step, step, step, 0};
            const double durations[] = {0.01, 0.125, 0.125, 0.125, 0.01};
            const std::vector<tiller_stimulus_segment> segments = Segments(recording, at);
            ASSERT_EQ(segments.size(), 5u);
            for (size_t k = 0; k < 5; ++k) {
                EXPECT_NEAR(segments[k].level_end, levels[k], 1e-12) << "segment " << k + 1;
                EXPECT_DOUBLE_EQ(segments[k].duration, durations[k]) << "segment " << k + 1;
                EXPECT_EQ(segments[k].stored, 1);
            }

            const std::vector<double> command = Command(recording, at);
            const std::vector<double> monitor = TraceValues(recording, s, w, vmon);
            ASSERT_EQ(command.size(), monitor.size());
            size_t close = 0;
            for (size_t i = 0; i < command.size(); ++i) close += std::fabs(monitor[i] - command[i]) <= 0.003 ? 1 : 0;
            EXPECT_GE(static_cast<double>(close), 0.97 * static_cast<double>(command.size()))
                << close << " of " << command.size() << " samples within 3 mV";
        }
    }
}

// pv-190604s1c2r1.dat: series 1 runs five segments of 5,000, 50, 10,000, 50 and 10,000 samples at 40 us and
// stores the first three; series 2 and 3 store all five.
TEST_F(StimulusTest, PvSegmentsThatAreNotStored) {
    Handle recording(Copy(RealRecordingPath("pv-190604s1c2r1.dat")));
    ASSERT_NE(recording.get(), nullptr);
    struct Expected {
        uint32_t series;
        std::vector<uint64_t> samples;
        size_t stored;
        uint64_t points;
    };
    const Expected expected[] = {{0, {5000, 50, 10000, 50, 10000}, 3, 15050},
                                 {1, {5000, 50, 2500, 50, 10000}, 5, 17600},
                                 {2, {5000, 50, 1400, 50, 10000}, 5, 16500}};
    for (const Expected& e : expected) {
        SCOPED_TRACE("series " + std::to_string(e.series + 1));
        const std::vector<tiller_stimulus_segment> segments = Segments(recording, {e.series, 0, 0});
        ASSERT_EQ(segments.size(), e.samples.size());
        for (size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(segments[k].sample_count, e.samples[k]) << "segment " << k + 1;
            EXPECT_EQ(segments[k].stored, k < e.stored ? 1 : 0) << "segment " << k + 1;
        }
        EXPECT_EQ(Command(recording, {e.series, 0, 0}).size(), e.points);
    }
}

// The stored fields that the stimulus is rebuilt from, as fenwick.h names them, read from ehp-1.dat's first
// stimulation and pv-test_singleFP.dat's, whose channel marks its levels as relative to its holding level.
TEST_F(StimulusTest, StoredFieldsOfRealStimulations) {
    Handle ehp(Copy(RealRecordingPath("ehp-1.dat")));
    Handle pv(Copy(RealRecordingPath("pv-test_singleFP.dat")));
    ASSERT_NE(ehp.get(), nullptr);
    ASSERT_NE(pv.get(), nullptr);
    const void* first = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(tiller_tree_list(ehp, TILLER_TREE_STIMULUS, &first, &count), TILLER_OK);
    const TpmStimulationRecord* stimulation = static_cast<const TpmStimulationRecord*>(first);
    EXPECT_EQ(Val(stimulation->DataStartSegment), 0);
    EXPECT_EQ(Val(stimulation->DataStartTime), 0.0);
    EXPECT_EQ(Val(stimulation->SampleInterval), 5e-5);
    EXPECT_EQ(Val(stimulation->SweepInterval), 5.0);
    EXPECT_EQ(Val(stimulation->SweepCount), 11);
    const TpmChannelRecord& channel = stimulation->Channels[0];
    EXPECT_EQ(Val(channel.ChannelFlags & 2), 0);
    const double durations[] = {0.01, 0.125, 0.125, 0.125, 0.01};
    for (int k = 0; k < 5; ++k) {
        const TpmStimSegmentRecord& segment = channel.Segments[k];
        EXPECT_EQ(Val(segment.SegmentClass), 0);
        EXPECT_EQ(Val(segment.StoreKind), 1);
        EXPECT_EQ(Val(segment.Duration), durations[k]);
        EXPECT_EQ(Val(segment.DurationSource), 0);
        EXPECT_EQ(Val(segment.DurationFactor), 1.0);
        EXPECT_EQ(Val(segment.DurationIncrement), 0.0);
    }

    ASSERT_EQ(tiller_tree_list(pv, TILLER_TREE_STIMULUS, &first, &count), TILLER_OK);
    stimulation = static_cast<const TpmStimulationRecord*>(first);
    EXPECT_EQ(Val(stimulation->SampleInterval), 4e-5);
    EXPECT_NE(Val(stimulation->Channels[0].ChannelFlags & 2), 0);
    // The holding level, then the step relative to it, then the holding level again.
    const tiller_stimulus_channel_info info = ChannelInfo(pv, {});
    EXPECT_EQ(info.relative, 1);
    const std::vector<tiller_stimulus_segment> segments = Segments(pv, {0, 1, 0});
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].level_end, info.holding);
    EXPECT_NEAR(segments[1].level_end, info.holding - 0.1 + 0.02, 1e-12);
    EXPECT_EQ(segments[2].level_end, info.holding);
}

// The length rule on every real recording: in every sweep, every channel's stored segments last exactly the
// samples of each of the sweep's traces at its interval, and the command has that many values.
TEST_F(StimulusTest, StoredSegmentsLastExactlyTheTracesOfEveryRealSweep) {
    for (const std::string& name : RealRecordings()) {
        SCOPED_TRACE(name);
        Handle recording(Copy(RealRecordingPath(name)));
        ASSERT_NE(recording.get(), nullptr);
        const tiller_tree* tree = nullptr;
        ASSERT_EQ(tiller_get_tree(recording, &tree), TILLER_OK);
        for (uint32_t k = 0; k < tree->sweep_count; ++k) {
            const tiller_sweep_info& sweep = tree->sweeps[k];
            SCOPED_TRACE("series " + std::to_string(sweep.series + 1) + " sweep " + std::to_string(sweep.sweep + 1));
            ASSERT_GT(sweep.trace_count, 0u);
            const uint32_t channels = ChannelCount(recording, {sweep.series, sweep.sweep, 0});
            ASSERT_GT(channels, 0u);
            for (uint32_t c = 0; c < channels; ++c) {
                const At at{sweep.series, sweep.sweep, c};
                double stored = 0.0;
                for (const tiller_stimulus_segment& segment : Segments(recording, at))
                    if (segment.stored == 1) stored += segment.duration;
                for (uint32_t t = 0; t < sweep.trace_count; ++t) {
                    const tiller_trace_info& trace = tree->traces[sweep.first_trace + t];
                    EXPECT_NEAR(stored / trace.x_interval, trace.point_count, 1e-6)
                        << "channel " << c << " trace " << t;
                }
                EXPECT_EQ(Command(recording, at).size(), tree->traces[sweep.first_trace].point_count)
                    << "channel " << c;
            }
        }
    }
}

// Every sweep and channel of the real and the example recordings: each call gives its result or a stimulus
// status, and writes at most the sweep's samples.
TEST_F(StimulusTest, NoCallWritesBeyondTheSweep) {
    std::vector<std::string> opened;
    for (const std::string& name : RealRecordings()) opened.push_back(Copy(RealRecordingPath(name)));
    for (const std::string& name : DemoFiles()) Copy(DemoPath(name));
    opened.push_back(Path("demo.dat"));
    opened.push_back(Path("pulse_demo.dat"));
    for (const std::string& file : opened) {
        SCOPED_TRACE(file);
        Handle recording(file);
        ASSERT_NE(recording.get(), nullptr);
        const tiller_tree* tree = nullptr;
        ASSERT_EQ(tiller_get_tree(recording, &tree), TILLER_OK);
        for (uint32_t k = 0; k < tree->sweep_count; ++k) {
            const tiller_sweep_info& sweep = tree->sweeps[k];
            for (uint32_t c = 0; c < ChannelCount(recording, {sweep.series, sweep.sweep, 0}); ++c) {
                const At at{sweep.series, sweep.sweep, c};
                const uint64_t points = ChannelInfo(recording, at).sample_count;
                const Outcome command = TryCommand(recording, at, points + 16);
                EXPECT_TRUE(command.status == TILLER_OK || command.status == TILLER_BAD_STIMULUS ||
                            command.status == TILLER_STIMULUS_NOT_SUPPORTED)
                    << command.status;
                EXPECT_TRUE(command.untouchedBeyond);
                EXPECT_TRUE(command.status == TILLER_OK ? command.written == points : command.untouched);
            }
        }
    }
}

}  // namespace
}  // namespace tst
