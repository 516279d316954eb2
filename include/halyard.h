/*
 * Halyard: reads the Pulse program's data sets: a ".dat" sample file, a ".pul" pulse tree and a ".pgf"
 * stimulus tree of one name.
 *
 * Conventions of every export:
 *  - Indices are zero-based and compared unsigned; record numbers stored in the records are 1-based.
 *  - Failures never escape: an export that fails stores an error code and message and returns its failure
 *    value. Codes are sticky until GetLastHEKAError collects them. The navigation and parameter exports set no
 *    codes: an index out of range gives null or 0. An export sets only the codes its comment names, and a call
 *    that succeeds leaves the error state as it was.
 *  - Text results go into a caller-owned 256-byte buffer passed first: a length byte, then the text. A null
 *    buffer receives nothing.
 *  - File names are length-prefixed strings (a length byte, then the bytes).
 *  - Records returned are borrowed: valid until their tree is released or replaced, or the library unloads.
 *    A null record pointer is answered with the failure value (null, 0, 0.0 or empty text) and sets no code.
 *  - One call at a time: the library keeps one data file and one tree of each kind as module-wide state.
 *  - A sweep holds one trace, or two when HasSecondTrace is set; the trace of interest (SetTraceOfInterest) only
 *    chooses what GetSweepLength reports. Times are stored seconds (HEKATimeToDateTime turns them into days);
 *    other values are as the records store them unless a comment names a conversion.
 *  - Error codes, the same numbers as Fenwick's (8, 12, 14, 18 and 21 are Fenwick's alone; 15 and 19 are never
 *    set):
 *       1 trace index out of range                  9 the pulse tree cannot be read
 *       2 sweep index out of range                 10 the stimulus tree cannot be read
 *       3 series index out of range                11 the data file cannot be read (it ends early)
 *       4 group index out of range                 13 the data file cannot be closed
 *       5 the pulse tree file cannot be opened     16 access violation (sample loaders)
 *       6 the stimulus tree file cannot be opened  17 the stimulus tree file is not a tree file
 *       7 the data file cannot be opened           20 a stimulus tree written by PatchMaster (Fenwick reads it)
 *    Every code comes with its message. A failure that has no code of its own (the system refusing memory, say) is
 *    stored under the export's main code with its message.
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
/* @return the last error code (0: none since it was last collected) and sets the code to 0; the message stays. */
int32_t GetLastHEKAError(void);
/* Writes the last message into a 256-byte buffer (empty when no failure ever stored one), any number of times:
 * neither the code nor the message changes. */
void GetHEKAErrorMessage(uint8_t* buffer);
/* The calendar time of a stored time: *time + 631152000 s, rounded to whole seconds (halves to even) as a signed
 * 32-bit count that wraps around, 23296 s added to a count above 1e9.
 * @return days since 1899-12-30 00:00 with the time of day as fraction; NaN for a time that is not finite;
 *         0.0 for a null pointer. */
double HEKATimeToDateTime(const double* time);
/* Sets where point times count from: the first sweep of the recording (0), of the group's first series (1), of
 * the series (2), or the sweep itself (3). Any value is kept (until the library unloads; 0 at load), one outside
 * 0 to 3 acting as 3. */
void SetTimeBase(int32_t timeBase);
/* @return the amplifier gain in mV/pA of the gain code in the low 16 bits of code (low byte the range 0 to 2, high
 *         byte the step 0 to 5: 0.005 to 2000 in 1-2-5 steps); 0.0 for a code the table does not hold. */
float FindGain(int32_t code);

/* ---- Data file: opened only; nothing is read until samples are loaded --------------------------------------- */
/* Opens the data set's ".dat" file, held exclusively until CloseDATFile; a data file still open from an earlier
 * call is then closed. @return 1; 0 with code 7 when the file cannot be opened (also when this library holds it
 * already), the data file staying as it was. */
uint8_t OpenDATFile(const uint8_t* name);
/* Closes the data file; the trees stay. @return 1, also when none is open; 0 with code 13 when closing fails. */
uint8_t CloseDATFile(void);

/* ---- Pulse tree (loads the sibling ".pgf" first) ----------------------------------------------------------- */
/* Loads the sibling ".pgf" file as LoadPGF does, then the pulse tree file (held exclusively while read) in place
 * of the tree, links each series to the stimulation of its first sweep and computes every sweep's voltage.
 * @return the group-list reference; null with LoadPGF's code (6, 10, 17, 20), 5 (the file cannot be opened: the
 *         tree stays, unlinked from the new list) or 9 (unreadable: the tree is released, GroupsCount is 0). */
TGroupRecord** LoadPul(const uint8_t* name);
/* Releases every record of the pulse tree (GroupsCount is then 0); the root buffer stays. */
void DisposePulseTree(void);
/* @return the sweep's DataFormat byte when bit 2 of its SweepFlags is set, else 0 (the loaders read 16-bit samples
 *         whatever it says). */
uint8_t DataFormat(const TSweepRecord* sweep);

/* ---- Navigation and lengths -------------------------------------------------------------------------------- */
/* @return the number of groups of the pulse tree; 0 without a tree. */
uint32_t GroupsCount(void);
/* @return the group-list reference (its cell holds the first group); null when there are no groups. */
TGroupRecord** GroupsPTR(void);
/* @return the pulse root buffer (436 bytes: the root record from its byte 2 on); null when there are no groups. */
void* PulRootPTR(void);
/* @return group `index`; null when index is not below GroupsCount. */
TGroupRecord* GetGroup(uint32_t index);
/* @return the group's SeriesCount. */
uint32_t GetGroupSeriesCount(const TGroupRecord* group);
/* @return series `index` of the group; null when index is not below its SeriesCount. */
TSeriesRecord* GetGroupSeries(const TGroupRecord* group, uint32_t index);
/* @return the series' SweepsCount. */
uint32_t GetSeriesSweepsCount(const TSeriesRecord* series);
/* @return sweep `index` of the series; null when index is not below its SweepsCount. */
TSweepRecord* GetSeriesSweep(const TSeriesRecord* series, uint32_t index);
/* @return the sweep's trace count: 2 when HasSecondTrace is set, else 1. */
uint32_t GetSweepTraceCount(const TSweepRecord* sweep);
/* @return the sweep's PointCount, as stored (it may be negative), when the trace of interest is below its trace
 *         count; else 0. */
int32_t GetSweepLength(const TSweepRecord* sweep);
/* Lengths size the buffer of a load with compression 1: 32-bit sums of PointCount, one per sweep whatever the
 * trace (both traces of a sweep hold PointCount samples), that wrap around (a load that could write more than
 * 2^31 - 1 values is refused), negative counts adding 0.
 * @return the sum over every sweep of group `group`'s series; 0 when the index is not below GroupsCount. */
int32_t GroupLength(uint32_t group);
/* @return the sum over every sweep of the group's series. */
int32_t GroupPtrLength(const TGroupRecord* group);
/* @return the sum over the sweeps of series `series` of group `group`; 0 when either index is out of range. */
int32_t SeriesLength(uint32_t group, uint32_t series);
/* @return the sum over the series' sweeps. */
int32_t SeriesPTRLength(const TSeriesRecord* series);

/* ---- Record parameters ------------------------------------------------------------------------------------- */
/* Writes the data file name that the pulse tree's root stores (DataFileName, up to 14 bytes). */
void GetRecFileName(uint8_t* text);
/* @return the SweepTime (stored seconds) of the first sweep of the first series of the first group; 0.0 if none. */
double GetRecTime(void);
/* Writes the group's Label (up to 14 bytes). */
void GetGroupLabel(uint8_t* text, const TGroupRecord* group);
/* Writes the series' SeriesName: the StimName of its stimulation (up to 14 bytes); empty when LoadPul found none. */
void GetSeriesName(uint8_t* text, const TSeriesRecord* series);
/* @return the series' Bandwidth. */
double GetSeriesBandWidth(const TSeriesRecord* series);
/* @return the series' Clipping byte. */
uint8_t GetSeriesClipping(const TSeriesRecord* series);
/* @return the amplifier gain in mV/pA of the series' GainCode (FindGain); 0.0 for a code the table does not hold. */
float GetSeriesGain(const TSeriesRecord* series);
/* Writes the name of the series' RecordingMode: "Inside out", "Cell attached", "Outside-out", "Whole-cell",
 * "C-Clamp", "V-Clamp", "No Rec", "Test Internal", "Test External" for 0 to 8; empty text above. */
void GetSeriesModeString(uint8_t* text, const TSeriesRecord* series);
/* @return the series' SeriesOffset, widened from a float. */
double GetSeriesOffset(const TSeriesRecord* series);
/* @return the series resistance in ohm: 1 / SeriesConductance; 0.0 for a conductance of 0. */
double GetSeriesRs(const TSeriesRecord* series);
/* @return the sampling rate in Hz: 1 / the XInterval (s) of the series' stimulation; 0.0 for an interval of 0 or
 *         for a series without stimulation (none matched, or its stimulus list was replaced or released). */
double GetSeriesSamplingRate(const TSeriesRecord* series);
/* @return the series' Temperature. */
double GetSeriesTemperature(const TSeriesRecord* series);
/* @return the series' HoldingLevel, negated for recording modes 0 and 1 (inside out, cell attached). */
float GetSeriesVHold(const TSeriesRecord* series);
/* Writes the sweep's name: its series' SeriesName, ".Sweep" and its SweepNumber in decimal ("IV.Sweep3"). Sets
 * code 16 only when the system refuses memory. */
void GetSweepName(uint8_t* text, const TSweepRecord* sweep);
/* @return the sweep's start time, SweepTime, in stored seconds. */
double GetSweepTime(const TSweepRecord* sweep);
/* @return the sweep's SweepCSlow. */
double GetSweepCSlow(const TSweepRecord* sweep);
/* @return the full-scale range of the GainCode of the sweep's series, 1e-8 / its gain (2e-6 to 5e-12), widened
 *         from a float; 0.0 for a code the table does not hold or a sweep without series. */
double GetSweepRange(const TSweepRecord* sweep);
/* @return GetSweepRange / 65535.0. */
double GetSweepResolution(const TSweepRecord* sweep);

/* ---- Trace of interest and compression setting ------------------------------------------------------------- */
/* Sets the trace of interest, which only GetSweepLength reads (0 at load; any value is kept until the library
 * unloads, across loads). */
void SetTraceOfInterest(uint32_t trace);
/* Stores the low byte of value in the series' SeriesCompression, for the caller: no loader reads it. */
void SetSeriesCompression(TSeriesRecord* series, uint32_t value);
/* @return the series' SeriesCompression byte. */
uint8_t GetSeriesCompression(const TSeriesRecord* series);

/* ---- Sample loading: values or (time, value) points at *cursor, which is advanced --------------------------- */
/* Trace `trace` of one sweep: PointCount 16-bit little-endian samples (none for a negative count) from DataOffset
 * + 2 * PointCount * trace (2 * PointCount more with HasLeadingBlock), each raw * DataScale * factor, averaged in
 * blocks of `compression` (0 counts as 1; the last block takes what is left).
 * @return the values written; 0 with code 16 (null cursor or *cursor; no data file open), 2 (group, series or
 *         sweep index) or 1 (trace not below GetSweepTraceCount); the values completed before the file ended,
 *         with code 11. */
int32_t LoadSweepTrace(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                       uint32_t compression, double factor);
/* The trace of every sweep of the series in turn, until a sweep gives nothing (an empty sweep ends the load).
 * @return the total; 0 with code 3 (group or series index), or with 16 before anything is written when the
 *         series' samples of a trace exceed 2^31 - 1; the sweeps' codes as LoadSweepTrace sets them. */
int32_t LoadSeriesTrace(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                        double factor);
/* The trace of every series of the group in turn, until a series gives nothing.
 * @return the total; 0 with code 4 (group index), or with 16 before anything is written when the group's samples
 *         of a trace exceed 2^31 - 1; the series' codes as LoadSeriesTrace sets them. */
int32_t LoadGroupTrace(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);
/* As LoadSweepTrace, each value after its time in seconds: that of the block's first sample k, k * the XInterval
 * of the series' stimulation (0 without one) plus the sweep's SweepTime minus that of the time base's reference
 * sweep (SetTimeBase; the sweep itself for a missing reference).
 * @return the points written (two doubles each), with the codes of LoadSweepTrace. */
int32_t LoadSweepPoints(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                        uint32_t compression, double factor);
/* LoadSeriesTrace with points, all on the time base's one time axis. @return the points; its codes. */
int32_t LoadSeriesPoints(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                         double factor);
/* LoadGroupTrace with points, all on the time base's one time axis. @return the points; its codes. */
int32_t LoadGroupPoints(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);

/* ---- Stimulus tree and values from it ---------------------------------------------------------------------- */
/* Loads a stimulus tree file (held exclusively while read) in place of the list; unless its version is refused,
 * the series of a loaded pulse tree lose their link into the old list. @return the list's array reference; null
 * with code 6 (cannot open), 20 (version 9 or above: list unchanged), 17 (not a tree file) or 10 (unreadable),
 * every failure but 20 emptying the list. */
TStimulationRecord** LoadPGF(const uint8_t* name);
/* Releases the stimulus list (StimRecordsCount is then 0); series of a loaded pulse tree lose their link into it. */
void DisposeStimRecords(void);
/* @return the number of stimulation records; 0 without a list. */
uint32_t StimRecordsCount(void);
/* @return the stimulus list's array reference; null when StimRecordsCount is 0. */
TStimulationRecord** StimRecPtr(void);
/* @return the sweep's voltage, set by LoadPul: VoltageFactor^n * Voltage + n * VoltageIncrement of the voltage
 *         segment of its series' stimulation, n its place in the series from 0; where that is 0 or not a number (or
 *         missing), the series' BaseVoltage, negated for recording modes 0 and 1. */
double GetSweepVoltage(const TSweepRecord* sweep);
/* @return the sweep's ZeroOffset. */
double GetSweepZeroCurrent(const TSweepRecord* sweep);

#ifdef __cplusplus
}

/* The sizes of the 64-bit build's records; a build with 32-bit pointers (WebAssembly) has narrower pointer fields.
 */
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(TGroupRecord) == 118 && sizeof(TSeriesRecord) == 440 && sizeof(TSweepRecord) == 210 &&
                  sizeof(TStimulationRecord) == 418 && sizeof(TStimSegmentRecord) == 50,
              "record sizes");
#endif
#endif

#endif /* HALYARD_H */
