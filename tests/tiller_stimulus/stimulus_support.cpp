/*
 * Builds recordings from stimulus specs and reads their stimulus back through the tiller calls, in
 * two ways. Segments and Command expect success: they size their buffers from ChannelInfo and
 * return just what was written. TrySegments and TryCommand take any status and run on a buffer
 * prefilled with a sentinel, so that a test can tell which elements a call touched. The stimulus
 * calls here all address group 0, the group whose first series Bundle fills.
 */
#include "stimulus_support.h"

#include <cctype>
#include <cstring>

#include "real_recordings.h"

namespace tst {

namespace {

// Marks a value as not written; a command that really held this value would pass for untouched.
constexpr double kSentinel = -12345.5;

rw::pm::SegmentSpec Segment(uint8_t segmentClass, double level, double seconds, uint8_t storeKind) {
    rw::pm::SegmentSpec segment;
    segment.segmentClass = segmentClass;
    segment.voltage = level;
    segment.duration = seconds;
    segment.storeKind = storeKind;
    // Factors of 1 keep level and duration from being scaled from sweep to sweep; a test that
    // wants scaling sets its own.
    segment.voltageFactor = 1.0;
    segment.durationFactor = 1.0;
    return segment;
}

// Compares bytes, so it needs no operator== of T and also serves NaN. A start at or past the end
// gives true.
template <class T>
bool AllSentinel(const std::vector<T>& buffer, size_t from, const T& sentinel) {
    for (size_t k = from; k < buffer.size(); ++k)
        if (std::memcmp(&buffer[k], &sentinel, sizeof(T)) != 0) return false;
    return true;
}

}  // namespace

// A failed open is recorded without stopping the test, so tests check get() for null before going
// on.
Handle::Handle(const std::string& path) {
    const tiller_status status = tiller_open(path.c_str(), &recording_);
    EXPECT_EQ(status, TILLER_OK) << path << ": " << tiller_last_message();
}

rw::pm::SegmentSpec Constant(double level, double seconds, uint8_t storeKind) {
    return Segment(0, level, seconds, storeKind);
}

rw::pm::SegmentSpec Ramp(double level, double seconds, uint8_t storeKind) {
    return Segment(1, level, seconds, storeKind);
}

// points[w][t] is the sample count of trace t of sweep w: {{4}, {4}} gives two sweeps of one
// 4-sample trace each. The samples are all 0, since only their number matters here.
rw::pm::Recording Bundle(const rw::pm::StimSpec& stim, const std::vector<std::vector<size_t>>& points,
                         double interval) {
    rw::pm::Recording recording;
    recording.stim = stim;
    rw::pm::SeriesSpec& series = recording.pulse.groups[0].series[0];
    series.sweeps.clear();
    for (size_t w = 0; w < points.size(); ++w) {
        rw::pm::SweepSpec sweep;
        // Stored sweep numbers count from 1, the indices of the calls from 0.
        sweep.sweepNumber = static_cast<int32_t>(w + 1);
        sweep.traces.clear();
        for (size_t count : points[w]) {
            rw::pm::TraceSpec trace;
            trace.xInterval = interval;
            trace.samples = rw::Samples::generated(count, [](size_t) { return 0.0; });
            sweep.traces.push_back(trace);
        }
        series.sweeps.push_back(sweep);
    }
    return recording;
}

uint32_t ChannelCount(const tiller_recording* recording, At at) {
    uint32_t count = 0;
    EXPECT_EQ(tiller_stimulus_channel_count(recording, 0, at.series, at.sweep, &count), TILLER_OK)
        << tiller_last_message();
    return count;
}

tiller_stimulus_channel_info ChannelInfo(const tiller_recording* recording, At at) {
    tiller_stimulus_channel_info info{};
    EXPECT_EQ(tiller_get_stimulus_channel_info(recording, 0, at.series, at.sweep, at.channel, &info), TILLER_OK)
        << tiller_last_message();
    return info;
}

std::vector<tiller_stimulus_segment> Segments(const tiller_recording* recording, At at) {
    // The spare element keeps the buffer from being empty, and lets a call that returns one
    // segment too many show up in the size.
    std::vector<tiller_stimulus_segment> segments(ChannelInfo(recording, at).segment_count + 1);
    uint32_t written = 0;
    EXPECT_EQ(tiller_stimulus_segments(recording, 0, at.series, at.sweep, at.channel, segments.data(),
                                       static_cast<uint32_t>(segments.size()), &written),
              TILLER_OK)
        << tiller_last_message();
    segments.resize(written);
    return segments;
}

std::vector<double> Command(const tiller_recording* recording, At at) {
    std::vector<double> values(ChannelInfo(recording, at).sample_count + 1);
    uint64_t written = 0;
    EXPECT_EQ(
        tiller_stimulus_command(recording, 0, at.series, at.sweep, at.channel, values.data(), values.size(), &written),
        TILLER_OK)
        << tiller_last_message();
    values.resize(written);
    return values;
}

namespace {

// Calls fill(buffer, written) on a buffer of capacity + 8 results prefilled with the sentinel.
template <class T, class Written, class Fill>
Outcome Try(uint64_t capacity, const T& sentinel, Fill&& fill) {
    // The call is told only capacity; the 8 elements behind it catch an overrun. With capacity 3
    // the buffer holds 11.
    std::vector<T> buffer(capacity + 8, sentinel);
    // A nonzero start shows whether a refused call left the count alone.
    Written written = 7;
    const tiller_status status = fill(buffer.data(), &written);
    // After a failure nothing counts as written, so both checks cover the whole buffer. After a
    // success with 4 written, the first check starts at element 4.
    const uint64_t done = status == TILLER_OK ? written : 0;
    return {status, tiller_last_message(), written, AllSentinel(buffer, done, sentinel),
            AllSentinel(buffer, 0, sentinel)};
}

}  // namespace

Outcome TrySegments(const tiller_recording* recording, At at, uint32_t capacity) {
    tiller_stimulus_segment sentinel;
    // Filling by bytes gives padding a known value too, which matters because AllSentinel compares
    // whole objects.
    std::memset(&sentinel, 0xA5, sizeof sentinel);
    return Try<tiller_stimulus_segment, uint32_t>(capacity, sentinel, [&](tiller_stimulus_segment* out, uint32_t* n) {
        return tiller_stimulus_segments(recording, 0, at.series, at.sweep, at.channel, out, capacity, n);
    });
}

Outcome TryCommand(const tiller_recording* recording, At at, uint64_t capacity) {
    return Try<double, uint64_t>(capacity, kSentinel, [&](double* out, uint64_t* n) {
        return tiller_stimulus_command(recording, 0, at.series, at.sweep, at.channel, out, capacity, n);
    });
}

std::string TestName(const char* text) {
    std::string name;
    // The cast is needed because isalnum is undefined for negative char values. Texts differing
    // only in punctuation give the same name, which GoogleTest does not accept within one suite.
    for (const char* p = text; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

std::string StimulusTest::Path(const std::string& name) const { return dir_.file(name); }

std::string StimulusTest::Write(const std::string& name, const rw::pm::Recording& recording) const {
    const std::string path = Path(name);
    recording.writeBundle(path);
    return path;
}

std::string StimulusTest::Copy(const std::string& source) const { return heka_test::CopyInto(dir_, source); }

}  // namespace tst
