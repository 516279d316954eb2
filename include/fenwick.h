/*
 * Fenwick: reads PatchMaster recordings (a "DAT2" bundle, or a data file with sibling ".pul"/".pgf" files).
 *
 * Conventions of every export:
 *  - Indices are zero-based and compared unsigned. Record numbers stored in the records (StimIndex,
 *    StimChannel, VoltageSegment, SweepNumber) are 1-based.
 *  - Failures never escape: an export that fails stores an error code and message and returns its failure
 *    value (0, 0.0, null, false or empty text). Codes are sticky until GetLastHEKAError collects them.
 *  - Text results go into a caller-owned 256-byte buffer passed first: a length byte, then the text, no
 *    terminator; the rest of the buffer is left untouched.
 *  - File names are length-prefixed strings (a length byte, then the bytes); LoadPGF takes a zero-terminated one.
 *  - Records returned are borrowed: valid until their tree is released or replaced, or the library unloads.
 *    A null record pointer is answered with the failure value.
 *  - One call at a time: the library keeps one data file and one tree of each kind as module-wide state.
 */
#ifndef FENWICK_H
#define FENWICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

struct TpmGroupRecord;
struct TpmSeriesRecord;
struct TpmSweepRecord;
struct TpmTraceRecord;
struct TpmStimulationRecord;
struct TpmChannelRecord;
struct TpmStimSegmentRecord;
struct TpmAmpSeriesRecord;
struct TpmAmpStateRecord;

/* ---- Pulse tree records: stored bytes at their file offsets, then the links ---------------------------------- */

typedef struct TpmGroupRecord {
    uint8_t Reserved0[4];
    char Label[32];                          /* 4: the group's name */
    uint8_t Reserved36[92];
    int32_t SeriesCount;                     /* 128 */
    struct TpmSeriesRecord* SeriesList;      /* 132 */
} TpmGroupRecord;

typedef struct TpmSeriesRecord {
    uint8_t Reserved0[4];
    char Label[32];                          /* 4 */
    uint8_t Reserved36[100];
    double SeriesTime;                       /* 136 */
    uint8_t Reserved144[336];
    double CurrentGain;                      /* 480 */
    uint8_t Reserved488[64];
    double SeriesCSlow;                      /* 552 */
    double SeriesConductance;                /* 560 */
    uint8_t Reserved568[32];
    double SeriesOffset;                     /* 600 */
    uint8_t Reserved608[111];
    uint8_t Clipping;                        /* 719 */
    uint8_t Reserved720[688];
    int32_t SweepsCount;                     /* 1408 */
    int32_t TraceCount;                      /* 1412: trace count of the series' last sweep */
    struct TpmSweepRecord* Sweeps;           /* 1416 */
    struct TpmGroupRecord* ParentGroup;      /* 1424 */
    uint16_t SeriesCompression;              /* 1432 */
} TpmSeriesRecord;

typedef struct TpmSweepRecord {
    uint8_t Reserved0[4];
    char Label[32];                          /* 4 */
    uint8_t Reserved36[4];
    int32_t StimIndex;                       /* 40: 1-based */
    int32_t SweepNumber;                     /* 44: 1-based */
    double SweepTime;                        /* 48 */
    uint8_t Reserved56[40];
    double Temperature;                      /* 96 */
    uint8_t Reserved104[16];
    double SweepMarkers[4];                  /* 120 */
    uint8_t Reserved152[136];
    struct TpmTraceRecord* Traces;           /* 288 */
    struct TpmSeriesRecord* ParentSeries;    /* 296 */
} TpmSweepRecord;

typedef struct TpmTraceRecord {
    uint8_t Reserved0[4];
    char Label[32];                          /* 4 */
    uint8_t Reserved36[4];
    int32_t DataOffset;                      /* 40: byte position of the first sample in the data file */
    int32_t PointCount;                      /* 44 */
    uint8_t Reserved48[16];
    uint16_t DataFlags;                      /* 64: bit 0 set = samples stored little-endian */
    uint8_t HasXStart;                       /* 66 */
    uint8_t Reserved67;
    uint8_t RecordingMode;                   /* 68 */
    uint8_t Reserved69;
    uint8_t DataFormat;                      /* 70: 0 int16, 1 int32, 2 float, 3 double */
    uint8_t Reserved71;
    double DataScale;                        /* 72 */
    uint8_t Reserved80[8];
    double ZeroOffset;                       /* 88 */
    char YUnit[8];                           /* 96 */
    double XInterval;                        /* 104 */
    double XStart;                           /* 112 */
    char XUnit[8];                           /* 120 */
    double YRange;                           /* 128 */
    uint8_t Reserved136[8];
    double Bandwidth;                        /* 144 */
    uint8_t Reserved152[24];
    double TraceCSlow;                       /* 176 */
    uint8_t Reserved184[32];
    int32_t StimChannel;                     /* 216: 1-based */
    uint8_t Reserved220[72];
    int32_t InterleaveSize;                  /* 292 */
    int32_t InterleaveSkip;                  /* 296 */
    uint8_t Reserved300[4];
    double TraceMarkers[10];                 /* 304 */
    uint8_t Reserved384[24];
    struct TpmSweepRecord* ParentSweep;      /* 408 */
} TpmTraceRecord;

/* ---- Stimulus tree records --------------------------------------------------------------------------------- */

/* The stimulus root buffer holds the root record from its byte 4 on: RootParams (10 doubles) lie at 44. */
#define FENWICK_STIM_ROOT_SIZE 444
#define FENWICK_STIM_ROOT_PARAMS 44

typedef struct TpmStimulationRecord {
    uint8_t Reserved0[100];
    int32_t DataStartSegment;                /* 100 */
    double DataStartTime;                    /* 104: seconds */
    double SampleInterval;                   /* 112: seconds */
    double SweepInterval;                    /* 120: seconds */
    uint8_t Reserved128[16];
    int32_t SweepCount;                      /* 144 */
    uint8_t Reserved148[132];
    int32_t ChannelCount;                    /* 280 */
    struct TpmChannelRecord* Channels;       /* 284 */
} TpmStimulationRecord;

typedef struct TpmChannelRecord {
    uint8_t Reserved0[36];
    int32_t VoltageSegment;                  /* 36: 1-based */
    uint8_t Reserved40[8];
    double HoldingLevel;                     /* 48 */
    uint8_t Reserved56[20];
    uint16_t ChannelFlags;                   /* 76: bit 1 set = segment levels relative to HoldingLevel */
    uint8_t Reserved78[322];
    uint8_t ZeroBytes[5];                    /* 400: always zero */
    struct TpmStimulationRecord* Stimulation; /* 405 */
    int32_t SegmentCount;                    /* 413 */
    struct TpmStimSegmentRecord* Segments;   /* 417 */
} TpmChannelRecord;

typedef struct TpmStimSegmentRecord {
    uint8_t Reserved0[4];
    uint8_t SegmentClass;                    /* 4: 0 Const, 1 Ramp, 2 Continuous, 3 ConstSine, 4 Square, 5 Chirp */
    uint8_t StoreKind;                       /* 5: 0 = runs in the stimulus but is not stored */
    uint8_t IncrementMode;                   /* 6: of the voltage */
    uint8_t DurationIncrementMode;           /* 7 */
    double Voltage;                          /* 8 */
    int32_t VoltageSource;                   /* 16 */
    double VoltageFactor;                    /* 20 */
    double VoltageIncrement;                 /* 28 */
    double Duration;                         /* 36: seconds */
    int32_t DurationSource;                  /* 44 */
    double DurationFactor;                   /* 48 */
    double DurationIncrement;                /* 56 */
    uint8_t Reserved64[16];
    struct TpmChannelRecord* Channel;        /* 80 */
    double* SweepVoltages;                   /* 88: the segment's voltage in each sweep */
} TpmStimSegmentRecord;

/* ---- Amplifier tree records -------------------------------------------------------------------------------- */

typedef struct TpmAmpSeriesRecord {
    uint8_t AmpSeriesContents[16];           /* 0 */
    struct TpmAmpStateRecord* AmpStates;     /* 16 */
} TpmAmpSeriesRecord;

typedef struct TpmAmpStateRecord {
    uint8_t AmpStateContents[560];           /* 0 */
    uint8_t ZeroByte;                        /* 560 */
    struct TpmAmpSeriesRecord* ParentAmpSeries; /* 561 */
} TpmAmpStateRecord;

#pragma pack(pop)

/* Arrays: the 32-bit word just before an array's first element holds its element count minus one. */

/* ---- Error state ------------------------------------------------------------------------------------------- */
int32_t GetLastHEKAError(void);                /* returns the last code and sets it to 0; the message stays */
void GetHEKAErrorMessage(uint8_t* buffer);     /* the last message, into a 256-byte buffer */

/* ---- Time, time base, gains -------------------------------------------------------------------------------- */
double HEKATimeToDateTime(const double* time); /* days since 1899-12-30 with the time of day as fraction */
void SetTimeBase(int32_t timeBase);            /* 0 recording, 1 group, 2 series, 3 sweep */
float FindGain(int32_t code);                  /* low 16 bits: the amplifier gain code */

/* ---- Data file --------------------------------------------------------------------------------------------- */
uint8_t OpenDATFile(const uint8_t* name);      /* opens a recording and loads all its trees */
uint8_t CloseDATFile(void);

/* ---- Pulse tree -------------------------------------------------------------------------------------------- */
TpmGroupRecord** LoadPul(const uint8_t* name); /* the group-list reference, or null if the file cannot be opened */
void DisposePulseTree(void);
uint8_t DataFormat(const TpmSweepRecord* sweep); /* format of the trace of interest; 4 with code 1 when invalid */

/* ---- Navigation and lengths -------------------------------------------------------------------------------- */
uint32_t GroupsCount(void);
TpmGroupRecord** GroupsPTR(void);
void* PulRootPTR(void);
TpmGroupRecord* GetGroup(uint32_t index);
uint32_t GetGroupSeriesCount(const TpmGroupRecord* group);
TpmSeriesRecord* GetGroupSeries(const TpmGroupRecord* group, uint32_t index);
uint32_t GetSeriesSweepsCount(const TpmSeriesRecord* series);
TpmSweepRecord* GetSeriesSweep(const TpmSeriesRecord* series, uint32_t index);
uint32_t GetSweepTraceCount(const TpmSweepRecord* sweep);
int32_t GetSweepLength(const TpmSweepRecord* sweep);
int32_t GroupLength(uint32_t group);
int32_t GroupPtrLength(const TpmGroupRecord* group);
int32_t GroupTraceLength(uint32_t group, uint32_t trace);
int32_t GroupPtrTraceLength(const TpmGroupRecord* group, uint32_t trace);
int32_t SeriesLength(uint32_t group, uint32_t series);
int32_t SeriesPtrLength(const TpmSeriesRecord* series);
int32_t SeriesTraceLength(uint32_t group, uint32_t series, uint32_t trace);
int32_t SeriesPtrTraceLength(const TpmSeriesRecord* series, uint32_t trace);

/* ---- Trace of interest and compression setting ------------------------------------------------------------- */
void SetTraceOfInterest(uint32_t trace);
void SetSeriesCompression(TpmSeriesRecord* series, uint32_t value);
uint8_t GetSeriesCompression(const TpmSeriesRecord* series);

/* ---- Record parameters ------------------------------------------------------------------------------------- */
void GetRecFileName(uint8_t* text);
double GetRecTime(void);
void GetGroupLabel(uint8_t* text, const TpmGroupRecord* group);
double GetGroupTime(uint32_t group);
void GetSeriesName(uint8_t* text, const TpmSeriesRecord* series);
double GetSeriesBandWidth(const TpmSeriesRecord* series);
uint8_t GetSeriesClipping(const TpmSeriesRecord* series);
float GetSeriesGain(const TpmSeriesRecord* series);
void GetSeriesModeString(uint8_t* text, const TpmSeriesRecord* series);
double GetSeriesOffset(const TpmSeriesRecord* series);
double GetSeriesRs(const TpmSeriesRecord* series);
double GetSeriesSamplingRate(const TpmSeriesRecord* series);
double GetSeriesTemperature(const TpmSeriesRecord* series);
float GetSeriesVHold(const TpmSeriesRecord* series);
void GetSeriesXUnit(uint8_t* text, const TpmSeriesRecord* series);
void GetSeriesYUnit(uint8_t* text, const TpmSeriesRecord* series);
void GetSweepName(uint8_t* text, const TpmSweepRecord* sweep);
double GetSweepTime(const TpmSweepRecord* sweep);
double GetSweepCSlow(const TpmSweepRecord* sweep);
double GetSweepRange(const TpmSweepRecord* sweep);
double GetSweepResolution(const TpmSweepRecord* sweep);
double GetSweepMarker(const TpmSweepRecord* sweep, uint32_t marker);
void GetTraceName(uint8_t* text, const TpmTraceRecord* trace);
void GetSelTraceName(uint8_t* text, const TpmSweepRecord* sweep);
double GetTraceRange(const TpmTraceRecord* trace);
double GetTraceResolution(const TpmTraceRecord* trace);
float GetTraceVHold(const TpmTraceRecord* trace);
void GetTraceXUnit(uint8_t* text, const TpmTraceRecord* trace);
void GetTraceYUnit(uint8_t* text, const TpmTraceRecord* trace);
double GetTraceMarker(const TpmTraceRecord* trace, uint32_t marker);
double GetIntTraceMarker(const TpmSweepRecord* sweep, uint32_t marker);

/* ---- Sample loading: values (one double each) or points (time, value) at *cursor, which is advanced --------- */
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
TpmStimulationRecord* LoadPGF(const char* name); /* first stimulation record, or null */
void DisposeStimRecords(void);
uint32_t StimRecordsCount(void);
double GetSweepVoltage(const TpmSweepRecord* sweep);
double GetSweepZeroCurrent(const TpmSweepRecord* sweep);

/* ---- Amplifier file ---------------------------------------------------------------------------------------- */
TpmAmpSeriesRecord** LoadAmp(const uint8_t* name); /* the amplifier array reference, or null */

#ifdef __cplusplus
}

static_assert(sizeof(TpmGroupRecord) == 140 && sizeof(TpmSeriesRecord) == 1434 && sizeof(TpmSweepRecord) == 304 &&
                  sizeof(TpmTraceRecord) == 416 && sizeof(TpmStimulationRecord) == 292 &&
                  sizeof(TpmChannelRecord) == 425 && sizeof(TpmStimSegmentRecord) == 96 &&
                  sizeof(TpmAmpSeriesRecord) == 24 && sizeof(TpmAmpStateRecord) == 569,
              "record sizes");
#endif

#endif /* FENWICK_H */
