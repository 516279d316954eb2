// Fuzz target: Fenwick's LoadPul on one pulse tree file (the input), then everything a caller does with the tree.
// A data file is open meanwhile (a bundle with an empty item table, followed by the input's bytes), so that the
// traces' DataOffsets lead somewhere and the loaders read samples.
#include <cstring>

#include "fenwick.h"
#include "fenwick_walk.h"
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pul = ScratchPath("rec.pul");
    static const std::string dat = ScratchPath("rec.dat");
    static const std::string empty = ScratchPath("empty.amp");
    static const bool ready = (WriteBytes(empty, nullptr, 0), true);
    (void)ready;

    WriteBytes(pul, data, size);
    Bytes bundle(256, 0);
    std::memcpy(bundle.data(), "DAT2", 4);
    bundle.insert(bundle.end(), data, data + size);
    WriteBytes(dat, bundle);

    FUZZ_CHECK(OpenDATFile(LengthPrefixed(dat).data()) == 1);
    TpmGroupRecord** groups = LoadPul(LengthPrefixed(pul).data());
    FUZZ_CHECK(groups != nullptr);
    FUZZ_CHECK(GroupsPTR() == nullptr || GroupsPTR() == groups);
    Budget budget;
    WalkFenwickPulseTree(FenwickVariant::Of(size), budget);

    ResetFenwick(empty);
    RequireUnlocked(pul);
    RequireUnlocked(dat);
    return 0;
}
