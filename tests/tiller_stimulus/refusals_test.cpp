// What is refused, and how: stimuli whose waveform is not rebuilt (segment classes other than constant and ramp,
// codes whose meaning is not known, stored data that start elsewhere) give TILLER_STIMULUS_NOT_SUPPORTED; records
// that contradict themselves or the sweep (durations that are negative, not a number or huge, stored segments
// that do not fill the sweep's traces, a sweep the stimulation lacks) give TILLER_BAD_STIMULUS. Each refusal
// names its cause and writes nothing, so that no command is ever longer than the sweep.
#include <cmath>
#include <functional>
#include <limits>

#include "stimulus_support.h"

namespace tst {
namespace {

using rw::pm::Recording;
using rw::pm::SegmentSpec;

constexpr double kInterval = 0.25;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Two sweeps of three segments (0.5 s, 0.25 s and 0.25 s, all stored): traces of 4 samples.
Recording Base() {
    rw::pm::StimSpec stim;
    stim.stimulations[0].sweepCount = 2;
    stim.stimulations[0].channels[0].segments = {Constant(1, 0.5), Constant(2, 0.25), Constant(0, 0.25)};
    return Bundle(stim, {{4}, {4}}, kInterval);
}

using Edit = std::function<void(Recording&)>;

// An edit of the second segment, of the stimulation, or of the traces of the second sweep.
Edit Segment2(std::function<void(SegmentSpec&)> change) {
    return [change](Recording& r) { change(r.stim.stimulations[0].channels[0].segments[1]); };
}
Edit Stimulation(std::function<void(rw::pm::StimulationSpec&)> change) {
    return [change](Recording& r) { change(r.stim.stimulations[0]); };
}
Edit Sweep2(std::function<void(rw::pm::SweepSpec&)> change) {
    return [change](Recording& r) { change(r.pulse.groups[0].series[0].sweeps[1]); };
}
Edit Points(size_t count) {
    return Sweep2([count](rw::pm::SweepSpec& w) {
        w.traces[0].samples = rw::Samples::generated(count, [](size_t) { return 0.0; });
    });
}
Edit Interval(double interval) {
    return Sweep2([interval](rw::pm::SweepSpec& w) { w.traces[0].xInterval = interval; });
}

struct RefusalCase {
    const char* name;
    Edit edit;
    tiller_status segments;  // of tiller_stimulus_segments: TILLER_OK where only the command is refused
    tiller_status command;
    const char* message;  // a part of the message of the first refusal
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

constexpr tiller_status kNotSupported = TILLER_STIMULUS_NOT_SUPPORTED;
constexpr tiller_status kBad = TILLER_BAD_STIMULUS;

const RefusalCase kCases[] = {
    {"continuous segment", Segment2([](SegmentSpec& s) { s.segmentClass = 2; }), kNotSupported, kNotSupported,
     "The 2nd segment is of class 2 (Continuus): its waveform is not rebuilt."},
    {"sine segment", Segment2([](SegmentSpec& s) { s.segmentClass = 3; }), kNotSupported, kNotSupported,
     "class 3 (ConstSine)"},
    {"square segment", Segment2([](SegmentSpec& s) { s.segmentClass = 4; }), kNotSupported, kNotSupported,
     "class 4 (Squarewave)"},
    {"chirp segment", Segment2([](SegmentSpec& s) { s.segmentClass = 5; }), kNotSupported, kNotSupported,
     "class 5 (Chirpwave)"},
    {"unknown class", Segment2([](SegmentSpec& s) { s.segmentClass = 200; }), kNotSupported, kNotSupported,
     "The 2nd segment is of class 200:"},
    {"unknown store kind", Segment2([](SegmentSpec& s) { s.storeKind = 2; }), kNotSupported, kNotSupported,
     "The 2nd segment has the store kind 2"},
    {"voltage source 12", Segment2([](SegmentSpec& s) { s.voltageSource = 12; }), kNotSupported, kNotSupported,
     "takes its voltage from source 12"},
    {"voltage source -1", Segment2([](SegmentSpec& s) { s.voltageSource = -1; }), kNotSupported, kNotSupported,
     "source -1"},
    {"voltage increment mode 10", Segment2([](SegmentSpec& s) { s.incrementMode = 10; }), kNotSupported, kNotSupported,
     "steps its voltage in increment mode 10"},
    {"duration source 1", Segment2([](SegmentSpec& s) { s.durationSource = 1; }), kNotSupported, kNotSupported,
     "takes its duration from source 1"},
    {"duration source -3", Segment2([](SegmentSpec& s) { s.durationSource = -3; }), kNotSupported, kNotSupported,
     "source -3"},
    {"duration increment mode 255", Segment2([](SegmentSpec& s) { s.durationIncrementMode = 255; }), kNotSupported,
     kNotSupported, "steps its duration in increment mode 255"},
    {"data start at another segment", Stimulation([](rw::pm::StimulationSpec& s) { s.dataStartSegment = 1; }),
     kNotSupported, kNotSupported, "data start 0 s into its 2nd segment"},
    {"data start later", Stimulation([](rw::pm::StimulationSpec& s) { s.dataStartTime = 0.1; }), kNotSupported,
     kNotSupported, "data start 0.1 s into its 1st segment"},
    {"a stored segment after one not stored", Segment2([](SegmentSpec& s) { s.storeKind = 0; }), TILLER_OK,
     kNotSupported, "The 3rd segment is stored after a segment that is not"},

    {"negative duration", Segment2([](SegmentSpec& s) { s.duration = -0.25; }), kBad, kBad,
     "The 2nd segment lasts -0.25 s: a duration is a time of 0 or more."},
    {"duration not a number", Segment2([](SegmentSpec& s) { s.duration = kNaN; }), kBad, kBad,
     "The 2nd segment lasts nan s"},
    {"infinite duration", Segment2([](SegmentSpec& s) { s.duration = kInfinity; }), kBad, kBad,
     "more samples than a trace can hold"},
    {"huge duration", Segment2([](SegmentSpec& s) { s.duration = 1e300; }), kBad, kBad,
     "The 2nd segment lasts 1e+300 s, more samples than a trace can hold."},
    {"a duration stepping to a huge one", Segment2([](SegmentSpec& s) { s.durationFactor = 1e200; }), kBad, kBad,
     "The 2nd segment lasts 2.5e+199 s"},
    {"a duration stepping below 0", Segment2([](SegmentSpec& s) { s.durationIncrement = -1.0; }), kBad, kBad,
     "The 2nd segment lasts -0.75 s"},
    {"more samples than the segments", Points(5), TILLER_OK, kBad,
     "The stored segments last 1 s, 4 samples at 0.25 s, but the sweep's traces hold 5 samples."},
    {"fewer samples than the segments", Points(3), TILLER_OK, kBad, "but the sweep's traces hold 3 samples"},
    {"no samples", Points(0), TILLER_OK, kBad, "but the sweep's traces hold 0 samples"},
    {"a negative point count", Sweep2([](rw::pm::SweepSpec& w) { w.traces[0].pointCountOverride = -4; }), TILLER_OK,
     kBad, "hold 0 samples"},
    {"stored segments shorter than the traces",
     [](Recording& r) { r.stim.stimulations[0].channels[0].segments[2].storeKind = 0; }, TILLER_OK, kBad,
     "The stored segments last 0.75 s, 3 samples at 0.25 s"},
    {"a sweep number beyond the stimulation's sweeps", Sweep2([](rw::pm::SweepSpec& w) { w.sweepNumber = 3; }), kBad,
     kBad, "The sweep's SweepNumber, 3, lies outside its stimulation's 2 sweeps."},
    {"sweep number 0", Sweep2([](rw::pm::SweepSpec& w) { w.sweepNumber = 0; }), kBad, kBad,
     "SweepNumber, 0, lies outside"},
    {"sampling interval 0", Interval(0.0), kBad, kBad, "The sweep's sampling interval, 0 s, is not a positive time."},
    {"negative sampling interval", Interval(-0.25), kBad, kBad, "interval, -0.25 s,"},
    {"sampling interval not a number", Interval(kNaN), kBad, kBad, "interval, nan s,"},
};

class Refusals : public StimulusTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    std::string WriteCase() {
        Recording recording = Base();
        GetParam().edit(recording);
        return Write("case.dat", recording);
    }
};

// The second sweep is refused with the case's codes and message, and nothing is written for it.
TEST_P(Refusals, GiveTheirCodeAndWriteNothing) {
    const RefusalCase& c = GetParam();
    Handle recording(WriteCase());
    const At second{0, 1, 0};
    const Outcome segments = TrySegments(recording, second, 16);
    EXPECT_EQ(segments.status, c.segments) << segments.message;
    const Outcome command = TryCommand(recording, second, 64);
    EXPECT_EQ(command.status, c.command) << command.message;
    EXPECT_TRUE(command.untouched);
    EXPECT_EQ(command.written, 7u);  // left as it was
    const std::string& message = c.segments != TILLER_OK ? segments.message : command.message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The command is checked before the capacity: with room for nothing it is refused for the same cause.
    EXPECT_EQ(TryCommand(recording, second, 0).status, c.command);
    if (c.segments != TILLER_OK) {
        EXPECT_TRUE(segments.untouched);
        EXPECT_EQ(segments.message, command.message);
    }
    // What the channel is stays known.
    const tiller_stimulus_channel_info info = ChannelInfo(recording, second);
    EXPECT_EQ(info.segment_count, 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return TestName(info.param.name); });

// A refusal of one sweep leaves the others as they are: the first sweep of every case above still gives its
// command, except where the case changes what both sweeps share.
TEST_F(StimulusTest, ARefusedSweepLeavesTheOthers) {
    Recording bundle = Base();
    Points(5)(bundle);
    Handle recording(Write("one.dat", bundle));
    EXPECT_EQ(Command(recording, {0, 0, 0}), (std::vector<double>{1, 1, 2, 0}));
    EXPECT_EQ(TryCommand(recording, {0, 1, 0}, 64).status, kBad);
}

// A buffer too small for the result is refused before anything is written.
TEST_F(StimulusTest, BuffersTooSmallAreRefusedBeforeAnythingIsWritten) {
    Handle recording(Write("base.dat", Base()));
    const Outcome command = TryCommand(recording, {0, 0, 0}, 3);
    EXPECT_EQ(command.status, TILLER_BUFFER_TOO_SMALL);
    EXPECT_TRUE(command.untouched);
    EXPECT_EQ(command.written, 7u);
    const Outcome segments = TrySegments(recording, {0, 0, 0}, 2);
    EXPECT_EQ(segments.status, TILLER_BUFFER_TOO_SMALL);
    EXPECT_TRUE(segments.untouched);
    EXPECT_EQ(TryCommand(recording, {0, 0, 0}, 4).status, TILLER_OK);
    EXPECT_EQ(TrySegments(recording, {0, 0, 0}, 3).status, TILLER_OK);
    // Room for nothing: a command that can be rebuilt is refused for its size alone.
    EXPECT_EQ(TryCommand(recording, {0, 0, 0}, 0).status, TILLER_BUFFER_TOO_SMALL);
}

// A sweep that names a stimulation the tree lacks has no stimulus channels to count.
TEST_F(StimulusTest, AStimulationTheTreeLacksIsABadStimulus) {
    Recording bundle = Base();
    Sweep2([](rw::pm::SweepSpec& w) { w.stimIndex = 2; })(bundle);
    Handle recording(Write("lacking.dat", bundle));
    uint32_t count = 99;
    EXPECT_EQ(tiller_stimulus_channel_count(recording, 0, 0, 1, &count), kBad);
    EXPECT_STREQ(tiller_last_message(),
                 "The sweep's StimIndex, 2, names no stimulation of the stimulus tree, which holds 1.");
    EXPECT_EQ(count, 99u);
    tiller_stimulus_channel_info info{};
    EXPECT_EQ(tiller_get_stimulus_channel_info(recording, 0, 0, 1, 0, &info), kBad);
    EXPECT_EQ(TrySegments(recording, {0, 1, 0}, 8).status, kBad);
    EXPECT_EQ(TryCommand(recording, {0, 1, 0}, 8).status, kBad);
    int32_t channel = 99;
    EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 1, 0, &channel), TILLER_OK);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(ChannelCount(recording, {0, 0, 0}), 1u);
}

// Arguments outside what the functions take: a channel the stimulation lacks, indices out of range, null
// pointers; each fails with its code and leaves the caller's variables as they were.
TEST_F(StimulusTest, ArgumentsOutOfRange) {
    Handle recording(Write("base.dat", Base()));
    double values[8];
    tiller_stimulus_segment segments[8];
    uint64_t written = 7;
    uint32_t count = 7;
    tiller_stimulus_channel_info info{};
    EXPECT_EQ(tiller_get_stimulus_channel_info(recording, 0, 0, 0, 1, &info), TILLER_INVALID_ARGUMENT);
    EXPECT_STREQ(tiller_last_message(), "The sweep's stimulation has 1 stimulus channel, and the 2nd was asked for.");
    EXPECT_EQ(tiller_stimulus_command(recording, 0, 0, 0, 1, values, 8, &written), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_segments(recording, 0, 0, 0, UINT32_MAX, segments, 8, &count), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_command(recording, 0, 0, 2, 0, values, 8, &written), TILLER_SWEEP_INDEX);
    EXPECT_EQ(tiller_stimulus_command(recording, 0, 1, 0, 0, values, 8, &written), TILLER_SERIES_INDEX);
    EXPECT_EQ(tiller_stimulus_segments(recording, 1, 0, 0, 0, segments, 8, &count), TILLER_GROUP_INDEX);
    EXPECT_EQ(tiller_stimulus_channel_count(recording, 0, 0, 2, &count), TILLER_SWEEP_INDEX);
    int32_t channel = 7;
    EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 0, 1, &channel), TILLER_TRACE_INDEX);
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(channel, 7);

    EXPECT_EQ(tiller_stimulus_channel_count(recording, 0, 0, 0, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_channel_count(nullptr, 0, 0, 0, &count), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_get_stimulus_channel_info(recording, 0, 0, 0, 0, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_trace_stimulus_channel(recording, 0, 0, 0, 0, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_segments(recording, 0, 0, 0, 0, nullptr, 8, &count), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_segments(recording, 0, 0, 0, 0, segments, 8, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_command(recording, 0, 0, 0, 0, nullptr, 8, &written), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_command(recording, 0, 0, 0, 0, values, 8, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_stimulus_command(nullptr, 0, 0, 0, 0, values, 8, &written), TILLER_INVALID_ARGUMENT);
}

TEST(StimulusStatus, EveryNewCodeHasItsText) {
    EXPECT_STREQ(tiller_status_text(TILLER_STIMULUS_NOT_SUPPORTED),
                 "The stimulus uses a segment or setting whose waveform is not rebuilt.");
    EXPECT_STREQ(tiller_status_text(TILLER_BAD_STIMULUS), "The stimulus records contradict themselves or the sweep.");
    EXPECT_EQ(TILLER_STIMULUS_NOT_SUPPORTED, 106);
    EXPECT_EQ(TILLER_BAD_STIMULUS, 107);
}

}  // namespace
}  // namespace tst
