// Series and group loads of many short sweeps, which read ahead across consecutive sweeps: the values are those of
// loading each sweep alone, bit for bit, over more bytes than one read takes; a data file that ends early stops
// the load at the same sample, with code 11, as loading the sweeps one by one does; sweeps out of file order and
// interleaved sweeps load the same.
#include "load_support.h"
#include "sweep_by_sweep.h"

namespace {

using namespace loadtest;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

constexpr double kScale = 0x1.19799812dea11p-44;  // a scale of a real recording, where plain products are inexact

// A sweep of two 16-bit traces of `samples` samples each, spread over the whole 16-bit range.
SweepSpec ShortSweep(size_t sweep, size_t samples, int32_t interleaveBlock = 0) {
    SweepSpec w;
    w.interleaveBlock = interleaveBlock;
    w.traces.clear();
    for (int t = 0; t < 2; ++t) {
        std::vector<double> values(samples);
        for (size_t i = 0; i < samples; ++i)
            values[i] = static_cast<double>(static_cast<int64_t>((sweep * 7919 + i * 104729 + t * 31) % 65536) - 32768);
        w.traces.push_back(Trace(0, values, kScale));
    }
    return w;
}

// Series of sweeps of trace pairs; sweep k of all has `samples(k)` samples.
using SamplesOf = size_t (*)(size_t sweep);
rw::pm::Recording ManySweeps(size_t series, size_t sweepsPerSeries, SamplesOf samples, int32_t interleaveBlock = 0) {
    rw::pm::Recording rec;
    rec.pulse.groups[0].series.assign(series, SeriesSpec{});
    size_t k = 0;
    for (SeriesSpec& s : rec.pulse.groups[0].series) {
        s.sweeps.clear();
        for (size_t w = 0; w < sweepsPerSeries; ++w, ++k)
            s.sweeps.push_back(ShortSweep(k, samples(k), interleaveBlock));
    }
    return rec;
}

using heka_test::OneByOne;

// What loading every sweep of the group one by one gives (sweep loads read no further than their own trace).
OneByOne SweepBySweep(const rw::pm::Recording& rec, uint32_t trace, uint32_t compression, bool points) {
    std::vector<size_t> sweeps;
    for (const SeriesSpec& s : rec.pulse.groups[0].series) sweeps.push_back(s.sweeps.size());
    return heka_test::SweepBySweep(sweeps, [&](uint32_t s, uint32_t w, std::vector<double>& all) {
        Buffer out(2 * 4096);
        const int32_t n = points ? LoadSweepPoints(out.at(), 0, s, w, trace, compression, 1.0)
                                 : LoadSweepTrace(out.at(), 0, s, w, trace, compression, 1.0);
        all.insert(all.end(), out.data.begin(), out.data.begin() + static_cast<std::ptrdiff_t>(out.advanced()));
        return heka_test::SweepLoad{n, GetLastHEKAError() == 11};
    });
}

class ReadAheadTest : public LoadTest {
protected:
    // The group load (values and points, compression 1 and 3, both traces) gives what the sweeps one by one give.
    void ExpectGroupLikeSweeps(const rw::pm::Recording& rec) {
        for (uint32_t trace : {0u, 1u}) {
            for (uint32_t compression : {1u, 3u}) {
                for (bool points : {false, true}) {
                    SCOPED_TRACE("trace " + std::to_string(trace) + ", compression " + std::to_string(compression) +
                                 (points ? ", points" : ", values"));
                    const OneByOne expected = SweepBySweep(rec, trace, compression, points);
                    Buffer out(expected.out.size() + 16);
                    const int32_t n = points ? LoadGroupPoints(out.at(), 0, trace, compression, 1.0)
                                             : LoadGroupTrace(out.at(), 0, trace, compression, 1.0);
                    EXPECT_EQ(GetLastHEKAError(), expected.failed ? 11 : 0) << TextOf(GetHEKAErrorMessage);
                    ASSERT_EQ(n, expected.count);
                    ASSERT_EQ(out.advanced(), expected.out.size());
                    EXPECT_TRUE(SameBits(out.data.data(), expected.out));
                    EXPECT_TRUE(out.untouchedFrom(expected.out.size()));
                }
            }
        }
    }
};

TEST_F(ReadAheadTest, GroupOfShortSweepsOverManyReads) {
    // 4 series of 600 sweeps of 2 traces of 37 to 116 samples: about 700 kB of samples, several windows of reading.
    const rw::pm::Recording rec = ManySweeps(4, 600, [](size_t k) -> size_t { return 37 + k % 80; });
    OpenBundle(rec);
    ExpectGroupLikeSweeps(rec);
    // Against the formula itself, for the first trace as values.
    std::vector<double> expected;
    for (const SeriesSpec& s : rec.pulse.groups[0].series)
        for (const SweepSpec& w : s.sweeps) {
            const std::vector<double> v = ExpectedValues(RawsOf(w.traces[0].samples.values, 0), kScale, 1.0, 1);
            expected.insert(expected.end(), v.begin(), v.end());
        }
    Buffer out(expected.size());
    ASSERT_EQ(LoadGroupTrace(out.at(), 0, 0, 1, 1.0), static_cast<int32_t>(expected.size()));
    EXPECT_TRUE(SameBits(out.data.data(), expected));
    // A series load gives its series' part: that of series 2 follows the samples of series 0 and 1.
    size_t before = 0;
    for (size_t s = 0; s < 2; ++s)
        for (const SweepSpec& w : rec.pulse.groups[0].series[s].sweeps) before += w.traces[0].samples.values.size();
    Buffer series(expected.size());
    const int32_t n = LoadSeriesTrace(series.at(), 0, 2, 0, 1, 1.0);
    ASSERT_GT(n, 0);
    const auto from = expected.begin() + static_cast<std::ptrdiff_t>(before);
    EXPECT_TRUE(SameBits(series.data.data(), std::vector<double>(from, from + n)));
}

TEST_F(ReadAheadTest, InterleavedShortSweeps) {
    // The two traces of every sweep share blocks of 6 bytes (3 samples), and of 64 bytes.
    for (int32_t block : {6, 64}) {
        SCOPED_TRACE(block);
        const rw::pm::Recording rec = ManySweeps(
            2, 700, [](size_t k) -> size_t { return 20 + k % 50; }, block);
        OpenBundle(rec, "interleaved" + std::to_string(block) + ".dat");
        ExpectGroupLikeSweeps(rec);
        CloseAll();
    }
}

TEST_F(ReadAheadTest, SweepsOutOfFileOrder) {
    // The sibling layout ("DATA", then the sweeps' samples, trace after trace): every other sweep's trace 0 points
    // at the samples of a sweep far behind or ahead of it.
    rw::pm::Recording rec = ManySweeps(1, 900, [](size_t) -> size_t { return 60; });
    auto& sweeps = rec.pulse.groups[0].series[0].sweeps;
    constexpr int32_t kSweepBytes = 2 * 60 * 2;
    for (size_t w = 1; w < sweeps.size(); w += 2) {
        const int32_t other = static_cast<int32_t>((w * 379) % sweeps.size());
        sweeps[w].traces[0].dataOffsetOverride = 4 + other * kSweepBytes;
    }
    rec.sibling(dir_.file(""), "moved", "DATA");
    ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.file("moved.dat")).data()), 1) << TextOf(GetHEKAErrorMessage);
    ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    ExpectGroupLikeSweeps(rec);
    // A moved sweep loads the samples at the place it points at.
    const rw::Bytes data = rec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
    const size_t at = static_cast<size_t>(*sweeps[1].traces[0].dataOffsetOverride);
    std::vector<long double> raws;
    for (size_t i = 0; i < 60; ++i) raws.push_back(static_cast<int16_t>(data[at + 2 * i] | data[at + 2 * i + 1] << 8));
    Buffer moved(64);
    ASSERT_EQ(LoadSweepTrace(moved.at(), 0, 0, 1, 0, 1, 1.0), 60);
    EXPECT_TRUE(SameBits(moved.data.data(), ExpectedValues(raws, kScale, 1.0, 1)));
}

TEST_F(ReadAheadTest, DataFileEndingEarlyStopsAtTheSameSample) {
    // The sibling layout: "DATA", then the samples. The file is cut at many places, within the first read and far
    // beyond it, inside a sweep, at its end, inside a sample.
    const rw::pm::Recording rec = ManySweeps(3, 500, [](size_t k) -> size_t { return 40 + k % 30; });
    rec.sibling(dir_.file(""), "cut", "DATA");
    const rw::Bytes data = rec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
    for (size_t size : {size_t{4}, size_t{5}, size_t{1001}, size_t{262143}, size_t{262144}, size_t{262147},
                        data.size() / 2 + 1, data.size() - 3, data.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(data.size()) + " bytes");
        rw::writeFile(dir_.file("cut.dat"), rw::truncated(data, size));
        ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.file("cut.dat")).data()), 1) << TextOf(GetHEKAErrorMessage);
        ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
        ExpectGroupLikeSweeps(rec);
        CloseAll();
    }
}

TEST_F(ReadAheadTest, EqualSweepsCutAtManyPlaces) {
    // 3 series of 400 sweeps of two traces of 50 samples: every sweep's traces lie 200 bytes after the last one's,
    // in the same layout. Cuts inside a sweep, at the end of a series, inside a sample, in the last sweep.
    const rw::pm::Recording rec = ManySweeps(3, 400, [](size_t) -> size_t { return 50; });
    constexpr size_t kSweep = 200, kSeries = 400 * kSweep;
    for (size_t size : {4 + 137 * kSweep + 57, 4 + kSeries, 4 + kSeries + 100, 4 + kSeries + 101, 4 + 2 * kSeries - 1,
                        4 + 3 * kSeries - 1, 4 + 3 * kSeries}) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        OpenCut(rec, size);
        ExpectGroupLikeSweeps(rec);
        CloseAll();
    }
}

TEST_F(ReadAheadTest, MoreSeriesThanOnePlanHolds) {
    // 700 series of 3 equal sweeps, then 2 series of 300 sweeps whose sample counts all differ: more series, and
    // more sweeps of changing layout, than one plan of the loads holds, so that the load plans again and again.
    rw::pm::Recording rec = ManySweeps(700, 3, [](size_t) -> size_t { return 30; });
    const rw::pm::Recording changing = ManySweeps(2, 300, [](size_t k) -> size_t { return 20 + k % 97; });
    for (const SeriesSpec& s : changing.pulse.groups[0].series) rec.pulse.groups[0].series.push_back(s);
    OpenBundle(rec);
    ExpectGroupLikeSweeps(rec);
}

TEST_F(ReadAheadTest, LayoutChangingWithinEqualSweeps) {
    // One series of 600 sweeps of 40 samples: every 7th sweep with a scale of its own, every 11th a count one
    // larger than it stores (it runs into the next trace), every 13th big-endian.
    rw::pm::Recording rec = ManySweeps(1, 600, [](size_t) -> size_t { return 40; });
    auto& sweeps = rec.pulse.groups[0].series[0].sweeps;
    for (size_t w = 0; w < sweeps.size(); ++w)
        for (TraceSpec& t : sweeps[w].traces) {
            if (w % 7 == 3) t.dataScale = kScale * 3.0;
            if (w % 11 == 5) t.pointCountOverride = 41;
            if (w % 13 == 6) t.littleEndian = false;
        }
    OpenBundle(rec);
    ExpectGroupLikeSweeps(rec);
}

TEST_F(ReadAheadTest, ASweepLackingTheTraceEndsItsSeriesWithCode1) {
    // Sweep 150 of series 0 holds only its first trace: a load of the second trace ends that series there with
    // code 1, and goes on with series 1, as the sweeps one by one do.
    rw::pm::Recording rec = ManySweeps(2, 300, [](size_t) -> size_t { return 40; });
    rec.pulse.groups[0].series[0].sweeps[150].traces.resize(1);
    OpenBundle(rec);
    for (bool points : {false, true}) {
        SCOPED_TRACE(points ? "points" : "values");
        const OneByOne expected = SweepBySweep(rec, 1, 1, points);
        GetLastHEKAError();
        ASSERT_EQ(expected.count, 40 * (150 + 300));
        Buffer out(expected.out.size() + 16);
        const int32_t n = points ? LoadGroupPoints(out.at(), 0, 1, 1, 1.0) : LoadGroupTrace(out.at(), 0, 1, 1, 1.0);
        EXPECT_EQ(GetLastHEKAError(), 1);
        ASSERT_EQ(n, expected.count);
        ASSERT_EQ(out.advanced(), expected.out.size());
        EXPECT_TRUE(SameBits(out.data.data(), expected.out));
        EXPECT_TRUE(out.untouchedFrom(expected.out.size()));
    }
}

TEST_F(ReadAheadTest, FileShrinkingBetweenLoadsIsReadAgain) {
    // Nothing read by one load serves the next: after the data file has shrunk, a load stops where the file now ends.
    const rw::pm::Recording rec = ManySweeps(2, 400, [](size_t k) -> size_t { return 50 + k % 20; });
    rec.sibling(dir_.file(""), "shrinking", "DATA");
    const rw::Bytes data = rec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
    ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.file("shrinking.dat")).data()), 1) << TextOf(GetHEKAErrorMessage);
    ExpectGroupLikeSweeps(rec);
    std::filesystem::resize_file(dir_.file("shrinking.dat"), data.size() / 3);
    ExpectGroupLikeSweeps(rec);
    Buffer out(200000);
    LoadGroupTrace(out.at(), 0, 0, 1, 1.0);
    EXPECT_EQ(GetLastHEKAError(), 11);
}

}  // namespace
