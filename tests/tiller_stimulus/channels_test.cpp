// The channels of a sweep's stimulation and what each one is (holding level, sampling, segments, flags), which
// channel drove which trace, and the same for a Pulse data set, whose one stimulus is counted as one channel and
// whose waveform is not rebuilt.
#include "stimulus_support.h"

namespace tst {
namespace {

// A stimulation of three channels: holding levels -0.07, 0.5 and 0; voltage segments 2, 1 and 3; channel flags 0,
// 2 (relative levels) and 3; two, one and three segments.
rw::pm::StimSpec ThreeChannels() {
    rw::pm::StimSpec stim;
    std::vector<rw::pm::ChannelSpec>& channels = stim.stimulations[0].channels;
    channels.resize(3);
    channels[0].voltageSegment = 2;
    channels[0].holdingLevel = -0.07;
    channels[0].segments = {Constant(0, 0.5), Constant(0, 0.5)};
    channels[1].voltageSegment = 1;
    channels[1].holdingLevel = 0.5;
    channels[1].flags = 2;
    channels[1].segments = {Constant(0, 1.0)};
    channels[2].voltageSegment = 3;
    channels[2].holdingLevel = 0.0;
    channels[2].flags = 3;
    channels[2].segments = {Constant(0, 0.25), Constant(1, 0.5), Constant(0, 0.25)};
    return stim;
}

TEST_F(StimulusTest, EveryChannelOfTheStimulation) {
    rw::pm::Recording bundle = Bundle(ThreeChannels(), {{4, 4, 4, 4}}, 0.25);
    Handle recording(Write("channels.dat", bundle));
    ASSERT_EQ(ChannelCount(recording, {}), 3u);
    struct Expected {
        double holding;
        uint32_t segments;
        int32_t voltageSegment;
        uint16_t flags;
        uint8_t relative;
    };
    const Expected expected[] = {{-0.07, 2, 2, 0, 0}, {0.5, 1, 1, 2, 1}, {0.0, 3, 3, 3, 1}};
    for (uint32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const tiller_stimulus_channel_info info = ChannelInfo(recording, {0, 0, c});
        EXPECT_EQ(info.holding, expected[c].holding);
        EXPECT_EQ(info.interval, 0.25);
        EXPECT_EQ(info.sample_count, 4u);
        EXPECT_EQ(info.group, 0u);
        EXPECT_EQ(info.series, 0u);
        EXPECT_EQ(info.sweep, 0u);
        EXPECT_EQ(info.channel, c);
        EXPECT_EQ(info.segment_count, expected[c].segments);
        EXPECT_EQ(info.voltage_segment, expected[c].voltageSegment);
        EXPECT_EQ(info.flags, expected[c].flags);
        EXPECT_EQ(info.relative, expected[c].relative);
        EXPECT_EQ(Command(recording, {0, 0, c}).size(), 4u);
    }
    EXPECT_EQ(Command(recording, {0, 0, 1}), (std::vector<double>{0.5, 0.5, 0.5, 0.5}));  // 0 from 0.5
    EXPECT_EQ(Command(recording, {0, 0, 2}), (std::vector<double>{0, 1, 1, 0}));
}

// Each trace names its channel by its 1-based StimChannel; a number outside the stimulation's channels names none.
TEST_F(StimulusTest, TheChannelOfEachTrace) {
    rw::pm::Recording bundle = Bundle(ThreeChannels(), {{4, 4, 4, 4, 4}}, 0.25);
    const int32_t stored[] = {1, 3, 0, 4, -1};
    const int32_t expected[] = {0, 2, -1, -1, -1};
    for (size_t t = 0; t < 5; ++t) bundle.pulse.groups[0].series[0].sweeps[0].traces[t].stimChannel = stored[t];
    Handle recording(Write("traces.dat", bundle));
    for (uint32_t t = 0; t < 5; ++t) {
        int32_t channel = 99;
        EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 0, t, &channel), TILLER_OK);
        EXPECT_EQ(channel, expected[t]) << "trace " << t;
    }
}

// A sweep without traces has no samples: its channels are described, and its command is refused unless its
// stored segments last no time at all.
TEST_F(StimulusTest, ASweepWithoutTraces) {
    rw::pm::StimSpec stim = ThreeChannels();
    stim.stimulations[0].sampleInterval = 0.125;
    Handle recording(Write("empty.dat", Bundle(stim, {{}}, 0.25)));
    const tiller_stimulus_channel_info info = ChannelInfo(recording, {});
    EXPECT_EQ(info.interval, 0.125);
    EXPECT_EQ(info.sample_count, 0u);
    EXPECT_EQ(Segments(recording, {}).size(), 2u);
    EXPECT_EQ(TryCommand(recording, {}, 8).status, TILLER_BAD_STIMULUS);
}

// ---- Pulse data sets ------------------------------------------------------------------------------------------

class PulseStimulus : public StimulusTest {
protected:
    // A data set of one series of two sweeps (holding level -0.05, recording mode `mode`) under a stimulation of
    // three segments at 1e-4 s, voltage segment 2; sweeps of 6 samples, the second sweep with a second trace.
    std::string WriteSet(uint8_t mode = 3, int32_t stimIndex = 1) {
        rw::pl::DataSet set;
        set.stim.stimulations[0].voltageSegment = 2;
        set.stim.stimulations[0].segments.resize(3);
        rw::pl::SeriesSpec& series = set.pulse.groups[0].series[0];
        series.holdingLevel = -0.05f;
        series.recordingMode = mode;
        series.sweeps.resize(2);
        for (size_t w = 0; w < 2; ++w) {
            series.sweeps[w].stimIndex = stimIndex;
            series.sweeps[w].sweepNumber = static_cast<int32_t>(w + 1);
            series.sweeps[w].trace0 = {1, 2, 3, 4, 5, 6};
        }
        series.sweeps[1].hasSecondTrace = true;
        series.sweeps[1].trace1 = {1, 2, 3, 4, 5, 6};
        set.write(Path(""), "set");
        return Path("set.dat");
    }
};

TEST_F(PulseStimulus, OneChannelWhoseWaveformIsNotRebuilt) {
    for (uint8_t mode : {uint8_t{3}, uint8_t{1}}) {
        SCOPED_TRACE("recording mode " + std::to_string(mode));
        Handle recording(WriteSet(mode));
        for (uint32_t w = 0; w < 2; ++w) {
            ASSERT_EQ(ChannelCount(recording, {0, w, 0}), 1u);
            const tiller_stimulus_channel_info info = ChannelInfo(recording, {0, w, 0});
            tiller_trace_info trace{};
            ASSERT_EQ(tiller_get_trace_info(recording, 0, 0, w, 0, &trace), TILLER_OK);
            EXPECT_EQ(info.holding, trace.holding);
            EXPECT_EQ(info.holding, static_cast<double>(mode == 1 ? 0.05f : -0.05f));
            EXPECT_EQ(info.interval, 1e-4);
            EXPECT_EQ(info.sample_count, 6u);
            EXPECT_EQ(info.sweep, w);
            EXPECT_EQ(info.segment_count, 3u);
            EXPECT_EQ(info.voltage_segment, 2);
            EXPECT_EQ(info.flags, 0u);
            EXPECT_EQ(info.relative, 0u);
            const Outcome segments = TrySegments(recording, {0, w, 0}, 8);
            EXPECT_EQ(segments.status, TILLER_STIMULUS_NOT_SUPPORTED);
            EXPECT_EQ(segments.message,
                      "The classes and durations of a Pulse stimulation's segments are not known: its waveform is not "
                      "rebuilt.");
            EXPECT_TRUE(segments.untouched);
            const Outcome command = TryCommand(recording, {0, w, 0}, 8);
            EXPECT_EQ(command.status, TILLER_STIMULUS_NOT_SUPPORTED);
            EXPECT_TRUE(command.untouched);
            int32_t channel = 99;
            EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, w, 0, &channel), TILLER_OK);
            EXPECT_EQ(channel, -1);
        }
        int32_t channel = 99;
        EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 1, 1, &channel), TILLER_OK);
        EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 0, 1, &channel), TILLER_TRACE_INDEX);
        tiller_stimulus_channel_info info{};
        EXPECT_EQ(tiller_get_stimulus_channel_info(recording, 0, 0, 0, 1, &info), TILLER_INVALID_ARGUMENT);
        EXPECT_EQ(TryCommand(recording, {0, 0, 1}, 8).status, TILLER_INVALID_ARGUMENT);
    }
}

TEST_F(PulseStimulus, ASeriesWithoutItsStimulationIsABadStimulus) {
    Handle recording(WriteSet(3, 5));
    uint32_t count = 99;
    EXPECT_EQ(tiller_stimulus_channel_count(recording, 0, 0, 0, &count), TILLER_BAD_STIMULUS);
    EXPECT_STREQ(tiller_last_message(), "The series names no stimulation of the stimulus tree.");
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(TryCommand(recording, {0, 0, 0}, 8).status, TILLER_BAD_STIMULUS);
}

}  // namespace
}  // namespace tst
