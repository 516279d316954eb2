// Every trace of every sweep of the real recordings loads completely, as values and as points, without an error
// code, within the bounds of real currents and voltages, and bit for bit as the stored samples decoded and
// scaled here on their own; series and group loads give the same values back to back.
#include <fenwick.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "expected_values.h"
#include "real_recordings.h"
#include "recwriter.h"
#include "same_bits.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using heka_test::Averaged;
using heka_test::LengthPrefixed;
using heka_test::SameBits;
using heka_test::TextOf;

// The text ends at its first zero byte or at the field's full width, so a text that fills the
// field with no terminator does not run into the next field.
std::string Field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

// One stored sample decoded from the file's bytes and scaled in extended precision, then rounded to a double.
class StoredSamples {
public:
    explicit StoredSamples(const fs::path& file) {
        // The whole file is held in memory, so samples can be looked up in any order. If the file
        // cannot be opened, bytes_ stays empty and Scaled reports samples as outside the file.
        std::ifstream in(file, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t size() const { return bytes_.size(); }

    static size_t Width(uint8_t format) { return format == 0 ? 2 : format == 3 ? 8 : format <= 2 ? 4 : 0; }

    // File position of sample i of the trace, stepping over the other traces' interleave blocks.
    static uint64_t PositionOf(const TpmTraceRecord& t, uint64_t i) {
        const uint64_t width = Width(t.DataFormat);
        // Samples of this trace that sit together in one block. It is 0 when InterleaveSize is
        // smaller than one sample, and the samples then lie one after another from DataOffset.
        const int64_t perBlock = t.InterleaveSize / static_cast<int64_t>(width);
        // Reading DataOffset as unsigned keeps offsets of 2 GiB and more from turning negative.
        uint64_t at = static_cast<uint32_t>(t.DataOffset) + i * width;
        // Each full block before sample i adds the gap between a block's size and the distance to
        // the next one. With 2-byte samples, InterleaveSize 8 and InterleaveSkip 24, a block holds
        // 4 samples; sample 5 has one block before it and lies at DataOffset + 10 + 16 = 26, which
        // is the second sample of the block that starts at 24.
        if (perBlock != 0)
            at += (i / static_cast<uint64_t>(std::llabs(perBlock))) * (int64_t{t.InterleaveSkip} - t.InterleaveSize);
        return at;
    }

    // The scaled value of sample i; false when it lies outside the file.
    bool Scaled(const TpmTraceRecord& t, uint64_t i, double factor, double* value) const {
        const size_t width = Width(t.DataFormat);
        const uint64_t at = PositionOf(t, i);
        if (width == 0 || at + width > bytes_.size()) return false;
        uint64_t bits = 0;
        // The first byte goes into the lowest bits, whatever the byte order of the machine. The
        // bytes 34 12 (hex) become 0x1234, and the 16-bit and 32-bit cases below swap that to
        // 0x3412 when the trace is not little-endian.
        for (size_t k = 0; k < width; ++k) bits |= uint64_t{bytes_[at + k]} << (8 * k);
        const bool little = (t.DataFlags & 1u) != 0;
        // A long double holds every 16-bit and 32-bit integer, float and double exactly, so
        // nothing is rounded before the scaling.
        long double raw = 0;
        switch (t.DataFormat) {
            case 0:
                // The cast to the signed type of the same width restores the sign: 0xFFFE becomes
                // -2, not 65534.
                raw = std::bit_cast<int16_t>(
                    static_cast<uint16_t>(little ? bits : __builtin_bswap16(static_cast<uint16_t>(bits))));
                break;
            case 1:
                raw = std::bit_cast<int32_t>(
                    static_cast<uint32_t>(little ? bits : __builtin_bswap32(static_cast<uint32_t>(bits))));
                break;
            case 2: raw = std::bit_cast<float>(static_cast<uint32_t>(bits)); break;
            default: raw = std::bit_cast<double>(bits); break;
        }
        *value = heka_test::Scaled(raw, t.DataScale, factor);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Runs each test once per recording path. The library keeps its open file, trees, settings and
// pending error outside the fixture, so SetUp and TearDown have to put them back around every
// test.
class RealRecordingLoad : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Called for its effect: reading the code collects it, so one left by an earlier test
        // cannot fail the check after the open.
        GetLastHEKAError();
        // The times expected by the tests are worked out for time base 0.
        SetTimeBase(0);
        SetTraceOfInterest(0);
        // A copy of its own: the library opens its data file exclusively, and other tests may hold the original.
        const std::string source = heka_test::RealRecordingPath(GetParam());
        ASSERT_TRUE(fs::exists(source)) << source;
        file_ = heka_test::CopyInto(dir_, source);
        // A fatal failure here skips the test body, but TearDown still runs, so its calls also
        // happen when no file was opened.
        ASSERT_EQ(OpenDATFile(LengthPrefixed(file_.string())), 1) << TextOf(GetHEKAErrorMessage);
        ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    }
    void TearDown() override {
        // The file is closed here because dir_, which holds the copy, is destroyed only after
        // TearDown.
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }

    heka_test::ScratchDir dir_{"fenwick_real_load"};
    fs::path file_;
};

TEST_P(RealRecordingLoad, EveryTraceOfEverySweepLoadsCompletely) {
    const StoredSamples stored(file_);
    ASSERT_GT(GroupsCount(), 0u);
    // The first sweep of the whole file is the zero of time for the points of every group and
    // series.
    const TpmSweepRecord* first = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
    ASSERT_NE(first, nullptr);
    size_t traces = 0;
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                ASSERT_LE(GetSweepTraceCount(sweep), static_cast<uint32_t>(series->TraceCount));
                for (uint32_t t = 0; t < GetSweepTraceCount(sweep); ++t) {
                    // The loops share their assertions, so the indices are needed to tell which
                    // trace failed.
                    SCOPED_TRACE("sweep " + std::to_string(g) + "/" + std::to_string(s) + "/" + std::to_string(w) +
                                 ", trace " + std::to_string(t));
                    const TpmTraceRecord& trace = sweep->Traces[t];
                    const int32_t count = trace.PointCount;
                    ASSERT_GT(count, 0);
                    const std::string unit = Field(trace.YUnit, sizeof trace.YUnit);
                    ASSERT_TRUE(unit == "A" || unit == "V") << unit;
                    const double bound = unit == "A" ? 5e-9 : 0.2;  // a few nA; within +-0.2 V
                    const double rate = 1.0 / trace.XInterval;
                    // The rate is the reciprocal of a rounded interval, for example 1 / 0.00005
                    // for 20000, so it is compared with a small tolerance.
                    EXPECT_TRUE(std::fabs(rate - 20000.0) < 1e-6 || std::fabs(rate - 25000.0) < 1e-6) << rate;

                    std::vector<double> expected(static_cast<size_t>(count));
                    // These values come from the file's bytes alone, so the load below is checked
                    // against a second, separate calculation.
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_TRUE(
                            stored.Scaled(trace, static_cast<uint64_t>(i), 1.0, &expected[static_cast<size_t>(i)]))
                            << "sample " << i << " lies outside the file";

                    std::vector<double> values(static_cast<size_t>(count));
                    double* cursor = values.data();
                    // The load moves the pointer it is given past the last value written. A
                    // separate cursor keeps the start of the buffer known and lets the advance be
                    // checked.
                    ASSERT_EQ(LoadSweepTrace(&cursor, g, s, w, t, 1, 1.0), count);
                    ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
                    EXPECT_EQ(cursor, values.data() + count);
                    EXPECT_TRUE(SameBits(values.data(), expected));
                    for (double v : values) {
                        ASSERT_TRUE(std::isfinite(v));
                        ASSERT_LE(std::fabs(v), bound) << unit;
                    }

                    // A point takes two doubles, the time at the even index and the value at the
                    // odd one, hence the doubled buffer and cursor advance.
                    std::vector<double> points(2 * static_cast<size_t>(count));
                    cursor = points.data();
                    ASSERT_EQ(LoadSweepPoints(&cursor, g, s, w, t, 1, 1.0), count);
                    ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
                    EXPECT_EQ(cursor, points.data() + 2 * count);
                    // For a sweep that began 2.5 s after the first one, with no XStart and an
                    // interval of 0.00005 s, point 100 is expected at 100 * 0.00005 + 2.5 = 2.505.
                    double start = sweep->SweepTime - first->SweepTime;
                    if (trace.HasXStart != 0) start += trace.XStart;
                    bool timesRight = true, valuesRight = true;
                    for (int32_t k = 0; k < count; ++k) {
                        // Exact equality requires the time to be computed as index times interval
                        // plus start; adding the interval up step by step would gather rounding
                        // errors and fail.
                        timesRight &= points[2 * size_t(k)] == static_cast<double>(k) * trace.XInterval + start;
                        valuesRight &= std::bit_cast<uint64_t>(points[2 * size_t(k) + 1]) ==
                                       std::bit_cast<uint64_t>(values[size_t(k)]);
                    }
                    EXPECT_TRUE(timesRight);
                    EXPECT_TRUE(valuesRight);
                    ++traces;
                }
            }
        }
    }
    // Without this, a recording whose loops never reach a trace would pass with nothing checked.
    EXPECT_GT(traces, 0u);
}

TEST_P(RealRecordingLoad, SeriesAndGroupLoadsGiveTheSweepsBackToBack) {
    const StoredSamples stored(file_);
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        const uint32_t traceCount = static_cast<uint32_t>(GetGroupSeries(group, 0)->TraceCount);
        for (uint32_t t = 0; t < traceCount; ++t) {
            for (uint32_t compression : {1u, 10u}) {
                SCOPED_TRACE("group " + std::to_string(g) + ", trace " + std::to_string(t) + ", compression " +
                             std::to_string(compression));
                std::vector<double> whole;
                for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
                    const TpmSeriesRecord* series = GetGroupSeries(group, s);
                    // The trace count was taken from the group's first series, so every other
                    // series must have this trace too before its sweeps are indexed with t.
                    ASSERT_GT(static_cast<uint32_t>(series->TraceCount), t);
                    std::vector<double> ofSeries;
                    for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                        const TpmTraceRecord& trace = GetSeriesSweep(series, w)->Traces[t];
                        std::vector<double> scaled(static_cast<size_t>(trace.PointCount));
                        for (size_t i = 0; i < scaled.size(); ++i)
                            ASSERT_TRUE(stored.Scaled(trace, i, 1e12, &scaled[i]));
                        // Each sweep is averaged on its own before it is appended, so no mean
                        // spans two sweeps. Two sweeps of 20 samples at compression 10 give 2 + 2
                        // values.
                        const std::vector<double> means = Averaged(scaled, compression);
                        ofSeries.insert(ofSeries.end(), means.begin(), means.end());
                    }
                    // The extra last element is a marker: if it is no longer -1.0 after the load,
                    // the load wrote past the count it should deliver.
                    std::vector<double> out(ofSeries.size() + 1, -1.0);
                    double* cursor = out.data();
                    ASSERT_EQ(LoadSeriesTrace(&cursor, g, s, t, compression, 1e12),
                              static_cast<int32_t>(ofSeries.size()));
                    ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
                    EXPECT_EQ(cursor, out.data() + ofSeries.size());
                    EXPECT_TRUE(SameBits(out.data(), ofSeries));
                    EXPECT_EQ(out.back(), -1.0);
                    // The group load is expected to equal its series' results joined in order, so
                    // they are gathered here.
                    whole.insert(whole.end(), ofSeries.begin(), ofSeries.end());
                }
                std::vector<double> out(whole.size() + 1, -1.0);
                double* cursor = out.data();
                ASSERT_EQ(LoadGroupTrace(&cursor, g, t, compression, 1e12), static_cast<int32_t>(whole.size()));
                ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
                EXPECT_TRUE(SameBits(out.data(), whole));
                EXPECT_EQ(out.back(), -1.0);

                std::vector<double> points(2 * whole.size() + 1, -1.0);
                cursor = points.data();
                ASSERT_EQ(LoadGroupPoints(&cursor, g, t, compression, 1e12), static_cast<int32_t>(whole.size()));
                ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
                // Only the values at the odd indices are compared; the times of points are covered
                // by the sweep loads in the test above.
                bool same = true;
                for (size_t k = 0; k < whole.size(); ++k)
                    same &= std::bit_cast<uint64_t>(points[2 * k + 1]) == std::bit_cast<uint64_t>(whole[k]);
                EXPECT_TRUE(same);
                EXPECT_EQ(points.back(), -1.0);
            }
        }
    }
}

// Every one of the 65,536 16-bit values at each scale the recording's traces use, stored in either byte order, loads
// bit for bit as the extended-precision formula gives, with factor 1 (the vector paths) and another (the table).
TEST_P(RealRecordingLoad, EverySixteenBitValueAtTheRecordingsScales) {
    std::vector<double> scales;
    for (uint32_t g = 0; g < GroupsCount(); ++g)
        for (uint32_t s = 0; s < GetGroupSeriesCount(GetGroup(g)); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(GetGroup(g), s);
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                for (uint32_t t = 0; t < GetSweepTraceCount(sweep); ++t)
                    if (sweep->Traces[t].DataFormat == 0) scales.push_back(sweep->Traces[t].DataScale);
            }
        }
    // std::unique drops only neighbouring duplicates, so the scales must be sorted first. Each
    // distinct scale then costs one sweep in the generated file.
    std::sort(scales.begin(), scales.end());
    scales.erase(std::unique(scales.begin(), scales.end()), scales.end());
    ASSERT_FALSE(scales.empty());
    // The scales were copied out above, since the records they came from go away with the tree.
    // The recording is released before the generated file is opened in its place.
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();

    std::vector<double> raws(65536);
    // The index is made signed before the subtraction, because an unsigned one would wrap below
    // 32768. Index 0 gives -32768 and index 65535 gives 32767.
    for (size_t k = 0; k < raws.size(); ++k) raws[k] = static_cast<double>(static_cast<int64_t>(k) - 32768);
    rw::pm::Recording rec;
    rw::pm::SeriesSpec& series = rec.pulse.groups[0].series[0];
    series.sweeps.assign(scales.size(), rw::pm::SweepSpec{});
    for (size_t w = 0; w < scales.size(); ++w) {
        // Both traces hold the same samples at the same scale, trace 0 little-endian and trace 1
        // big-endian, so one expected array serves for both.
        series.sweeps[w].traces.assign(2, rw::pm::TraceSpec{});
        for (int t = 0; t < 2; ++t) {
            series.sweeps[w].traces[t].dataScale = scales[w];
            series.sweeps[w].traces[t].littleEndian = t == 0;
            series.sweeps[w].traces[t].samples = rw::Samples(raws);
        }
    }
    const std::string path = dir_.file("all16.dat");
    rec.writeBundle(path);
    ASSERT_EQ(OpenDATFile(LengthPrefixed(path)), 1) << TextOf(GetHEKAErrorMessage);
    std::vector<double> out(raws.size()), expected(raws.size());
    for (uint32_t w = 0; w < scales.size(); ++w) {
        for (double factor : {1.0, 1e12}) {
            // Adding 0.0 turns a negative zero into a positive one and changes no other value. A
            // raw 0 times a negative scale gives -0.0, which would differ in its bits from the
            // +0.0 expected of the load.
            for (size_t k = 0; k < raws.size(); ++k) expected[k] = 0.0 + heka_test::Scaled(raws[k], scales[w], factor);
            for (uint32_t t = 0; t < 2; ++t) {
                double* cursor = out.data();
                ASSERT_EQ(LoadSweepTrace(&cursor, 0, 0, w, t, 1, factor), 65536);
                EXPECT_TRUE(SameBits(out.data(), expected))
                    << std::hexfloat << scales[w] << " factor " << factor << " trace " << t;
            }
        }
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealRecordingLoad, ::testing::ValuesIn(heka_test::RealRecordings()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them to be unique, so the path itself cannot serve
                             // as one.
                             return heka_test::RecordingTestName(info.param);
                         });

}  // namespace
