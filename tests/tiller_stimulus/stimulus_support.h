// Helpers of the stimulus tests: a directory of the test's own, PatchMaster bundles from the writer whose traces
// are as long as their stimulus says (or as a case wants them), Tiller handles that close themselves, and the
// stimulus calls with their results checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recwriter.h"
#include "scratch_dir.h"
#include "tiller.h"

namespace tst {

// An open recording, closed when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(const std::string& path);
    ~Handle() { tiller_close(recording_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    const tiller_recording* get() const { return recording_; }
    operator const tiller_recording*() const { return recording_; }

private:
    tiller_recording* recording_ = nullptr;
};

// A sweep of the first group by its indices.
struct At {
    uint32_t series = 0, sweep = 0, channel = 0;
};

// A segment of the writer: a class, its level in the first sweep and its duration in seconds, stored unless told
// otherwise; the level and the duration keep from sweep to sweep (factor 1, increment 0) until a case says
// otherwise.
rw::pm::SegmentSpec Constant(double level, double seconds, uint8_t storeKind = 1);
rw::pm::SegmentSpec Ramp(double level, double seconds, uint8_t storeKind = 1);

// A bundle of one group and one series of sweeps numbered 1, 2, ... (SweepNumber), all of stimulation 1 (StimIndex)
// and each with one trace per entry of `points[sweep]` holding that many samples at `interval` seconds, driven by
// stimulus channel 1.
rw::pm::Recording Bundle(const rw::pm::StimSpec& stim, const std::vector<std::vector<size_t>>& points, double interval);

// The stimulus calls, each expected to succeed.
uint32_t ChannelCount(const tiller_recording* recording, At at);
tiller_stimulus_channel_info ChannelInfo(const tiller_recording* recording, At at);
std::vector<tiller_stimulus_segment> Segments(const tiller_recording* recording, At at);
std::vector<double> Command(const tiller_recording* recording, At at);

// The status of each call, with what it left in a buffer prefilled with a sentinel that has room for `room`
// more results than needed: the results written, and whether anything beyond them changed.
struct Outcome {
    tiller_status status;
    std::string message;
    uint64_t written;
    bool untouchedBeyond;  // the buffer beyond the written results still holds the sentinel
    bool untouched;        // the whole buffer still holds the sentinel
};
Outcome TrySegments(const tiller_recording* recording, At at, uint32_t capacity);
Outcome TryCommand(const tiller_recording* recording, At at, uint64_t capacity);

// A case's text as the name of a test: letters and digits, everything else '_'.
std::string TestName(const char* text);

// A fresh directory of the test's own.
class StimulusTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const;
    // Writes the recording as a bundle and returns its path.
    std::string Write(const std::string& name, const rw::pm::Recording& recording) const;
    // A copy of a file of tests/data/recordings or examples/ in the test's directory (the tests never open the
    // committed files themselves, so that no test ever competes with another for them).
    std::string Copy(const std::string& source) const;

private:
    heka_test::ScratchDir dir_{"tiller_stimulus"};
};

}  // namespace tst
