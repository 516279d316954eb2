// Loads of many sweeps (series and group loads, and the handle library's requests over many sweeps) in two steps:
// one walk over every sweep that totals what the load will write, so that the total is checked before anything is
// written, and that plans the runs of the first sweeps on the way; then loading the planned runs, and planning
// the next sweeps as long as any are left. A plan has a fixed size, whatever the number of sweeps; consecutive
// sweeps whose runs repeat one layout at one distance in the file (the common case) share one entry of it, so
// that most loads walk their sweeps' records once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SampleRun.h"

namespace heka {

// What loading one sweep of a load over many does: load its run, or, in the compatibility libraries' series and
// group loads, report why it loads nothing.
enum class SweepKind : uint8_t {
    Run,           // loads its run
    TraceMissing,  // the sweep lacks the trace: code 1
    NoDataFile,    // no data file is open: code 16
    NoSweeps,      // stands for a series without sweeps: nothing loaded, nothing reported
};

// One sweep of a load over many, as the walk over the load's sweeps gives it.
struct SweepStep {
    SampleRun run;
    TimeAxis axis;       // the time axis of its points
    uint64_t total = 0;  // what it adds to the load's total
    SweepKind kind = SweepKind::Run;
    bool seriesStart = false;  // the first sweep of its series
};

// Consecutive sweeps of one kind, the first of them perhaps the first of its series and none of the others: of
// one layout, the first sample of each sweep's run `stride` bytes after that of the sweep before. A single sweep
// keeps its own time axis.
struct PlannedSweeps {
    SampleRun run;  // the first sweep's
    TimeAxis axis;
    int64_t stride = 0;
    uint32_t sweeps = 1;
    SweepKind kind = SweepKind::Run;
    bool seriesStart = false;
};

// The run of sweep k of the planned sweeps.
inline SampleRun RunOfPlanned(const PlannedSweeps& planned, uint32_t k) {
    SampleRun run = planned.run;
    run.firstSample += static_cast<uint64_t>(planned.stride * static_cast<int64_t>(k));
    return run;
}

// The planned runs of the next sweeps of a load, in order, in a fixed number of entries.
class SweepPlan {
public:
    static constexpr size_t kEntries = 512;

    void clear() { count_ = 0; }
    // Adds the sweep: to the last entry when sweeps may share one (they load without a time axis of their own)
    // and it continues that entry's sweeps; false, adding nothing, when it needs an entry and none is left.
    bool add(const SweepStep& step, bool share) {
        if (share && count_ > 0 && Continues(entries_[count_ - 1], step)) {
            PlannedSweeps& last = entries_[count_ - 1];
            if (last.sweeps == 1) last.stride = static_cast<int64_t>(step.run.firstSample - last.run.firstSample);
            ++last.sweeps;
            return true;
        }
        return addEntry(step);
    }
    size_t size() const { return count_; }
    const PlannedSweeps& operator[](size_t k) const { return entries_[k]; }

private:
    // Another sweep of the same kind within the series; of runs, one of the same layout that, from the third sweep
    // on, keeps the distance between the first two.
    static bool Continues(const PlannedSweeps& last, const SweepStep& step) {
        if (step.seriesStart || step.kind != last.kind || last.sweeps == UINT32_MAX) return false;
        if (step.kind != SweepKind::Run) return true;
        if (last.sweeps > 1 && RunOfPlanned(last, last.sweeps).firstSample != step.run.firstSample) return false;
        return SameLayout(last.run, step.run);
    }
    bool addEntry(const SweepStep& step);

    PlannedSweeps entries_[kEntries];
    size_t count_ = 0;
};

// Plans a load's sweeps as its walk gives them. A walk has a small Position, begin() and
// next(Position&, SweepStep&), which gives the step of the sweep at the position and moves past it (false when no
// sweep is left).
template <class Walk>
class PlannedWalk {
public:
    using Position = typename Walk::Position;

    // share: the sweeps load as values, so that consecutive ones may share an entry of the plan.
    PlannedWalk(SweepPlan& plan, const Walk& walk, bool share) : plan_(plan), walk_(walk), share_(share) {}

    // Walks every sweep and returns the sum of their totals; the plan then holds the first sweeps.
    uint64_t survey() {
        plan_.clear();
        uint64_t total = 0;
        Position at = walk_.begin();
        more_ = plan(at, total);
        for (resume_ = at; walk_.next(at, step_);) total += step_.total;
        return total;
    }

    // Plans the sweeps after those planned: false when none is left.
    bool planMore() {
        if (!more_) return false;
        plan_.clear();
        uint64_t total = 0;
        Position at = resume_;
        more_ = plan(at, total);
        resume_ = at;
        return true;
    }

private:
    // Plans sweeps from the position on, adding up their totals, until none is left (false) or the plan is full
    // (true; the position is then that of the sweep the plan could not take).
    bool plan(Position& at, uint64_t& total) {
        for (Position before = at; walk_.next(at, step_); before = at) {
            if (!plan_.add(step_, share_)) {
                at = before;
                return true;
            }
            total += step_.total;
        }
        return false;
    }

    SweepPlan& plan_;
    const Walk& walk_;
    bool share_;
    SweepStep step_;
    Position resume_{};  // the first sweep that the plan could not take
    bool more_ = false;
};

}  // namespace heka
