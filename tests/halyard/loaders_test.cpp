// The six trace and point loaders: positions of the traces in a sweep's block, 16-bit scaling, averaging, time
// axes, series and group loops, and failure codes.
#include <bit>
#include <cmath>
#include <functional>

#include "expected_values.h"
#include "halyard_support.h"
#include "sweep_by_sweep.h"

namespace {

using namespace hy;
using rw::pl::DataSet;
using rw::pl::SeriesSpec;
using rw::pl::SweepSpec;

// Fills a Buffer before a load. The fraction keeps it apart from whole-number samples loaded at
// scale 1; a loader that wrote exactly this value would count as not having written.
constexpr double kUnwritten = -12345.678;

// Counts up from first in steps of 1, so a value read from the wrong position differs from the
// expected one: Ramp(3, 10) gives 10, 11, 12. A length of 0 gives an empty vector, which SweepOf
// turns into a sweep without samples.
std::vector<double> Ramp(size_t n, double first = 1.0) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = first + static_cast<double>(k);
    return v;
}

// With the default scale of 1 and a factor of 1 the loaded values equal the raw samples, so tests
// can compare them with Ramp directly. The time is the sweep's start, which matters only to the
// point loaders.
SweepSpec SweepOf(std::vector<double> samples, double time = 0.0, double scale = 1.0) {
    SweepSpec w;
    w.trace0 = std::move(samples);
    w.sweepTime = time;
    w.dataScale = scale;
    return w;
}

using heka_test::Scaled;

// A caller's buffer with a guard band that must stay unwritten.
struct Buffer {
    // Allocates 16 doubles more than the test expects to be written, so a small overrun lands in
    // memory the vector owns and shows up in ExpectUnwrittenFrom. Copying a Buffer would leave the
    // copy's cursor pointing into the source's vector.
    explicit Buffer(size_t n) : data(n + 16, kUnwritten), cursor(data.data()) {}
    // Counts doubles, not points: a trace load advances the cursor by one per value, a point load
    // by two (time, then value). It relies on the loader moving the cursor past what it wrote.
    size_t Written() const { return static_cast<size_t>(cursor - data.data()); }
    // Checks from index k to the end of the guard band; 0 checks the whole buffer. The assertion
    // stops at the first changed double and returns from this helper only, so the calling test
    // carries on.
    void ExpectUnwrittenFrom(size_t k) const {
        for (size_t i = k; i < data.size(); ++i) ASSERT_EQ(data[i], kUnwritten) << "double " << i << " was written";
    }
    // Has to stay declared before cursor: members are initialised in declaration order, and cursor
    // takes its start from data.data().
    std::vector<double> data;
    double* cursor;
};

using HalyardLoaderTest = HalyardTest;

// ---- Where the traces lie ---------------------------------------------------------------------------------

struct PositionCase {
    const char* name;
    bool leading;
    bool second;
    // Byte positions in the data file, not sample numbers, and they include the 500 prefix bytes
    // that the test puts in front.
    size_t trace0At;
    size_t trace1At;  // 0: no second trace
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class HalyardTracePositions : public HalyardLoaderTest, public testing::WithParamInterface<PositionCase> {};

// Writes one sweep whose blocks hold 1000 and up (leading), 2000 and up (trace 0) and 3000 and up
// (trace 1), so a load from the wrong block gives values that are off by a thousand. It first
// checks the positions in the generated bytes and only then asks the loader, which separates a
// fixture error from a library error.
TEST_P(HalyardTracePositions, TracesFollowTheLeadingBlock) {
    const PositionCase& c = GetParam();
    DataSet set;
    // Moves the sweep away from the start of the file, so a loader that ignored DataOffset would
    // read the filler instead of samples.
    set.datPrefix.assign(500, 0x5A);
    SweepSpec w = SweepOf(Ramp(100, 2000));
    w.hasLeadingBlock = c.leading;
    w.hasSecondTrace = c.second;
    // The leading block and trace 1 are filled in every case; the two flags above decide whether
    // they belong to the sweep.
    w.leading = Ramp(100, 1000);
    w.trace1 = Ramp(100, 3000);
    set.pulse.groups[0].series[0].sweeps = {w};
    // The fixture itself: samples at the literal byte positions.
    const rw::Bytes dat = set.sampleData();
    ASSERT_EQ(rw::u16At(dat, c.trace0At), 2000);
    // The last of 100 samples lies 99 * 2 = 198 bytes after the first and holds 2000 + 99.
    ASSERT_EQ(rw::u16At(dat, c.trace0At + 198), 2099);
    if (c.trace1At) {
        ASSERT_EQ(rw::u16At(dat, c.trace1At), 3000);
    }
    WriteLoadOpen(set);
    const TSweepRecord* sweep = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
    // DataOffset marks the start of the sweep's whole block. It is 500 even when a leading block
    // pushes trace 0 to 700, so the loader itself has to add the leading block's length.
    ASSERT_EQ(Val(sweep->DataOffset), 500);
    ASSERT_EQ(Val(sweep->PointCount), 100);

    for (uint32_t trace = 0; trace < (c.trace1At ? 2u : 1u); ++trace) {
        Buffer out(100);
        ASSERT_EQ(LoadSweepTrace(&out.cursor, 0, 0, 0, trace, 1, 1.0), 100) << TextOf(GetHEKAErrorMessage);
        const double first = trace == 0 ? 2000 : 3000;
        for (size_t k = 0; k < 100; ++k) ASSERT_EQ(out.data[k], first + static_cast<double>(k)) << k;
        out.ExpectUnwrittenFrom(100);
    }
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Each block is 100 samples of 2 bytes, so 200 bytes long. With a leading block at 500, trace 0
// starts at 700 and trace 1 at 900; without one they start at 500 and 700.
INSTANTIATE_TEST_SUITE_P(Blocks, HalyardTracePositions,
                         testing::Values(PositionCase{"twoTraces", false, true, 500, 700},
                                         PositionCase{"leadingAndTwoTraces", true, true, 700, 900},
                                         PositionCase{"leadingAndOneTrace", true, false, 700, 0},
                                         PositionCase{"oneTrace", false, false, 500, 0}),
                         [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST_F(HalyardLoaderTest, SamplesAreLittleEndian16BitWhateverTheDataFormatByte) {
    DataSet set;
    SweepSpec w;
    // Four samples with the low byte first: 01 02 is 0x0201 = 513, FF FF is -1, 00 80 is -32768
    // and FF 7F is 32767. The last two are the ends of the signed range, so an unsigned read would
    // fail.
    w.trace0 = rw::Samples::rawBytes({0x01, 0x02, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F});
    w.dataScale = 1.0;
    w.sweepFlags = 4;
    w.dataFormat = 3;  // says 64-bit floats; the loaders read 16-bit samples all the same
    set.pulse.groups[0].series[0].sweeps = {w};
    WriteLoadOpen(set);
    Buffer out(4);
    ASSERT_EQ(LoadSweepTrace(&out.cursor, 0, 0, 0, 0, 1, 1.0), 4);
    EXPECT_EQ(out.data[0], 0x0201);
    EXPECT_EQ(out.data[1], -1.0);
    EXPECT_EQ(out.data[2], -32768.0);
    EXPECT_EQ(out.data[3], 32767.0);
}

// ---- Scaling ------------------------------------------------------------------------------------------------

struct ScaleCase {
    double raw;
    double scale;
    double factor;
    // Compared for exact equality, so it has to be the very double the loader computes, not merely
    // a close one.
    double expected;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.raw << " x " << c.scale << " x " << c.factor; }

// Combines each scale case with each length, so five cases and two lengths make ten tests.
class HalyardScaling : public HalyardLoaderTest, public testing::WithParamInterface<std::tuple<ScaleCase, size_t>> {};

// The same value on a short trace and on a long one (long traces may take another route through the loader).
TEST_P(HalyardScaling, RawTimesDataScaleTimesFactor) {
    const ScaleCase c = std::get<0>(GetParam());
    const size_t length = std::get<1>(GetParam());
    DataSet set;
    SweepSpec w;
    w.dataScale = c.scale;
    const double raw = c.raw;
    // Only the last sample carries the raw value under test; the others are 7. On the long trace
    // this checks the far end of the load, while out.data[0] checks the scaling at its start.
    w.trace0 = rw::Samples::generated(length, [raw, length](size_t i) { return i + 1 == length ? raw : 7.0; });
    set.pulse.groups[0].series[0].sweeps = {w};
    WriteLoadOpen(set);
    Buffer out(length);
    ASSERT_EQ(LoadSweepTrace(&out.cursor, 0, 0, 0, 0, 1, c.factor), static_cast<int32_t>(length));
    EXPECT_EQ(out.data[length - 1], c.expected);
    EXPECT_EQ(out.data[0], Scaled(7.0, c.scale, c.factor));
    Buffer points(2 * length);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 0, 0, 0, 0, 1, c.factor), static_cast<int32_t>(length));
    // In a point buffer the value of point k sits at 2k + 1, so the last one is at 2 * length - 1.
    EXPECT_EQ(points.data[2 * length - 1], c.expected);
}

// The first case gives -32768 * 1e-6 * 1000 = -32.768. In the last case 0.1 has no exact binary
// form and the result depends on how the intermediate product rounds, so the expected value comes
// from Scaled instead of being typed as 0.9.
INSTANTIATE_TEST_SUITE_P(
    Values, HalyardScaling,
    testing::Combine(testing::Values(ScaleCase{-32768, 1e-6, 1000, -32.768}, ScaleCase{32767, 1.0, 1.0, 32767.0},
                                     ScaleCase{-1, 0.5, 2.0, -1.0}, ScaleCase{100, 1e-12, 1e12, 100.0},
                                     ScaleCase{3, 0.1, 3.0, Scaled(3, 0.1, 3.0)}),
                     testing::Values(size_t{5}, size_t{20000})));

// Loads sweeps of differing scales in turn and returns to sweep 0 with another factor and then
// with the first one again. A scale or factor carried over from an earlier call would show in the
// step after it.
TEST_F(HalyardLoaderTest, EachSweepUsesItsOwnScaleAndEachCallItsFactor) {
    DataSet set;
    const size_t n = 20000;
    // Both long sweeps hold the same raw samples, so only the scale tells their results apart.
    // With 20000 samples the values run from -32768 to -12769.
    auto raw = [](size_t i) { return static_cast<double>(static_cast<int>(i % 65536) - 32768); };
    SweepSpec a, b, small;
    a.trace0 = rw::Samples::generated(n, raw);
    a.dataScale = 3.0517578125e-05;
    b.trace0 = rw::Samples::generated(n, raw);
    b.dataScale = 1e-12;
    small.trace0 = {-32768, 5, 32767};
    small.dataScale = 3.0517578125e-05;
    set.pulse.groups[0].series[0].sweeps = {a, b, small};
    WriteLoadOpen(set);
    struct Step {
        uint32_t sweep;
        double scale;
        double factor;
        std::function<double(size_t)> raw;
        size_t count;
    };
    const std::function<double(size_t)> smallRaw = [](size_t i) { return std::vector<double>{-32768, 5, 32767}[i]; };
    // The order matters: sweep 1 follows sweep 0 with a far smaller scale, the three-sample sweep
    // comes between two long loads, and the last step repeats the first.
    for (const Step& step :
         {Step{0, a.dataScale, 1.0, raw, n}, Step{1, b.dataScale, 1.0, raw, n}, Step{0, a.dataScale, 1e3, raw, n},
          Step{2, small.dataScale, 1.0, smallRaw, 3}, Step{0, a.dataScale, 1.0, raw, n}}) {
        Buffer out(step.count);
        ASSERT_EQ(LoadSweepTrace(&out.cursor, 0, 0, step.sweep, 0, 1, step.factor), static_cast<int32_t>(step.count));
        for (size_t i = 0; i < step.count; ++i)
            ASSERT_EQ(out.data[i], Scaled(step.raw(i), step.scale, step.factor))
                << "sweep " << step.sweep << " factor " << step.factor << " sample " << i;
    }
}

// ---- Averaging and times ----------------------------------------------------------------------------------

struct CompressionCase {
    uint32_t compression;
    // Expected averages, one per block; their number is also the count the loaders have to return.
    std::vector<double> values;  // of samples 1..10
};
void PrintTo(const CompressionCase& c, std::ostream* os) { *os << "compression " << c.compression; }

class HalyardCompression : public HalyardLoaderTest, public testing::WithParamInterface<CompressionCase> {};

// Runs both a trace and a point load on the samples 1 to 10 and expects the same averages from
// each. Point k is placed at the time of the first sample of its block, not at the middle: with
// compression 4 and 1 ms per sample the times are 0, 4 and 8 ms.
TEST_P(HalyardCompression, BlocksAverageAndPointsLieAtTheirFirstSample) {
    const CompressionCase& c = GetParam();
    DataSet set;
    set.stim.stimulations[0].xInterval = 0.001;
    // The sweep time of 7 must not appear in the results, because time base 3 counts from the
    // sweep itself.
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(10), 7.0)};
    WriteLoadOpen(set);
    SetTimeBase(3);
    const size_t n = c.values.size();
    Buffer values(n);
    ASSERT_EQ(LoadSweepTrace(&values.cursor, 0, 0, 0, 0, c.compression, 1.0), static_cast<int32_t>(n));
    EXPECT_EQ(values.Written(), n);
    Buffer points(2 * n);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 0, 0, 0, 0, c.compression, 1.0), static_cast<int32_t>(n));
    EXPECT_EQ(points.Written(), 2 * n);
    for (size_t k = 0; k < n; ++k) {
        EXPECT_EQ(values.data[k], c.values[k]) << "value " << k;
        EXPECT_EQ(points.data[2 * k], static_cast<double>(k * c.compression) * 0.001) << "time " << k;
        EXPECT_EQ(points.data[2 * k + 1], c.values[k]) << "point " << k;
    }
    values.ExpectUnwrittenFrom(n);
    points.ExpectUnwrittenFrom(2 * n);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// A last block that is short is averaged over the samples it has: compression 4 gives (1+2+3+4)/4
// = 2.5, then 6.5, then (9+10)/2 = 9.5. Compression 3 leaves sample 10 alone in its block. From 10
// upwards one block takes the whole sweep, 55/10 = 5.5.
INSTANTIATE_TEST_SUITE_P(Blocks, HalyardCompression,
                         testing::Values(CompressionCase{1, Ramp(10)}, CompressionCase{4, {2.5, 6.5, 9.5}},
                                         CompressionCase{3, {2, 5, 8, 10}}, CompressionCase{10, {5.5}},
                                         CompressionCase{11, {5.5}}, CompressionCase{1000, {5.5}}));

// Checks the times against literals, where the parameterized test computes them by a formula.
TEST_F(HalyardLoaderTest, CompressionFourAsPointsAtTimes0_0_004_0_008) {
    DataSet set;
    set.stim.stimulations[0].xInterval = 0.001;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(10), 3.0)};
    WriteLoadOpen(set);
    SetTimeBase(3);
    Buffer points(6);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 0, 0, 0, 0, 4, 1.0), 3);
    EXPECT_EQ(points.data[0], 0.0);
    EXPECT_EQ(points.data[2], 0.004);
    EXPECT_EQ(points.data[4], 0.008);
}

// A compression of 0 is the caller's mistake: the loader must end and stay inside the values it would write.
TEST_F(HalyardLoaderTest, CompressionZeroEndsWithinTheBuffer) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(10))};
    WriteLoadOpen(set);
    Buffer out(10);
    const int32_t n = LoadSweepTrace(&out.cursor, 0, 0, 0, 0, 0, 1.0);
    EXPECT_LE(n, 10);
    // The count itself is left open; it only has to agree with the cursor. A negative count would
    // turn into a huge size_t here and fail.
    EXPECT_EQ(out.Written(), static_cast<size_t>(n));
    out.ExpectUnwrittenFrom(10);
}

struct TimeBaseCase {
    int32_t timeBase;
    // Expected time of the first point of the sweep under test, which starts at 304.5.
    double start;
};
void PrintTo(const TimeBaseCase& c, std::ostream* os) { *os << "time base " << c.timeBase; }

class HalyardTimeBases : public HalyardLoaderTest, public testing::WithParamInterface<TimeBaseCase> {};

// Loads the third sweep of series 1 in group 1 (time 304.5) under one time base. Base 0 subtracts
// the first sweep of the file (304.5 - 100 = 204.5), base 1 the first of the group (304.5 - 200 =
// 104.5), base 2 the first of the series (304.5 - 300 = 4.5), and base 3 the sweep's own time.
TEST_P(HalyardTimeBases, ReferenceSweepOfTheTimeBase) {
    DataSet set;
    rw::pl::StimulationSpec second;
    second.name = "Fast";
    second.xInterval = 0.002;
    set.stim.stimulations.push_back(second);
    set.pulse.groups.resize(2);
    // The first sweeps start at 100, 200 and 300, so each possible reference gives a different
    // result. The later sweeps have times of their own too, so picking one of them by mistake
    // would also show.
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(2), 100.0), SweepOf(Ramp(2), 101.0)};
    SeriesSpec first, other;
    first.sweeps = {SweepOf(Ramp(2), 200.0), SweepOf(Ramp(2), 202.0)};
    other.sweeps = {SweepOf(Ramp(2), 300.0), SweepOf(Ramp(2), 302.0), SweepOf(Ramp(2), 304.5)};
    // Stimulation numbers count from 1, so 2 selects the entry named "Fast", and its interval of
    // 0.002 has to appear between the two points.
    for (SweepSpec& w : other.sweeps) w.stimIndex = 2;
    set.pulse.groups[1].series = {first, other};
    WriteLoadOpen(set);
    SetTimeBase(GetParam().timeBase);
    Buffer points(4);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 1, 1, 2, 0, 1, 1.0), 2);
    EXPECT_EQ(points.data[0], GetParam().start);
    EXPECT_EQ(points.data[2], 0.002 + GetParam().start);
    EXPECT_EQ(points.data[1], 1.0);
    EXPECT_EQ(points.data[3], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Bases, HalyardTimeBases,
                         testing::Values(TimeBaseCase{0, 204.5}, TimeBaseCase{1, 104.5}, TimeBaseCase{2, 4.5},
                                         TimeBaseCase{3, 0.0},
                                         // Outside 0 to 3: counted from the sweep itself.
                                         TimeBaseCase{4, 0.0}, TimeBaseCase{-1, 0.0}));

// Loads three sweeps of one series and expects their times to go on from the first sweep's start.
// For sweep 1 and sample 2 the point index is 5: its time, at double 10, is 2 + 0.5 = 2.5, and its
// value, at double 11, is 3.
TEST_F(HalyardLoaderTest, TimeBase2PutsTheSweepsOfASeriesOnOneAxis) {
    DataSet set;
    // A quarter is exact in binary, so the summed times can be compared for equality.
    set.stim.stimulations[0].xInterval = 0.25;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(3), 10.0), SweepOf(Ramp(3), 12.0), SweepOf(Ramp(3), 14.0)};
    WriteLoadOpen(set);
    SetTimeBase(2);
    Buffer points(18);
    ASSERT_EQ(LoadSeriesPoints(&points.cursor, 0, 0, 0, 1, 1.0), 9);
    EXPECT_EQ(points.Written(), 18u);
    for (size_t k = 0; k < 3; ++k)
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_EQ(points.data[2 * (3 * k + j)], 2.0 * static_cast<double>(k) + 0.25 * static_cast<double>(j));
            EXPECT_EQ(points.data[2 * (3 * k + j) + 1], 1.0 + static_cast<double>(j));
        }
    // The third sweep alone starts at its SweepTime minus the first sweep's.
    Buffer third(6);
    ASSERT_EQ(LoadSweepPoints(&third.cursor, 0, 0, 2, 0, 1, 1.0), 3);
    EXPECT_EQ(third.data[0], 4.0);
}

// A reference sweep that the tree lacks (the first group has no series): the library counts from the sweep itself.
TEST_F(HalyardLoaderTest, MissingReferenceSweepCountsFromTheSweepItself) {
    DataSet set;
    set.pulse.groups.resize(2);
    set.pulse.groups[0].series.clear();
    set.pulse.groups[1].series[0].sweeps = {SweepOf(Ramp(2), 50.0), SweepOf(Ramp(2), 53.0)};
    WriteLoadOpen(set);
    for (int32_t base : {0, 1}) {
        SetTimeBase(base);
        Buffer points(4);
        ASSERT_EQ(LoadSweepPoints(&points.cursor, 1, 0, 1, 0, 1, 1.0), 2);
        EXPECT_EQ(points.data[0], base == 0 ? 0.0 : 3.0) << "time base " << base;
    }
}

// The second sweep starts at 4 and the first at 1, so a time base that fell back to 0 would give 3
// for the first point instead of 0. The tree is disposed as well, so neither step may reset the
// setting.
TEST_F(HalyardLoaderTest, TimeBaseIsKeptAcrossClosingAndOpeningTheDataFile) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(2), 1.0), SweepOf(Ramp(2), 4.0)};
    const std::string stem = Write(set);
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    SetTimeBase(3);
    ASSERT_EQ(CloseDATFile(), 1);
    DisposePulseTree();
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    Buffer points(4);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 0, 0, 1, 0, 1, 1.0), 2);
    EXPECT_EQ(points.data[0], 0.0);
}

// Trace positions are formed in unsigned 32-bit arithmetic: past 4 GiB they wrap to the start of the file.
TEST_F(HalyardLoaderTest, TracePositionsWrapIn32Bits) {
    DataSet set;
    // 128 samples of 2 bytes make trace 0 exactly 256 bytes long, the distance that carries trace
    // 1 from 0xFFFFFF00 to the wrap.
    SweepSpec w = SweepOf(Ramp(128, 1000));
    w.hasSecondTrace = true;
    w.trace1 = Ramp(128, 5000);
    w.dataOffsetOverride = -256;  // 0xFFFFFF00: trace 1 lies at 0xFFFFFF00 + 256 = 2^32, which wraps to 0
    set.pulse.groups[0].series[0].sweeps = {w};
    WriteLoadOpen(set);
    Buffer out(128);
    ASSERT_EQ(LoadSweepTrace(&out.cursor, 0, 0, 0, 1, 1, 1.0), 128) << TextOf(GetHEKAErrorMessage);
    // The values are those of trace 0, which the fixture wrote at the start of the file, although
    // trace 1 was asked for: position 0 is where the wrapped offset leads.
    EXPECT_EQ(out.data[0], 1000.0);
    EXPECT_EQ(out.data[127], 1127.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
    Buffer none(128);
    EXPECT_EQ(LoadSweepTrace(&none.cursor, 0, 0, 0, 0, 1, 1.0), 0);  // trace 0 lies past the end of the file
    EXPECT_EQ(GetLastHEKAError(), 11);
    EXPECT_EQ(none.Written(), 0u);
}

// ---- Series and groups --------------------------------------------------------------------------------------

// One group of two series of three sweeps; sweep w of series s holds 3 + 3s + w samples of value
// 100s + 10w + k.
DataSet TwoByThree() {
    DataSet set;
    set.stim.stimulations[0].xInterval = 0.5;
    set.pulse.groups[0].series.resize(2);
    for (int s = 0; s < 2; ++s) {
        // Any sweep a new series comes with has to go first, or it would add to the counts the
        // tests rely on.
        set.pulse.groups[0].series[s].sweeps.clear();
        // The sweeps start 10 apart in load order: 0, 10, 20 for series 0 and 30, 40, 50 for
        // series 1.
        for (int w = 0; w < 3; ++w)
            set.pulse.groups[0].series[s].sweeps.push_back(
                SweepOf(Ramp(static_cast<size_t>(3 + 3 * s + w), 100.0 * s + 10.0 * w), 10.0 * (3 * s + w)));
    }
    return set;
}

// Builds the expected values in load order, series by series and sweep by sweep. The loop bounds
// and the value formula have to stay in step with TwoByThree. A negative argument takes both
// series: 3+4+5 = 12 values and 6+7+8 = 21, together 33.
std::vector<double> TwoByThreeValues(int onlySeries = -1) {
    std::vector<double> v;
    for (int s = 0; s < 2; ++s)
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 3 + 3 * s + w; ++k)
                if (onlySeries < 0 || onlySeries == s) v.push_back(100.0 * s + 10.0 * w + k);
    return v;
}

// Loads the same group as values, as its second series alone and as points. The sweeps have
// different lengths, so a loader that assumed one length for all of them, or left gaps between
// them, would shift the values that follow.
TEST_F(HalyardLoaderTest, GroupAndSeriesLoadsWriteTheSweepsBackToBack) {
    WriteLoadOpen(TwoByThree());
    const std::vector<double> all = TwoByThreeValues();
    ASSERT_EQ(all.size(), 33u);
    ASSERT_EQ(GroupLength(0), 33);

    Buffer group(33);
    EXPECT_EQ(LoadGroupTrace(&group.cursor, 0, 0, 1, 1.0), 33);
    EXPECT_EQ(group.Written(), 33u);
    for (size_t k = 0; k < 33; ++k) EXPECT_EQ(group.data[k], all[k]) << k;
    group.ExpectUnwrittenFrom(33);

    const std::vector<double> second = TwoByThreeValues(1);
    Buffer series(second.size());
    EXPECT_EQ(LoadSeriesTrace(&series.cursor, 0, 1, 0, 1, 1.0), static_cast<int32_t>(second.size()));
    for (size_t k = 0; k < second.size(); ++k) EXPECT_EQ(series.data[k], second[k]) << k;

    // The reference for base 0 is the first sweep of the file, which starts at 0, so the expected
    // times are simply sweep time plus sample time.
    SetTimeBase(0);
    Buffer points(66);
    EXPECT_EQ(LoadGroupPoints(&points.cursor, 0, 0, 1, 1.0), 33);
    EXPECT_EQ(points.Written(), 66u);
    size_t p = 0;
    for (int s = 0; s < 2; ++s)
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < 3 + 3 * s + w; ++k, ++p) {
                // For series 1, sweep 0, sample 2, p is 12 + 2 = 14: the time is 2 * 0.5 + 30 = 31
                // and the value is 102.
                EXPECT_EQ(points.data[2 * p], static_cast<double>(k) * 0.5 + 10.0 * (3 * s + w)) << p;
                EXPECT_EQ(points.data[2 * p + 1], all[p]) << p;
            }
    points.ExpectUnwrittenFrom(66);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Calls share the cursor without a reset in between, so the second series has to start right after
// the 12 values of the first.
TEST_F(HalyardLoaderTest, TwoCallsWithOneCursorAppend) {
    WriteLoadOpen(TwoByThree());
    Buffer out(33);
    EXPECT_EQ(LoadSeriesTrace(&out.cursor, 0, 0, 0, 1, 1.0), 12);
    EXPECT_EQ(LoadSeriesTrace(&out.cursor, 0, 1, 0, 1, 1.0), 21);
    EXPECT_EQ(out.Written(), 33u);
    const std::vector<double> all = TwoByThreeValues();
    for (size_t k = 0; k < 33; ++k) EXPECT_EQ(out.data[k], all[k]) << k;
}

// Group 0 has a series without sweeps and group 1 has no series. Both indices exist, so loading
// them is not an index failure: the count is 0, the cursor stays and no code is set.
TEST_F(HalyardLoaderTest, EmptySeriesAndGroupsYieldZeroWithoutACode) {
    DataSet set;
    set.pulse.groups.resize(2);
    set.pulse.groups[0].series[0].sweeps.clear();
    set.pulse.groups[1].series.clear();
    WriteLoadOpen(set);
    Buffer out(4);
    EXPECT_EQ(LoadSeriesTrace(&out.cursor, 0, 0, 0, 1, 1.0), 0);
    EXPECT_EQ(LoadSeriesPoints(&out.cursor, 0, 0, 0, 1, 1.0), 0);
    EXPECT_EQ(LoadGroupTrace(&out.cursor, 0, 0, 1, 1.0), 0);
    EXPECT_EQ(LoadGroupTrace(&out.cursor, 1, 0, 1, 1.0), 0);
    EXPECT_EQ(LoadGroupPoints(&out.cursor, 1, 0, 1, 1.0), 0);
    EXPECT_EQ(out.Written(), 0u);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// The load stops at the empty sweep, so the four samples after it are not delivered although the
// buffer has room for them. This is no failure: the count is 3 and no code is pending.
TEST_F(HalyardLoaderTest, ASweepWithoutSamplesEndsTheSeries) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(3)), SweepOf({}), SweepOf(Ramp(4))};
    WriteLoadOpen(set);
    Buffer out(7);
    EXPECT_EQ(LoadSeriesTrace(&out.cursor, 0, 0, 0, 1, 1.0), 3);
    EXPECT_EQ(out.Written(), 3u);
    EXPECT_EQ(LoadGroupPoints(&out.cursor, 0, 0, 1, 1.0), 3);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// ---- Failures -----------------------------------------------------------------------------------------------

enum class Loader { SweepTrace, SeriesTrace, GroupTrace, SweepPoints, SeriesPoints, GroupPoints };

// Gives the loaders one signature, so tests can run them from a table, with compression 1 and
// factor 1. Series loaders ignore w, and group loaders ignore both s and w. The -1 after the
// switch cannot be mistaken for the count of 0 that the failure tests expect.
int32_t Call(Loader loader, double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t) {
    switch (loader) {
        case Loader::SweepTrace: return LoadSweepTrace(cursor, g, s, w, t, 1, 1.0);
        case Loader::SeriesTrace: return LoadSeriesTrace(cursor, g, s, t, 1, 1.0);
        case Loader::GroupTrace: return LoadGroupTrace(cursor, g, t, 1, 1.0);
        case Loader::SweepPoints: return LoadSweepPoints(cursor, g, s, w, t, 1, 1.0);
        case Loader::SeriesPoints: return LoadSeriesPoints(cursor, g, s, t, 1, 1.0);
        case Loader::GroupPoints: return LoadGroupPoints(cursor, g, t, 1, 1.0);
    }
    return -1;
}

// Tests that loop over the loaders see only what is listed here, so a new loader needs an entry in
// this array as well as a case in Call.
const Loader kAllLoaders[] = {Loader::SweepTrace,  Loader::SeriesTrace,  Loader::GroupTrace,
                              Loader::SweepPoints, Loader::SeriesPoints, Loader::GroupPoints};

struct IndexCase {
    const char* name;
    Loader loader;
    // Indices as handed to Call; those the loader does not take are left at 0 in the table.
    uint32_t g, s, w, t;
    int32_t code;
    std::string message;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class HalyardIndexFailures : public HalyardLoaderTest, public testing::WithParamInterface<IndexCase> {};

// Group 0: series 0 with two one-trace sweeps, series 1 with one two-trace sweep.
TEST_P(HalyardIndexFailures, CodeAndNothingWritten) {
    const IndexCase& c = GetParam();
    DataSet set;
    set.pulse.groups[0].series.resize(2);
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(4)), SweepOf(Ramp(4))};
    SweepSpec two = SweepOf(Ramp(4));
    two.hasSecondTrace = true;
    two.trace1 = Ramp(4, 50);
    set.pulse.groups[0].series[1].sweeps = {two};
    WriteLoadOpen(set);
    Buffer out(16);
    EXPECT_EQ(Call(c.loader, &out.cursor, c.g, c.s, c.w, c.t), 0);
    EXPECT_EQ(GetLastHEKAError(), c.code);
    // The message is read after the code, so reading the code must not erase its text.
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
    EXPECT_EQ(out.Written(), 0u);
    out.ExpectUnwrittenFrom(0);
}

const std::string kTrace = "Trace index out of range.";
const std::string kSweep = "Sweep index out of range.";
const std::string kSeries = "Series index out of range.";
const std::string kGroup = "Group index out of range.";

// The code names the level of the loader, not the index at fault: a sweep loader answers a bad
// group or series with the sweep code 2, and a series loader answers a bad group with 3. The sweep
// index 0xFFFFFFFF is -1 if taken as signed and has to be refused all the same. Asking a group for
// trace 1 fails as a whole, even though series 1 has one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HalyardIndexFailures,
    testing::Values(IndexCase{"sweepBadGroup", Loader::SweepTrace, 1, 0, 0, 0, 2, kSweep},
                    IndexCase{"sweepBadSeries", Loader::SweepTrace, 0, 2, 0, 0, 2, kSweep},
                    IndexCase{"sweepBadSweep", Loader::SweepTrace, 0, 0, 2, 0, 2, kSweep},
                    IndexCase{"sweepNegativeSweep", Loader::SweepTrace, 0, 0, 0xFFFFFFFFu, 0, 2, kSweep},
                    IndexCase{"sweepTrace1WithoutSecond", Loader::SweepTrace, 0, 0, 0, 1, 1, kTrace},
                    IndexCase{"sweepTrace2", Loader::SweepTrace, 0, 1, 0, 2, 1, kTrace},
                    IndexCase{"pointsBadGroup", Loader::SweepPoints, 1, 0, 0, 0, 2, kSweep},
                    IndexCase{"pointsBadSweep", Loader::SweepPoints, 0, 1, 1, 0, 2, kSweep},
                    IndexCase{"pointsTrace1WithoutSecond", Loader::SweepPoints, 0, 0, 1, 1, 1, kTrace},
                    IndexCase{"pointsTrace2", Loader::SweepPoints, 0, 1, 0, 2, 1, kTrace},
                    IndexCase{"seriesBadGroup", Loader::SeriesTrace, 1, 0, 0, 0, 3, kSeries},
                    IndexCase{"seriesBadSeries", Loader::SeriesTrace, 0, 2, 0, 0, 3, kSeries},
                    IndexCase{"seriesTrace1WithoutSecond", Loader::SeriesTrace, 0, 0, 0, 1, 1, kTrace},
                    IndexCase{"seriesPointsBadSeries", Loader::SeriesPoints, 0, 2, 0, 0, 3, kSeries},
                    IndexCase{"seriesPointsTrace2", Loader::SeriesPoints, 0, 1, 0, 2, 1, kTrace},
                    IndexCase{"groupBadGroup", Loader::GroupTrace, 1, 0, 0, 0, 4, kGroup},
                    IndexCase{"groupTrace1WithoutSecond", Loader::GroupTrace, 0, 0, 0, 1, 1, kTrace},
                    IndexCase{"groupPointsBadGroup", Loader::GroupPoints, 1, 0, 0, 0, 4, kGroup},
                    IndexCase{"groupPointsTrace2", Loader::GroupPoints, 0, 0, 0, 2, 1, kTrace}),
    [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Trace 1 holds 50 to 53, so point 3 has the value 53 and the time 3 * 0.5 = 1.5. The first sweep
// is its own reference under the time base 0 that SetUp leaves.
TEST_F(HalyardLoaderTest, SecondTraceLoadsAsValuesAndPoints) {
    DataSet set;
    set.stim.stimulations[0].xInterval = 0.5;
    SweepSpec two = SweepOf(Ramp(4));
    two.hasSecondTrace = true;
    two.trace1 = Ramp(4, 50);
    set.pulse.groups[0].series[0].sweeps = {two};
    WriteLoadOpen(set);
    Buffer points(8);
    ASSERT_EQ(LoadSweepPoints(&points.cursor, 0, 0, 0, 1, 1, 1.0), 4);
    EXPECT_EQ(points.data[6], 1.5);
    EXPECT_EQ(points.data[7], 53.0);
}

TEST_F(HalyardLoaderTest, WithoutADataFileEveryLoaderGivesCode16) {
    DataSet set;
    const std::string stem = Write(set);
    ASSERT_NE(Load(stem), nullptr);
    // Round 0 has had no data file opened since SetUp; round 1 opens one and closes it again. Both
    // have to end in the same code, so closing must leave nothing a loader could still read from.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_TRUE(Open(stem));
            ASSERT_EQ(CloseDATFile(), 1);
        }
        for (Loader loader : kAllLoaders) {
            Buffer out(8);
            EXPECT_EQ(Call(loader, &out.cursor, 0, 0, 0, 0), 0);
            EXPECT_EQ(GetLastHEKAError(), 16) << "loader " << static_cast<int>(loader) << " round " << round;
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Access violation");
            EXPECT_EQ(out.Written(), 0u);
            out.ExpectUnwrittenFrom(0);
        }
    }
}

// Tree and data file are both loaded and the indices are valid, so the code can only come from the
// cursor. The loaders have to test both levels, the pointer to the cursor and the cursor itself,
// and leave a null cursor null.
TEST_F(HalyardLoaderTest, NullCursorOrCursorHoldingNullGivesCode16) {
    WriteLoadOpen(DataSet{});
    for (Loader loader : kAllLoaders) {
        EXPECT_EQ(Call(loader, nullptr, 0, 0, 0, 0), 0);
        EXPECT_EQ(GetLastHEKAError(), 16);
        double* none = nullptr;
        EXPECT_EQ(Call(loader, &none, 0, 0, 0, 0), 0);
        EXPECT_EQ(GetLastHEKAError(), 16);
        EXPECT_EQ(none, nullptr);
    }
}

struct TruncationCase {
    const char* name;
    // Bytes kept of a data file that is 20 bytes long when whole (ten samples).
    size_t datBytes;
    uint32_t compression;
    bool points;
    // Averages expected from complete blocks only; their number is the count the loader returns
    // beside code 11.
    std::vector<double> values;
};
void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class HalyardTruncatedData : public HalyardLoaderTest, public testing::WithParamInterface<TruncationCase> {};

TEST_P(HalyardTruncatedData, CompletedValuesStayAndCode11IsSet) {
    const TruncationCase& c = GetParam();
    DataSet set;
    set.stim.stimulations[0].xInterval = 1.0;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(10))};
    const std::string stem = Write(set);
    // Replaces the data file before it is opened; the pulse tree still promises ten samples, so
    // the loader meets the end of the file in the middle of the sweep.
    WriteBytes(stem + ".dat", rw::truncated(set.sampleData(), c.datBytes));
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    SetTimeBase(3);
    const size_t n = c.values.size();
    const size_t width = c.points ? 2 : 1;
    Buffer out(10 * width);
    const int32_t got = c.points ? LoadSweepPoints(&out.cursor, 0, 0, 0, 0, c.compression, 1.0)
                                 : LoadSweepTrace(&out.cursor, 0, 0, 0, 0, c.compression, 1.0);
    EXPECT_EQ(got, static_cast<int32_t>(n));
    EXPECT_EQ(GetLastHEKAError(), 11);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
    EXPECT_EQ(out.Written(), n * width);
    // Picks the value out of either layout: with width 1 the index is k, with width 2 it is 2k +
    // 1, which skips the time.
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(out.data[k * width + width - 1], c.values[k]) << k;
    out.ExpectUnwrittenFrom(n * width);
}

// A block cut off by the end of the file is dropped, unlike the short last block of a whole sweep.
// 14 bytes are 7 samples: compression 4 keeps 1 to 4 (2.5) and drops 5 to 7, and compression 3
// keeps two blocks. An odd byte, as in 15, counts for nothing. 18 bytes are 9 samples, so
// compression 5 keeps only the first block, with average 3.
INSTANTIATE_TEST_SUITE_P(
    Cuts, HalyardTruncatedData,
    testing::Values(TruncationCase{"sevenSamples", 14, 1, false, Ramp(7)},
                    TruncationCase{"halfASample", 15, 1, false, Ramp(7)},
                    TruncationCase{"blockDropped", 14, 4, false, {2.5}},
                    TruncationCase{"twoBlocks", 14, 3, false, {2, 5}}, TruncationCase{"points", 14, 4, true, {2.5}},
                    TruncationCase{"nothing", 0, 1, false, {}}, TruncationCase{"lastSampleMissing", 18, 5, true, {3}}),
    [](const testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

TEST_F(HalyardLoaderTest, TruncatedSeriesCountsThePartialSweep) {
    DataSet set;
    set.pulse.groups[0].series[0].sweeps = {SweepOf(Ramp(4)), SweepOf(Ramp(4, 10)), SweepOf(Ramp(4, 20))};
    const std::string stem = Write(set);
    WriteBytes(stem + ".dat", rw::truncated(set.sampleData(), 12));  // four samples of sweep 0, two of sweep 1
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    Buffer out(12);
    // The four samples of sweep 0 and the two readable ones of sweep 1 make 6. The load ends there
    // with code 11, and sweep 2 adds nothing.
    EXPECT_EQ(LoadSeriesTrace(&out.cursor, 0, 0, 0, 1, 1.0), 6);
    EXPECT_EQ(GetLastHEKAError(), 11);
    EXPECT_EQ(out.Written(), 6u);
    EXPECT_EQ(out.data[4], 10.0);
    EXPECT_EQ(out.data[5], 11.0);
    out.ExpectUnwrittenFrom(6);
}

// Series of sweeps of two traces of `samples` 16-bit samples each, spread over the 16-bit range, at a scale of a
// real recording; sweep k of all has a scale of its own when k % 9 is 4.
DataSet ManyEqualSweeps(size_t series, size_t sweeps, size_t samples) {
    // The scale has a full mantissa, so products get rounded and a different order of
    // multiplication could show in the last bit.
    constexpr double kScale = 0x1.19799812dea11p-44;
    DataSet set;
    set.pulse.groups[0].series.assign(series, SeriesSpec{});
    // Counts sweeps across all series and is not reset for each one, so values, times and the odd
    // scale differ from series to series.
    size_t k = 0;
    for (SeriesSpec& s : set.pulse.groups[0].series) {
        s.sweeps.clear();
        for (size_t w = 0; w < sweeps; ++w, ++k) {
            std::vector<double> first(samples), second(samples);
            for (size_t i = 0; i < samples; ++i) {
                // The remainder lies in 0 to 65535 and is moved to -32768 to 32767. It is cast to
                // a signed type first, because subtracting from a size_t would wrap. For k = 0 and
                // i = 1 it is 39193, which gives 6425.
                first[i] = static_cast<double>(static_cast<int64_t>((k * 7919 + i * 104729) % 65536) - 32768);
                // The shift of 31 makes trace 1 differ from trace 0 at every sample, so a mix-up
                // of the traces shows.
                second[i] = static_cast<double>(static_cast<int64_t>((k * 7919 + i * 104729 + 31) % 65536) - 32768);
            }
            // Sweeps 4, 13, 22 and so on have five times the usual scale. With two sweeps to a
            // series, sweep 4 shares its series with sweep 5 of the usual scale, so a load may not
            // take one scale for a whole series or group.
            SweepSpec sweep = SweepOf(first, 0.25 * static_cast<double>(k), k % 9 == 4 ? kScale * 5.0 : kScale);
            sweep.hasSecondTrace = true;
            sweep.trace1 = second;
            s.sweeps.push_back(sweep);
        }
    }
    return set;
}

using heka_test::OneByOne;

// What loading every sweep of the group one by one gives.
OneByOne SweepBySweep(const DataSet& set, uint32_t trace, uint32_t compression, bool points) {
    std::vector<size_t> sweeps;
    for (const SeriesSpec& s : set.pulse.groups[0].series) sweeps.push_back(s.sweeps.size());
    return heka_test::SweepBySweep(sweeps, [&](uint32_t s, uint32_t w, std::vector<double>& all) {
        Buffer out(2 * 256);
        const int32_t n = points ? LoadSweepPoints(&out.cursor, 0, s, w, trace, compression, 1.0)
                                 : LoadSweepTrace(&out.cursor, 0, s, w, trace, compression, 1.0);
        all.insert(all.end(), out.data.begin(), out.data.begin() + static_cast<std::ptrdiff_t>(out.Written()));
        // Reads the code after each sweep, so a failure is charged to the sweep that caused it and
        // does not linger into the next.
        return heka_test::SweepLoad{n, GetLastHEKAError() == 11};
    });
}

TEST_F(HalyardLoaderTest, GroupsOfManyEqualSweepsLoadAsTheSweepsOneByOne) {
    // 600 series of 2 sweeps and 2 series of 500 (more series than one plan of the load holds, and long series
    // of sweeps at one distance), whole and cut inside a sweep of the 300th series and of the last.
    DataSet set = ManyEqualSweeps(600, 2, 24);
    const DataSet longer = ManyEqualSweeps(2, 500, 24);
    for (const SeriesSpec& s : longer.pulse.groups[0].series) set.pulse.groups[0].series.push_back(s);
    const std::string stem = Write(set);
    const rw::Bytes data = set.sampleData();
    // Bytes of one sweep: 2 traces of 24 samples of 2 bytes, 96 in all.
    constexpr size_t kSweep = 2 * 24 * 2;
    // The second size keeps 600 whole sweeps and 30 bytes, 15 samples of trace 0, of the next. The
    // third removes the last sweep and 7 bytes of the one before, so trace 0 of that one is whole
    // while trace 1 keeps 20 of its 24 samples.
    for (size_t size : {data.size(), 300 * 2 * kSweep + 30, data.size() - kSweep - 7}) {
        SCOPED_TRACE("data cut to " + std::to_string(size) + " bytes");
        WriteBytes(stem + ".dat", rw::truncated(data, size));
        ASSERT_NE(Load(stem), nullptr);
        ASSERT_TRUE(Open(stem));
        SetTimeBase(1);
        for (uint32_t trace : {0u, 1u})
            for (uint32_t compression : {1u, 5u})
                for (bool points : {false, true}) {
                    SCOPED_TRACE(std::to_string(trace) + " " + std::to_string(compression) + (points ? " points" : ""));
                    const OneByOne expected = SweepBySweep(set, trace, compression, points);
                    // Clears any code left by the sweep loads, so the one checked below belongs to
                    // the group load alone.
                    GetLastHEKAError();
                    Buffer out(expected.out.size());
                    const int32_t n = points ? LoadGroupPoints(&out.cursor, 0, trace, compression, 1.0)
                                             : LoadGroupTrace(&out.cursor, 0, trace, compression, 1.0);
                    EXPECT_EQ(GetLastHEKAError(), expected.failed ? 11 : 0);
                    ASSERT_EQ(n, expected.count);
                    ASSERT_EQ(out.Written(), expected.out.size());
                    // Compares bit patterns, which is stricter than comparing doubles: 0.0 and
                    // -0.0 would count as different.
                    for (size_t k = 0; k < expected.out.size(); ++k)
                        ASSERT_EQ(std::bit_cast<uint64_t>(out.data[k]), std::bit_cast<uint64_t>(expected.out[k])) << k;
                    out.ExpectUnwrittenFrom(expected.out.size());
                }
        // Closes the file before the next round writes a data file of another size under the same
        // name.
        CloseDATFile();
        DisposePulseTree();
    }
}

}  // namespace
