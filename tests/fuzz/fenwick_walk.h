// What a Fenwick caller does with a loaded recording, done to everything the recording holds: walk the trees
// through the exports and through the records themselves, read every parameter export, and load every trace as
// values and as points at sweep, series and group level into buffers sized as the length exports say.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fenwick.h"
#include "fuzz_support.h"

namespace fuzz {

// Settings that the walk varies from input to input (taken from the input's size, so that one input always runs
// the same way): the time base and the compression of the second load of every trace.
struct FenwickVariant {
    int32_t timeBase = 0;
    uint32_t compression = 1;
    static FenwickVariant Of(size_t inputSize);
};

// The loaded pulse tree: every record, every export that takes one, every trace loaded.
void WalkFenwickPulseTree(const FenwickVariant& variant, Budget& budget);
// A stimulus list as LoadPGF returns it (first stimulation record, or null).
void WalkFenwickStimList(const TpmStimulationRecord* first);
// An amplifier tree as LoadAmp returns it (the array reference, or null).
void WalkFenwickAmpTree(TpmAmpSeriesRecord* const* reference);
// Collects and checks the error state.
void CheckFenwickError();
// Closes the data file and releases every tree, so that the next input starts from nothing. emptyFile names an
// empty file whose failed load releases the amplifier tree, which has no dispose export.
void ResetFenwick(const std::string& emptyFile);

}  // namespace fuzz
