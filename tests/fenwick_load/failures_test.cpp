// Loads that fail: a data file that ends early (code 11, the completed values kept, the block being summed
// dropped), and code 16 when there is no data file or no usable cursor.
#include <functional>
#include <numeric>

#include "load_support.h"

namespace {

using namespace loadtest;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

SweepSpec SweepOf(TraceSpec t) {
    SweepSpec w;
    w.traces = {std::move(t)};
    return w;
}

std::vector<double> Ramp(double first, size_t count) {
    std::vector<double> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class TruncatedFileTest : public LoadTest {
protected:
    // Loads sweep `sweep` (trace 0) and expects `values` followed by a stream read error.
    void ExpectPartial(uint32_t sweep, uint32_t compression, const std::vector<double>& values, double interval) {
        Buffer out(32), points(64);
        EXPECT_EQ(LoadSweepTrace(out.at(), 0, 0, sweep, 0, compression, 1.0), static_cast<int32_t>(values.size()));
        EXPECT_EQ(GetLastHEKAError(), 11);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
        EXPECT_EQ(out.advanced(), values.size());
        EXPECT_TRUE(SameBits(out.data.data(), values));
        EXPECT_TRUE(out.untouchedFrom(values.size()));

        EXPECT_EQ(LoadSweepPoints(points.at(), 0, 0, sweep, 0, compression, 1.0), static_cast<int32_t>(values.size()));
        EXPECT_EQ(GetLastHEKAError(), 11);
        EXPECT_EQ(points.advanced(), 2 * values.size());
        EXPECT_TRUE(SameBits(points.data.data(), AsPoints(values, compression, 0.0, interval)));
        EXPECT_TRUE(points.untouchedFrom(2 * values.size()));
    }
};

TEST_F(TruncatedFileTest, KeepsTheCompletedValuesOfASweep) {
    // Sweep 0 occupies bytes 4 to 23, sweep 1 bytes 24 to 43 (ten 16-bit samples 10..19).
    rw::pm::Recording rec;
    rec.pulse.groups[0].series[0].sweeps = {SweepOf(Trace(0, Ramp(0, 10))), SweepOf(Trace(0, Ramp(10, 10)))};
    struct Case {
        size_t size;
        uint32_t compression;
        std::vector<double> values;
        const char* why;
    };
    const Case cases[] = {
        {24 + 14, 1, {10, 11, 12, 13, 14, 15, 16}, "seven whole samples"},
        {24 + 15, 1, {10, 11, 12, 13, 14, 15, 16}, "seven samples and one byte of the eighth"},
        {24 + 14, 4, {11.5}, "the block of samples 4 to 6 is dropped"},
        {24 + 14, 3, {11, 14}, "the block of sample 6 is dropped"},
        {24 + 14, 7, {13}, "the last whole sample completes a block"},
        {24 + 14, 8, {}, "seven samples in a block of eight: only the block being summed"},
        {24 + 16, 8, {13.5}, "ends right after a finished block"},
        {24 + 14, 10, {}, "one block over the whole trace: nothing completed"},
        {24, 1, {}, "the file ends where the trace starts"},
        {25, 1, {}, "half a sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OpenCut(rec, c.size);
        ExpectPartial(1, c.compression, c.values, rec.pulse.groups[0].series[0].sweeps[1].traces[0].xInterval);
        // Sweep 0 still loads completely.
        Buffer out(16);
        EXPECT_EQ(LoadSweepTrace(out.at(), 0, 0, 0, 0, 1, 1.0), 10);
        EXPECT_EQ(GetLastHEKAError(), 0);
        CloseAll();
    }
}

TEST_F(TruncatedFileTest, InterleavedTraceEndingInAGap) {
    // 16-bit blocks of 8 bytes. Skip 24: samples 0-3 at bytes 4-11, a gap to 27, samples 4-7 at 28-35.
    // Skip 200: samples 0-3 at bytes 4-11, a gap to 203, samples 4-7 at 204-211.
    struct Case {
        int32_t skip;
        size_t size;
        std::vector<double> values;
    };
    const Case cases[] = {{24, 12, {1, 2, 3, 4}},          {24, 20, {1, 2, 3, 4}},
                          {24, 28, {1, 2, 3, 4}},          {24, 30, {1, 2, 3, 4, 5}},
                          {24, 34, {1, 2, 3, 4, 5, 6, 7}}, {24, 35, {1, 2, 3, 4, 5, 6, 7}},
                          {200, 12, {1, 2, 3, 4}},         {200, 204, {1, 2, 3, 4}},
                          {200, 207, {1, 2, 3, 4, 5}},     {200, 210, {1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("skip " + std::to_string(c.skip) + ", " + std::to_string(c.size) + " bytes");
        TraceSpec t = Trace(0, Ramp(1, 8));
        t.interleaveSize = 8;
        t.interleaveSkip = c.skip;
        const rw::pm::Recording rec = OneSweep({t});
        OpenCut(rec, c.size);
        // The samples that were read, in completed blocks only.
        for (uint32_t compression : {1u, 3u}) {
            SCOPED_TRACE(compression);
            const size_t kept = c.values.size() / compression * compression;
            const std::vector<double> read(c.values.begin(), c.values.begin() + static_cast<std::ptrdiff_t>(kept));
            ExpectPartial(0, compression, ExpectedValues(RawsOf(read, 0), 1.0, 1.0, compression), t.xInterval);
        }
        CloseAll();
        // Uncut, the trace loads whole without an error.
        OpenCut(rec, 4 + static_cast<size_t>(c.skip) + 8);
        Buffer out(16);
        EXPECT_EQ(LoadSweepTrace(out.at(), 0, 0, 0, 0, 1, 1.0), 8);
        EXPECT_EQ(GetLastHEKAError(), 0);
        EXPECT_TRUE(SameBits(out.data.data(), Ramp(1, 8)));
        CloseAll();
    }
}

TEST_F(TruncatedFileTest, SeriesGoesOnAfterAPartialSweepAndStopsAtAnEmptyOne) {
    // Series 0: sweep 0 (ten samples 0..9 at bytes 4-23), sweep 1 (no samples of its own, but a PointCount of 10),
    // sweep 2 (samples 20..29 at 24-43); series 1: one sweep of samples 0, 1 at 44-47, where the file ends.
    // Sweep 1 points 6 bytes before the end (it finds 29, 0, 1, then the end) or at the end itself.
    for (bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "partial sweep" : "sweep whose first read fails");
        rw::pm::Recording rec;
        TraceSpec moved = Trace(0, {});
        moved.pointCountOverride = 10;
        moved.dataOffsetOverride = partial ? 48 - 6 : 48;
        rec.pulse.groups[0].series[0].sweeps = {SweepOf(Trace(0, Ramp(0, 10))), SweepOf(moved),
                                                SweepOf(Trace(0, Ramp(20, 10)))};
        rec.pulse.groups[0].series.push_back(SeriesSpec{});
        rec.pulse.groups[0].series[1].sweeps = {SweepOf(Trace(0, Ramp(0, 2)))};
        const size_t size = rec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'}).size();
        ASSERT_EQ(size, 48u);
        OpenCut(rec, size);

        // Series 0 ends at sweep 1 when it yields nothing; a partial sweep counts and sweep 2 follows.
        std::vector<double> series = Ramp(0, 10);
        if (partial)
            for (double v : {29, 0, 1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) series.push_back(v);
        // Series 0 yields something either way, so the group goes on to series 1.
        std::vector<double> group = series;
        group.push_back(0);
        group.push_back(1);
        for (bool points : {false, true}) {
            for (bool whole : {false, true}) {
                SCOPED_TRACE(std::string(points ? "points" : "values") + (whole ? " of the group" : " of the series"));
                Buffer out(128);
                const int32_t n =
                    whole ? (points ? LoadGroupPoints(out.at(), 0, 0, 1, 1.0) : LoadGroupTrace(out.at(), 0, 0, 1, 1.0))
                          : (points ? LoadSeriesPoints(out.at(), 0, 0, 0, 1, 1.0)
                                    : LoadSeriesTrace(out.at(), 0, 0, 0, 1, 1.0));
                const std::vector<double>& expected = whole ? group : series;
                ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
                EXPECT_EQ(GetLastHEKAError(), 11);
                const size_t width = points ? 2 : 1;
                EXPECT_EQ(out.advanced(), width * expected.size());
                for (size_t k = 0; k < expected.size(); ++k)
                    EXPECT_EQ(out.data[width * k + width - 1], expected[k]) << k;
                EXPECT_TRUE(out.untouchedFrom(width * expected.size()));
            }
        }
        CloseAll();
    }
}

// ---- Code 16 ----------------------------------------------------------------------------------------------------

class AccessViolationTest : public LoadTest {
protected:
    // Runs each of the six loaders on a valid trace with the given cursor and expects code 16 and no result.
    void ExpectAllRefused(double** cursor, const char* why) {
        const std::function<int32_t()> loaders[] = {
            [&] { return LoadSweepTrace(cursor, 0, 0, 0, 0, 1, 1.0); },
            [&] { return LoadSweepPoints(cursor, 0, 0, 0, 0, 1, 1.0); },
            [&] { return LoadSeriesTrace(cursor, 0, 0, 0, 1, 1.0); },
            [&] { return LoadSeriesPoints(cursor, 0, 0, 0, 1, 1.0); },
            [&] { return LoadGroupTrace(cursor, 0, 0, 1, 1.0); },
            [&] { return LoadGroupPoints(cursor, 0, 0, 1, 1.0); },
        };
        for (size_t k = 0; k < std::size(loaders); ++k) {
            SCOPED_TRACE(std::string(why) + ", loader " + std::to_string(k));
            EXPECT_EQ(loaders[k](), 0);
            EXPECT_EQ(GetLastHEKAError(), 16);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Access violation");
        }
    }
};

TEST_F(AccessViolationTest, NoDataFileOpen) {
    rw::pm::Recording rec = OneSweep({Trace(0, {1, 2, 3})});
    rec.sibling(dir_.file(""), "tree", "DATA");
    // The pulse tree alone, loaded without the data file.
    ASSERT_NE(LoadPul(LengthPrefixed(dir_.file("tree.pul")).data()), nullptr) << TextOf(GetHEKAErrorMessage);
    ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    Buffer out(8);
    ExpectAllRefused(out.at(), "tree from LoadPul alone");
    EXPECT_EQ(out.advanced(), 0u);
    EXPECT_TRUE(out.untouchedFrom(0));
    // The index checks come first: a bad index is reported as such even without a data file.
    EXPECT_EQ(LoadSweepTrace(out.at(), 0, 0, 1, 0, 1, 1.0), 0);
    EXPECT_EQ(GetLastHEKAError(), 2);
    EXPECT_EQ(LoadSweepPoints(out.at(), 0, 0, 0, 1, 1, 1.0), 0);
    EXPECT_EQ(GetLastHEKAError(), 1);
    DisposePulseTree();

    // A recording that was open and has been closed: its tree stays, its samples do not.
    OpenBundle(rec);
    ASSERT_EQ(LoadSweepTrace(out.at(), 0, 0, 0, 0, 1, 1.0), 3);
    ASSERT_EQ(CloseDATFile(), 1);
    ASSERT_EQ(GroupsCount(), 1u);
    Buffer after(8);
    ExpectAllRefused(after.at(), "after CloseDATFile");
    EXPECT_EQ(after.advanced(), 0u);
    EXPECT_TRUE(after.untouchedFrom(0));
}

TEST_F(AccessViolationTest, NullCursorOrCursorHoldingNull) {
    OpenBundle(OneSweep({Trace(0, {1, 2, 3})}));
    ExpectAllRefused(nullptr, "null cursor");
    double* none = nullptr;
    ExpectAllRefused(&none, "cursor holding null");
    EXPECT_EQ(none, nullptr);
    // The recording itself loads.
    Buffer out(8);
    EXPECT_EQ(LoadGroupTrace(out.at(), 0, 0, 1, 1.0), 3);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

}  // namespace
