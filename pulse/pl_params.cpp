/*
 * Derives a sweep's name and range through its ParentSeries link, and a series' holding level from
 * its recording mode.
 */
#include "pl_params.h"

#include "HEKAGlobals.h"
#include "pl_pulDef.h"

using namespace heka;

namespace halyard {

std::string SweepName(const TSweepRecord& sweep) {
    std::string name;
    // Without a parent series the name starts at the dot: sweep 3 gives ".Sweep3", or "IV.Sweep3"
    // in a series called "IV".
    if (const TSeriesRecord* series = sweep.ParentSeries) name = FieldText(series->SeriesName, kNameLength);
    name += ".Sweep";
    name += std::to_string(sweep.SweepNumber);
    return name;
}

double SweepRange(const TSweepRecord* sweep) {
    if (sweep == nullptr || sweep->ParentSeries == nullptr) return 0.0;
    return static_cast<double>(FindRangeValue(sweep->ParentSeries->GainCode));
}

float SeriesHolding(const TSeriesRecord& series) {
    return series.RecordingMode <= 1 ? -series.HoldingLevel : series.HoldingLevel;
}

}  // namespace halyard
