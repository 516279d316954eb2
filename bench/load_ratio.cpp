// The conversions of LoadSweepTrace against plain code in one run, without Google Benchmark: for builds that have
// none at hand, above all the ARM64 build, which runs it under qemu-aarch64 (make bench-arm64). Each case is a
// bundle of one trace of 4,000,000 samples; its file is in the page cache (just written, then loaded once before
// timing). Each of `rounds` rounds times plain code doing the load's job (one pread of the trace's bytes, then
// plain_loops.cpp's loop multiplying each sample by the scale, compiled for the fastest loop of the target) and
// then LoadSweepTrace with factor 1. The medians of both and their ratio are printed, one line a case:
//   int16_real_scale   16-bit samples (a small ramp) at the real recording's scale, 6.25e-14 (goal: ratio <= 1.5)
//   int16_spread       16-bit samples over nearly their whole range, where more lanes are tested
//   int16_swapped, int32, int32_swapped   the other byte order and the wider integers
//
// Run: load_ratio [ROUNDS]  (default 11)
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "load_frame.h"

namespace {

namespace fs = std::filesystem;
using namespace loadbench;

struct Case {
    const char* name;
    int format;
    double scale;
    Value value;
    bool littleEndian;
    void (*plainLoad)(Reference&, const Trace&, double*);
};

const Case kCases[] = {
    {"int16_real_scale", 0, kRealScale16, RampValue, true, PlainValues<int16_t>},
    {"int16_spread", 0, kRealScale16, SpreadValue, true, PlainValues<int16_t>},
    {"int16_swapped", 0, kScale16, RampValue, false, PlainValues<int16_t, true>},
    {"int32", 1, 1e-12 / 3.0, RampValue, true, PlainValues<int32_t>},
    {"int32_swapped", 1, 1e-12 / 3.0, RampValue, false, PlainValues<int32_t, true>},
};

double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Times the case; false when the library fails to load the trace.
bool Measure(const Case& c, const std::string& path, int rounds) {
    WriteLargeTrace(path, c.format, c.scale, c.value, c.littleEndian);
    if (!Open(path)) return false;
    Reference ref(path);
    const Trace trace = TraceOf(0);
    std::vector<double> plainOut = Touched(kSamples), libOut = Touched(kSamples);
    std::vector<double> plainSeconds, libSeconds;
    bool loaded = true;
    for (int round = -1; round < rounds; ++round) {  // round -1 warms up
        const auto t0 = Clock::now();
        c.plainLoad(ref, trace, plainOut.data());
        const auto t1 = Clock::now();
        double* cursor = libOut.data();
        loaded = loaded && LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0) == static_cast<int32_t>(kSamples);
        const auto t2 = Clock::now();
        if (round < 0) continue;
        plainSeconds.push_back(Seconds(t0, t1));
        libSeconds.push_back(Seconds(t1, t2));
    }
    CloseAll();
    fs::remove(path);
    if (!loaded || GetLastHEKAError() != 0) return false;
    const double plainMs = 1e3 * Median(plainSeconds), libMs = 1e3 * Median(libSeconds);
    std::printf("%-18s plain_ms %9.3f  lib_ms %9.3f  ratio %6.3f\n", c.name, plainMs, libMs, libMs / plainMs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::string dir = (fs::temp_directory_path() / "load_ratio_XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("load_ratio: mkdtemp");
        return 1;
    }
    std::printf("%d rounds, medians; %u samples a trace\n", rounds, kSamples);
    int status = 0;
    for (const Case& c : kCases) {
        if (!Measure(c, dir + "/" + c.name + ".dat", rounds)) {
            std::fprintf(stderr, "load_ratio: %s: the library did not load the trace\n", c.name);
            status = 1;
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
