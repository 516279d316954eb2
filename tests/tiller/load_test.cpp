// Loading through Tiller: ranges equal to the slices of whole loads, stored samples that scale to the values,
// requests over series and groups, buffers refused before anything is written, and the statuses of bad requests.
#include <cmath>
#include <cstring>

#include "expected_values.h"
#include "tiller_support.h"

namespace {

using namespace tillertest;

using heka_test::Averaged;

// GoogleTest builds a new fixture for each test, so every test works on its own directory and
// freshly written files. dir_ must stay declared before files_: it is constructed first and
// destroyed last, and SetUp writes into it. Locals of a test body, its handles among them, are
// gone before the directory is.
class TillerLoad : public ::testing::Test {
protected:
    void SetUp() override { files_ = WriteAll(dir_); }
    ScratchDir dir_;
    Written files_;
};

// One whole load per trace serves as the reference: each range is computed from it with Averaged
// and compared bit for bit, so both sides must round alike.
TEST_F(TillerLoad, RangesAreSlicesOfTheWholeTrace) {
    for (const std::string& path : {files_.bundle, files_.pulse}) {
        Handle h = Open(path);
        ASSERT_TRUE(h);
        ForEachTrace(h.get(), [&](const tiller_trace_info& t) {
            const std::vector<double> whole = Load(h.get(), Request(t.group, t.series, t.sweep, t.trace));
            const std::vector<double> points = Load(h.get(), Request(t.group, t.series, t.sweep, t.trace), true);
            const size_t n = t.point_count;
            ASSERT_EQ(whole.size(), n);
            // Starts and ends at and around the interleave blocks' bounds (64-byte blocks in one sweep).
            const size_t perBlock = t.interleave_size > 0 ? static_cast<size_t>(t.interleave_size) / t.sample_width : 7;
            // With perBlock 7 and n 100 the starts are 0, 1, 6, 7, 8, 23, 50, 99 and 100, the last
            // being the empty position after the final sample. For an empty trace n - 1 wraps to a
            // huge number, which the check on first drops.
            for (size_t first :
                 {size_t{0}, size_t{1}, perBlock - 1, perBlock, perBlock + 1, 3 * perBlock + 2, n / 2, n - 1, n}) {
                // n - first wraps when first lies past the end, so the skip below has to test
                // first > n before it uses the difference. Starts and counts that don't fit a
                // short trace are passed over, not expected to fail.
                for (size_t count : {size_t{0}, size_t{1}, perBlock, 2 * perBlock + 1, n - first}) {
                    if (first > n || count > n - first) continue;
                    // Compression 5 with a count of 1 also covers a range shorter than one
                    // averaged block.
                    for (uint32_t compression : {1u, 2u, 5u}) {
                        SCOPED_TRACE(testing::Message() << path << " trace " << t.group << "/" << t.series << "/"
                                                        << t.sweep << "/" << t.trace << " first " << first << " count "
                                                        << count << " compression " << compression);
                        tiller_request q = Request(t.group, t.series, t.sweep, t.trace, compression);
                        q.first = first;
                        q.count = count;
                        const std::vector<double> expected = Averaged(whole, first, count, compression);
                        EXPECT_TRUE(SameBits(Load(h.get(), q), expected));
                        std::vector<double> expectedPoints;
                        for (size_t b = 0; b < expected.size(); ++b) {
                            // Points are x, y pairs, and an averaged block takes the x of its
                            // first sample. For first 8, compression 5 and b 2 that is sample 18,
                            // so index 36 of the whole trace's points.
                            expectedPoints.push_back(points[2 * (first + b * compression)]);
                            expectedPoints.push_back(expected[b]);
                        }
                        EXPECT_TRUE(SameBits(Load(h.get(), q, true), expectedPoints));
                    }
                }
            }
        });
    }
}

// Rebuilds each value from its stored bytes and the trace's scale, which ties the raw load to the
// scaled one in each of the files.
TEST_F(TillerLoad, StoredSamplesScaleToTheValues) {
    for (const std::string& path : {files_.bundle, files_.sibling, files_.pulse}) {
        Handle h = Open(path);
        ASSERT_TRUE(h);
        ForEachTrace(h.get(), [&](const tiller_trace_info& t) {
            SCOPED_TRACE(testing::Message() << path << " trace " << t.group << "/" << t.series << "/" << t.sweep << "/"
                                            << t.trace << " format " << int{t.format});
            const std::vector<double> values = Load(h.get(), Request(t.group, t.series, t.sweep, t.trace));
            const tiller_request q = Request(t.group, t.series, t.sweep, t.trace);
            // Three marker bytes follow the room the samples need. They are counted in the
            // capacity passed on, so the load has to stop at the trace's end by itself and not at
            // the buffer's.
            std::vector<uint8_t> stored(size_t{t.point_count} * t.sample_width + 3, 0xA5);
            uint64_t written = 0;
            ASSERT_EQ(tiller_load_stored(h.get(), &q, stored.data(), stored.size(), &written), TILLER_OK);
            // The result counts samples, not bytes: 700 samples of two bytes give 700.
            ASSERT_EQ(written, t.point_count);
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stored[stored.size() - 1 - i], 0xA5) << "written past the samples";
            for (size_t i = 0; i < written; ++i) {
                // A long double holds every int16, int32, float and double exactly, so one scaling
                // expression serves all four formats without rounding first.
                long double raw = 0;
                const uint8_t* at = stored.data() + i * t.sample_width;
                if (t.format == TILLER_SAMPLE_INT16) {
                    // Copying the bytes avoids an unaligned or wrongly typed read from the byte
                    // buffer. It also relies on the samples arriving in the machine's own byte
                    // order.
                    int16_t v;
                    std::memcpy(&v, at, 2);
                    raw = v;
                }
                if (t.format == TILLER_SAMPLE_INT32) {
                    int32_t v;
                    std::memcpy(&v, at, 4);
                    raw = v;
                }
                if (t.format == TILLER_SAMPLE_FLOAT32) {
                    float v;
                    std::memcpy(&v, at, 4);
                    raw = v;
                }
                if (t.format == TILLER_SAMPLE_FLOAT64) {
                    double v;
                    std::memcpy(&v, at, 8);
                    raw = v;
                }
                // Adding 0.0 turns a negative zero into a positive one. A raw 0 times a negative
                // scale gives -0.0, which would differ in its bits from the +0.0 that the load
                // must return.
                const double scaled = 0.0 + heka_test::Scaled(raw, t.scale, 1.0);
                ASSERT_EQ(std::bit_cast<uint64_t>(scaled), std::bit_cast<uint64_t>(values[i])) << "sample " << i;
            }
        });
    }
}

// Joins lone sweep loads by hand and expects the wider requests to give the same bits. Every
// request here passes the same last three arguments, since a difference in them would change the
// values.
TEST_F(TillerLoad, SeriesAndGroupRequestsJoinTheirSweepsInOrder) {
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(h.get(), &tree), TILLER_OK);
    // Trace indices run to 3 whether or not a sweep has that many, so sweeps without the trace are
    // met as well. If no sweep of a series has it, both sides are empty.
    for (uint32_t g = 0; g < tree->group_count; ++g)
        for (uint32_t t = 0; t < 4; ++t)
            for (bool points : {false, true}) {
                SCOPED_TRACE(testing::Message() << "group " << g << " trace " << t << (points ? " points" : ""));
                std::vector<double> group;
                for (uint32_t s = 0; s < tree->groups[g].series_count; ++s) {
                    std::vector<double> series;
                    uint32_t sweeps = 0;
                    ASSERT_EQ(tiller_sweep_count(h.get(), g, s, &sweeps), TILLER_OK);
                    for (uint32_t w = 0; w < sweeps; ++w) {
                        uint32_t traces = 0;
                        ASSERT_EQ(tiller_trace_count(h.get(), g, s, w, &traces), TILLER_OK);
                        if (t >= traces) continue;  // sweeps that lack the trace give nothing
                        // Each sweep is averaged on its own, so no block spans two sweeps: 10 and
                        // 11 samples at compression 3 give 3 + 3 values, not the 7 that 21 joined
                        // samples would. Points likewise keep the x they have when their sweep is
                        // loaded alone.
                        const std::vector<double> one = Load(h.get(), Request(g, s, w, t, 3, 1.5, 2), points);
                        series.insert(series.end(), one.begin(), one.end());
                    }
                    EXPECT_TRUE(SameBits(Load(h.get(), Request(g, s, TILLER_ALL, t, 3, 1.5, 2), points), series));
                    group.insert(group.end(), series.begin(), series.end());
                }
                EXPECT_TRUE(SameBits(Load(h.get(), Request(g, TILLER_ALL, TILLER_ALL, t, 3, 1.5, 2), points), group));
            }
}

TEST_F(TillerLoad, BuffersTooSmallAreRefusedBeforeAnythingIsWritten) {
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    struct Case {
        const char* what;
        tiller_request request;
    };
    const Case cases[] = {{"sweep", Request(0, 1, 1, 0)},
                          {"sweep, compression 3", Request(0, 1, 1, 2, 3)},
                          {"series", Request(0, 0, TILLER_ALL, 1)},
                          {"group", Request(1, TILLER_ALL, TILLER_ALL, 0)}};
    for (const Case& c : cases) {
        // Output 0 loads values, 1 loads points and 2 loads stored samples; the last is skipped
        // for series and groups because it takes a single sweep.
        for (int output = 0; output < 3; ++output) {
            if (output == 2 && c.request.sweep == TILLER_ALL) continue;
            SCOPED_TRACE(testing::Message() << c.what << " output " << output);
            uint64_t count = 0;
            ASSERT_EQ(tiller_value_count(h.get(), &c.request, &count), TILLER_OK);
            ASSERT_GT(count, 0u);
            // Room is counted in doubles, so points need two for each value.
            const uint64_t needed = output == 0 ? count : output == 1 ? 2 * count : 0;
            std::vector<double> out(needed + 64, Sentinel());
            // An arbitrary marker: a refused load must leave the written count as it was, not set
            // it to zero.
            uint64_t written = 12345;
            tiller_status status;
            if (output == 0) {
                status = tiller_load_values(h.get(), &c.request, out.data(), needed - 1, &written);
            } else if (output == 1) {
                // One double short leaves room for all pairs but half of the last, and even then
                // the whole load is refused.
                status = tiller_load_points(h.get(), &c.request, out.data(), needed - 1, &written);
            } else {
                tiller_trace_info info;
                ASSERT_EQ(tiller_get_trace_info(h.get(), c.request.group, c.request.series, c.request.sweep,
                                                c.request.trace, &info),
                          TILLER_OK);
                // Here the capacity is in bytes, so one byte short is already too small.
                status = tiller_load_stored(h.get(), &c.request, out.data(), count * info.sample_width - 1, &written);
            }
            EXPECT_EQ(status, TILLER_BUFFER_TOO_SMALL);
            EXPECT_EQ(written, 12345u);
            for (double v : out) ASSERT_TRUE(IsSentinel(v)) << "a refused load wrote into the buffer";
        }
    }
}

TEST_F(TillerLoad, BadRequestsAreRefusedWithTheirStatus) {
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    const uint32_t n = 700 + 11 * 1;  // trace 0 of sweep 1 of series 0 in group 0
    // Takes the request by value, so the table below can build variants without touching a shared
    // one.
    auto ranged = [](tiller_request q, uint64_t first, uint64_t count) {
        q.first = first;
        q.count = count;
        return q;
    };
    struct Case {
        const char* what;
        tiller_request request;
        tiller_status status;
    };
    // With n at 711, the range from 709 of 3 samples would end at 712 and is refused. A start of
    // 712 is refused even when the count asks for all the samples that remain.
    const Case cases[] = {
        {"group", Request(2, 0, 0, 0), TILLER_GROUP_INDEX},
        {"series", Request(0, 2, 0, 0), TILLER_SERIES_INDEX},
        {"sweep", Request(0, 0, 3, 0), TILLER_SWEEP_INDEX},
        {"trace", Request(0, 0, 0, 3), TILLER_TRACE_INDEX},
        {"trace the sweep lacks", Request(0, 0, 2, 1), TILLER_TRACE_INDEX},
        {"group of a series request", Request(5, 0, TILLER_ALL, 0), TILLER_GROUP_INDEX},
        {"series of a series request", Request(0, 9, TILLER_ALL, 0), TILLER_SERIES_INDEX},
        {"range past the end", ranged(Request(0, 0, 1, 0), n - 2, 3), TILLER_SAMPLE_RANGE},
        {"range starting past the end", ranged(Request(0, 0, 1, 0), n + 1, TILLER_ALL_SAMPLES), TILLER_SAMPLE_RANGE},
        {"range of a series", ranged(Request(0, 0, TILLER_ALL, 0), 1, TILLER_ALL_SAMPLES), TILLER_INVALID_ARGUMENT},
        {"every series, one sweep", Request(0, TILLER_ALL, 0, 0), TILLER_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Another marker, to see that a failed count leaves its output alone.
        uint64_t count = 777;
        EXPECT_EQ(tiller_value_count(h.get(), &c.request, &count), c.status);
        EXPECT_EQ(count, 777u);
        EXPECT_STRNE(tiller_last_message(), "");
        double out[4];
        uint64_t written = 0;
        // The load must report the request's own fault, the same status as the count gave, and not
        // a buffer that is too small.
        EXPECT_EQ(tiller_load_values(h.get(), &c.request, out, 4, &written), c.status);
    }
    // A range that ends exactly at the last sample, and an empty one there, are fine.
    uint64_t count = 0;
    // 709 + 2 is exactly 711, the largest end allowed.
    tiller_request end = ranged(Request(0, 0, 1, 0), n - 2, 2);
    EXPECT_EQ(tiller_value_count(h.get(), &end, &count), TILLER_OK);
    EXPECT_EQ(count, 2u);
    // A start equal to the length is valid as long as nothing is asked for; a count of 0 means an
    // empty range, not the whole rest.
    end = ranged(Request(0, 0, 1, 0), n, 0);
    EXPECT_EQ(tiller_value_count(h.get(), &end, &count), TILLER_OK);
    EXPECT_EQ(count, 0u);
    // The failures in the loop left messages on this thread, and a call that succeeds clears them.
    EXPECT_STREQ(tiller_last_message(), "");
    // Stored samples load from one sweep only.
    const tiller_request series = Request(0, 0, TILLER_ALL, 0);
    uint8_t bytes[16];
    uint64_t written = 0;
    EXPECT_EQ(tiller_load_stored(h.get(), &series, bytes, sizeof bytes, &written), TILLER_INVALID_ARGUMENT);
}

TEST_F(TillerLoad, ADataFileThatEndsEarlyStopsTheLoadWithWhatWasRead) {
    rw::pm::Recording rec;
    rec.pulse.groups[0].series[0].sweeps[0].traces = {Trace(0, Ramp(100, 0, 1), 1e-12)};
    // The record claims 100,000 samples while only 100 are written for it.
    rec.pulse.groups[0].series[0].sweeps[0].traces[0].pointCountOverride = 100000;
    const std::string path = dir_.file("short.dat");
    rec.writeBundle(path);
    Handle h = Open(path);
    ASSERT_TRUE(h);
    const tiller_request q = Request(0, 0, 0, 0);
    uint64_t count = 0;
    ASSERT_EQ(tiller_value_count(h.get(), &q, &count), TILLER_OK);
    // The limit is the end of the file, not of the trace's own data, and bytes of the bundle that
    // follow the samples may count too. Hence bounds instead of exactly 100.
    EXPECT_GE(count, 100u);
    EXPECT_LT(count, 100000u);
    // Room for the full claim, so the failure can only come from the file and not from the buffer.
    std::vector<double> out(100000, Sentinel());
    uint64_t written = 0;
    EXPECT_EQ(tiller_load_values(h.get(), &q, out.data(), out.size(), &written), TILLER_DATA_FILE_READ);
    EXPECT_NE(std::string(tiller_last_message()).find("the trace claims 100,000 samples"), std::string::npos)
        << tiller_last_message();
    // On this failure the written count is still set and agrees with the count announced
    // beforehand, so a caller can use the part that was loaded.
    EXPECT_EQ(written, count);
    for (size_t k = 0; k < written; ++k) EXPECT_FALSE(IsSentinel(out[k]));
    // The rest of the buffer stays untouched; missing samples are not filled with zeros.
    for (size_t k = written; k < out.size(); ++k) ASSERT_TRUE(IsSentinel(out[k]));
}

TEST_F(TillerLoad, NullArgumentsAreInvalid) {
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    const tiller_request q = Request(0, 0, 0, 0);
    double out[1];
    uint64_t n = 0;
    uint32_t count = 0;
    EXPECT_EQ(tiller_load_values(nullptr, &q, out, 1, &n), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_load_values(h.get(), nullptr, out, 1, &n), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_load_values(h.get(), &q, nullptr, 1, &n), TILLER_INVALID_ARGUMENT);
    // A null buffer with no capacity is treated as one that is too small, since the trace has
    // samples to give. Only a null buffer said to have room, as in the call before, is an invalid
    // argument.
    EXPECT_EQ(tiller_load_values(h.get(), &q, nullptr, 0, &n), TILLER_BUFFER_TOO_SMALL);
    EXPECT_EQ(tiller_load_values(h.get(), &q, out, 1, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_value_count(h.get(), &q, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_group_count(nullptr, &count), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_group_count(h.get(), nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_get_tree(h.get(), nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_get_trace_info(h.get(), 0, 0, 0, 0, nullptr), TILLER_INVALID_ARGUMENT);
    EXPECT_EQ(tiller_open(nullptr, nullptr), TILLER_INVALID_ARGUMENT);
    // Closing null must simply return; there is no status to check, so the test passes by getting
    // past this call.
    tiller_close(nullptr);
}

}  // namespace
