// What the Tiller tests share: handles that close themselves, whole loads through Tiller, bit-for-bit comparison,
// and a table of writer-made recordings of every layout and sample format.
#pragma once

#include <gtest/gtest.h>
#include <tiller.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "real_recordings.h"
#include "recwriter.h"
#include "same_bits.h"
#include "scratch_dir.h"

namespace tillertest {

namespace fs = std::filesystem;

using heka_test::ScratchDir;

struct Closer {
    void operator()(tiller_recording* r) const { tiller_close(r); }
};
using Handle = std::unique_ptr<tiller_recording, Closer>;

// Opens path; the test fails (and the handle is null) when Tiller refuses it.
inline Handle Open(const std::string& path) {
    tiller_recording* r = nullptr;
    const tiller_status status = tiller_open(path.c_str(), &r);
    EXPECT_EQ(status, TILLER_OK) << path << ": " << tiller_last_message();
    return Handle(r);
}

using heka_test::Hex;
using heka_test::SameBits;

// A signalling NaN with a payload that no load produces, to show what a call wrote.
inline double Sentinel() { return std::bit_cast<double>(uint64_t{0x7FF4DEADBEEF0123}); }
inline bool IsSentinel(double v) { return std::bit_cast<uint64_t>(v) == 0x7FF4DEADBEEF0123; }

using heka_test::LengthPrefixed;
using heka_test::OpenFailure;
using heka_test::TextOf;

// Calls visit(info) for every trace of the recording, in the tree view's order.
template <class Visit>
void ForEachTrace(const tiller_recording* r, Visit&& visit) {
    const tiller_tree* tree = nullptr;
    ASSERT_EQ(tiller_get_tree(r, &tree), TILLER_OK) << tiller_last_message();
    for (uint32_t k = 0; k < tree->trace_count; ++k) visit(tree->traces[k]);
}

inline tiller_request Request(uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression = 1,
                              double factor = 1.0, int32_t timeBase = 0) {
    tiller_request r = TILLER_REQUEST(g, s, w, t);
    r.compression = compression;
    r.factor = factor;
    r.time_base = timeBase;
    return r;
}

// The request's values (or points: 2 doubles each) through Tiller, with a buffer of exactly the size it needs.
inline std::vector<double> Load(const tiller_recording* r, const tiller_request& request, bool points = false) {
    uint64_t count = 0;
    EXPECT_EQ(tiller_value_count(r, &request, &count), TILLER_OK) << tiller_last_message();
    std::vector<double> out(points ? 2 * count : count, Sentinel());
    uint64_t written = 0;
    const tiller_status status = points ? tiller_load_points(r, &request, out.data(), out.size(), &written)
                                        : tiller_load_values(r, &request, out.data(), out.size(), &written);
    EXPECT_EQ(status, TILLER_OK) << tiller_last_message();
    EXPECT_EQ(written, count);
    out.resize(points ? 2 * written : written);
    return out;
}

// Copies of the real recordings and of the demo files in dir (other tests hold the originals, some of them
// exclusively, at the same time); the names of their data files.
inline std::vector<std::string> RealRecordings(const ScratchDir& dir) {
    std::vector<std::string> files = heka_test::CopyRealRecordings(dir);
    for (const std::string& copy : heka_test::CopyDemoFiles(dir))
        if (copy.ends_with(".dat")) files.push_back(copy);
    return files;
}

// ---- Writer-made recordings -----------------------------------------------------------------------------------

inline rw::pm::TraceSpec Trace(int format, std::vector<double> values, double scale, bool littleEndian = true) {
    rw::pm::TraceSpec t;
    t.dataFormat = format;
    t.dataScale = scale;
    t.littleEndian = littleEndian;
    t.samples = rw::Samples(std::move(values));
    return t;
}

// n raw values that cover the format's range (for integers), with negative values, zero and extremes.
inline std::vector<double> Ramp(size_t n, int format, uint32_t seed) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>((k * 2654435761u + seed * 40503u) % 65536) - 32768.0;
        v[k] = format == 1 ? x * 65537.0 : format >= 2 ? x * 0.37 + 1e-3 * static_cast<double>(k) : x;
    }
    if (n > 2) v[1] = 0.0;
    return v;
}

// A PatchMaster recording of two groups with varying series, sweeps and traces: every sample format, both byte
// orders, an interleaved sweep, an x start, a sweep with fewer traces, a series without sweeps.
inline rw::pm::Recording Varied() {
    rw::pm::Recording rec;
    rec.pulse.groups.clear();
    for (int g = 0; g < 2; ++g) {
        rw::pm::GroupSpec group;
        group.label = "Group" + std::to_string(g + 1);
        group.series.clear();
        for (int s = 0; s < 2 + g; ++s) {
            rw::pm::SeriesSpec series;
            series.label = "S" + std::to_string(g) + std::to_string(s);
            series.seriesTime = 100.0 * g + 10.0 * s + 5e9;
            series.sweeps.clear();
            const int sweeps = (g == 1 && s == 2) ? 0 : 3;
            for (int w = 0; w < sweeps; ++w) {
                rw::pm::SweepSpec sweep;
                sweep.sweepNumber = w + 1;
                sweep.sweepTime = series.seriesTime + 0.5 * w;
                sweep.markers = {0.0, 0.01 * w, 0.0, 0.3};
                sweep.traces.clear();
                const int traces = (w == 2 && s == 0) ? 1 : 3;
                for (int t = 0; t < traces; ++t) {
                    const int format = (g + s + t + w) % 4;
                    rw::pm::TraceSpec trace = Trace(format, Ramp(700 + 37 * t + 11 * w, format, g * 100 + s * 10 + t),
                                                    format == 0 ? 6.25e-14 : 3.3e-7 * (t + 1), (t + w) % 2 == 0);
                    trace.label = "T" + std::to_string(t);
                    trace.yUnit = t == 1 ? "V" : "A";
                    trace.xInterval = 5e-5 * (s + 1);
                    trace.hasXStart = t == 2;
                    trace.xStart = 0.0125;
                    trace.markers[3] = 0.02 * (t + 1);
                    trace.stimChannel = 1;
                    sweep.traces.push_back(trace);
                }
                if (g == 0 && s == 1 && w == 1) sweep.interleaveBlock = 64;
                series.sweeps.push_back(sweep);
            }
            group.series.push_back(series);
        }
        rec.pulse.groups.push_back(group);
    }
    rec.stim.stimulations[0].sweepCount = 3;
    rec.stim.stimulations[0].channels[0].segments[0].voltageIncrement = 0.01;
    return rec;
}

// A Pulse data set of one group: two series, sweeps of one and of two traces, a leading block.
inline rw::pl::DataSet PulseSet() {
    rw::pl::DataSet set;
    set.pulse.groups[0].series.clear();
    for (int s = 0; s < 2; ++s) {
        rw::pl::SeriesSpec series;
        series.recordingMode = static_cast<uint8_t>(s == 0 ? 3 : 1);
        series.gainCode = 0x0101;
        series.sweeps.clear();
        for (int w = 0; w < 3; ++w) {
            rw::pl::SweepSpec sweep;
            sweep.sweepNumber = w + 1;
            sweep.sweepTime = 1000.0 + 10.0 * s + w;
            sweep.hasSecondTrace = (w + s) % 2 == 1;
            sweep.hasLeadingBlock = w == 2;
            sweep.dataScale = 3.0517578125e-13 * (w + 1);
            sweep.trace0 = rw::Samples(Ramp(500 + w, 0, w));
            if (sweep.hasSecondTrace) sweep.trace1 = rw::Samples(Ramp(500 + w, 0, w + 7));
            if (sweep.hasLeadingBlock) sweep.leading = rw::Samples(Ramp(500 + w, 0, 99));
            series.sweeps.push_back(sweep);
        }
        set.pulse.groups[0].series.push_back(series);
    }
    set.stim.stimulations[0].segments[0].voltageIncrement = 0.005;
    return set;
}

// The layouts of the varied recording: a bundle, and sibling files (data file, ".pul", ".pgf").
struct Written {
    std::string bundle, sibling, pulse;
};
inline Written WriteAll(const ScratchDir& dir) {
    Written w;
    const rw::pm::Recording rec = Varied();
    w.bundle = dir.file("varied.dat");
    rec.writeBundle(w.bundle);
    fs::create_directories(dir.file("sib"));
    rec.sibling(dir.file("sib"), "varied");
    w.sibling = dir.file("sib/varied.dat");
    fs::create_directories(dir.file("pl"));
    PulseSet().write(dir.file("pl"), "set");
    w.pulse = dir.file("pl/set.dat");
    return w;
}

}  // namespace tillertest
