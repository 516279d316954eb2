// Tiller's recording: one open recording of either format behind one interface, the working memory that loads
// on it borrow, and the whole-tree view built on first use. Everything a handle's const methods touch is either
// immutable after opening or guarded, so that any number of threads can read one recording at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ErrorState.h"
#include "SampleLoop.h"
#include "StimulusCommand.h"
#include "tiller.h"

namespace tiller {

// A call refused with a status; raised inside the library and turned into the call's result at the boundary.
struct Refused {
    tiller_status status;
    std::string message;  // empty: the status's own text
    tiller_cause cause = TILLER_CAUSE_NONE;
    std::string file;  // the file the failure is about, or empty
};
[[noreturn]] void Refuse(tiller_status status, std::string message = {});
// A refusal about a file, with its finer cause.
[[noreturn]] void RefuseAbout(tiller_status status, tiller_cause cause, std::string file, std::string message);

// Where one trace of one sweep lies and how its points are timed.
struct TraceSource {
    heka::SampleRun run;
    heka::TimeAxis axis;
};

// Workspaces for loads: one per load running at a time, kept for the next load once it is done.
class WorkspacePool {
public:
    class Lease {
    public:
        Lease(WorkspacePool& pool, std::unique_ptr<heka::Workspace> workspace)
            : pool_(pool), workspace_(std::move(workspace)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.giveBack(std::move(workspace_)); }
        heka::Workspace& operator*() const { return *workspace_; }

    private:
        WorkspacePool& pool_;
        std::unique_ptr<heka::Workspace> workspace_;
    };

    Lease borrow();

private:
    void giveBack(std::unique_ptr<heka::Workspace> workspace);
    std::mutex mutex_;
    std::vector<std::unique_ptr<heka::Workspace>> idle_;
};

// The tree view of tiller_get_tree, with the storage behind its arrays.
struct TreeView {
    tiller_tree tree{};
    std::vector<tiller_group_info> groups;
    std::vector<tiller_series_info> series;
    std::vector<tiller_sweep_info> sweeps;
    std::vector<tiller_trace_info> traces;
};

class Recording {
public:
    virtual ~Recording() = default;

    virtual tiller_format format() const = 0;

    // Counts, checked indices: each raises the index status of the first index out of range.
    virtual uint32_t groupCount() const = 0;
    virtual uint32_t seriesCount(uint32_t g) const = 0;
    virtual uint32_t sweepCount(uint32_t g, uint32_t s) const = 0;
    virtual uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) const = 0;

    virtual void recordingInfo(tiller_recording_info& info) const = 0;
    virtual void groupInfo(uint32_t g, tiller_group_info& info) const = 0;
    virtual void seriesInfo(uint32_t g, uint32_t s, tiller_series_info& info) const = 0;
    virtual void sweepInfo(uint32_t g, uint32_t s, uint32_t w, tiller_sweep_info& info) const = 0;
    virtual void traceInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t t, tiller_trace_info& info) const = 0;

    virtual void sweepMarkerTimes(uint32_t g, uint32_t s, uint32_t w, int32_t timeBase, double times[4]) const = 0;
    virtual void traceMarkerTimes(uint32_t g, uint32_t s, uint32_t w, uint32_t t, int32_t timeBase,
                                  double times[10]) const = 0;

    virtual const void* record(int32_t level, uint32_t g, uint32_t s, uint32_t w, uint32_t t) const = 0;
    virtual const void* treeList(int32_t tree, uint32_t& count) const = 0;
    virtual const void* treeRoot(int32_t tree, size_t& size) const = 0;

    // Where trace t of sweep w lies, and with a time base also its points' time axis; false when the sweep lacks
    // the trace (the indices above it are checked).
    virtual bool traceSource(uint32_t g, uint32_t s, uint32_t w, uint32_t t, double factor, const int32_t* timeBase,
                             TraceSource& source) const = 0;

    // The stimulus of sweep w: the channels of its stimulation, what channel c is (all but its indices), the
    // channel that trace t's records name (-1 for none), and channel c's segments in the sweep with the sweep's
    // sampling. A channel the stimulation lacks is refused as an invalid argument; a stimulus that is not
    // rebuilt, or records that contradict themselves, raise a heka::StimulusFault.
    virtual uint32_t stimulusChannelCount(uint32_t g, uint32_t s, uint32_t w) const = 0;
    virtual void stimulusChannelInfo(uint32_t g, uint32_t s, uint32_t w, uint32_t c,
                                     tiller_stimulus_channel_info& info) const = 0;
    virtual int32_t traceStimulusChannel(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const = 0;
    virtual heka::SweepStimulus stimulus(uint32_t g, uint32_t s, uint32_t w, uint32_t c) const = 0;

    const tiller_tree& tree() const;
    WorkspacePool& workspaces() const { return workspaces_; }

    // The name of the data file, as the recording was opened with it (messages about its samples name it).
    const std::string& dataFileName() const { return dataFileName_; }
    void setDataFileName(std::string name) { dataFileName_ = std::move(name); }
    // Samples of sweep w's first trace that the data file holds (all of them, unless it ends before): the length
    // of the sweep's stimulus command, as of a load of that trace.
    uint64_t firstTraceSamplesHeld(uint32_t g, uint32_t s, uint32_t w) const;

    // Positions in the tree view's arrays: of group g's first series, of series s's first sweep and of sweep w's
    // first trace (the indices are those of a record that exists).
    uint32_t firstSeries(uint32_t g) const { return groupFirst_[g]; }
    uint32_t firstSweep(uint32_t g, uint32_t s) const { return seriesFirst_[groupFirst_[g] + s]; }
    uint32_t firstTrace(uint32_t g, uint32_t s, uint32_t w) const { return sweepFirst_[firstSweep(g, s) + w]; }

    // Numbers every series, sweep and trace in the tree view's order; done once, when the recording has opened.
    void index();

private:
    std::string dataFileName_;
    std::vector<uint32_t> groupFirst_, seriesFirst_, sweepFirst_;
    mutable WorkspacePool workspaces_;
    mutable std::once_flag treeBuilt_;
    mutable std::unique_ptr<TreeView> treeView_;
};

// Opens the recording that path names, of whichever format its files are (tl_open.cpp); a recording that does
// not open is refused with its status, cause, file and message.
std::unique_ptr<Recording> OpenRecording(const std::string& path);

// The parts of a recording that a reader's failure to open it can be about.
enum class Part { DataFile, StimulusTree, PulseTree, AmplifierTree };

// A reader's failure to open a recording: what it stored and the part it is about.
struct OpenAttempt {
    heka::ErrorState errors;
    Part part = Part::DataFile;
};

// The two formats, each over its reader's recording (patchmaster/, pulse/): the recording whose data file is
// name, or null with the failure in attempt. A recording opens only when no failure at all was reported.
std::unique_ptr<Recording> OpenPatchMaster(const std::string& name, OpenAttempt& attempt);
std::unique_ptr<Recording> OpenPulse(const std::string& name, OpenAttempt& attempt);

// Refuses a stimulus channel c that a stimulation of `channels` channels lacks.
void CheckStimulusChannel(uint32_t c, uint32_t channels);

// Copies text into a fixed field, cut to leave room for the terminating zero.
template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t k = 0; k < length; ++k) field[k] = text[k];
    for (size_t k = length; k < N; ++k) field[k] = '\0';
}

}  // namespace tiller
