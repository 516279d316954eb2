/* fenwick_consumer FILE: opens a PatchMaster recording with the installed Fenwick and prints the first series'
 * name and the number of values of its first sweep's first trace. */
#include <fenwick.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    uint8_t name[256] = {(uint8_t)strlen(argv[1])};
    memcpy(name + 1, argv[1], name[0]);
    if (!OpenDATFile(name)) {
        uint8_t m[256];
        GetHEKAErrorMessage(m);
        printf("error %d: %.*s\n", GetLastHEKAError(), m[0], (const char*)m + 1);
        return 1;
    }
    TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    uint8_t label[256];
    GetSeriesName(label, series);
    int32_t length = GetSweepLength(GetSeriesSweep(series, 0));
    double* values = malloc(sizeof(double) * (size_t)length);
    double* cursor = values;
    int32_t n = LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0);
    printf("Fenwick: series %.*s, %d values\n", label[0], (const char*)label + 1, n);
    free(values);
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    return n == length && n > 0 ? 0 : 1;
}
