// Tiller's requests over every sweep of a series or group, which read ahead across consecutive sweeps: the values
// and points are those of the sweeps' own requests back to back, bit for bit, for many short sweeps and for
// several recordings open at once; a data file that ends early refuses the request with TILLER_DATA_FILE_READ
// after the same values as the sweeps one by one give.
#include <gtest/gtest.h>
#include <tiller.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "recwriter.h"
#include "scratch_dir.h"

namespace {

// Writes recordings with known samples, loads them back through Tiller and checks what comes out.
// In the multi-sweep tests the made-up recording serves twice: its files are what the library
// reads, and the copy in memory tells SweepBySweep how many sweeps to ask for. ExpectLikeSweeps
// then sets one request over a series or group against the joined single-sweep requests, so there
// the library is its own reference. The stored-sample test compares with the numbers it wrote
// instead. A data file has to be complete, or cut to its final size, before it is opened.
constexpr double kScale = 0x1.19799812dea11p-44;  // a scale of a real recording, where plain products are inexact

using heka_test::ScratchDir;

// Series of sweeps of two 16-bit traces of 30 to 99 samples (or all of `equal` samples) spread over the 16-bit
// range.
rw::pm::Recording ManySweeps(size_t series, size_t sweeps, int seed, size_t equal = 0) {
    // Relies on a default Recording already having a group 0, whose series are replaced here.
    rw::pm::Recording rec;
    rec.pulse.groups[0].series.assign(series, rw::pm::SeriesSpec{});
    // Runs on across the series, so lengths and values do not start over with each one. With seed
    // 0 and 400 sweeps a series, series 0 starts with 30 samples, and series 1 (k = 400) with 30 +
    // 5200 % 70 = 50.
    size_t k = 0;
    for (rw::pm::SeriesSpec& s : rec.pulse.groups[0].series) {
        s.sweeps.assign(sweeps, rw::pm::SweepSpec{});
        for (rw::pm::SweepSpec& w : s.sweeps) {
            w.traces.assign(2, rw::pm::TraceSpec{});
            const size_t samples = equal != 0 ? equal : 30 + (k * 13 + static_cast<size_t>(seed)) % 70;
            for (int t = 0; t < 2; ++t) {
                std::vector<double> values(samples);
                // The remainder is taken unsigned and cast to a signed type before 32768 is
                // subtracted, so results run from -32768 to 32767. For k, t and seed of 0, sample
                // 0 is -32768 and sample 1 is 104729 % 65536 - 32768 = 6425. As k, t and seed all
                // enter the sum, a read from the wrong sweep, trace or recording shows up as wrong
                // values.
                for (size_t i = 0; i < samples; ++i)
                    values[i] = static_cast<double>(
                        static_cast<int64_t>((k * 7919 + i * 104729 + t * 31 + seed) % 65536) - 32768);
                w.traces[t].dataScale = kScale;
                w.traces[t].samples = rw::Samples(values);
            }
            ++k;
        }
    }
    return rec;
}

// Holds the status together with the output, because a refused request can still have delivered
// values that need comparing.
struct Result {
    tiller_status status = TILLER_OK;
    std::vector<double> out;
};

// Compares bit patterns because == would take 0.0 and -0.0 for equal and a NaN for unequal to
// itself. No tolerance is allowed: a last-bit difference between the two ways of loading counts as
// a failure.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::bit_cast<uint64_t>(a[k]) != std::bit_cast<uint64_t>(b[k])) return false;
    return true;
}

// Asks for the count first and sizes the buffer from it, with two doubles for a point and one for
// a value. The checks are EXPECT, since the ASSERT macros of GoogleTest need a function that
// returns void.
Result Load(const tiller_recording* rec, tiller_request request, bool points) {
    uint64_t count = 0;
    EXPECT_EQ(tiller_value_count(rec, &request, &count), TILLER_OK);
    const size_t width = points ? 2 : 1;
    Result result;
    result.out.assign(width * count, -1.0);
    uint64_t written = 0;
    result.status = points ? tiller_load_points(rec, &request, result.out.data(), result.out.size(), &written)
                           : tiller_load_values(rec, &request, result.out.data(), result.out.size(), &written);
    // Cuts the buffer to what was reported as written, so the -1.0 filler drops out and a refused
    // request keeps just the part it delivered. The count is in points or values, hence the factor
    // of width.
    result.out.resize(width * written);
    return result;
}

// The sweeps' own requests back to back, up to and with the first that fails.
Result SweepBySweep(const tiller_recording* rec, const rw::pm::Recording& spec, uint32_t firstSeries,
                    uint32_t lastSeries, uint32_t trace, uint32_t compression, bool points) {
    Result all;
    for (uint32_t s = firstSeries; s < lastSeries; ++s) {
        for (uint32_t w = 0; w < spec.pulse.groups[0].series[s].sweeps.size(); ++w) {
            tiller_request request = TILLER_REQUEST(0, s, w, trace);
            request.compression = compression;
            request.time_base = 2;
            const Result one = Load(rec, request, points);
            // Appended before the status is looked at: the values a failing sweep gave before its
            // end belong to the expected output too.
            all.out.insert(all.out.end(), one.out.begin(), one.out.end());
            if (one.status != TILLER_OK) {
                all.status = one.status;
                return all;
            }
        }
    }
    return all;
}

// Whether any of the requests was refused with TILLER_DATA_FILE_READ.
bool ExpectLikeSweeps(const tiller_recording* rec, const rw::pm::Recording& spec) {
    bool failed = false;
    const uint32_t seriesCount = static_cast<uint32_t>(spec.pulse.groups[0].series.size());
    for (uint32_t trace : {0u, 1u})
        for (uint32_t compression : {1u, 4u})
            for (bool points : {false, true})
                for (uint32_t series : {TILLER_ALL, 1u}) {
                    SCOPED_TRACE("trace " + std::to_string(trace) + ", compression " + std::to_string(compression) +
                                 (points ? ", points" : ", values") +
                                 (series == TILLER_ALL ? ", group" : ", series 1"));
                    tiller_request request = TILLER_REQUEST(0, series, TILLER_ALL, trace);
                    request.compression = compression;
                    // Has to be the same time base as in SweepBySweep, or the two sides would
                    // answer different requests.
                    request.time_base = 2;
                    const Result whole = Load(rec, request, points);
                    const Result expected = series == TILLER_ALL
                                                ? SweepBySweep(rec, spec, 0, seriesCount, trace, compression, points)
                                                : SweepBySweep(rec, spec, 1, 2, trace, compression, points);
                    EXPECT_EQ(whole.status, expected.status);
                    EXPECT_TRUE(SameBits(whole.out, expected.out))
                        << whole.out.size() << " against " << expected.out.size();
                    // One refusal among the 16 is enough. A cut in the last series refuses group
                    // requests while those for series 1 still succeed, so callers cannot expect
                    // every request to fail.
                    failed = failed || whole.status == TILLER_DATA_FILE_READ;
                }
    return failed;
}

TEST(TillerMultiSweep, ManyShortSweepsOfSeveralRecordingsAtOnce) {
    ScratchDir dir;
    std::vector<rw::pm::Recording> specs;
    std::vector<tiller_recording*> recs;
    // Opens all the recordings before the first load, so that they are open together while each is
    // read. The seed differs for each, which makes data taken from another recording visible.
    for (int k = 0; k < 3; ++k) {
        specs.push_back(ManySweeps(3, 400, k));
        const std::string path = dir.file("rec" + std::to_string(k) + ".dat");
        specs.back().writeBundle(path);
        tiller_recording* rec = nullptr;
        ASSERT_EQ(tiller_open(path.c_str(), &rec), TILLER_OK);
        recs.push_back(rec);
    }
    for (size_t k = 0; k < recs.size(); ++k) {
        SCOPED_TRACE(k);
        // ExpectLikeSweeps is content when both sides fail alike, so the false result is what
        // proves that whole files load without a read refusal.
        EXPECT_FALSE(ExpectLikeSweeps(recs[k], specs[k]));
    }
    for (tiller_recording* rec : recs) tiller_close(rec);
}

TEST(TillerMultiSweep, DataFileEndingEarly) {
    ScratchDir dir;
    const rw::pm::Recording spec = ManySweeps(3, 500, 9);
    // Writes the full set of files once; the loop replaces just cut.dat. The trees therefore go on
    // describing all the samples while the data ends early.
    spec.sibling(dir.file(""), "cut", "DATA");
    const rw::Bytes data = spec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
    // Samples take two bytes after the 4-byte header, so each of these sizes ends in the middle of
    // a sample. Size 5 leaves a single byte of data, and the last size lacks one byte of the final
    // sample.
    for (size_t size : {size_t{5}, size_t{100001}, size_t{262147}, data.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        rw::writeFile(dir.file("cut.dat"), rw::truncated(data, size));
        tiller_recording* rec = nullptr;
        // Opening has to succeed even with 5 bytes: the missing data is to be reported by the
        // load, not by the open.
        ASSERT_EQ(tiller_open(dir.file("cut.dat").c_str(), &rec), TILLER_OK);
        EXPECT_TRUE(ExpectLikeSweeps(rec, spec));
        tiller_close(rec);
    }
}

TEST(TillerMultiSweep, EqualSweepsOfManySeriesWholeAndCut) {
    // 600 series of 2 sweeps and 2 of 400, all of 45 samples per trace: sweeps at one distance in one layout, in
    // more series than one plan of a load holds; cut inside a sweep of series 1, of series 300 and of the last.
    ScratchDir dir;
    rw::pm::Recording spec = ManySweeps(2, 400, 5, 45);
    const rw::pm::Recording many = ManySweeps(600, 2, 6, 45);
    // Appended after the two long series, which gives 602 series and 800 + 1200 = 2000 sweeps.
    for (const rw::pm::SeriesSpec& s : many.pulse.groups[0].series) spec.pulse.groups[0].series.push_back(s);
    spec.sibling(dir.file(""), "equal", "DATA");
    const rw::Bytes data = spec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
    // Bytes of one sweep: 2 traces of 45 samples of 2 bytes, 180 in all.
    constexpr size_t kSweep = 2 * 45 * 2;
    // The second size passes the 4-byte header, the 400 sweeps of series 0 and 33 sweeps of series
    // 1, then ends 101 bytes into the 180 of sweep 33: 4 + 72000 + 5940 + 101 = 78045.
    for (size_t size : {data.size(), 4 + 400 * kSweep + 33 * kSweep + 101, 4 + 1100 * kSweep + 7, data.size() - 3}) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
        rw::writeFile(dir.file("equal.dat"), rw::truncated(data, size));
        tiller_recording* rec = nullptr;
        ASSERT_EQ(tiller_open(dir.file("equal.dat").c_str(), &rec), TILLER_OK);
        // The uncut size must give no refusal at all, each shorter one at least one.
        EXPECT_EQ(ExpectLikeSweeps(rec, spec), size < data.size());
        tiller_close(rec);
    }
}

TEST(TillerStored, InterleavedBlocksOfAFewSamplesInEitherByteOrder) {
    // Stored samples read block by block; blocks of a few samples are gathered before they are unpacked.
    ScratchDir dir;
    for (int format : {0, 1}) {
        for (bool littleEndian : {true, false}) {
            // The blocks hold 2, 6 or 1024 samples of 16 bits, or 1, 3 or 512 of 32 bits. With
            // 3001 samples the 16-bit traces end in a partly filled block at each size: 6002 bytes
            // are 1500 blocks of 4 and 2 bytes more.
            for (int32_t block : {4, 12, 2048}) {
                SCOPED_TRACE("format " + std::to_string(format) + (littleEndian ? ", little-endian" : ", big-endian") +
                             ", blocks of " + std::to_string(block) + " bytes");
                rw::pm::Recording spec;
                rw::pm::SweepSpec& sweep = spec.pulse.groups[0].series[0].sweeps[0];
                sweep.interleaveBlock = block;
                sweep.traces.assign(2, rw::pm::TraceSpec{});
                std::vector<std::vector<double>> values(2, std::vector<double>(3001));
                for (int t = 0; t < 2; ++t) {
                    // Stays within -30000 to 30000, so the same numbers fit both widths. The term
                    // t * 17 sets the traces apart (sample 0 is -30000 in one and -29983 in the
                    // other), which reveals blocks taken from the wrong trace.
                    for (size_t i = 0; i < values[t].size(); ++i)
                        values[t][i] = static_cast<double>(static_cast<int64_t>((i * 7919 + t * 17) % 60001) - 30000);
                    sweep.traces[t].dataFormat = format;
                    sweep.traces[t].littleEndian = littleEndian;
                    sweep.traces[t].samples = rw::Samples(values[t]);
                }
                const std::string path = dir.file("stored.dat");
                spec.writeBundle(path);
                tiller_recording* rec = nullptr;
                ASSERT_EQ(tiller_open(path.c_str(), &rec), TILLER_OK);
                for (uint32_t t = 0; t < 2; ++t) {
                    const tiller_request request = TILLER_REQUEST(0, 0, 0, t);
                    const size_t width = format == 0 ? 2 : 4;
                    // Eight spare bytes follow the samples, and the size passed includes them. The
                    // call thus has room to write too much, and the 0xAB check after the loop sees
                    // whether it did.
                    std::vector<uint8_t> out(values[t].size() * width + 8, 0xAB);
                    uint64_t written = 0;
                    ASSERT_EQ(tiller_load_stored(rec, &request, out.data(), out.size(), &written), TILLER_OK);
                    ASSERT_EQ(written, values[t].size());
                    for (size_t i = 0; i < values[t].size(); ++i) {
                        int32_t sample = 0;
                        // Copied out with memcpy because the buffer is plain bytes. The word is
                        // used without swapping, so samples stored in either byte order must
                        // arrive in the machine's own.
                        if (format == 0) {
                            int16_t word;
                            std::memcpy(&word, out.data() + 2 * i, 2);
                            sample = word;
                        } else {
                            std::memcpy(&sample, out.data() + 4 * i, 4);
                        }
                        ASSERT_EQ(sample, static_cast<int32_t>(values[t][i])) << i;
                    }
                    EXPECT_EQ(out[values[t].size() * width], 0xAB);
                }
                // The next round writes stored.dat again under the same name, so the handle is
                // given up first.
                tiller_close(rec);
            }
        }
    }
}

}  // namespace
