// The extended precision that the readers' formulas are evaluated in: x87's 80-bit format, in the x87 unit itself
// where long double is that format, and in PortableExtended's integer arithmetic elsewhere (ARM64, WebAssembly), or
// everywhere in a build with HEKA_PORTABLE_EXACT (the CMake option of that name), which proves on x86 that both
// give the same values. The formulas are written once, over either type.
#pragma once

#include <cfloat>

#include "PortableExtended.h"

#if LDBL_MANT_DIG == 64 && !defined(HEKA_PORTABLE_EXACT)
#define HEKA_X87_EXTENDED 1
#else
#define HEKA_X87_EXTENDED 0
#endif

namespace heka {

#if HEKA_X87_EXTENDED
using Extended = long double;
#else
using Extended = PortableExtended;
#endif

}  // namespace heka
