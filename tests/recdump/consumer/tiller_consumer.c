/* tiller_consumer FILE...: opens every recording named at once with the installed Tiller, then loads the first
 * trace of each one's first sweep (the C example of README.md). */
#include <stdio.h>
#include <stdlib.h>
#include <tiller.h>

int main(int argc, char** argv) {
    tiller_recording* recordings[8] = {0};
    int count = argc - 1 < 8 ? argc - 1 : 8, status = 0;
    for (int k = 0; k < count; ++k) {
        if (tiller_open(argv[k + 1], &recordings[k]) != TILLER_OK) {
            printf("%s: %s\n", argv[k + 1], tiller_last_message());
            status = 1;
        }
    }
    for (int k = 0; k < count; ++k) {
        if (recordings[k] == NULL) continue;
        tiller_series_info series;
        tiller_request request = TILLER_REQUEST(0, 0, 0, 0); /* group, series, sweep, trace */
        uint64_t n = 0, written = 0;
        if (tiller_get_series_info(recordings[k], 0, 0, &series) != TILLER_OK ||
            tiller_value_count(recordings[k], &request, &n) != TILLER_OK) {
            printf("%s: %s\n", argv[k + 1], tiller_last_message());
            status = 1;
            continue;
        }
        double* values = malloc(sizeof(double) * (n ? n : 1));
        if (tiller_load_values(recordings[k], &request, values, n, &written) == TILLER_OK)
            printf("Tiller: %s: series %s, %llu values\n", argv[k + 1], series.name, (unsigned long long)written);
        else
            status = 1;
        free(values);
    }
    for (int k = 0; k < count; ++k) tiller_close(recordings[k]);
    return status;
}
