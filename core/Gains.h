// The amplifier gain table: gains and full-scale ranges by gain code.
#pragma once

#include <cstdint>

namespace heka {

// The gain and the range of a gain code (its low 16 bits); 0 for a code the table does not hold.
float FindGainValue(uint32_t code);
float FindRangeValue(uint32_t code);

}  // namespace heka
