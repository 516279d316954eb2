// Fuzz target: Fenwick's OpenDATFile on one data file (the input), usually a "DAT2" bundle whose item table leads
// to the trees inside it; then everything a caller does with the recording.
#include "fenwick.h"
#include "fenwick_walk.h"
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dat = ScratchPath("rec.dat");
    static const std::string empty = ScratchPath("empty.amp");
    static const bool ready = (WriteBytes(empty, nullptr, 0), true);
    (void)ready;

    WriteBytes(dat, data, size);
    const uint8_t opened = OpenDATFile(LengthPrefixed(dat).data());
    FUZZ_CHECK(opened == 0 || opened == 1);
    CheckFenwickError();
    Budget budget;
    WalkFenwickPulseTree(FenwickVariant::Of(size), budget);

    ResetFenwick(empty);
    RequireUnlocked(dat);
    return 0;
}
