/*
 * Starts a one-sweep entry, overwriting every field because clear() resets only the count and
 * leaves old entries behind.
 */
#include "SweepPlan.h"

namespace heka {

bool SweepPlan::addEntry(const SweepStep& step) {
    if (count_ == kEntries) return false;
    PlannedSweeps& entry = entries_[count_++];
    entry.run = step.run;
    entry.axis = step.axis;
    entry.stride = 0;
    entry.sweeps = 1;
    entry.kind = step.kind;
    entry.seriesStart = step.seriesStart;
    return true;
}

}  // namespace heka
