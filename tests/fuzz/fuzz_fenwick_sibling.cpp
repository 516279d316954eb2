// Fuzz target: Fenwick's OpenDATFile on a recording in the sibling layout. The input is cut into three files
// (see SplitParts): the ".pul" pulse tree, the ".pgf" stimulus tree, and the data file, which is the rest.
#include "fenwick.h"
#include "fenwick_walk.h"
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pul = ScratchPath("rec.pul");
    static const std::string pgf = ScratchPath("rec.pgf");
    static const std::string dat = ScratchPath("rec.dat");
    static const std::string empty = ScratchPath("empty.amp");
    static const bool ready = (WriteBytes(empty, nullptr, 0), true);
    (void)ready;

    const std::vector<Bytes> parts = SplitParts(data, size, 3);
    WriteBytes(pul, parts[0]);
    WriteBytes(pgf, parts[1]);
    WriteBytes(dat, parts[2]);
    const uint8_t opened = OpenDATFile(LengthPrefixed(dat).data());
    FUZZ_CHECK(opened == 0 || opened == 1);
    CheckFenwickError();
    Budget budget;
    WalkFenwickPulseTree(FenwickVariant::Of(size), budget);

    ResetFenwick(empty);
    RequireUnlocked(pul);
    RequireUnlocked(pgf);
    RequireUnlocked(dat);
    return 0;
}
