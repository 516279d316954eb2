// Writes the 16-bit bundle of the loading benchmarks (one sweep, one trace of 4,000,000 samples, scale 6.25e-14,
// the writer's small ramp) for benchmarks outside C++: write_bench_bundle PATH
#include <cstdio>

#include "recwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    rw::pm::LargeBundle bundle;
    bundle.samples = 4'000'000;
    bundle.trace.dataScale = 6.25e-14;
    bundle.write(argv[1]);
    return 0;
}
