/* The C side of bench_octave.m: loads trace 1 of sweep 1 of a recording `loads` times through Tiller, as a C
 * program does, and prints the median seconds of one load into a new buffer (malloc, tiller_load_values, free:
 * the job of a MEX call, which gives a new array) and into one buffer used again.
 *   time_trace_load FILE LOADS */
#include <stdio.h>
#include <stdlib.h>
#include <tiller.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* times, int count) {
    qsort(times, (size_t)count, sizeof *times, by_value);
    return times[count / 2];
}

int main(int argc, char** argv) {
    int loads = argc == 3 ? atoi(argv[2]) : 0;
    tiller_recording* recording = NULL;
    if (loads < 1 || tiller_open(argv[1], &recording) != TILLER_OK) {
        fprintf(stderr, "usage: time_trace_load FILE LOADS (%s)\n", tiller_last_message());
        return 2;
    }
    tiller_request request = TILLER_REQUEST(0, 0, 0, 0);
    uint64_t count = 0, written = 0;
    double* times = malloc(sizeof(double) * (size_t)loads);
    double* reused = NULL;
    int failed = tiller_value_count(recording, &request, &count) != TILLER_OK || times == NULL ||
                 (reused = malloc(sizeof(double) * (size_t)count)) == NULL;
    double fresh_s = 0, reused_s = 0;
    for (int k = 0; k < loads && !failed; ++k) {
        double start = now();
        double* values = malloc(sizeof(double) * (size_t)count);
        failed |= values == NULL || tiller_load_values(recording, &request, values, count, &written) != TILLER_OK;
        times[k] = now() - start;
        free(values);
    }
    if (!failed) fresh_s = median(times, loads);
    for (int k = 0; k < loads && !failed; ++k) {
        double start = now();
        failed |= tiller_load_values(recording, &request, reused, count, &written) != TILLER_OK;
        times[k] = now() - start;
    }
    if (!failed) reused_s = median(times, loads);
    free(reused);
    free(times);
    tiller_close(recording);
    if (failed) {
        fprintf(stderr, "time_trace_load: %s\n", tiller_last_message());
        return 1;
    }
    printf("%.9f %.9f %llu\n", fresh_s, reused_s, (unsigned long long)count);
    return 0;
}
