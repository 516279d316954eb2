// The series and group loads of both compatibility libraries, over the plan of their sweeps (SweepPlan.h): each
// library gives the walk over its sweeps, and its loader of planned sweeps (LoadPlannedSweeps, or the 16-bit one).
#pragma once

#include <cstdint>

#include "ErrorState.h"
#include "SampleLoop.h"
#include "SweepPlan.h"
#include "TreeNavigation.h"

namespace heka {

// Loads one sweep at the cursor as the sweep loaders do, once the cursor and the sweep's indices have been checked:
// a sweep that lacks the trace gives code 1, no data file code 16, a failed read code 11 after what was read;
// returns the count loaded. loader: LoadPlannedSweeps, or the 16-bit one.
int32_t LoadSweepStepAtCursor(ErrorState& errors, SampleReader& reader, double** cursor, const SweepStep& step,
                              uint32_t compression, bool points, PlannedLoader loader);

// Loads planned sweeps at the cursor, plan after plan, by the rules of the series and group loads: each sweep as
// LoadSweepStepAtCursor loads it, after a cursor that is null or holds null has been refused with code 16; a sweep
// that yields nothing ends its series, and a series that yields nothing (its first sweep yields nothing, or it has
// no sweeps) ends the load.
class CursorLoad {
public:
    CursorLoad(ErrorState& errors, SampleReader& reader, double** cursor, const PlannedOutput& output,
               PlannedLoader loader)
        : errors_(errors), reader_(reader), cursor_(cursor), output_(output), loader_(loader) {}
    CursorLoad(const CursorLoad&) = delete;
    CursorLoad& operator=(const CursorLoad&) = delete;

    // Loads the plan's sweeps: false once the load has ended.
    bool load(const SweepPlan& plan);
    // Values (or points) loaded, as a 32-bit count.
    int32_t total() const { return static_cast<int32_t>(total_); }

private:
    bool loadEntry(const PlannedSweeps& planned);
    PlannedResult loadSweeps(const PlannedSweeps& planned, uint32_t first);

    ErrorState& errors_;
    SampleReader& reader_;
    double** cursor_;
    PlannedOutput output_;
    PlannedLoader loader_;
    uint32_t total_ = 0;
    uint64_t inSeries_ = 0;  // loaded from the current series
    bool skipping_ = false;  // the current series has ended
};

// The walk over the sweeps of series first to last - 1 of a group, in order, with one step of kind NoSweeps for a
// series without sweeps. describe(series, w, sweeps, step) gives the kind and total of sweep w of the series'
// sweeps, with its run and (for points) its time axis when it loads one.
template <class Group, class Describe>
class SeriesSweeps {
public:
    struct Position {
        uint32_t series = 0, sweep = 0;
        uint32_t sweeps = 0;  // of the series, from its first sweep on
    };

    SeriesSweeps(const Group* group, uint32_t first, uint32_t last, Describe describe)
        : group_(group), first_(first), last_(last), describe_(describe) {}

    Position begin() const { return {first_, 0, 0}; }

    bool next(Position& at, SweepStep& step) const {
        if (at.series >= last_) return false;
        const auto* series = &group_->SeriesList[at.series];
        step.seriesStart = at.sweep == 0;
        if (step.seriesStart) at.sweeps = SweepCountOf(series);
        if (at.sweeps == 0) {
            step.kind = SweepKind::NoSweeps;
            step.total = 0;
            at = {at.series + 1, 0, 0};
            return true;
        }
        describe_(series, at.sweep, at.sweeps, step);
        if (++at.sweep == at.sweeps) at = {at.series + 1, 0, 0};
        return true;
    }

private:
    const Group* group_;
    uint32_t first_, last_;
    Describe describe_;
};

// A series or group load of the walk's sweeps at the cursor: refused with code 16, before anything is written,
// when the sweeps' totals add up to more values than a 32-bit count holds (FitsLoadCount); returns the count.
template <class Walk>
int32_t LoadSweepsAtCursor(ErrorState& errors, SampleReader& reader, double** cursor, const Walk& walk,
                           uint32_t compression, bool points, PlannedLoader loader) {
    SweepPlan& plan = reader.workspace().plan;
    PlannedWalk<Walk> planned(plan, walk, !points);
    if (!FitsLoadCount(errors, planned.survey())) return 0;
    CursorLoad load(errors, reader, cursor, {compression, points}, loader);
    while (load.load(plan) && planned.planMore()) {}
    return load.total();
}

// The index checks of the compatibility loaders, alike for both trees. One sweep: load(group, series, sweep) of
// sweep w of series s of group g, after the cursor is found usable; code 2 when there is no such sweep.
template <class Tree, class LoadOne>
int32_t LoadSweepOfTree(ErrorState& errors, double** cursor, const Tree& tree, uint32_t g, uint32_t s, uint32_t w,
                        LoadOne&& load) {
    if (!UsableCursor(errors, cursor)) return 0;
    const auto* group = GroupAt(tree, g);
    const auto* series = SeriesAt(group, s);
    const auto* sweep = SweepAt(series, w);
    if (sweep == nullptr) {
        ReportSweepIndexError(errors);
        return 0;
    }
    return load(group, series, sweep);
}

// Series s of group g: load(group, s, s + 1), which loads the series from the first to before the last; code 3
// when there is no such series.
template <class Tree, class LoadSeries>
int32_t LoadSeriesOfTree(ErrorState& errors, const Tree& tree, uint32_t g, uint32_t s, LoadSeries&& load) {
    const auto* group = GroupAt(tree, g);
    if (SeriesAt(group, s) == nullptr) {
        ReportSeriesIndexError(errors);
        return 0;
    }
    return load(group, s, s + 1);
}

// Every series of group g: load(group, 0, its series count); code 4 when there is no such group.
template <class Tree, class LoadSeries>
int32_t LoadGroupOfTree(ErrorState& errors, const Tree& tree, uint32_t g, LoadSeries&& load) {
    const auto* group = GroupAt(tree, g);
    if (group == nullptr) {
        ReportGroupIndexError(errors);
        return 0;
    }
    return load(group, 0, SeriesCountOf(group));
}

}  // namespace heka
