// The plan of a load over many sweeps: which sweeps share an entry (one kind, one series, one layout, one
// distance from sweep to sweep), a plan that is full, and a walk planned in many plans that gives every sweep
// once, in order, with the total of them all.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SweepPlan.h"

namespace {

using heka::PlannedSweeps;
using heka::SweepKind;
using heka::SweepPlan;
using heka::SweepStep;

// The step's kind and its other fields stay at their defaults, so two results differ only in first
// sample and scale. The total equals the point count, 50.
SweepStep RunAt(uint64_t first, double scale = 1e-12) {
    SweepStep step;
    step.run.firstSample = first;
    step.run.pointCount = 50;
    step.run.scale = scale;
    step.total = 50;
    return step;
}

// Takes the step by value, so the caller's step keeps its own flag.
SweepStep Starting(SweepStep step) {
    step.seriesStart = true;
    return step;
}

// The run stays at its defaults, because the tests compare no sample position for these kinds.
SweepStep Of(SweepKind kind, bool seriesStart = false) {
    SweepStep step;
    step.kind = kind;
    step.seriesStart = seriesStart;
    return step;
}

// An entry as sweeps, stride, first sample.
struct Entry {
    uint32_t sweeps;
    // Signed, because sweeps may lie backwards in the file: 900, 700, 500 is a stride of -200. An
    // entry of a single sweep has stride 0.
    int64_t stride;
    uint64_t first;
};

struct Case {
    const char* why;
    std::vector<SweepStep> steps;
    // Passed to every add of the case; false keeps even evenly spaced sweeps in entries of their
    // own.
    bool share;
    std::vector<Entry> entries;
};

// An entry's second sweep fixes its stride and later ones must keep to it. With 100, 300, 600, 900
// the stride becomes 200, so 600 misses the expected 500 and opens a new entry, to which 900 gives
// stride 300.
TEST(SweepPlan, SweepsShareAnEntryWhileTheyRepeatOneLayoutAtOneDistance) {
    // Placed at 500, exactly where 100 and 300 would continue, so that only the byte order can
    // split the entry. The longer run below does the same for the point count.
    SweepStep bigEndian = RunAt(500);
    bigEndian.run.swapIntegers = true;
    SweepStep longer = RunAt(500);
    longer.run.pointCount = 51;
    const Case cases[] = {
        {"one distance", {RunAt(100), RunAt(300), RunAt(500), RunAt(700)}, true, {{4, 200, 100}}},
        {"backwards", {RunAt(900), RunAt(700), RunAt(500)}, true, {{3, -200, 900}}},
        {"the same place", {RunAt(100), RunAt(100), RunAt(100)}, true, {{3, 0, 100}}},
        {"another distance", {RunAt(100), RunAt(300), RunAt(600), RunAt(900)}, true, {{2, 200, 100}, {2, 300, 600}}},
        {"another scale", {RunAt(100), RunAt(300), RunAt(500, 2e-12)}, true, {{2, 200, 100}, {1, 0, 500}}},
        {"another byte order", {RunAt(100), RunAt(300), bigEndian}, true, {{2, 200, 100}, {1, 0, 500}}},
        {"another count", {RunAt(100), RunAt(300), longer}, true, {{2, 200, 100}, {1, 0, 500}}},
        {"a series starts",
         {RunAt(100), RunAt(300), Starting(RunAt(500)), RunAt(700)},
         true,
         {{2, 200, 100}, {2, 200, 500}}},
        {"sweeps with time axes of their own",
         {RunAt(100), RunAt(300), RunAt(500)},
         false,
         {{1, 0, 100}, {1, 0, 300}, {1, 0, 500}}},
        {"sweeps that lack the trace",
         {RunAt(100), Of(SweepKind::TraceMissing), Of(SweepKind::TraceMissing)},
         true,
         {{1, 0, 100}, {2, 0, 0}}},
        {"a run after them", {Of(SweepKind::TraceMissing), RunAt(100)}, true, {{1, 0, 0}, {1, 0, 100}}},
        {"series without sweeps",
         {Of(SweepKind::NoSweeps, true), Of(SweepKind::NoSweeps, true)},
         true,
         {{1, 0, 0}, {1, 0, 0}}},
    };
    auto plan = std::make_unique<SweepPlan>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // One plan serves all cases; without clearing, a case could continue the last entry of the
        // case before.
        plan->clear();
        for (const SweepStep& step : c.steps) ASSERT_TRUE(plan->add(step, c.share));
        ASSERT_EQ(plan->size(), c.entries.size());
        for (size_t k = 0; k < c.entries.size(); ++k) {
            const PlannedSweeps& entry = (*plan)[k];
            EXPECT_EQ(entry.sweeps, c.entries[k].sweeps) << k;
            // For other kinds the stride and first sample in the table are mere fillers, so only
            // the sweep count is compared.
            if (entry.kind == SweepKind::Run) {
                EXPECT_EQ(entry.stride, c.entries[k].stride) << k;
                EXPECT_EQ(entry.run.firstSample, c.entries[k].first) << k;
            }
        }
    }
}

// Four sweeps fold into one entry of stride -200, and each start must come back out of it: sweep 3
// gives 900 - 600 = 300.
TEST(SweepPlan, TheRunOfEachPlannedSweep) {
    auto plan = std::make_unique<SweepPlan>();
    for (uint64_t first : {900u, 700u, 500u, 300u}) ASSERT_TRUE(plan->add(RunAt(first), true));
    ASSERT_EQ(plan->size(), 1u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(heka::RunOfPlanned((*plan)[0], k).firstSample, 900u - 200u * k);
}

TEST(SweepPlan, AFullPlanTakesOnlySweepsThatContinueItsLastEntry) {
    auto plan = std::make_unique<SweepPlan>();
    // Each sweep starts a series and so takes a new entry, although all lie 1000 apart and would
    // otherwise share one.
    for (size_t k = 0; k < SweepPlan::kEntries; ++k) ASSERT_TRUE(plan->add(Starting(RunAt(1000 * k)), true)) << k;
    // The last entry still holds one sweep, so this one sets its stride to 40 and the next, at 80,
    // keeps to it.
    EXPECT_TRUE(plan->add(RunAt(1000 * (SweepPlan::kEntries - 1) + 40), true));
    EXPECT_TRUE(plan->add(RunAt(1000 * (SweepPlan::kEntries - 1) + 80), true));
    EXPECT_FALSE(plan->add(RunAt(7), true));
    // The position fits the stride of 40, but a series start needs a new entry, and none is left.
    EXPECT_FALSE(plan->add(Starting(RunAt(1000 * (SweepPlan::kEntries - 1) + 120)), true));
    EXPECT_EQ(plan->size(), SweepPlan::kEntries);
    // Three sweeps, the first and the two accepted ones: a refused add leaves the entry as it was.
    EXPECT_EQ((*plan)[SweepPlan::kEntries - 1].sweeps, 3u);
}

// A walk of `count` sweeps; sweep k starts at position k * k (no three of them at one distance) and adds k + 1.
struct SquaresWalk {
    struct Position {
        uint32_t sweep = 0;
    };
    uint32_t count;
    Position begin() const { return {}; }
    // The position lives with the caller, so one const walk can be run through repeatedly, each
    // time from a fresh begin(). At the end the step is left untouched.
    bool next(Position& at, SweepStep& step) const {
        if (at.sweep >= count) return false;
        const uint64_t k = at.sweep++;
        step = RunAt(k * k);
        // Differs from the 50 points of the run, so the survey's sum shows that it adds up totals
        // and not point counts.
        step.total = k + 1;
        return true;
    }
};

TEST(SweepPlan, AWalkPlannedInManyPlansGivesEverySweepOnce) {
    for (uint32_t count : {0u, 1u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(count);
        auto plan = std::make_unique<SweepPlan>();
        const SquaresWalk walk{count};
        heka::PlannedWalk<SquaresWalk> planned(*plan, walk, true);
        // The totals 1 to count add up to count * (count + 1) / 2, for example 525825 for 1025
        // sweeps.
        EXPECT_EQ(planned.survey(), uint64_t{count} * (count + 1) / 2);
        std::vector<uint64_t> firsts;
        // The first plan is read before planMore() is called, so it must be in place once survey()
        // returns. With a count of 0 it must be empty.
        do {
            for (size_t k = 0; k < plan->size(); ++k)
                for (uint32_t w = 0; w < (*plan)[k].sweeps; ++w)
                    firsts.push_back(heka::RunOfPlanned((*plan)[k], w).firstSample);
        } while (planned.planMore());
        ASSERT_EQ(firsts.size(), count);
        for (uint64_t k = 0; k < count; ++k) ASSERT_EQ(firsts[k], k * k) << k;
    }
}

}  // namespace
