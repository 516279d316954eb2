// The refusals, the workspaces of a recording's loads and its tree view.
#include "tl_recording.h"

#include "HEKAGlobals.h"
#include "tl_words.h"

using namespace heka;

namespace tiller {

void Refuse(tiller_status status, std::string message) {
    throw Refused{status, std::move(message), TILLER_CAUSE_NONE, {}};
}

void RefuseAbout(tiller_status status, tiller_cause cause, std::string file, std::string message) {
    // The initialiser follows the member order of Refused, in which message comes before cause,
    // unlike the parameters here.
    throw Refused{status, std::move(message), cause, std::move(file)};
}

void CheckStimulusChannel(uint32_t c, uint32_t channels) {
    // Channels count from 0, so c equal to the count is already refused: with 2 channels, c = 2
    // reads "2 stimulus channels" and "3rd".
    if (c >= channels)
        Refuse(TILLER_INVALID_ARGUMENT, "The sweep's stimulation has " +
                                            Counted(channels, "stimulus channel", "stimulus channels") + ", and the " +
                                            Ordinal(c) + " was asked for.");
}

// ---- Workspaces -----------------------------------------------------------------------------------------------

WorkspacePool::Lease WorkspacePool::borrow() {
    {
        // The lock ends with this block, so a new workspace is allocated below without holding up
        // other loads.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Workspace> workspace = std::move(idle_.back());
            idle_.pop_back();
            // Lease cannot be copied or moved, so it is built directly in the caller's storage and
            // its destructor hands the workspace back once.
            return Lease(*this, std::move(workspace));
        }
    }
    // A new workspace needs no zero fill: its table is marked valid only once built.
    auto workspace = std::unique_ptr<Workspace>(new Workspace);
    workspace->int16.valid = false;
    return Lease(*this, std::move(workspace));
}

void WorkspacePool::giveBack(std::unique_ptr<Workspace> workspace) {
    if (!workspace) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // This runs from Lease's destructor, where an escaping exception would end the program.
    try {
        idle_.push_back(std::move(workspace));
    } catch (...) {
        // No room to keep it: it is released here instead.
    }
}

// ---- Tree view ------------------------------------------------------------------------------------------------

namespace {

// The tree in depth-first order; an item's first_* field is where its children start in the next array.
void BuildTree(const Recording& recording, TreeView& view) {
    const uint32_t groups = recording.groupCount();
    view.groups.resize(groups);
    for (uint32_t g = 0; g < groups; ++g) {
        tiller_group_info& group = view.groups[g];
        recording.groupInfo(g, group);
        // The start is the number of series collected so far: groups of 2 and 3 series get 0 and
        // 2. A group without series gets the position where the next one's begin.
        group.first_series = static_cast<uint32_t>(view.series.size());
        for (uint32_t s = 0; s < group.series_count; ++s) {
            view.series.emplace_back();
            recording.seriesInfo(g, s, view.series.back());
            const uint32_t sweeps = view.series.back().sweep_count;
            view.series.back().first_sweep = static_cast<uint32_t>(view.sweeps.size());
            for (uint32_t w = 0; w < sweeps; ++w) {
                view.sweeps.emplace_back();
                recording.sweepInfo(g, s, w, view.sweeps.back());
                const uint32_t traces = view.sweeps.back().trace_count;
                view.sweeps.back().first_trace = static_cast<uint32_t>(view.traces.size());
                for (uint32_t t = 0; t < traces; ++t) {
                    view.traces.emplace_back();
                    recording.traceInfo(g, s, w, t, view.traces.back());
                }
            }
        }
    }
    view.tree.group_count = groups;
    view.tree.series_count = static_cast<uint32_t>(view.series.size());
    view.tree.sweep_count = static_cast<uint32_t>(view.sweeps.size());
    view.tree.trace_count = static_cast<uint32_t>(view.traces.size());
    // The pointers are taken only now that the arrays have their final size, as growth may move a
    // vector's storage.
    view.tree.groups = view.groups.data();
    view.tree.series = view.series.data();
    view.tree.sweeps = view.sweeps.data();
    view.tree.traces = view.traces.data();
}

}  // namespace

// Running totals become start positions. If group 0 has series of 3 and 2 sweeps and group 1 has
// one series, groupFirst_ is {0, 2} and seriesFirst_ {0, 3, 5}, so firstSweep(1, 0) reads
// seriesFirst_[2 + 0] = 5. The loops must nest as in BuildTree, or these positions would not match
// the view's arrays.
void Recording::index() {
    uint32_t series = 0, sweeps = 0, traces = 0;
    const uint32_t groups = groupCount();
    for (uint32_t g = 0; g < groups; ++g) {
        groupFirst_.push_back(series);
        const uint32_t seriesOfGroup = seriesCount(g);
        for (uint32_t s = 0; s < seriesOfGroup; ++s, ++series) {
            seriesFirst_.push_back(sweeps);
            const uint32_t sweepsOfSeries = sweepCount(g, s);
            for (uint32_t w = 0; w < sweepsOfSeries; ++w, ++sweeps) {
                sweepFirst_.push_back(traces);
                traces += traceCount(g, s, w);
            }
        }
    }
}

uint64_t Recording::firstTraceSamplesHeld(uint32_t g, uint32_t s, uint32_t w) const {
    TraceSource source;
    // No time base is passed, since only the run is needed here; a sweep without a first trace
    // counts as 0 samples.
    if (!traceSource(g, s, w, 0, 1.0, nullptr, source)) return 0;
    return SamplesInFile(source.run, static_cast<uint64_t>(NativeFileSize(source.run.file)));
}

const tiller_tree& Recording::tree() const {
    // Concurrent first callers wait here until one of them has built the view. If building throws,
    // treeView_ stays unset and the next call tries again.
    std::call_once(treeBuilt_, [this] {
        auto view = std::make_unique<TreeView>();
        BuildTree(*this, *view);
        treeView_ = std::move(view);
    });
    return treeView_->tree;
}

}  // namespace tiller
