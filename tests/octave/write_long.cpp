// Writes the long recording of the Octave tests: one series of 3 sweeps of one 16-bit trace of 600,000 samples
// each, so that a sweep's load and the series' matrix are results that the gateway has Octave make (from 524,288
// values on; matlab/mex_loads.c).   octave_write_long PATH
#include <cstdio>

#include "recwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    rw::pm::LargeBundle bundle;
    bundle.sweeps = 3;
    bundle.samples = 600'000;
    bundle.trace.dataScale = 6.25e-14;
    bundle.stim.stimulations[0].sweepCount = 3;
    bundle.value = [](uint64_t w, uint32_t, uint64_t i) {
        return static_cast<double>((i * 7 + w * 13) % 65536) - 32768;
    };
    bundle.write(argv[1]);
    return 0;
}
