// Index checks of the six loaders: which code each bad index gives, in which order they are checked, and that a
// refused call writes nothing and leaves the cursor where it was.
#include "load_support.h"

namespace {

using namespace loadtest;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

constexpr uint32_t kBad = 0xFFFFFFFFu;  // -1 as an unsigned index

SweepSpec SweepOf(std::vector<TraceSpec> traces) {
    SweepSpec w;
    w.traces = std::move(traces);
    return w;
}

// Group 0: series 0 with two sweeps of two traces, series 1 with one sweep of one trace.
// Group 1: one series whose first sweep has one trace and whose last sweep has two, so that the series'
// TraceCount (that of its last sweep) is 2 while sweep 0 holds only trace 0.
rw::pm::Recording IndexRecording() {
    rw::pm::Recording rec;
    const TraceSpec a = Trace(0, {1, 2, 3}), b = Trace(0, {4, 5, 6, 7});
    SeriesSpec s0, s1, t0;
    s0.sweeps = {SweepOf({a, b}), SweepOf({a, b})};
    s1.sweeps = {SweepOf({a})};
    t0.sweeps = {SweepOf({a}), SweepOf({a, b})};
    rec.pulse.groups.resize(2);
    rec.pulse.groups[0].series = {s0, s1};
    rec.pulse.groups[1].series = {t0};
    return rec;
}

class LoaderIndexTest : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        OpenBundle(IndexRecording());
    }
};

struct SweepCase {
    uint32_t group, series, sweep, trace;
    int32_t code;
    const char* why;
};

TEST_F(LoaderIndexTest, SweepLoadersCheckGroupSeriesSweepThenTrace) {
    const SweepCase cases[] = {
        {2, 0, 0, 0, 2, "group index equal to the group count"},
        {kBad, 0, 0, 0, 2, "negative group index"},
        {0, 2, 0, 0, 2, "series index equal to the group's SeriesCount"},
        {0, kBad, 0, 0, 2, "negative series index"},
        {0, 0, 2, 0, 2, "sweep index equal to the series' SweepsCount"},
        {0, 1, 1, 0, 2, "sweep index beyond a one-sweep series"},
        {0, 0, 0, 2, 1, "trace index equal to the series' TraceCount"},
        {0, 1, 0, 1, 1, "trace index beyond a one-trace series"},
        {0, 0, 0, kBad, 1, "negative trace index"},
        {2, 0, 0, 9, 2, "bad group and bad trace: the group is checked first"},
        {0, 0, 5, 5, 2, "bad sweep and bad trace: the sweep is checked first"},
        {1, 0, 0, 1, 1, "trace below the series' TraceCount but not held by this sweep"},
    };
    const char* messages[] = {"", "Trace index out of range.", "Sweep index out of range."};
    for (const SweepCase& c : cases) {
        for (bool points : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (points ? " (points)" : " (values)"));
            Buffer out(16);
            const int32_t n = points ? LoadSweepPoints(out.at(), c.group, c.series, c.sweep, c.trace, 1, 1.0)
                                     : LoadSweepTrace(out.at(), c.group, c.series, c.sweep, c.trace, 1, 1.0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(GetLastHEKAError(), c.code);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), messages[c.code]);
            EXPECT_EQ(out.advanced(), 0u);
            EXPECT_TRUE(out.untouchedFrom(0));
        }
    }
    // The trace that sweep 0 lacks is there in sweep 1.
    Buffer out(16);
    EXPECT_EQ(LoadSweepTrace(out.at(), 1, 0, 1, 1, 1, 1.0), 4);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

struct SeriesCase {
    uint32_t group, series, trace;
    int32_t code;
    const char* why;
};

TEST_F(LoaderIndexTest, SeriesLoadersReportCodeThreeForGroupAndSeries) {
    const SeriesCase cases[] = {
        {2, 0, 0, 3, "group index equal to the group count"},
        {kBad, 0, 0, 3, "negative group index"},
        {0, 2, 0, 3, "series index equal to the group's SeriesCount"},
        {2, 0, 5, 3, "bad group and bad trace: the group is checked first"},
        {0, 0, 2, 1, "trace index equal to TraceCount: the first sweep fails"},
        // Sweep 0 lacks trace 1, so the load ends there although sweep 1 holds it.
        {1, 0, 1, 1, "first sweep without the trace ends the series"},
    };
    for (const SeriesCase& c : cases) {
        for (bool points : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (points ? " (points)" : " (values)"));
            Buffer out(32);
            const int32_t n = points ? LoadSeriesPoints(out.at(), c.group, c.series, c.trace, 1, 1.0)
                                     : LoadSeriesTrace(out.at(), c.group, c.series, c.trace, 1, 1.0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(GetLastHEKAError(), c.code);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage),
                      c.code == 3 ? "Series index out of range." : "Trace index out of range.");
            EXPECT_EQ(out.advanced(), 0u);
            EXPECT_TRUE(out.untouchedFrom(0));
        }
    }
}

TEST_F(LoaderIndexTest, GroupLoadersReportCodeFourForTheGroup) {
    const SeriesCase cases[] = {
        {2, 0, 0, 4, "group index equal to the group count"},
        {kBad, 0, 0, 4, "negative group index"},
        {2, 0, 7, 4, "bad group and bad trace: the group is checked first"},
        {0, 0, 2, 1, "trace index outside the traces: the first sweep fails"},
    };
    for (const SeriesCase& c : cases) {
        for (bool points : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (points ? " (points)" : " (values)"));
            Buffer out(64);
            const int32_t n = points ? LoadGroupPoints(out.at(), c.group, c.trace, 1, 1.0)
                                     : LoadGroupTrace(out.at(), c.group, c.trace, 1, 1.0);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(GetLastHEKAError(), c.code);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage),
                      c.code == 4 ? "Group index out of range." : "Trace index out of range.");
            EXPECT_EQ(out.advanced(), 0u);
            EXPECT_TRUE(out.untouchedFrom(0));
        }
    }
}

TEST_F(LoaderIndexTest, SelectsTheRequestedTraceOfTheRequestedSweep) {
    // Group 0, series 0, sweep 1, trace 1 is the four-sample trace; trace 0 the three-sample one.
    Buffer out(16);
    ASSERT_EQ(LoadSweepTrace(out.at(), 0, 0, 1, 1, 1, 1.0), 4);
    EXPECT_TRUE(SameBits(out.data.data(), {4, 5, 6, 7}));
    ASSERT_EQ(LoadSweepTrace(out.at(), 0, 0, 1, 0, 1, 1.0), 3);
    EXPECT_TRUE(SameBits(out.data.data() + 4, {1, 2, 3}));
    EXPECT_EQ(out.advanced(), 7u);
    EXPECT_TRUE(out.untouchedFrom(7));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

}  // namespace
