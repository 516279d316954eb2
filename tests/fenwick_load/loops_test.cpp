// The series and group loaders: sweeps and series land back to back through one cursor, averaging restarts with
// every sweep, and the loops end at the first sweep or series that yields nothing.
#include <numeric>

#include "load_support.h"

namespace {

using namespace loadtest;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

// A sweep of one 16-bit trace holding `count` samples first, first + 1, ...
SweepSpec Ramp(double first, size_t count, double scale = 1.0) {
    std::vector<double> values(count);
    std::iota(values.begin(), values.end(), first);
    SweepSpec w;
    w.traces = {Trace(0, values, scale)};
    return w;
}

SeriesSpec SeriesOf(std::vector<SweepSpec> sweeps) {
    SeriesSpec s;
    s.sweeps = std::move(sweeps);
    return s;
}

// The values that loading sweeps of consecutive ramps gives, each sweep averaged on its own.
std::vector<double> RampValues(const std::vector<SweepSpec>& sweeps, uint32_t compression) {
    std::vector<double> out;
    for (const SweepSpec& w : sweeps) {
        const std::vector<double> v = ExpectedValues(RawsOf(w.traces[0].samples.values, 0), 1.0, 1.0, compression);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

class SeriesLoadTest : public LoadTest {};

TEST_F(SeriesLoadTest, SweepsAndSeriesLandBackToBackThroughOneCursor) {
    rw::pm::Recording rec;
    rec.pulse.groups[0].series = {SeriesOf({Ramp(100, 4), Ramp(200, 5), Ramp(300, 6)}),
                                  SeriesOf({Ramp(400, 3), Ramp(500, 2)})};
    OpenBundle(rec);
    const auto& s0 = rec.pulse.groups[0].series[0].sweeps;
    const auto& s1 = rec.pulse.groups[0].series[1].sweeps;
    std::vector<SweepSpec> all(s0);
    all.insert(all.end(), s1.begin(), s1.end());

    for (uint32_t compression : {1u, 4u, 0u}) {
        SCOPED_TRACE(compression);
        const std::vector<double> first = RampValues(s0, compression), whole = RampValues(all, compression);
        const size_t n0 = first.size(), n = whole.size();

        // Two series calls in a row with the same pointer variable: the second appends to the first.
        Buffer out(n + 8);
        ASSERT_EQ(LoadSeriesTrace(out.at(), 0, 0, 0, compression, 1.0), static_cast<int32_t>(n0));
        EXPECT_EQ(out.advanced(), n0);
        ASSERT_EQ(LoadSeriesTrace(out.at(), 0, 1, 0, compression, 1.0), static_cast<int32_t>(n - n0));
        EXPECT_EQ(out.advanced(), n);
        EXPECT_TRUE(SameBits(out.data.data(), whole));
        EXPECT_TRUE(out.untouchedFrom(n));

        // The group loader gives the same values in one call; a second call appends them again.
        Buffer group(2 * n + 8);
        ASSERT_EQ(LoadGroupTrace(group.at(), 0, 0, compression, 1.0), static_cast<int32_t>(n));
        ASSERT_EQ(LoadGroupTrace(group.at(), 0, 0, compression, 1.0), static_cast<int32_t>(n));
        EXPECT_EQ(group.advanced(), 2 * n);
        EXPECT_TRUE(SameBits(group.data.data(), whole));
        EXPECT_TRUE(SameBits(group.data.data() + n, whole));
        EXPECT_TRUE(group.untouchedFrom(2 * n));

        // Points: the cursor moves by whole points, sweep after sweep.
        Buffer points(2 * n + 8);
        ASSERT_EQ(LoadSeriesPoints(points.at(), 0, 0, 0, compression, 1.0), static_cast<int32_t>(n0));
        EXPECT_EQ(points.advanced(), 2 * n0);
        ASSERT_EQ(LoadSeriesPoints(points.at(), 0, 1, 0, compression, 1.0), static_cast<int32_t>(n - n0));
        EXPECT_EQ(points.advanced(), 2 * n);
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(points.data[2 * k + 1], whole[k]) << k;
        EXPECT_TRUE(points.untouchedFrom(2 * n));

        Buffer groupPoints(2 * n + 8);
        ASSERT_EQ(LoadGroupPoints(groupPoints.at(), 0, 0, compression, 1.0), static_cast<int32_t>(n));
        EXPECT_TRUE(
            SameBits(groupPoints.data.data(), std::vector<double>(points.data.begin(), points.data.begin() + 2 * n)));

        // Sweep calls in a row append as well.
        Buffer sweeps(n + 8);
        for (uint32_t w = 0; w < 3; ++w) ASSERT_GT(LoadSweepTrace(sweeps.at(), 0, 0, w, 0, compression, 1.0), 0);
        EXPECT_EQ(sweeps.advanced(), n0);
        EXPECT_TRUE(SameBits(sweeps.data.data(), first));
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

TEST_F(SeriesLoadTest, LoopsEndAtTheFirstSweepOrSeriesThatYieldsNothing) {
    TraceSpec negative = Trace(0, {1, 2, 3});
    negative.pointCountOverride = -5;  // a negative count holds no sample
    SweepSpec negativeSweep;
    negativeSweep.traces = {negative};
    rw::pm::Recording rec;
    rec.pulse.groups.resize(5);
    // Group 0: a series whose second sweep has no samples; a series whose second sweep has a negative count.
    rec.pulse.groups[0].series = {SeriesOf({Ramp(10, 3), Ramp(0, 0), Ramp(20, 4)}),
                                  SeriesOf({Ramp(30, 2), negativeSweep, Ramp(40, 4)})};
    // Group 1: the second series starts with an empty sweep, so the group load ends there.
    rec.pulse.groups[1].series = {SeriesOf({Ramp(50, 2), Ramp(60, 2)}), SeriesOf({Ramp(0, 0), Ramp(70, 5)}),
                                  SeriesOf({Ramp(80, 3)})};
    // Group 2: the second series has no sweeps at all.
    rec.pulse.groups[2].series = {SeriesOf({Ramp(90, 2)}), SeriesOf({}), SeriesOf({Ramp(95, 3)})};
    // Group 3: no series. Group 4: a series with no sweeps first.
    rec.pulse.groups[3].series = {};
    rec.pulse.groups[4].series = {SeriesOf({}), SeriesOf({Ramp(99, 3)})};
    OpenBundle(rec);

    struct Case {
        bool group;
        uint32_t g, s;
        std::vector<double> values;
        const char* why;
    };
    const Case cases[] = {
        {false, 0, 0, {10, 11, 12}, "an empty sweep ends the series"},
        {false, 0, 1, {30, 31}, "a sweep with a negative count ends the series"},
        {false, 1, 1, {}, "a series starting with an empty sweep yields nothing"},
        {true, 1, 0, {50, 51, 60, 61}, "the group ends at the series that yields nothing"},
        {false, 2, 1, {}, "a series without sweeps"},
        {true, 2, 0, {90, 91}, "a series without sweeps ends the group"},
        {true, 3, 0, {}, "a group without series"},
        {true, 4, 0, {}, "a group whose first series has no sweeps"},
        {true, 0, 0, {10, 11, 12, 30, 31}, "a series that yields something lets the group go on"},
    };
    for (const Case& c : cases) {
        for (bool points : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (points ? " (points)" : " (values)"));
            Buffer out(32);
            int32_t n;
            if (c.group)
                n = points ? LoadGroupPoints(out.at(), c.g, 0, 1, 1.0) : LoadGroupTrace(out.at(), c.g, 0, 1, 1.0);
            else
                n = points ? LoadSeriesPoints(out.at(), c.g, c.s, 0, 1, 1.0)
                           : LoadSeriesTrace(out.at(), c.g, c.s, 0, 1, 1.0);
            const size_t width = points ? 2 : 1;
            ASSERT_EQ(n, static_cast<int32_t>(c.values.size()));
            EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
            EXPECT_EQ(out.advanced(), width * c.values.size());
            for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(out.data[width * k + width - 1], c.values[k]) << k;
            EXPECT_TRUE(out.untouchedFrom(width * c.values.size()));
        }
    }
    // The empty and the negative sweep alone yield nothing, without an error.
    Buffer out(8);
    EXPECT_EQ(LoadSweepTrace(out.at(), 0, 0, 1, 0, 1, 1.0), 0);
    EXPECT_EQ(LoadSweepPoints(out.at(), 0, 1, 1, 0, 1, 1.0), 0);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_TRUE(out.untouchedFrom(0));
}

TEST_F(SeriesLoadTest, CompressionZeroLoadsLikeOne) {
    rw::pm::Recording rec;
    rec.pulse.groups[0].series = {SeriesOf({Ramp(-3, 7, 0.1), Ramp(5, 9, 0.1)}), SeriesOf({Ramp(1, 4, 0.1)})};
    OpenBundle(rec);
    using Loader = int32_t (*)(double**, uint32_t);
    const Loader loaders[] = {
        [](double** c, uint32_t k) { return LoadSweepTrace(c, 0, 0, 1, 0, k, 3.0); },
        [](double** c, uint32_t k) { return LoadSweepPoints(c, 0, 0, 1, 0, k, 3.0); },
        [](double** c, uint32_t k) { return LoadSeriesTrace(c, 0, 0, 0, k, 3.0); },
        [](double** c, uint32_t k) { return LoadSeriesPoints(c, 0, 0, 0, k, 3.0); },
        [](double** c, uint32_t k) { return LoadGroupTrace(c, 0, 0, k, 3.0); },
        [](double** c, uint32_t k) { return LoadGroupPoints(c, 0, 0, k, 3.0); },
    };
    for (size_t k = 0; k < std::size(loaders); ++k) {
        SCOPED_TRACE(k);
        Buffer zero(64), one(64);
        const int32_t n = loaders[k](zero.at(), 0);
        EXPECT_GT(n, 0);
        EXPECT_EQ(loaders[k](one.at(), 1), n);
        EXPECT_EQ(zero.advanced(), one.advanced());
        EXPECT_TRUE(SameBits(zero.data.data(), one.data));
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

}  // namespace
