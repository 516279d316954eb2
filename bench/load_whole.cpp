// Opens a recording with Tiller and loads all of it (every trace of every series, all sweeps in one request each),
// REPEATS times; prints the fastest time in seconds and the values loaded. The native side of bench_web.mjs.
//
//   load_whole FILE REPEATS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tiller.h"

namespace {

// One open and load of everything; the values loaded, or -1 when a call fails.
long long OpenAndLoad(const char* path) {
    tiller_recording* recording = nullptr;
    if (tiller_open(path, &recording) != TILLER_OK) return -1;
    const tiller_tree* tree = nullptr;
    tiller_get_tree(recording, &tree);
    long long total = 0;
    std::vector<double> values;
    for (uint32_t s = 0; s < tree->series_count && total >= 0; ++s) {
        const tiller_series_info& series = tree->series[s];
        for (uint32_t t = 0; t < series.trace_count; ++t) {
            tiller_request request = TILLER_REQUEST(series.group, series.series, TILLER_ALL, t);
            uint64_t count = 0, written = 0;
            if (tiller_value_count(recording, &request, &count) != TILLER_OK) continue;
            values.resize(count);
            if (tiller_load_values(recording, &request, values.data(), count, &written) != TILLER_OK) total = -1;
            if (total >= 0) total += static_cast<long long>(written);
        }
    }
    tiller_close(recording);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_whole FILE REPEATS\n");
        return 2;
    }
    double best = 1e300;
    long long values = 0;
    for (int k = 0; k < std::atoi(argv[2]); ++k) {
        const auto start = std::chrono::steady_clock::now();
        values = OpenAndLoad(argv[1]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (values < 0) {
            std::fprintf(stderr, "%s: %s\n", argv[1], tiller_last_message());
            return 1;
        }
        if (took.count() < best) best = took.count();
    }
    std::printf("%.9f %lld\n", best, values);
    return 0;
}
