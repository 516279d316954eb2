// recdump's view of a recording: one open Tiller handle, its tree view, and Tiller's failures as recdump reports
// them. Indices here are Tiller's zero-based ones; recdump's command line and outline number from 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tiller.h"

namespace recdump {

// A failure that Tiller reported: the call's status and the message it gave.
struct TillerError {
    tiller_status status = TILLER_OK;
    std::string message;
};

// The status of the call just made with the calling thread's message.
TillerError ErrorOf(tiller_status status);
// "Tiller error 4: Group index out of range."
std::string Describe(const TillerError& error);
// Why a recording did not open: Tiller's message, which names the file and says what is wrong with it, and its
// status ("... (Tiller error 108: NOT_A_RECORDING)").
std::string DescribeOpenFailure(const TillerError& error);

// "trace 2 of sweep 1 of series 3", from zero-based indices.
std::string TraceOfSweep(uint32_t s, uint32_t w, uint32_t t);

// One sweep's load: values, or (time, value) points with times counted under the time base (0: from the
// recording's first sweep, 3: from the sweep's own start).
struct SweepLoad {
    uint32_t group = 0, series = 0, sweep = 0, trace = 0;
    uint32_t compression = 1;
    double factor = 1.0;
    bool points = false;
    int32_t timeBase = 0;
};

class Recording {
public:
    explicit Recording(tiller_recording* handle);  // takes the handle, which must hold a tree view
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const char* formatName() const;  // "PatchMaster bundle", "PatchMaster recording", "Pulse data set"
    bool isPulse() const { return info_.format == TILLER_FORMAT_PULSE; }
    const tiller_recording_info& info() const { return info_; }

    // The tree view: every index must name a record that exists (the counts say which do).
    uint32_t groupCount() const { return tree_->group_count; }
    const tiller_group_info& group(uint32_t g) const { return tree_->groups[g]; }
    const tiller_series_info& series(uint32_t g, uint32_t s) const;
    const tiller_sweep_info& sweep(uint32_t g, uint32_t s, uint32_t w) const;
    // Trace t of the sweep, or null when the sweep holds fewer traces.
    const tiller_trace_info* trace(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const;

    // Tiller's own refusal of an index that names no record: of group g, of series s of it, of sweep w of that
    // series, of trace t of that sweep (the levels asked about are those given).
    TillerError refusal(uint32_t g, std::optional<uint32_t> s = {}, std::optional<uint32_t> w = {},
                        std::optional<uint32_t> t = {}) const;

    // Marker times under time base 0.
    std::array<double, 4> sweepMarkers(uint32_t g, uint32_t s, uint32_t w) const;
    std::array<double, 10> traceMarkers(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const;

    // The stimulus of sweep w as Tiller rebuilds it, channel c counted from 0. Each gives Tiller's failure (status
    // TILLER_OK when there is none), so that a command may go on without the stimulus or end saying why.
    TillerError stimulusChannelCount(uint32_t g, uint32_t s, uint32_t w, uint32_t& count) const;
    TillerError stimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                tiller_stimulus_channel_info& info) const;
    TillerError stimulusSegments(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                 std::vector<tiller_stimulus_segment>& segments) const;
    // The command into values, resized to it.
    TillerError stimulusCommand(uint32_t g, uint32_t s, uint32_t w, uint32_t c, std::vector<double>& values) const;
    // The channel that drove trace t of the sweep, or -1 where the records name none.
    int32_t traceStimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const;

    // How many values a request gives.
    uint64_t valueCount(const tiller_request& request) const;
    // Loads one sweep's trace into buffer (resized to fit) and returns the values or points written; a failure
    // ends the command, naming the sweep.
    uint64_t load(const SweepLoad& load, std::vector<double>& buffer) const;

private:
    tiller_recording* handle_;
    tiller_recording_info info_{};
    const tiller_tree* tree_ = nullptr;
};

struct OpenResult {
    std::unique_ptr<Recording> recording;  // set when it opened
    TillerError error;
};

// Opens the recording that path names (any of its files), whatever its format.
OpenResult OpenRecording(const std::string& path);

}  // namespace recdump
