// The command and the segments of a stimulus channel in every sweep, from writer fixtures: each segment class,
// the increment modes of voltages and of durations, the voltage sources, stored and unstored segments and levels
// relative to the holding level, as a table of cases. The commands are written out by hand at an interval of
// 0.25 s, so that every time, sample boundary and level of a case is exact in binary.
#include <array>

#include "stimulus_support.h"

namespace tst {
namespace {

using rw::pm::ChannelSpec;
using rw::pm::SegmentSpec;

// A power of two, so a segment boundary at a multiple of 0.25 s falls exactly on a sample and the
// expected commands can be compared without a tolerance.
constexpr double kInterval = 0.25;
// Nonzero on purpose of the checks below: a first ramp that started at 0, or a relative level
// taken as absolute, would give other samples than the table's.
constexpr double kHolding = -1.0;
// Ten different values, so a wrong index shows up as a wrong level. Voltage source n from 2 to 11
// reads entry n - 2: source 2 gives 0.5, source 3 gives 1.5 and source 11 gives 9.5.
constexpr std::array<double, 10> kRootParams{0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5};

// The segment's voltage steps from sweep to sweep.
SegmentSpec Voltage(SegmentSpec segment, uint8_t mode, double factor, double increment) {
    // The mode sets the order in which sweeps take the steps 0, 1, 2, ... With level 1 and
    // increment 1, four sweeps in mode 2 take steps 0, 2, 1, 3 (levels 1, 3, 2, 4) and in mode 4
    // steps 0, 3, 1, 2 (levels 1, 4, 2, 3); three sweeps in mode 8 take steps 2, 0, 1 (levels 3,
    // 1, 2).
    segment.incrementMode = mode;
    // The factor multiplies once per step and the increment adds once per step: factor 2 with
    // increment 0 turns level 1 into 1, 2, 4, while factor 1 with increment 1 gives 1, 2, 3. A
    // factor of 1 therefore leaves only the increment at work.
    segment.voltageFactor = factor;
    segment.voltageIncrement = increment;
    return segment;
}

// The segment's duration steps from sweep to sweep.
SegmentSpec Duration(SegmentSpec segment, uint8_t mode, double factor, double increment) {
    // Independent of the voltage's mode, so one segment can fall in level while it grows in time:
    // over two sweeps, level 1 in voltage mode 1 and 0.25 s in duration mode 0 give one sample of
    // 2, then two samples of 1.
    segment.durationIncrementMode = mode;
    segment.durationFactor = factor;
    segment.durationIncrement = increment;
    return segment;
}

// Source 1 replaces the segment's level by the holding level and ignores the voltage steps, even
// in a mode that has no order. A root parameter replaces the level too, but still steps: source 3
// with increment 1 gives 1.5, then 2.5, and the 9 stored in the segment never appears.
SegmentSpec FromSource(SegmentSpec segment, int32_t source) {
    segment.voltageSource = source;
    return segment;
}

ChannelSpec Channel(std::vector<SegmentSpec> segments, uint16_t flags = 0) {
    ChannelSpec channel;
    channel.holdingLevel = kHolding;
    channel.segments = std::move(segments);
    channel.flags = flags;
    return channel;
}

// One row of the table: the channel to write and the samples expected back. The expected commands
// also shape the fixture, since their number becomes the stimulation's sweep count and their
// lengths become the trace lengths.
struct CommandCase {
    // Also the source of the test's name through TestName, so the results must differ between
    // cases: GoogleTest rejects duplicate names in one suite.
    const char* name;
    ChannelSpec channel;
    std::vector<std::vector<double>> commands;  // of sweep number 1, 2, ...: as many sweeps as the stimulation has
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Bit 1 of the channel flags adds the holding level to the segment levels: 2 becomes 1 at a
// holding level of -1. A segment whose source is the holding level itself stays at -1 and is not
// shifted to -2.
constexpr uint16_t kRelative = 2;
// A segment with this store kind still takes up time in the stimulation but puts no samples into
// the command.
constexpr uint8_t kNotStored = 0;

// A ramp's samples start at the previous level and stop one step short of its target, which the
// next segment's first sample may show: from 0 to 1 over 1 s gives 0, 0.25, 0.5, 0.75. Boundaries
// round to the nearest sample: durations 0.3, 0.45 and 0.25 end at 0.3, 0.75 and 1.0 s, or 1.2, 3
// and 4 samples, so the segments hold 1, 2 and 1 samples. When adding a falling or reordered case,
// list every sweep, because the number of rows changes which step each sweep takes.
const CommandCase kCases[] = {
    {"constant segments", Channel({Constant(1, 0.5), Constant(2, 0.75), Constant(1, 0.25)}), {{1, 1, 2, 2, 2, 1}}},
    {"a ramp runs from where the segment before it ends",
     Channel({Constant(0, 0.5), Ramp(1, 1.0), Constant(1, 0.25)}),
     {{0, 0, 0, 0.25, 0.5, 0.75, 1}}},
    {"a first ramp runs from the holding level", Channel({Ramp(1, 1.0), Constant(0, 0.25)}), {{-1, -0.5, 0, 0.5, 0}}},
    {"a ramp after a ramp", Channel({Ramp(2, 0.5), Ramp(0, 0.5)}), {{-1, 0.5, 2, 1}}},
    {"voltage rising (mode 0)",
     Channel({Constant(0, 0.25), Voltage(Constant(1, 0.5), 0, 1, 1), Constant(0, 0.25)}),
     {{0, 1, 1, 0}, {0, 2, 2, 0}, {0, 3, 3, 0}}},
    {"voltage rising (mode 5)", Channel({Voltage(Constant(1, 0.25), 5, 1, 1)}), {{1}, {2}, {3}}},
    {"voltage falling (mode 1)", Channel({Voltage(Constant(1, 0.25), 1, 1, 1)}), {{3}, {2}, {1}}},
    {"voltage falling (mode 6)", Channel({Voltage(Constant(1, 0.25), 6, 1, 1)}), {{3}, {2}, {1}}},
    {"voltage with pairs exchanged (mode 2)", Channel({Voltage(Constant(1, 0.25), 2, 1, 1)}), {{1}, {3}, {2}, {4}}},
    {"voltage falling with pairs exchanged (mode 8)", Channel({Voltage(Constant(1, 0.25), 8, 1, 1)}), {{3}, {1}, {2}}},
    {"voltage from both ends (mode 4)", Channel({Voltage(Constant(1, 0.25), 4, 1, 1)}), {{1}, {4}, {2}, {3}}},
    {"voltage doubling", Channel({Voltage(Constant(1, 0.25), 0, 2, 0)}), {{1}, {2}, {4}}},
    {"a ramp's level steps", Channel({Constant(0, 0.25), Voltage(Ramp(2, 0.5), 0, 1, 2)}), {{0, 0, 1}, {0, 0, 2}}},
    {"voltage source 1 is the holding level whatever the steps",
     Channel({FromSource(Voltage(Constant(5, 0.5), 1, 2, 1), 1)}),
     {{-1, -1}, {-1, -1}}},
    {"voltage source 1 in an increment mode without an order",
     Channel({FromSource(Voltage(Constant(5, 0.25), 10, 1, 0), 1)}),
     {{-1}}},
    {"voltage source 3 is the second root parameter",
     Channel({FromSource(Voltage(Constant(9, 0.5), 0, 1, 1), 3)}),
     {{1.5, 1.5}, {2.5, 2.5}}},
    {"voltage source 11 is the last root parameter", Channel({FromSource(Constant(9, 0.25), 11)}), {{9.5}}},
    {"duration rising (mode 0)",
     Channel({Duration(Constant(1, 0.25), 0, 1, 0.25), Constant(0, 0.25)}),
     {{1, 0}, {1, 1, 0}, {1, 1, 1, 0}}},
    {"duration falling (mode 1)",
     Channel({Duration(Constant(1, 0.25), 1, 1, 0.25), Constant(0, 0.25)}),
     {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}}},
    {"duration with pairs exchanged (mode 7)",
     Channel({Duration(Constant(1, 0.25), 7, 1, 0.25), Constant(0, 0.25)}),
     {{1, 0}, {1, 1, 1, 0}, {1, 1, 0}, {1, 1, 1, 1, 0}}},
    {"duration falling with pairs exchanged (mode 3)",
     Channel({Duration(Constant(1, 0.25), 3, 1, 0.25), Constant(0, 0.25)}),
     {{1, 1, 1, 0}, {1, 0}, {1, 1, 0}}},
    {"duration from both ends (mode 9)",
     Channel({Duration(Constant(1, 0.25), 9, 1, 0.25), Constant(0, 0.25)}),
     {{1, 0}, {1, 1, 1, 0}, {1, 1, 0}}},
    {"duration doubling",
     Channel({Duration(Constant(1, 0.25), 0, 2, 0), Constant(0, 0.25)}),
     {{1, 0}, {1, 1, 0}, {1, 1, 1, 1, 0}}},
    {"a ramp lengthens", Channel({Duration(Ramp(1, 0.5), 0, 1, 0.5)}), {{-1, 0}, {-1, -0.5, 0, 0.5}}},
    {"voltage and duration step together",
     Channel({Duration(Voltage(Constant(1, 0.25), 1, 1, 1), 0, 1, 0.25), Constant(0, 0.25)}),
     {{2, 0}, {1, 1, 0}}},
    {"segments not stored at the end",
     Channel({Constant(1, 0.5), Constant(2, 0.5, kNotStored), Ramp(3, 0.5, kNotStored)}),
     {{1, 1}}},
    {"levels relative to the holding level",
     Channel({FromSource(Constant(7, 0.5), 1), Constant(2, 0.5), Ramp(3, 0.5)}, kRelative),
     {{-1, -1, 1, 1, 1, 1.5}}},
    {"relative levels step", Channel({Voltage(Constant(1, 0.5), 0, 1, 1)}, kRelative), {{0, 0}, {1, 1}}},
    {"a root parameter relative to the holding level",
     Channel({FromSource(Constant(9, 0.25), 2)}, kRelative),
     {{-0.5}}},
    {"flag bit 0 alone keeps levels absolute", Channel({Constant(2, 0.5)}, 1), {{2, 2}}},
    {"a boundary between samples goes to the nearer one",
     Channel({Constant(1, 0.3), Constant(2, 0.45), Constant(3, 0.25)}),
     {{1, 2, 2, 3}}},
    {"a segment shorter than half a sample spans none",
     Channel({Constant(1, 0.5), Constant(9, 0.1), Constant(2, 0.4)}),
     {{1, 1, 2, 2}}},
    {"segments of no duration",
     Channel({Constant(4, 0.0), Constant(1, 0.25), Ramp(8, 0.0), Constant(2, 0.25)}),
     {{1, 2}}},
    {"a channel without segments", Channel({}), {{}}},
};

// Both parameterized tests below run once for each row of kCases, and each run writes its own
// recording first.
class Commands : public StimulusTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The case's stimulation as the one stimulation of a bundle, one trace per sweep as long as its command.
    std::string WriteCase() {
        const CommandCase& c = GetParam();
        rw::pm::StimSpec stim;
        stim.rootParams = kRootParams;
        // Falling orders count back from the last sweep, so this must match the rows: with three
        // sweeps, mode 1 gives the first sweep step 2, with two sweeps step 1.
        stim.stimulations[0].sweepCount = static_cast<int32_t>(c.commands.size());
        stim.stimulations[0].channels = {c.channel};
        std::vector<std::vector<size_t>> points;
        // The trace length decides how many samples the command has, so it follows each sweep's
        // own row: the rising duration case gives traces of 2, 3 and 4 points. A channel without
        // segments gives a trace of no points.
        for (const std::vector<double>& command : c.commands) points.push_back({command.size()});
        return Write("case.dat", Bundle(stim, points, kInterval));
    }
};

TEST_P(Commands, EverySweepGivesItsCommand) {
    Handle recording(WriteCase());
    const std::vector<std::vector<double>>& expected = GetParam().commands;
    for (uint32_t w = 0; w < expected.size(); ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w + 1));
        // Compared exactly, with no tolerance; the levels in the table are all representable in
        // binary.
        EXPECT_EQ(Command(recording, {0, w, 0}), expected[w]);
        // Asks again with the command's exact length as the size, the smallest that can hold it,
        // and 0 for the case without segments.
        const Outcome outcome = TryCommand(recording, {0, w, 0}, expected[w].size());
        EXPECT_EQ(outcome.status, TILLER_OK);
        EXPECT_EQ(outcome.written, expected[w].size());
        EXPECT_TRUE(outcome.untouchedBeyond);
    }
}

// The segments say what the command holds: the stored ones lie one after another from the first sample and
// end at the last, a constant segment's samples hold its level, a ramp starts where the segment before it ends.
TEST_P(Commands, SegmentsAgreeWithTheCommand) {
    Handle recording(WriteCase());
    const CommandCase& c = GetParam();
    for (uint32_t w = 0; w < c.commands.size(); ++w) {
        SCOPED_TRACE("sweep " + std::to_string(w + 1));
        const std::vector<tiller_stimulus_segment> segments = Segments(recording, {0, w, 0});
        // Segments that are not stored are reported too, so the list matches the channel's
        // segments one to one. The assertion also keeps the index k below valid for both.
        ASSERT_EQ(segments.size(), c.channel.segments.size());
        const std::vector<double>& command = c.commands[w];
        // What the next segment must begin with, carried along from the ones before. For a
        // constant 0 of 0.5 s, a ramp to 1 of 1 s and a constant 1, start runs 0, 0.5, 1.5, sample
        // runs 0, 2, 6, and level runs -1, 0, 1.
        double start = 0.0, level = kHolding;
        uint64_t sample = 0;
        for (size_t k = 0; k < segments.size(); ++k) {
            SCOPED_TRACE("segment " + std::to_string(k + 1));
            const tiller_stimulus_segment& segment = segments[k];
            EXPECT_EQ(segment.segment_class, c.channel.segments[k].segmentClass);
            EXPECT_EQ(segment.stored, c.channel.segments[k].storeKind);
            // Within a few units in the last place, since durations such as 0.3 and 0.1 have no
            // exact binary form and the sum may round differently.
            EXPECT_DOUBLE_EQ(segment.start, start);
            EXPECT_EQ(segment.first_sample, sample);
            EXPECT_EQ(segment.level_start, segment.segment_class == TILLER_SEGMENT_RAMP ? level : segment.level_end);
            // Only stored segments may be looked up in the command: the positions of the others
            // can lie past its end.
            if (segment.stored == 1) {
                // Stops the test before the reads below could run past the end of the command.
                ASSERT_LE(segment.first_sample + segment.sample_count, command.size());
                // A segment that spans no sample shares its first_sample with the segment after
                // it, whose level that sample holds: a constant 4 of no duration before a constant
                // 1 would be compared with 1.
                if (segment.sample_count > 0) {
                    EXPECT_EQ(command[segment.first_sample], segment.level_start);
                }
                // The class is part of the loop condition, so a ramp skips the loop; its later
                // samples are covered by the table in EverySweepGivesItsCommand.
                for (uint64_t i = 0; segment.segment_class == TILLER_SEGMENT_CONSTANT && i < segment.sample_count;
                     ++i) {
                    EXPECT_EQ(command[segment.first_sample + i], segment.level_end) << "sample " << i;
                }
            }
            // Advanced for segments that are not stored as well, because they too are placed one
            // after another in time and in sample positions.
            start += segment.duration;
            sample += segment.sample_count;
            level = segment.level_end;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Commands, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return TestName(info.param.name); });

// Every field of the segments of one sweep, as stored and as placed: pv-190604s1c2r1.dat's first series in
// miniature (a step and a ramp back, the last two segments run but are not stored).
TEST_F(StimulusTest, SegmentFieldsOfOneSweep) {
    rw::pm::StimSpec stim;
    stim.stimulations[0].sweepCount = 2;
    // The stored segments last 0.5 + 0.25 + 0.5 = 1.25 s, which is 5 samples at 0.25 s and the
    // length of the traces written below.
    stim.stimulations[0].channels = {Channel({Constant(0, 0.5), Voltage(Constant(2, 0.25), 0, 1, 1), Ramp(0, 0.5),
                                              Constant(2, 0.25, kNotStored), Constant(0, 1.0, kNotStored)})};
    Handle recording(Write("fields.dat", Bundle(stim, {{5, 5}, {5, 5}}, kInterval)));
    // The second sweep, so that the step has been applied once: level 2 plus increment 1 is the 3
    // expected below, and the ramp back starts from 3.
    const std::vector<tiller_stimulus_segment> segments = Segments(recording, {0, 1, 0});
    struct Expected {
        double start, duration, levelStart, levelEnd;
        uint64_t first, count;
        int32_t segmentClass;
        uint8_t stored;
    };
    // The last two rows start at samples 5 and 6, beyond the command's 5 samples: unstored
    // segments keep the place they would have had.
    const Expected expected[] = {
        {0.0, 0.5, 0, 0, 0, 2, TILLER_SEGMENT_CONSTANT, 1}, {0.5, 0.25, 3, 3, 2, 1, TILLER_SEGMENT_CONSTANT, 1},
        {0.75, 0.5, 3, 0, 3, 2, TILLER_SEGMENT_RAMP, 1},    {1.25, 0.25, 2, 2, 5, 1, TILLER_SEGMENT_CONSTANT, 0},
        {1.5, 1.0, 0, 0, 6, 4, TILLER_SEGMENT_CONSTANT, 0},
    };
    ASSERT_EQ(segments.size(), std::size(expected));
    for (size_t k = 0; k < segments.size(); ++k) {
        SCOPED_TRACE("segment " + std::to_string(k + 1));
        EXPECT_EQ(segments[k].start, expected[k].start);
        EXPECT_EQ(segments[k].duration, expected[k].duration);
        EXPECT_EQ(segments[k].level_start, expected[k].levelStart);
        EXPECT_EQ(segments[k].level_end, expected[k].levelEnd);
        EXPECT_EQ(segments[k].first_sample, expected[k].first);
        EXPECT_EQ(segments[k].sample_count, expected[k].count);
        EXPECT_EQ(segments[k].segment_class, expected[k].segmentClass);
        EXPECT_EQ(segments[k].stored, expected[k].stored);
    }
    // The ramp from 3 to 0 spans two samples, 3 and 1.5; its end level 0 would fall on sample 5,
    // which is not stored.
    EXPECT_EQ(Command(recording, {0, 1, 0}), (std::vector<double>{0, 0, 3, 3, 1.5}));
}

// A sweep takes the values of its own sweep number, whatever its place in the series.
TEST_F(StimulusTest, TheSweepNumberChoosesTheSweepOfTheStimulation) {
    rw::pm::StimSpec stim;
    stim.stimulations[0].sweepCount = 3;
    // Level and duration both step, so a wrong sweep number would change the samples' values as
    // well as the number of them.
    stim.stimulations[0].channels = {Channel({Duration(Voltage(Constant(1, 0.25), 0, 1, 10), 0, 1, 0.25)})};
    rw::pm::Recording bundle = Bundle(stim, {{3}, {1}}, kInterval);
    rw::pm::SeriesSpec& series = bundle.pulse.groups[0].series[0];
    // The series holds sweeps 3 and 1 of a stimulation of three, in that order. Sweep number 3
    // takes step 2: level 1 + 2 * 10 = 21 for 0.25 + 2 * 0.25 = 0.75 s, or 3 samples. Sweep number
    // 1 takes step 0: level 1 for one sample.
    series.sweeps[0].sweepNumber = 3;
    series.sweeps[1].sweepNumber = 1;
    Handle recording(Write("numbers.dat", bundle));
    EXPECT_EQ(Command(recording, {0, 0, 0}), (std::vector<double>{21, 21, 21}));
    EXPECT_EQ(Command(recording, {0, 1, 0}), (std::vector<double>{1}));
}

// Every trace of a sweep, however many, shares the one command of the sweep's first trace.
TEST_F(StimulusTest, TheCommandHasThePointsOfTheSweepsFirstTrace) {
    rw::pm::StimSpec stim;
    stim.stimulations[0].channels = {Channel({Constant(1, 0.5), Constant(2, 0.25)})};
    // Three traces of 3 points each: the sample count must stay 3 and not add up to 9.
    Handle recording(Write("traces.dat", Bundle(stim, {{3, 3, 3}}, kInterval)));
    const tiller_stimulus_channel_info info = ChannelInfo(recording, {});
    EXPECT_EQ(info.sample_count, 3u);
    EXPECT_EQ(info.interval, kInterval);
    EXPECT_EQ(Command(recording, {}), (std::vector<double>{1, 1, 2}));
}

}  // namespace
}  // namespace tst
