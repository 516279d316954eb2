// What the loader tests share: a fresh directory per test, opening writer-made recordings through Fenwick's
// public header, output buffers that show every double written outside the expected range, and the values and
// points whole loads must give, from the arithmetic of tests/support/expected_values.h.
#pragma once

#include <fenwick.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "expected_values.h"
#include "recwriter.h"
#include "same_bits.h"
#include "scratch_dir.h"

namespace loadtest {

using heka_test::LengthPrefixed;
using heka_test::TextOf;

// Every test starts from a collected error code, time base 0 and trace of interest 0, and leaves nothing open.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetLastHEKAError();
        SetTimeBase(0);
        SetTraceOfInterest(0);
    }
    void TearDown() override {
        CloseAll();
        GetLastHEKAError();
    }
    // Closes the data file and releases the trees, before the next recording of a table of cases is opened.
    static void CloseAll() {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
    }

    // Writes the recording as a bundle and opens it; the opening must succeed without an error code.
    void OpenBundle(const rw::pm::Recording& rec, const std::string& name = "rec.dat") {
        const std::string path = dir_.file(name);
        rec.writeBundle(path);
        ASSERT_EQ(OpenDATFile(LengthPrefixed(path)), 1) << TextOf(GetHEKAErrorMessage);
        ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    }

    // Writes the recording in the sibling layout ("DATA", then the samples from byte 4 on), cuts the data file to
    // `size` bytes and opens it.
    void OpenCut(const rw::pm::Recording& rec, size_t size) {
        rec.sibling(dir_.file(""), "cut", "DATA");
        const rw::Bytes data = rec.sampleData(4, rw::Bytes{'D', 'A', 'T', 'A'});
        ASSERT_LE(size, data.size());
        rw::writeFile(dir_.file("cut.dat"), rw::truncated(data, size));
        ASSERT_EQ(OpenDATFile(LengthPrefixed(dir_.file("cut.dat"))), 1) << TextOf(GetHEKAErrorMessage);
        ASSERT_EQ(GetLastHEKAError(), 0) << TextOf(GetHEKAErrorMessage);
    }

    heka_test::ScratchDir dir_{"fenwick_load"};
};

// ---- Output buffers -----------------------------------------------------------------------------------------

// A signalling NaN with a payload that no load produces.
inline double Sentinel() { return std::bit_cast<double>(uint64_t{0x7FF4DEADBEEF0123}); }
inline bool IsSentinel(double v) { return std::bit_cast<uint64_t>(v) == 0x7FF4DEADBEEF0123; }

// A caller's buffer of doubles, all the sentinel, with a cursor into it.
struct Buffer {
    explicit Buffer(size_t doubles) : data(doubles, Sentinel()), cursor(data.data()) {}
    double** at() { return &cursor; }
    size_t advanced() const { return static_cast<size_t>(cursor - data.data()); }
    // Doubles from `from` to the end that no load touched.
    bool untouchedFrom(size_t from) const {
        for (size_t k = from; k < data.size(); ++k)
            if (!IsSentinel(data[k])) return false;
        return true;
    }
    std::vector<double> data;
    double* cursor;
};

using heka_test::Hex;
using heka_test::SameBits;

// ---- The arithmetic the loaders must reproduce ----------------------------------------------------------------

using heka_test::Averaged;
using heka_test::BlockLength;
using heka_test::Scaled;

inline std::vector<double> ScaledAll(const std::vector<long double>& raws, double scale, double factor) {
    std::vector<double> out;
    out.reserve(raws.size());
    for (long double raw : raws) out.push_back(Scaled(raw, scale, factor));
    return out;
}

inline std::vector<double> ExpectedValues(const std::vector<long double>& raws, double scale, double factor,
                                          uint32_t compression) {
    return Averaged(ScaledAll(raws, scale, factor), compression);
}

// Points (time of the block's first sample, value) for the values of ExpectedValues.
inline std::vector<double> AsPoints(const std::vector<double>& values, uint32_t compression, double start,
                                    double interval) {
    std::vector<double> out;
    for (size_t n = 0; n < values.size(); ++n) {
        const int64_t first = static_cast<int64_t>(n) * BlockLength(compression);
        out.push_back(static_cast<double>(first) * interval + start);
        out.push_back(values[n]);
    }
    return out;
}

// Raw numbers as a format stores them: integers as given, floats rounded to the stored width.
inline std::vector<long double> RawsOf(const std::vector<double>& values, int format) {
    std::vector<long double> raws;
    for (double v : values)
        raws.push_back(format == 2 ? static_cast<long double>(static_cast<float>(v)) : static_cast<long double>(v));
    return raws;
}

inline rw::Samples SamplesOf(const std::vector<double>& values) { return rw::Samples(values); }

// A recording of one group, one series and one sweep holding the given traces.
inline rw::pm::Recording OneSweep(std::vector<rw::pm::TraceSpec> traces) {
    rw::pm::Recording rec;
    rec.pulse.groups[0].series[0].sweeps[0].traces = std::move(traces);
    return rec;
}

inline rw::pm::TraceSpec Trace(int format, std::vector<double> values, double scale = 1.0) {
    rw::pm::TraceSpec t;
    t.dataFormat = format;
    t.dataScale = scale;
    t.samples = rw::Samples(std::move(values));
    return t;
}

}  // namespace loadtest
