// HEKA time stamps (seconds since 1990-01-01) as calendar day counts.
#pragma once

namespace heka {

// Days since 1899-12-30 00:00 with the time of day as fraction: the stamp's whole seconds (rounded half to even,
// as a wrapping 32-bit count) from 1970, moved by 23,296 s after 2001-09-09, in extended precision.
double HEKATimeToDays(double heka);

// The same in the extended precision of Real: long double (the x87 unit's, where it is that format) or
// PortableExtended, both compiled in Time.cpp.
template <class Real>
double HEKATimeToDaysIn(double heka);

}  // namespace heka
