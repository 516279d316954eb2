// White-box: the order of the increment modes as positions (one sweep at a time) against the whole-array order of
// the stimulus tree loader's voltages, one stepped value against the sequence, and the rules of the command's
// timing that the fixtures cannot reach: the render never writes beyond the sweep, whatever it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "HEKAGlobals.h"
#include "StimulusCommand.h"
#include "pm_pgfDef.h"

namespace {

using fenwick::kNoPosition;
using fenwick::OrderedPosition;

// Every ordering mode hands every value to exactly one sweep; the other modes and sweeps past the count give no
// position.
TEST(OrderedPosition, EveryOrderIsAPermutation) {
    for (uint32_t mode = 0; mode < 256; ++mode) {
        for (uint32_t n = 0; n <= 12; ++n) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(n) + " sweeps");
            std::vector<uint32_t> positions;
            for (uint32_t k = 0; k < n; ++k) positions.push_back(OrderedPosition(static_cast<uint8_t>(mode), n, k));
            EXPECT_EQ(OrderedPosition(static_cast<uint8_t>(mode), n, n), kNoPosition);
            if (mode >= 10) {
                EXPECT_TRUE(
                    std::all_of(positions.begin(), positions.end(), [](uint32_t p) { return p == kNoPosition; }));
                continue;
            }
            std::sort(positions.begin(), positions.end());
            for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(positions[k], k);
        }
    }
}

TEST(OrderedPosition, ModesAboveFiveOrderAsTheFiveBelow) {
    for (uint8_t mode = 0; mode < 5; ++mode)
        for (uint32_t n = 1; n <= 9; ++n)
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_EQ(OrderedPosition(mode, n, k), OrderedPosition(static_cast<uint8_t>(mode + 5), n, k));
}

TEST(OrderedPosition, FiveSweepsOfEachMode) {
    const std::vector<std::vector<uint32_t>> expected = {
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {0, 2, 1, 4, 3}, {4, 2, 3, 0, 1}, {0, 4, 1, 3, 2}};
    for (uint8_t mode = 0; mode < 5; ++mode)
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(OrderedPosition(mode, 5, k), expected[mode][k]);
}

TEST(SteppedValue, IsTheSweepsValueOfTheSequence) {
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> any(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double factor = any(random), base = any(random), increment = any(random);
        heka::SteppedVoltage sequence(factor, base, increment);
        for (uint64_t k = 0; k < 40; ++k) {
            const double next = sequence.next();
            const double alone = heka::SteppedValue(factor, base, increment, k);
            EXPECT_EQ(std::memcmp(&next, &alone, sizeof next), 0) << "sweep " << k;
        }
    }
}

heka::StimulusSegment Segment(double duration, double level, bool stored = true,
                              heka::SegmentShape shape = heka::SegmentShape::Constant) {
    heka::StimulusSegment segment;
    segment.duration = duration;
    segment.levelEnd = level;
    segment.stored = stored;
    segment.shape = shape;
    return segment;
}

// Rendered by itself, without the check, a stimulus whose segments outlast the sweep still writes no value
// beyond the sweep's samples.
TEST(RenderCommand, NeverWritesBeyondTheSweep) {
    heka::SweepStimulus stimulus;
    stimulus.interval = 1.0;
    stimulus.pointCount = 5;
    stimulus.segments = {Segment(3, 1), Segment(4, 2, true, heka::SegmentShape::Ramp), Segment(2, 3)};
    heka::PlaceSegments(stimulus, 0.0);
    std::vector<double> out(16, -7.0);
    heka::RenderCommand(stimulus, out.data());
    EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_TRUE(std::all_of(out.begin() + 5, out.end(), [](double v) { return v == -7.0; }));
    EXPECT_THROW(heka::CheckCommand(stimulus), heka::StimulusFault);
}

// The command's samples are those of sweeps with whole seconds as sample times: the samples of a segment are
// those whose time lies in it, a boundary between two samples going to the nearer one.
TEST(PlaceSegments, SamplesOfEachSegment) {
    heka::SweepStimulus stimulus;
    stimulus.interval = 0.1;
    stimulus.pointCount = 10;
    stimulus.segments = {Segment(0.24, 1), Segment(0.26, 2), Segment(0.5, 3, false)};
    heka::PlaceSegments(stimulus, 0.0);
    EXPECT_EQ(stimulus.segments[0].firstSample, 0u);
    EXPECT_EQ(stimulus.segments[0].sampleCount, 2u);
    EXPECT_EQ(stimulus.segments[1].firstSample, 2u);
    EXPECT_EQ(stimulus.segments[1].sampleCount, 3u);
    EXPECT_EQ(stimulus.segments[2].firstSample, 5u);
    EXPECT_EQ(stimulus.segments[2].sampleCount, 5u);
    EXPECT_DOUBLE_EQ(stimulus.segments[2].start, 0.5);
    stimulus.pointCount = 5;
    EXPECT_NO_THROW(heka::CheckCommand(stimulus));
}

}  // namespace
