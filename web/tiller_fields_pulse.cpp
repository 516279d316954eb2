// The Pulse program's stimulation records in this module's memory (their size, and where their names lie), for
// the JavaScript library; a file of its own because halyard.h and fenwick.h declare the same function names.
#include "halyard.h"
#include "tiller_fields.h"

namespace tillerweb {

const FieldEntry kPulseFields[] = {
    TILLER_WEB_SIZE(TStimulationRecord),
    TILLER_WEB_FIELD(TStimulationRecord, StimName),
};
const size_t kPulseFieldCount = sizeof kPulseFields / sizeof kPulseFields[0];

}  // namespace tillerweb
