/*
 * Halyard: reads the Pulse program's data sets: a ".dat" sample file, a ".pul" pulse tree and a ".pgf"
 * stimulus tree of one name.
 *
 * Conventions of every export:
 *  - Indices are zero-based and compared unsigned; record numbers stored in the records are 1-based.
 *  - Failures never escape: an export that fails stores an error code and message and returns its failure
 *    value. Codes are sticky until GetLastHEKAError collects them. The navigation and parameter exports set no
 *    codes: an index out of range gives null or 0.
 *  - Text results go into a caller-owned 256-byte buffer passed first: a length byte, then the text.
 *  - File names are length-prefixed strings (a length byte, then the bytes).
 *  - Records returned are borrowed: valid until their tree is released or replaced, or the library unloads.
 *  - One call at a time: the library keeps one data file and one tree of each kind as module-wide state.
 */
#ifndef HALYARD_H
#define HALYARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

struct TGroupRecord;
struct TSeriesRecord;
struct TSweepRecord;
struct TStimulationRecord;
struct TStimSegmentRecord;

/* The pulse root buffer holds the root record from its byte 2 on; DataFileName lies at buffer offset 14. */
#define HALYARD_PUL_ROOT_SIZE 436
#define HALYARD_DATA_FILE_NAME 14

typedef struct TGroupRecord {
    char Label[14];                          /* 0 */
    uint8_t Reserved14[92];
    int32_t SeriesCount;                     /* 106 */
    struct TSeriesRecord* SeriesList;        /* 110 */
} TGroupRecord;

typedef struct TSeriesRecord {
    uint8_t Reserved0[8];
    double Bandwidth;                        /* 8 */
    double BaseVoltage;                      /* 16 */
    uint8_t Reserved24[32];
    double Temperature;                      /* 56 */
    uint8_t Reserved64[56];
    uint8_t RecordingMode;                   /* 120 */
    uint8_t SeriesCompression;               /* 121 */
    uint8_t Reserved122[81];
    uint16_t GainCode;                       /* 203 */
    uint8_t Reserved205[39];
    float SeriesConductance;                 /* 244 */
    uint8_t Reserved248[8];
    float HoldingLevel;                      /* 256 */
    float SeriesOffset;                      /* 260 */
    uint8_t Reserved264[25];
    uint8_t Clipping;                        /* 289 */
    uint8_t Reserved290[108];
    struct TStimulationRecord* Stimulation;  /* 398: null when the stimulus list it linked into was replaced */
    int32_t SweepsCount;                     /* 406 */
    char SeriesName[14];                     /* 410 */
    struct TSweepRecord* Sweeps;             /* 424 */
    struct TGroupRecord* ParentGroup;        /* 432 */
} TSeriesRecord;

typedef struct TSweepRecord {
    double SweepTime;                        /* 0 */
    int32_t StimIndex;                       /* 8 */
    int32_t SweepNumber;                     /* 12 */
    uint8_t Reserved16[4];
    uint8_t HasLeadingBlock;                 /* 20 */
    uint8_t HasSecondTrace;                  /* 21 */
    uint8_t Reserved22[18];
    int32_t DataOffset;                      /* 40 */
    uint8_t Reserved44[4];
    double DataScale;                        /* 48 */
    uint8_t Reserved56[8];
    double SweepCSlow;                       /* 64 */
    uint8_t Reserved72[24];
    double ZeroOffset;                       /* 96 */
    uint8_t Reserved104[16];
    int32_t PointCount;                      /* 120 */
    uint8_t Reserved124[4];
    uint16_t SweepFlags;                     /* 128 */
    uint8_t Reserved130[44];
    uint8_t DataFormat;                      /* 174 */
    uint8_t Reserved175[19];
    double SweepVoltage;                     /* 194 */
    struct TSeriesRecord* ParentSeries;      /* 202 */
} TSweepRecord;

typedef struct TStimulationRecord {
    uint8_t Reserved0[14];
    char StimName[14];                       /* 14 */
    double XInterval;                        /* 28 */
    uint8_t Reserved36[172];
    int16_t VoltageSegment;                  /* 208 */
    uint8_t Reserved210[196];
    int32_t SegmentCount;                    /* 406 */
    struct TStimSegmentRecord* Segments;     /* 410 */
} TStimulationRecord;

typedef struct TStimSegmentRecord {
    uint8_t Reserved0[2];
    double Voltage;                          /* 2 */
    uint8_t Reserved10[8];
    double VoltageFactor;                    /* 18 */
    double VoltageIncrement;                 /* 26 */
    uint8_t Reserved34[16];
} TStimSegmentRecord;

#pragma pack(pop)

/* ---- Error state, time, gains ------------------------------------------------------------------------------ */
int32_t GetLastHEKAError(void);
void GetHEKAErrorMessage(uint8_t* buffer);
double HEKATimeToDateTime(const double* time);
void SetTimeBase(int32_t timeBase);
float FindGain(int32_t code);

/* ---- Data file: opened only; nothing is read until samples are loaded --------------------------------------- */
uint8_t OpenDATFile(const uint8_t* name);
uint8_t CloseDATFile(void);

/* ---- Pulse tree (loads the sibling ".pgf" first) ----------------------------------------------------------- */
TGroupRecord** LoadPul(const uint8_t* name);
void DisposePulseTree(void);
uint8_t DataFormat(const TSweepRecord* sweep);

/* ---- Navigation and lengths -------------------------------------------------------------------------------- */
uint32_t GroupsCount(void);
TGroupRecord** GroupsPTR(void);
void* PulRootPTR(void);
TGroupRecord* GetGroup(uint32_t index);
uint32_t GetGroupSeriesCount(const TGroupRecord* group);
TSeriesRecord* GetGroupSeries(const TGroupRecord* group, uint32_t index);
uint32_t GetSeriesSweepsCount(const TSeriesRecord* series);
TSweepRecord* GetSeriesSweep(const TSeriesRecord* series, uint32_t index);
uint32_t GetSweepTraceCount(const TSweepRecord* sweep);
int32_t GetSweepLength(const TSweepRecord* sweep);
int32_t GroupLength(uint32_t group);
int32_t GroupPtrLength(const TGroupRecord* group);
int32_t SeriesLength(uint32_t group, uint32_t series);
int32_t SeriesPTRLength(const TSeriesRecord* series);

/* ---- Record parameters ------------------------------------------------------------------------------------- */
void GetRecFileName(uint8_t* text);
double GetRecTime(void);
void GetGroupLabel(uint8_t* text, const TGroupRecord* group);
void GetSeriesName(uint8_t* text, const TSeriesRecord* series);
double GetSeriesBandWidth(const TSeriesRecord* series);
uint8_t GetSeriesClipping(const TSeriesRecord* series);
float GetSeriesGain(const TSeriesRecord* series);
void GetSeriesModeString(uint8_t* text, const TSeriesRecord* series);
double GetSeriesOffset(const TSeriesRecord* series);
double GetSeriesRs(const TSeriesRecord* series);
double GetSeriesSamplingRate(const TSeriesRecord* series);
double GetSeriesTemperature(const TSeriesRecord* series);
float GetSeriesVHold(const TSeriesRecord* series);
void GetSweepName(uint8_t* text, const TSweepRecord* sweep);
double GetSweepTime(const TSweepRecord* sweep);
double GetSweepCSlow(const TSweepRecord* sweep);
double GetSweepRange(const TSweepRecord* sweep);
double GetSweepResolution(const TSweepRecord* sweep);

/* ---- Trace of interest and compression setting ------------------------------------------------------------- */
void SetTraceOfInterest(uint32_t trace);
void SetSeriesCompression(TSeriesRecord* series, uint32_t value);
uint8_t GetSeriesCompression(const TSeriesRecord* series);

/* ---- Sample loading: values or (time, value) points at *cursor, which is advanced --------------------------- */
int32_t LoadSweepTrace(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                       uint32_t compression, double factor);
int32_t LoadSeriesTrace(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                        double factor);
int32_t LoadGroupTrace(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);
int32_t LoadSweepPoints(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                        uint32_t compression, double factor);
int32_t LoadSeriesPoints(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                         double factor);
int32_t LoadGroupPoints(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);

/* ---- Stimulus tree and values from it ---------------------------------------------------------------------- */
TStimulationRecord** LoadPGF(const uint8_t* name); /* the stimulus list's array reference, or null */
void DisposeStimRecords(void);
uint32_t StimRecordsCount(void);
TStimulationRecord** StimRecPtr(void);
double GetSweepVoltage(const TSweepRecord* sweep);
double GetSweepZeroCurrent(const TSweepRecord* sweep);

#ifdef __cplusplus
}

static_assert(sizeof(TGroupRecord) == 118 && sizeof(TSeriesRecord) == 440 && sizeof(TSweepRecord) == 210 &&
                  sizeof(TStimulationRecord) == 418 && sizeof(TStimSegmentRecord) == 50,
              "record sizes");
#endif

#endif /* HALYARD_H */
