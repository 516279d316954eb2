// Writes a PatchMaster bundle of one group for the benchmarks that run outside Google Benchmark (the Python
// package's, bench/bench_python_tree.py):
//   write_recording PATH SERIES SWEEPS TRACES SAMPLES
// SERIES series of SWEEPS sweeps of TRACES 16-bit traces of SAMPLES samples each, with the level sizes
// PatchMaster writes.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "recwriter.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PATH SERIES SWEEPS TRACES SAMPLES\n", argv[0]);
        return 2;
    }
    try {
        rw::pm::LargeBundle bundle;
        bundle.series = static_cast<uint32_t>(std::stoul(argv[2]));
        bundle.sweeps = static_cast<uint32_t>(std::stoul(argv[3]));
        bundle.traces = static_cast<uint32_t>(std::stoul(argv[4]));
        bundle.samples = static_cast<uint32_t>(std::stoul(argv[5]));
        bundle.pulseFields.levelSizes = {640, 144, 1408, 288, 424};
        bundle.stim.stimulations[0].sweepCount = static_cast<int32_t>(bundle.sweeps);
        bundle.write(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_recording: %s\n", e.what());
        return 1;
    }
    return 0;
}
