#include "Time.h"

namespace heka {

double HEKATimeToDays(double heka) { return HEKATimeToDaysIn<Extended>(heka); }

}  // namespace heka
