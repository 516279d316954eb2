#include "SweepLoads.h"

#include "HEKAGlobals.h"

namespace heka {

namespace {

// Reports why a sweep of the kind loads nothing, if it loads nothing: true then.
bool ReportsNothingToLoad(ErrorState& errors, SweepKind kind) {
    switch (kind) {
        case SweepKind::Run: return false;
        case SweepKind::TraceMissing: ReportTraceIndexError(errors); break;
        case SweepKind::NoDataFile: ReportAccessViolation(errors); break;
        case SweepKind::NoSweeps: break;
    }
    return true;
}

// The planned sweeps from sweep first on, at the cursor, until one fails; a failed read stored as code 11.
PlannedResult LoadPlannedAtCursor(ErrorState& errors, SampleReader& reader, double** cursor,
                                  const PlannedSweeps& planned, uint32_t first, const PlannedOutput& output,
                                  PlannedLoader loader) {
    const PlannedResult result = loader(reader, planned, first, output, *cursor);
    if (result.failed) SetHEKAError(errors, code::DatRead, kStreamReadError);
    *cursor += result.written * (output.points ? 2 : 1);
    return result;
}

}  // namespace

int32_t LoadSweepStepAtCursor(ErrorState& errors, SampleReader& reader, double** cursor, const SweepStep& step,
                              uint32_t compression, bool points, PlannedLoader loader) {
    if (ReportsNothingToLoad(errors, step.kind)) return 0;
    PlannedSweeps one;
    one.run = step.run;
    one.axis = step.axis;
    const PlannedOutput output{compression, points};
    return static_cast<int32_t>(LoadPlannedAtCursor(errors, reader, cursor, one, 0, output, loader).written);
}

bool CursorLoad::load(const SweepPlan& plan) {
    for (size_t k = 0; k < plan.size(); ++k)
        if (!loadEntry(plan[k])) return false;
    return true;
}

bool CursorLoad::loadEntry(const PlannedSweeps& planned) {
    if (planned.seriesStart) {
        inSeries_ = 0;
        skipping_ = false;
    }
    if (skipping_) return true;
    for (uint32_t k = 0; k < planned.sweeps;) {
        const PlannedResult result = loadSweeps(planned, k);
        k += result.sweeps;
        if (result.lastWritten == 0) {
            if (inSeries_ == 0) return false;
            skipping_ = true;
            return true;
        }
    }
    return true;
}

// From sweep first on, until one yields nothing or fails (at least one sweep). A series without sweeps is no sweep
// to load: its cursor is not checked.
PlannedResult CursorLoad::loadSweeps(const PlannedSweeps& planned, uint32_t first) {
    PlannedResult nothing;
    nothing.sweeps = 1;
    if (planned.kind == SweepKind::NoSweeps || !UsableCursor(errors_, cursor_)) return nothing;
    if (ReportsNothingToLoad(errors_, planned.kind) || planned.run.pointCount == planned.run.skip) return nothing;
    const PlannedResult result = LoadPlannedAtCursor(errors_, reader_, cursor_, planned, first, output_, loader_);
    total_ += static_cast<uint32_t>(result.written);
    inSeries_ += result.written;
    return result;
}

}  // namespace heka
