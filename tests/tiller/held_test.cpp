// Files cut short: every shorter part of a bundle is refused as cut short; and counts bounded by the data file: a
// trace whose stored count runs past the end of its data file gives the samples the file holds, in every kind of
// request, and its loads write those and then say that the file is cut short; a sweep's stimulus is as long as
// its first trace's samples that the file holds.
#include "bad_recordings.h"
#include "tiller_support.h"

namespace {

using namespace tillertest;

// The count, and a load into a buffer of exactly that size: its status and values.
struct Loaded {
    uint64_t count = 0;
    tiller_status status = TILLER_INTERNAL;
    std::vector<double> values;
};

Loaded LoadExactly(const tiller_recording* r, const tiller_request& request, bool points = false) {
    Loaded loaded;
    EXPECT_EQ(tiller_value_count(r, &request, &loaded.count), TILLER_OK) << tiller_last_message();
    loaded.values.assign(points ? 2 * loaded.count : loaded.count, Sentinel());
    uint64_t written = 0;
    double spare = 0.0;
    double* out = loaded.values.empty() ? &spare : loaded.values.data();
    loaded.status = points ? tiller_load_points(r, &request, out, loaded.values.size(), &written)
                           : tiller_load_values(r, &request, out, loaded.values.size(), &written);
    EXPECT_EQ(written, loaded.count) << tiller_last_message();
    return loaded;
}

tiller_request Range(uint64_t first, uint64_t count) {
    tiller_request request = Request(0, 0, 0, 0);
    request.first = first;
    request.count = count;
    return request;
}

TEST(HeldSamples, ATraceClaimingMoreThanItsFileGivesWhatTheFileHolds) {
    ScratchDir dir;
    const std::string path = dir.file("claims.dat");
    heka_test::ClaimingRecording().writeBundle(path);
    ASSERT_EQ(fs::file_size(path), heka_test::kClaimingBundleSize);
    Handle h = Open(path);
    ASSERT_TRUE(h);
    constexpr uint64_t kHeld = heka_test::kClaimingBundleHeld;
    tiller_trace_info info;
    ASSERT_EQ(tiller_get_trace_info(h.get(), 0, 0, 0, 0, &info), TILLER_OK);
    EXPECT_EQ(info.point_count, 0x7fffffffu);  // as stored

    const std::string cut = "\"" + path + "\" is cut short: ";
    const std::string claims =
        "claims 2,147,483,647 samples of 2 bytes from byte 256, but the data file ends at "
        "byte 2,128, after 936 of them";
    // The whole trace is refused after the samples the file holds, which are those of a range that ends there.
    const Loaded held = LoadExactly(h.get(), Range(0, kHeld));
    EXPECT_EQ(held.status, TILLER_OK) << tiller_last_message();
    struct Case {
        const char* what;
        tiller_request request;
        bool points;
        uint64_t count;
        std::string words;
    };
    tiller_request compressed = Request(0, 0, 0, 0, 7);
    tiller_request tail = Range(900, 1000);
    const Case cases[] = {
        {"values", Request(0, 0, 0, 0), false, kHeld, cut + "the trace " + claims},
        {"points", Request(0, 0, 0, 0), true, kHeld, cut + "the trace " + claims},
        {"whole blocks of 7", compressed, false, kHeld / 7, claims},
        {"a range past the end", tail, false, kHeld - 900, claims},
        {"the series", Request(0, 0, TILLER_ALL, 0), false, kHeld,
         cut + "the trace of the 1st sweep of the series " + claims},
        {"the group", Request(0, TILLER_ALL, TILLER_ALL, 0), true, kHeld,
         cut + "the trace of the 1st sweep of the 1st series of the group " + claims},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded loaded = LoadExactly(h.get(), c.request, c.points);
        EXPECT_EQ(loaded.count, c.count);
        EXPECT_EQ(loaded.status, TILLER_DATA_FILE_READ);
        EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_TRUNCATED);
        EXPECT_EQ(std::string(tiller_last_file()), path);
        EXPECT_NE(std::string(tiller_last_message()).find(c.words), std::string::npos) << tiller_last_message();
        for (double v : loaded.values) ASSERT_FALSE(IsSentinel(v));
        if (!c.points && c.request.compression == 1 && c.request.first == 0) {
            EXPECT_TRUE(SameBits(loaded.values, held.values));
        }
    }
    // Stored samples, and a range that the file holds.
    uint64_t count = 0;
    const tiller_request whole = Request(0, 0, 0, 0);
    ASSERT_EQ(tiller_value_count(h.get(), &whole, &count), TILLER_OK);
    std::vector<int16_t> stored(count);
    uint64_t written = 0;
    EXPECT_EQ(tiller_load_stored(h.get(), &whole, stored.data(), 2 * count, &written), TILLER_DATA_FILE_READ);
    EXPECT_EQ(written, kHeld);
    const tiller_request inside = Range(10, 20);
    EXPECT_EQ(LoadExactly(h.get(), inside).status, TILLER_OK);

    // The stimulus: as long as the samples the file holds.
    tiller_stimulus_channel_info channel;
    ASSERT_EQ(tiller_get_stimulus_channel_info(h.get(), 0, 0, 0, 0, &channel), TILLER_OK);
    EXPECT_EQ(channel.sample_count, kHeld);
}

// Sweeps whose records claim the same bytes again: a request over them ends where its samples together would take
// more bytes than the data file has.
TEST(HeldSamples, SweepsClaimingTheSameBytesAgainEndWhereTheFileWouldBeExceeded) {
    ScratchDir dir;
    rw::pm::Recording rec = heka_test::ClaimingRecording();
    rw::pm::SeriesSpec& series = rec.pulse.groups[0].series[0];
    for (int k = 0; k < 4; ++k) series.sweeps.push_back(series.sweeps[0]);
    for (rw::pm::SweepSpec& sweep : series.sweeps) {
        sweep.traces[0].dataOffsetOverride = 256;  // each within the file: 2,000 bytes from where the samples start
        sweep.traces[0].pointCountOverride = 1000;
    }
    const std::string path = dir.file("again.dat");
    rec.writeBundle(path);
    Handle h = Open(path);
    ASSERT_TRUE(h);
    const uint64_t size = fs::file_size(path);
    for (const tiller_request& request : {Request(0, 0, TILLER_ALL, 0), Request(0, TILLER_ALL, TILLER_ALL, 0)}) {
        const Loaded loaded = LoadExactly(h.get(), request);
        EXPECT_LE(2 * loaded.count, size);
        EXPECT_GT(2 * loaded.count, size - 2);
        EXPECT_EQ(loaded.status, TILLER_DATA_FILE_READ);
        EXPECT_NE(std::string(tiller_last_message())
                      .find("holds fewer samples than the request's traces claim: up to the trace of the 3rd sweep"),
                  std::string::npos)
            << tiller_last_message();
        EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_TRUNCATED);
    }
}

// A format that stores nothing claims no more samples than its data file has bytes.
TEST(HeldSamples, AFormatThatStoresNothingCountsNoMoreThanTheFileHasBytes) {
    ScratchDir dir;
    rw::pm::Recording rec = heka_test::ClaimingRecording();
    rec.pulse.groups[0].series[0].sweeps[0].traces[0].dataFormat = 9;
    const std::string path = dir.file("none.dat");
    rec.writeBundle(path);
    Handle h = Open(path);
    ASSERT_TRUE(h);
    const Loaded loaded = LoadExactly(h.get(), Request(0, 0, 0, 0));
    EXPECT_EQ(loaded.count, fs::file_size(path));
    EXPECT_EQ(loaded.status, TILLER_DATA_FILE_READ);
    EXPECT_NE(std::string(tiller_last_message()).find("claims 2,147,483,647 samples of a format that stores none"),
              std::string::npos)
        << tiller_last_message();
    for (double v : loaded.values) ASSERT_EQ(v, 0.0);
}

// The fuzz corpus replays the same file (the harness takes a first byte that chooses one data file).
TEST(HeldSamples, TheFuzzCorpusHoldsTheClaimingBundle) {
    rw::Bytes input{0};
    const rw::Bytes bundle = heka_test::ClaimingRecording().bundle();
    input.insert(input.end(), bundle.begin(), bundle.end());
    EXPECT_EQ(heka_test::ReadBytes(std::string(HEKA_SOURCE_DIR) +
                                   "/tests/fuzz/regressions/tiller_open/trace-claims-2147483647-samples"),
              input);
}

TEST(HeldSamples, TheStimulusCommandEndsWhereTheFileDoes) {
    ScratchDir dir;
    rw::pm::Recording rec = heka_test::ClaimingRecording();
    rw::pm::SegmentSpec& segment = rec.stim.stimulations[0].channels[0].segments[0];
    segment.storeKind = 1;
    segment.voltage = -0.04;
    segment.duration = 0x7fffffff * 5e-5;
    const std::string path = dir.file("claims.dat");
    rec.writeBundle(path);
    Handle h = Open(path);
    ASSERT_TRUE(h);
    std::vector<double> command(heka_test::kClaimingBundleHeld + 1, Sentinel());
    uint64_t written = 0;
    ASSERT_EQ(tiller_stimulus_command(h.get(), 0, 0, 0, 0, command.data(), command.size(), &written), TILLER_OK)
        << tiller_last_message();
    EXPECT_EQ(written, heka_test::kClaimingBundleHeld);
    for (uint64_t k = 0; k < written; ++k) ASSERT_EQ(command[k], -0.04) << k;
    EXPECT_TRUE(IsSentinel(command[written]));
}

// Every shorter part of a bundle fails to open, as a file of neither format below its signature and as one cut
// short from there on, about the path given. (Only the last record's child count may be missing: the readers step
// over a leaf's count without reading it.)
TEST(CutShort, EveryPrefixOfABundleIsRefusedAsCutShort) {
    ScratchDir dir;
    const rw::Bytes whole = heka_test::RecordingWithEveryTree().bundle();
    const std::string path = dir.file("prefix.dat");
    // Under Wine every open is a round trip to its server: the Windows build takes every 61st size.
#if defined(_WIN32)
    constexpr size_t kStep = 61;
#else
    constexpr size_t kStep = 1;
#endif
    for (size_t size = 0; size + 4 < whole.size(); size += kStep) {
        SCOPED_TRACE(size);
        rw::writeFile(path, rw::truncated(whole, size));
        tiller_recording* r = nullptr;
        const tiller_status status = tiller_open(path.c_str(), &r);
        ASSERT_NE(status, TILLER_OK);
        EXPECT_EQ(tiller_last_cause(), size < 4 ? TILLER_CAUSE_NOT_RECORDING : TILLER_CAUSE_TRUNCATED)
            << tiller_last_message();
        EXPECT_EQ(std::string(tiller_last_file()), path);
        EXPECT_EQ(std::string(tiller_last_message()).rfind(heka_test::Quoted(path), 0), 0u) << tiller_last_message();
    }
    rw::writeFile(path, whole);
    EXPECT_TRUE(Open(path));
}

// Samples of a trace, by its layout, that lie whole within the first `size` bytes.
uint64_t SamplesBefore(const tiller_trace_info& t, uint64_t size) {
    const uint64_t width = t.sample_width;
    const uint64_t perBlock = t.interleave_size > 0 ? static_cast<uint64_t>(t.interleave_size) / width : 0;
    uint64_t k = 0;
    for (; k < t.point_count; ++k) {
        const uint64_t at = perBlock == 0 ? t.data_offset + k * width
                                          : t.data_offset + (k / perBlock) * static_cast<uint64_t>(t.interleave_skip) +
                                                (k % perBlock) * width;
        if (at + width > size) break;
    }
    return k;
}

// A data file cut anywhere: each trace gives the samples before the cut, which are the first of its whole load.
TEST(HeldSamples, ACutDataFileGivesTheFirstSamplesOfEachTrace) {
    ScratchDir dir;
    const rw::pm::Recording rec = Varied();
    rec.sibling(dir.path(), "whole");
    const rw::Bytes data = heka_test::ReadBytes(dir.file("whole.dat"));
    Handle whole = Open(dir.file("whole.dat"));
    ASSERT_TRUE(whole);
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(whole.get(), &tree), TILLER_OK);
    for (const size_t size : {data.size() / 3, data.size() / 2 + 7, data.size() - 1}) {
        SCOPED_TRACE(size);
        rec.sibling(dir.path(), "cut");
        rw::writeFile(dir.file("cut.dat"), rw::truncated(data, size));
        Handle cut = Open(dir.file("cut.dat"));
        ASSERT_TRUE(cut);
        int shortened = 0;
        for (uint32_t k = 0; k < tree->trace_count; ++k) {
            const tiller_trace_info& t = tree->traces[k];
            const tiller_request request = Request(t.group, t.series, t.sweep, t.trace);
            const std::vector<double> all = Load(whole.get(), request);
            const Loaded part = LoadExactly(cut.get(), request);
            EXPECT_EQ(part.count, SamplesBefore(t, size));
            EXPECT_EQ(part.status, part.count < all.size() ? TILLER_DATA_FILE_READ : TILLER_OK);
            EXPECT_TRUE(SameBits(part.values, std::vector<double>(all.begin(), all.begin() + part.count)));
            shortened += part.count < all.size();
        }
        EXPECT_GT(shortened, 0);
    }
}

}  // namespace
