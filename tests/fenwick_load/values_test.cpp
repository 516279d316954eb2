// What one sweep's trace loads as: the four sample formats in both byte orders, interleave blocks, averaging in
// blocks with a shorter last block, formats that store nothing, and values bit for bit those of the extended-
// precision arithmetic worked out in load_support.h, on short traces and on long ones alike.
#include <algorithm>
#include <limits>

#include "load_support.h"

namespace {

using namespace loadtest;
using rw::pm::TraceSpec;

// Loads trace t of sweep 0 as values and as points, checks both against the expected values (bit for bit), the
// count, the cursors and that nothing beyond the result was written.
void ExpectSweep(uint32_t trace, uint32_t compression, double factor, const std::vector<double>& expected,
                 double start = 0.0, double interval = 0.0) {
    Buffer values(expected.size() + 8);
    ASSERT_EQ(LoadSweepTrace(values.at(), 0, 0, 0, trace, compression, factor), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(values.advanced(), expected.size());
    EXPECT_TRUE(SameBits(values.data.data(), expected));
    EXPECT_TRUE(values.untouchedFrom(expected.size()));

    Buffer points(2 * expected.size() + 8);
    ASSERT_EQ(LoadSweepPoints(points.at(), 0, 0, 0, trace, compression, factor), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    EXPECT_EQ(points.advanced(), 2 * expected.size());
    EXPECT_TRUE(SameBits(points.data.data(), AsPoints(expected, compression, start, interval)));
    EXPECT_TRUE(points.untouchedFrom(2 * expected.size()));
}

class SweepValuesTest : public LoadTest {};

// ---- Formats and byte order -----------------------------------------------------------------------------------

uint16_t Swapped16(double v) { return __builtin_bswap16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
uint32_t Swapped32(double v) { return __builtin_bswap32(static_cast<uint32_t>(static_cast<int32_t>(v))); }

// The raw numbers a little-endian reading of big-endian stored samples finds.
std::vector<long double> ReadReversed(const std::vector<double>& values, int format) {
    std::vector<long double> raws;
    for (double v : values) {
        switch (format) {
            case 0: raws.push_back(std::bit_cast<int16_t>(Swapped16(v))); break;
            case 1: raws.push_back(std::bit_cast<int32_t>(Swapped32(v))); break;
            case 2:
                raws.push_back(std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(static_cast<float>(v)))));
                break;
            default: raws.push_back(std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(v)))); break;
        }
    }
    return raws;
}

struct OrderCase {
    int format;
    bool flagLittleEndian;                 // DataFlags bit 0
    std::optional<bool> samplesBigEndian;  // how the writer stores the samples (default: as the loaders read them)
    bool readsReversed;                    // the loader must find the byte-reversed numbers
    const char* why;
};

TEST_F(SweepValuesTest, FormatsAndByteOrder) {
    const std::vector<double> ints16{0, 1, -1, 32767, -32768, 0x1234, -0x0102, 300};
    const std::vector<double> ints32{0, 1, -1, 2147483647.0, -2147483648.0, 0x01020304, -123456789, 65536};
    const std::vector<double> floats{1.5, -0.0, 3.4e38, 1e-45, -2.75, 1e-3, 0.1, -7e5};
    const std::vector<double> doubles{1.5, -0.0, 1e300, 5e-324, -2.75, 0.1, std::acos(-1.0), -7e5};
    const OrderCase cases[] = {
        {0, true, {}, false, "int16 little-endian"},
        {0, false, {}, false, "int16 big-endian: the two bytes are exchanged"},
        {0, false, false, true, "int16 stored little-endian with bit 0 clear: exchanged all the same"},
        {0, true, true, true, "int16 stored big-endian with bit 0 set: read as stored"},
        {1, true, {}, false, "int32 little-endian"},
        {1, false, {}, false, "int32 big-endian: the four bytes are reversed"},
        {1, false, false, true, "int32 stored little-endian with bit 0 clear: reversed all the same"},
        {2, true, {}, false, "float little-endian"},
        {2, false, {}, false, "float with bit 0 clear: still read little-endian"},
        {2, false, true, true, "float stored big-endian with bit 0 clear: not swapped"},
        {2, true, true, true, "float stored big-endian with bit 0 set: not swapped"},
        {3, true, {}, false, "double little-endian"},
        {3, false, {}, false, "double with bit 0 clear: still read little-endian"},
        {3, false, true, true, "double stored big-endian with bit 0 clear: not swapped"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<double>& values = c.format == 0   ? ints16
                                            : c.format == 1 ? ints32
                                            : c.format == 2 ? floats
                                                            : doubles;
        const double scale = c.format <= 1 ? 3.0517578125e-14 / 3.0 : 0.1;
        TraceSpec t = Trace(c.format, values, scale);
        t.littleEndian = c.flagLittleEndian;
        t.otherDataFlags = 0xFFFE;  // the other bits of DataFlags play no part
        t.samplesBigEndian = c.samplesBigEndian;
        const std::vector<long double> raws =
            c.readsReversed ? ReadReversed(values, c.format) : RawsOf(values, c.format);
        for (long double raw : raws) ASSERT_TRUE(std::isfinite(raw));  // the reversed numbers are no NaN
        OpenBundle(OneSweep({t}), "order.dat");
        for (double factor : {1.0, 1e3, -0.7})
            ExpectSweep(0, 1, factor, ExpectedValues(raws, scale, factor, 1), 0.0, t.xInterval);
        ExpectSweep(0, 3, 1.0, ExpectedValues(raws, scale, 1.0, 3), 0.0, t.xInterval);
        CloseAll();
    }
}

TEST_F(SweepValuesTest, FloatSamplesIgnoreTheByteOrderFlag) {
    // The same stored bytes under either flag load the same values; for integers the flag makes the difference.
    for (int format : {0, 1, 2, 3}) {
        SCOPED_TRACE(format);
        TraceSpec set = Trace(format, {1.5, -2.0, 100.25, 7.0}, 0.5), clear = set;
        set.littleEndian = true;
        clear.littleEndian = false;
        set.samplesBigEndian = clear.samplesBigEndian = false;  // both stored little-endian
        OpenBundle(OneSweep({set, clear}), "flag" + std::to_string(format) + ".dat");
        Buffer a(8), b(8);
        ASSERT_EQ(LoadSweepTrace(a.at(), 0, 0, 0, 0, 1, 1.0), 4);
        ASSERT_EQ(LoadSweepTrace(b.at(), 0, 0, 0, 1, 1, 1.0), 4);
        const bool same = std::equal(a.data.begin(), a.data.begin() + 4, b.data.begin(), [](double x, double y) {
            return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
        });
        EXPECT_EQ(same, format >= 2);
        CloseAll();
    }
}

// ---- Interleave -------------------------------------------------------------------------------------------------

struct InterleaveCase {
    int format;
    int32_t size, skip;
    size_t samples;
    const char* why;
};

TEST_F(SweepValuesTest, InterleaveBlocksOfOneTrace) {
    const InterleaveCase cases[] = {
        {0, 8, 24, 8, "16-bit, 8 bytes, skip 24: 4 samples, 16 bytes on, 4 samples"},
        {0, 8, 24, 10, "16-bit, 8 bytes, skip 24, 10 samples: a last block of 2"},
        {0, 8, 24, 4, "one block only: no move"},
        {0, 7, 24, 11, "block not a multiple of the width: 3 samples per block, 17 bytes on"},
        {0, 1, 24, 9, "block smaller than a sample: contiguous"},
        {1, 8, 20, 9, "32-bit, 2 samples per block, 12 bytes on"},
        {2, 12, 40, 10, "float, 3 samples per block"},
        {3, 16, 40, 7, "double, 2 samples per block"},
        {3, 4, 40, 5, "double, block smaller than a sample: contiguous"},
        {0, 8, 24, 40000, "a long 16-bit trace, over many reads"},
        {1, 20, 64, 30001, "a long 32-bit trace, over many reads"},
        {0, 8, 160, 50, "gaps of 19 blocks between blocks"},
        {3, 16, 40000, 9, "double, gaps far larger than a block"},
        {0, 40000, 80000, 50000, "blocks larger than half of any working buffer"},
        {2, 40000, 40004, 30000, "large blocks with small gaps"},
    };
    for (const InterleaveCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<double> values(c.samples);
        for (size_t i = 0; i < c.samples; ++i)
            values[i] = static_cast<double>(static_cast<int64_t>(i * 37 % 2001) - 1000);
        TraceSpec t = Trace(c.format, values, 0.125);
        t.interleaveSize = c.size;
        t.interleaveSkip = c.skip;
        t.xInterval = 1e-3;
        TraceSpec after = Trace(0, {1, 2, 3});  // a trace laid out right behind the interleaved one
        OpenBundle(OneSweep({t, after}), "interleave.dat");
        const std::vector<long double> raws = RawsOf(values, c.format);
        for (uint32_t compression : {1u, 3u, 5u})
            ExpectSweep(0, compression, 2.0, ExpectedValues(raws, 0.125, 2.0, compression), 0.0, 1e-3);
        ExpectSweep(1, 1, 1.0, {1, 2, 3}, 0.0, after.xInterval);
        CloseAll();
    }
}

TEST_F(SweepValuesTest, InterleaveOverSeveralTraces) {
    // Sweep 0: two traces in blocks of 16 bytes (double, 16-bit); sweep 1: two long 16-bit traces in blocks of 64;
    // sweep 2: three traces in round-robin blocks of 8 bytes (16-bit, 16-bit, 32-bit) of different lengths. (The
    // last sweep gives the series its trace count.)
    rw::pm::Recording rec;
    rw::pm::SeriesSpec& series = rec.pulse.groups[0].series[0];
    series.sweeps.resize(3);
    series.sweeps[0].interleaveBlock = 16;
    series.sweeps[0].traces = {Trace(3, {0.5, 1.5, 2.5, 3.5, 4.5}, 2.0),
                               Trace(0, {7, 8, 9, 10, 11, 12, 13, 14, 15}, 1.0)};
    std::vector<double> longA(50000), longB(50000);
    for (size_t i = 0; i < longA.size(); ++i) {
        longA[i] = static_cast<double>(static_cast<int64_t>(i % 65536) - 32768);
        longB[i] = static_cast<double>(static_cast<int64_t>((i * 7919) % 65536) - 32768);
    }
    series.sweeps[1].interleaveBlock = 64;
    series.sweeps[1].traces = {Trace(0, longA, 1e-3), Trace(0, longB, 1e-3)};
    series.sweeps[2].interleaveBlock = 8;
    series.sweeps[2].traces = {Trace(0, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0.5),
                               Trace(0, {-20, -21, -22, -23, -24, -25, -26, -27, -28}, 0.25),
                               Trace(1, {300000, -300001, 300002, -300003, 300004}, 0.1)};
    OpenBundle(rec);

    for (uint32_t w = 0; w < 3; ++w) {
        const auto& traces = series.sweeps[w].traces;
        for (uint32_t t = 0; t < traces.size(); ++t) {
            SCOPED_TRACE("sweep " + std::to_string(w) + " trace " + std::to_string(t));
            const std::vector<long double> raws = RawsOf(traces[t].samples.values, traces[t].dataFormat);
            for (uint32_t compression : {1u, 4u}) {
                const std::vector<double> expected = ExpectedValues(raws, traces[t].dataScale, 1.0, compression);
                Buffer out(expected.size() + 4);
                ASSERT_EQ(LoadSweepTrace(out.at(), 0, 0, w, t, compression, 1.0),
                          static_cast<int32_t>(expected.size()));
                EXPECT_TRUE(SameBits(out.data.data(), expected));
                EXPECT_TRUE(out.untouchedFrom(expected.size()));
            }
        }
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

// ---- Averaging --------------------------------------------------------------------------------------------------

TEST_F(SweepValuesTest, AveragesBlocksOfCompressionSamples) {
    OpenBundle(OneSweep({Trace(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}));
    struct Case {
        uint32_t compression;
        std::vector<double> values;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {4, {2.5, 6.5, 9.5}},  // means of samples 0-3, 4-7 and 8-9
        {3, {2, 5, 8, 10}},
        {10, {5.5}},
        {11, {5.5}},
        {0xFFFFFFFFu, {5.5}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // 0 is taken as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        ExpectSweep(0, c.compression, 1.0, c.values, 0.0, 5e-5);
    }
}

TEST_F(SweepValuesTest, BlockMeansAreExactInEveryFormat) {
    // Ten samples whose scaled values are inexact, so that the order of rounding shows in the last bit.
    struct Case {
        int format;
        std::vector<double> values;
        double scale;
    };
    const Case cases[] = {
        {0, {3, -7, 11, 0, 5, 1000, -32768, 32767, 2, 9}, 1.0 / 3.0},
        {1, {2147483647.0, -2147483648.0, 123456789, -5, 77777, 1, 0, 99, -31, 2147483000.0}, 1e-10 / 3.0},
        {2, {0.1, 0.2, 0.3, -1e-7, 3e30, 1.17549435e-38, 7.0, 0.7, -0.0, 1.0 / 3.0}, 0.3},
        {3, {0.1, 0.2, 0.3, -1e-300, 1e300, 2.2250738585072014e-308, 7.0, 0.7, -0.0, 1.0 / 3.0}, 0.3},
        // A block whose sum is a tiny negative number: its mean rounds to -0.0.
        {3, {-5e-324, 0.0, 0.0, 5e-324, -0.0, -0.0, -5e-324, -5e-324, -5e-324, 0.0}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        OpenBundle(OneSweep({Trace(c.format, c.values, c.scale)}), "exact.dat");
        const std::vector<long double> raws = RawsOf(c.values, c.format);
        for (uint32_t compression : {1u, 2u, 3u, 4u, 7u, 10u, 0u})
            for (double factor : {1.0, 0.7, -1e12})
                ExpectSweep(0, compression, factor, ExpectedValues(raws, c.scale, factor, compression), 0.0, 5e-5);
        CloseAll();
    }
    // The case meant to end in -0.0 does.
    EXPECT_EQ(std::bit_cast<uint64_t>(ExpectedValues({-5e-324L, 0.0L, 0.0L}, 1.0, 1.0, 3)[0]), 0x8000000000000000u);
}

// ---- Long traces: every 16-bit value, the exact formula whatever way the library takes ---------------------------

// Every 16-bit value once (a permutation), then some more.
std::vector<double> AllInt16Values(size_t count) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(i * 40503u)));
    return values;
}

TEST_F(SweepValuesTest, LongAndShortInt16TracesGiveTheSameExactValues) {
    // Scale and factor for which naive double arithmetic differs from the extended-precision result.
    const double scale = 3.0517578125e-4 / 3.0, factor = 1.0 / 7.0;
    const std::vector<double> longValues = AllInt16Values(65536 + 1234);
    const std::vector<double> shortValues(longValues.begin(), longValues.begin() + 16383);
    size_t naiveDiffers = 0;
    for (double v : longValues) naiveDiffers += Scaled(v, scale, factor) != v * scale * factor;
    ASSERT_GT(naiveDiffers, 1000u) << "the fixture does not tell the two kinds of arithmetic apart";

    // Series 0: short little-endian, long little-endian, short big-endian, long big-endian; then the same with a
    // negative scale, so that every zero sample scales to -0.0 and must load as +0.0 (0.0 + -0.0 in a block sum).
    rw::pm::Recording rec;
    rec.pulse.groups[0].series[0].sweeps[0].traces.clear();
    std::vector<TraceSpec>& traces = rec.pulse.groups[0].series[0].sweeps[0].traces;
    for (double s : {scale, -scale})
        for (bool little : {true, false})
            for (const std::vector<double>* v : {&shortValues, &longValues}) {
                TraceSpec t = Trace(0, *v, s);
                t.littleEndian = little;
                traces.push_back(t);
            }
    OpenBundle(rec);

    // Short traces first, before any long trace of the same scale was loaded; then the long ones; then the short
    // ones again; factors alternate so that nothing kept from an earlier load may be used for a later one.
    const uint32_t order[] = {0, 2, 4, 6, 1, 3, 5, 7, 0, 2, 4, 6, 1, 5, 3, 7};
    for (double f : {factor, 1.0, factor})
        for (uint32_t t : order) {
            SCOPED_TRACE("trace " + std::to_string(t) + " factor " + std::to_string(f));
            const std::vector<long double> raws = RawsOf(traces[t].samples.values, 0);
            ExpectSweep(t, 1, f, ExpectedValues(raws, traces[t].dataScale, f, 1), 0.0, traces[t].xInterval);
            if (t % 2 == 1)
                ExpectSweep(t, 6, f, ExpectedValues(raws, traces[t].dataScale, f, 6), 0.0, traces[t].xInterval);
        }

    // The zero sample: +0.0 in every load, short and long, although its scaled value is -0.0.
    ASSERT_EQ(longValues[0], 0.0);
    ASSERT_TRUE(std::signbit(Scaled(0.0L, -scale, factor)));
    for (uint32_t t : {4u, 5u, 6u, 7u}) {
        Buffer out(traces[t].samples.values.size());
        ASSERT_GT(LoadSweepTrace(out.at(), 0, 0, 0, t, 1, factor), 0);
        EXPECT_EQ(std::bit_cast<uint64_t>(out.data[0]), 0u) << t;
    }
    EXPECT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
}

TEST_F(SweepValuesTest, LongTracesOfEveryFormatOverManyReads) {
    // Long enough to need many reads of the data file; block lengths that straddle the reads.
    for (int format : {0, 1, 2, 3}) {
        SCOPED_TRACE(format);
        std::vector<double> values(70001);
        for (size_t i = 0; i < values.size(); ++i) {
            const double ramp = static_cast<double>(static_cast<int64_t>(i * 7919 % 60001) - 30000);
            values[i] = format >= 2 ? ramp / 7.0 : (format == 1 ? ramp * 65537.0 : ramp);
        }
        const double scale = format == 1 ? 1e-12 / 3.0 : 0.1;
        OpenBundle(OneSweep({Trace(format, values, scale)}), "long.dat");
        const std::vector<long double> raws = RawsOf(values, format);
        for (uint32_t compression : {1u, 7u, 1000u, 65539u})
            ExpectSweep(0, compression, 3.0, ExpectedValues(raws, scale, 3.0, compression), 0.0, 5e-5);
        CloseAll();
    }
}

// ---- Formats that store nothing ---------------------------------------------------------------------------------

TEST_F(SweepValuesTest, FormatsAboveThreeYieldZerosWithoutReading) {
    for (int format : {4, 5, 255}) {
        SCOPED_TRACE(format);
        TraceSpec t = Trace(format, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1.0);
        t.dataOffsetOverride = 0x7FFFFFF0;  // far beyond the end of the file: nothing may be read there
        t.xInterval = 1e-3;
        OpenBundle(OneSweep({t}), "none.dat");
        for (uint32_t compression : {1u, 4u, 10u, 11u, 0u}) {
            SCOPED_TRACE(compression);
            const size_t count = (10 + BlockLength(compression) - 1) / BlockLength(compression);
            ExpectSweep(0, compression, 5.0, std::vector<double>(count, 0.0), 0.0, 1e-3);
        }
        CloseAll();
    }
}

}  // namespace
