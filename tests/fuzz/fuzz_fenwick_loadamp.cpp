// Fuzz target: Fenwick's LoadAmp on one amplifier file (the input), then a walk over every series and state record.
#include "fenwick.h"
#include "fenwick_walk.h"
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string amp = ScratchPath("rec.amp");
    static const std::string empty = ScratchPath("empty.amp");
    static const bool ready = (WriteBytes(empty, nullptr, 0), true);
    (void)ready;

    WriteBytes(amp, data, size);
    TpmAmpSeriesRecord** tree = LoadAmp(LengthPrefixed(amp).data());
    FUZZ_CHECK(tree != nullptr);
    WalkFenwickAmpTree(tree);
    CheckFenwickError();

    ResetFenwick(empty);
    RequireUnlocked(amp);
    return 0;
}
