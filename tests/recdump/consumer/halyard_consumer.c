/* halyard_consumer STEM: opens STEM.dat and STEM.pul (with STEM.pgf) with the installed Halyard and prints the
 * first series' name and the number of values of its first sweep. */
#include <halyard.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Name(uint8_t* out, const char* stem, const char* extension) {
    size_t n = strlen(stem) + strlen(extension);
    out[0] = (uint8_t)n;
    memcpy(out + 1, stem, strlen(stem));
    memcpy(out + 1 + strlen(stem), extension, strlen(extension));
}

int main(int argc, char** argv) {
    if (argc != 2 || strlen(argv[1]) > 250) return 2;
    uint8_t dat[256], pul[256];
    Name(dat, argv[1], ".dat");
    Name(pul, argv[1], ".pul");
    if (!OpenDATFile(dat) || LoadPul(pul) == NULL) {
        uint8_t m[256];
        GetHEKAErrorMessage(m);
        printf("error %d: %.*s\n", GetLastHEKAError(), m[0], (const char*)m + 1);
        return 1;
    }
    TSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    uint8_t label[256];
    GetSeriesName(label, series);
    int32_t length = GetSweepLength(GetSeriesSweep(series, 0));
    double* values = malloc(sizeof(double) * (size_t)length);
    double* cursor = values;
    int32_t n = LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
    printf("Halyard: series %.*s, %d values\n", label[0], (const char*)label + 1, n);
    free(values);
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    return n == length && n > 0 ? 0 : 1;
}
