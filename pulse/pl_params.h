// The values that Pulse records give beyond their stored fields: sweep names, ranges and the sign convention of
// voltages. Used by Halyard's parameter exports and by the handle library alike.
#pragma once

#include <string>

#include "halyard.h"

namespace halyard {

// The series name (its stimulation's name), ".Sweep" and the sweep number.
std::string SweepName(const TSweepRecord& sweep);
// The full-scale range of the sweep's series' gain (0 without a series).
double SweepRange(const TSweepRecord* sweep);
// The series' holding level; recording modes 0 and 1 invert the sign of voltages.
float SeriesHolding(const TSeriesRecord& series);

}  // namespace halyard
