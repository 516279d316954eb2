/*
 * Fenwick: reads PatchMaster recordings (a "DAT2" bundle, or a data file with sibling ".pul"/".pgf" files).
 *
 * Conventions of every export:
 *  - Indices are zero-based and compared unsigned. Record numbers stored in the records (StimIndex,
 *    StimChannel, VoltageSegment, SweepNumber) are 1-based.
 *  - Failures never escape: an export that fails stores an error code and message and returns its failure
 *    value (0, 0.0, null, false or empty text). Codes are sticky until GetLastHEKAError collects them; a call
 *    that succeeds leaves them as they were. An export sets only the codes its comment names.
 *  - Text results go into a caller-owned 256-byte buffer passed first: a length byte, then the text, no
 *    terminator; the rest of the buffer is left untouched. A null buffer receives nothing.
 *  - File names are length-prefixed strings (a length byte, then the bytes); LoadPGF takes a zero-terminated one.
 *  - Records returned are borrowed: valid until their tree is released or replaced, or the library unloads.
 *    A null record pointer is answered with the failure value and sets no code of its own.
 *  - One call at a time: the library keeps one data file and one tree of each kind as module-wide state.
 *  - The trace of interest (SetTraceOfInterest) is the trace that the sweep- and series-level exports report on:
 *    that of the sweep, or of the series' first sweep. Where it is not below the series' TraceCount (the trace
 *    count of its last sweep), or that sweep holds fewer traces, they give their failure value with code 1,
 *    unless their comment says otherwise.
 *  - Times are stored seconds, as the records hold them (HEKATimeToDateTime turns them into days). Other values
 *    are as the records store them, in the recording's own units, unless a comment names a conversion.
 *  - Error codes, the same numbers as Halyard's (5, 17 and 20 are Halyard's alone; 15 and 19 are never set):
 *       1 trace index out of range                  11 the data file cannot be read (it ends early)
 *       2 sweep index out of range                  12 the amplifier tree cannot be read
 *       3 series index out of range                 13 the data file cannot be closed
 *       4 group index out of range                  14 a tree written by the Pulse program (Halyard reads it)
 *       6 a tree file cannot be opened              16 access violation (sample loaders)
 *       7 the data file cannot be opened            18 the bundle's pulse tree holds no group
 *       8 the amplifier file cannot be opened       21 marker index out of range
 *       9 the pulse tree cannot be read
 *      10 the stimulus tree cannot be read
 *    Codes 18 and 21 leave the message as it was; the others store their own. A failure that has no code of its
 *    own (the system refusing memory, say) is stored under the export's main code with its message.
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
/* @return the last error code (0: none since it was last collected) and sets the code to 0; the message stays. */
int32_t GetLastHEKAError(void);
/* Writes the last message into a 256-byte buffer (empty when no failure ever stored one), any number of times:
 * neither the code nor the message changes. */
void GetHEKAErrorMessage(uint8_t* buffer);

/* ---- Time, time base, gains -------------------------------------------------------------------------------- */
/* The calendar time of a stored time: *time + 631152000 s, rounded to whole seconds (halves to even) as a signed
 * 32-bit count that wraps around (PatchMaster's stamps need the wrap), 23296 s added to a count above 1e9.
 * @return days since 1899-12-30 00:00 with the time of day as fraction; NaN for a time that is not finite;
 *         0.0 for a null pointer. */
double HEKATimeToDateTime(const double* time);
/* Sets where marker and point times count from: 0 the recording's first series or sweep, 1 the group's first,
 * 2 the series' own (markers) or first sweep (points), 3 the sweep itself. Any value is kept (until the library
 * unloads; 0 at load), one outside 0 to 3 acting as 3. */
void SetTimeBase(int32_t timeBase);
/* @return the amplifier gain in mV/pA of the gain code in the low 16 bits of code (low byte the range 0 to 2, high
 *         byte the step 0 to 5: 0.005 to 2000 in 1-2-5 steps); 0.0 for a code the table does not hold. */
float FindGain(int32_t code);

/* ---- Data file --------------------------------------------------------------------------------------------- */
/* Opens a data file, held exclusively (one still open from an earlier call is closed), and loads its trees: a
 * "DAT2" bundle's items in stored order (the file stays open when one fails), else the sibling ".pgf" and ".pul".
 * @return 1, also with 9, 10 or 14 pending from a tree that failed but left records (or from a sibling ".pul");
 *         0 with code 7 (cannot open), 11 (too short), 6, 10, 12, 14, 18 (no group), or none (no stimulation). */
uint8_t OpenDATFile(const uint8_t* name);
/* Closes the data file; the trees stay. @return 1, also when none is open; 0 with code 13 when closing fails. */
uint8_t CloseDATFile(void);

/* ---- Pulse tree -------------------------------------------------------------------------------------------- */
/* Loads a pulse tree file (held exclusively while read) in place of the tree, and sets the recording file name.
 * @return the group-list reference, also when reading fails: code 9 (a bad header leaves the earlier tree, a bad
 *         record the records read so far) or 14 (a file of the Pulse program; tree unchanged); null with code 6
 *         when the file cannot be opened (nothing changes). */
TpmGroupRecord** LoadPul(const uint8_t* name);
/* Releases every record of the pulse tree (GroupsCount is then 0); the root buffer and GetRecFileName stay. */
void DisposePulseTree(void);
/* @return the sample format of the sweep's trace of interest (0 int16, 1 int32, 2 float, 3 double; above 3 none is
 *         stored); 4 with code 1 when there is no such trace; 4 for a null sweep. */
uint8_t DataFormat(const TpmSweepRecord* sweep);

/* ---- Navigation and lengths -------------------------------------------------------------------------------- */
/* @return the number of groups of the pulse tree; 0 without a tree. */
uint32_t GroupsCount(void);
/* @return the group-list reference (its cell holds the first group); null when there are no groups. */
TpmGroupRecord** GroupsPTR(void);
/* @return the pulse root buffer (540 bytes: the root record from its byte 4 on); null when there are no groups. */
void* PulRootPTR(void);
/* @return group `index`; null with code 4 when index is not below GroupsCount. */
TpmGroupRecord* GetGroup(uint32_t index);
/* @return the group's SeriesCount; 0 for null. */
uint32_t GetGroupSeriesCount(const TpmGroupRecord* group);
/* @return series `index` of the group; null with code 3 when index is not below its SeriesCount. */
TpmSeriesRecord* GetGroupSeries(const TpmGroupRecord* group, uint32_t index);
/* @return the series' SweepsCount; 0 for null. */
uint32_t GetSeriesSweepsCount(const TpmSeriesRecord* series);
/* @return sweep `index` of the series; null with code 2 when index is not below its SweepsCount. */
TpmSweepRecord* GetSeriesSweep(const TpmSeriesRecord* series, uint32_t index);
/* @return the TraceCount of the sweep's series: the trace count of its last sweep (this one may hold fewer). */
uint32_t GetSweepTraceCount(const TpmSweepRecord* sweep);
/* Lengths size the buffer of a load with compression 1: 32-bit sums of PointCount that wrap around (a load that
 * could write more than 2^31 - 1 values is refused), negative counts and sweeps that lack the trace adding 0.
 * They use only the low 16 bits of their trace, group and series arguments and of the trace of interest.
 * @return the PointCount of the sweep's trace of interest, as stored (it may be negative); 0 with code 1 when the
 *         trace is not below the series' TraceCount; 0 without a code when the sweep lacks it. */
int32_t GetSweepLength(const TpmSweepRecord* sweep);
/* @return the sum of SeriesTraceLength(group, s, trace of interest) over the group's series; 0 with code 4 when the
 *         group index is not below GroupsCount. */
int32_t GroupLength(uint32_t group);
/* @return the sum of SeriesPtrLength over the group's series (a series whose TraceCount the trace of interest is
 *         not below adds 0 and sets code 1); 0 for null. */
int32_t GroupPtrLength(const TpmGroupRecord* group);
/* @return GroupLength for trace `trace`, with the same codes. */
int32_t GroupTraceLength(uint32_t group, uint32_t trace);
/* @return GroupPtrLength for trace `trace`, with the same codes. */
int32_t GroupPtrTraceLength(const TpmGroupRecord* group, uint32_t trace);
/* @return the sum of the trace of interest's PointCount over the series' sweeps; 0 with code 1 (the trace index
 *         code) when the group or series index is out of range; 0 without a code when the trace is not below the
 *         series' TraceCount. */
int32_t SeriesLength(uint32_t group, uint32_t series);
/* @return the same sum for a series record; 0 with code 1 when the trace of interest is not below its TraceCount;
 *         0 for null. */
int32_t SeriesPtrLength(const TpmSeriesRecord* series);
/* @return SeriesLength for trace `trace`, with the same codes. */
int32_t SeriesTraceLength(uint32_t group, uint32_t series, uint32_t trace);
/* @return SeriesPtrLength for trace `trace`, with the same codes. */
int32_t SeriesPtrTraceLength(const TpmSeriesRecord* series, uint32_t trace);

/* ---- Trace of interest and compression setting ------------------------------------------------------------- */
/* Sets the trace of interest (0 at load; any value is kept until the library unloads, across loads). */
void SetTraceOfInterest(uint32_t trace);
/* Stores the low byte of value in the series' SeriesCompression, for the caller: no loader reads it. */
void SetSeriesCompression(TpmSeriesRecord* series, uint32_t value);
/* @return the low byte of the series' SeriesCompression; 0 for null. */
uint8_t GetSeriesCompression(const TpmSeriesRecord* series);

/* ---- Record parameters ------------------------------------------------------------------------------------- */
/* Writes the recording file name: that of the last pulse tree file or bundle, without directory, first 14 bytes. */
void GetRecFileName(uint8_t* text);
/* @return the SweepTime (stored seconds) of the first sweep of the first series of the first group; 0.0 if none. */
double GetRecTime(void);
/* Writes the group's Label (up to 32 bytes). */
void GetGroupLabel(uint8_t* text, const TpmGroupRecord* group);
/* @return the SweepTime (stored seconds) of the first sweep of group `group`'s first series; 0.0 without one;
 *         0.0 with code 4 when the index is not below GroupsCount. */
double GetGroupTime(uint32_t group);
/* Writes the series' Label (up to 32 bytes). */
void GetSeriesName(uint8_t* text, const TpmSeriesRecord* series);
/* @return the Bandwidth of the series' trace of interest; 0.0 with code 1. */
double GetSeriesBandWidth(const TpmSeriesRecord* series);
/* @return the series' Clipping byte; 0 for null. */
uint8_t GetSeriesClipping(const TpmSeriesRecord* series);
/* @return the amplifier gain in mV/pA: the series' CurrentGain times 1e-9, rounded to a float. */
float GetSeriesGain(const TpmSeriesRecord* series);
/* Writes the recording mode of the series' trace of interest: "Inside out", "Cell attached", "Outside-out",
 * "Whole-cell", "C-Clamp", "V-Clamp", "No Rec", "Test Internal", "Test External" for 0 to 8, empty text above;
 * empty text with code 1. */
void GetSeriesModeString(uint8_t* text, const TpmSeriesRecord* series);
/* @return the series' SeriesOffset. */
double GetSeriesOffset(const TpmSeriesRecord* series);
/* @return the series resistance in ohm: 1 / SeriesConductance; 0.0 for a conductance of 0. */
double GetSeriesRs(const TpmSeriesRecord* series);
/* @return the sampling rate in Hz: 1 / the XInterval (s) of the series' trace of interest, 0.0 for an interval of
 *         0; 0.0 with code 1. */
double GetSeriesSamplingRate(const TpmSeriesRecord* series);
/* @return the Temperature of the series' first sweep; 0.0 without sweeps. */
double GetSeriesTemperature(const TpmSeriesRecord* series);
/* @return GetTraceVHold of the series' trace of interest; 0.0 with code 1. */
float GetSeriesVHold(const TpmSeriesRecord* series);
/* Writes the XUnit (up to 8 bytes) of the series' trace of interest; empty text with code 1. */
void GetSeriesXUnit(uint8_t* text, const TpmSeriesRecord* series);
/* Writes the YUnit (up to 8 bytes) of the series' trace of interest; empty text with code 1. */
void GetSeriesYUnit(uint8_t* text, const TpmSeriesRecord* series);
/* Writes the sweep's name: its series' Label, ".Sweep", its SweepNumber in decimal and its own Label ("IV.Sweep3"),
 * up to 255 bytes. Sets code 16 only when the system refuses memory. */
void GetSweepName(uint8_t* text, const TpmSweepRecord* sweep);
/* @return the sweep's start time, SweepTime, in stored seconds. */
double GetSweepTime(const TpmSweepRecord* sweep);
/* @return the TraceCSlow of the sweep's trace of interest, or the series' SeriesCSlow where that is 0 or there is
 *         no such trace; never a code. */
double GetSweepCSlow(const TpmSweepRecord* sweep);
/* @return the YRange of the sweep's trace of interest (full scale, in its YUnit); 0.0 with code 1. */
double GetSweepRange(const TpmSweepRecord* sweep);
/* @return the YRange / 65535.0 of the sweep's trace of interest; 0.0 with code 1. */
double GetSweepResolution(const TpmSweepRecord* sweep);
/* @return sweep marker `marker` (its low 8 bits, 0 to 3), a time in seconds shifted by the time base: plus the
 *         sweep's SweepTime minus the SeriesTime of the recording's first series (0), of the group's first (1) or
 *         of its own (2), unshifted for 3 or any other value; 0.0 for a marker of 0 or a missing reference series;
 *         0.0 with code 21 (message kept) above 3. */
double GetSweepMarker(const TpmSweepRecord* sweep, uint32_t marker);
/* Writes the trace's Label (up to 32 bytes). */
void GetTraceName(uint8_t* text, const TpmTraceRecord* trace);
/* Writes the Label of the sweep's trace of interest; empty text with code 1. */
void GetSelTraceName(uint8_t* text, const TpmSweepRecord* sweep);
/* @return the trace's YRange: its full-scale range in its YUnit. */
double GetTraceRange(const TpmTraceRecord* trace);
/* @return the trace's YRange / 65535.0. */
double GetTraceResolution(const TpmTraceRecord* trace);
/* @return the HoldingLevel, as a float, of the stimulus channel that drove the trace (channel StimChannel of
 *         stimulation StimIndex of its sweep); 0.0 when the stimulus tree lacks it. */
float GetTraceVHold(const TpmTraceRecord* trace);
/* Writes the trace's XUnit (up to 8 bytes). */
void GetTraceXUnit(uint8_t* text, const TpmTraceRecord* trace);
/* Writes the trace's YUnit (up to 8 bytes). */
void GetTraceYUnit(uint8_t* text, const TpmTraceRecord* trace);
/* @return trace marker `marker` (its low 8 bits, 0 to 9) shifted through the trace's sweep as GetSweepMarker
 *         shifts; 0.0 for a marker of 0; 0.0 with code 21 (message kept) above 9. */
double GetTraceMarker(const TpmTraceRecord* trace, uint32_t marker);
/* @return GetTraceMarker of the sweep's trace of interest; 0.0 with code 1 (tested before the marker index). */
double GetIntTraceMarker(const TpmSweepRecord* sweep, uint32_t marker);

/* ---- Sample loading: values (one double each) or points (time, value) at *cursor, which is advanced --------- */
/* Trace `trace` of one sweep: PointCount samples (none for a negative count) in the trace's format, byte order and
 * interleave (a format above 3 reads nothing: 0.0 each), each raw * DataScale * factor (YUnit for a factor of 1),
 * averaged in blocks of `compression` (0 counts as 1; the last block takes what is left).
 * @return the values written; 0 with code 16 (null cursor or *cursor; no data file open), 2 (group, series or
 *         sweep index) or 1 (no such trace); the values completed before the file ended, with code 11. */
int32_t LoadSweepTrace(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                       uint32_t compression, double factor);
/* The trace of every sweep of the series in turn, until a sweep gives nothing (an empty sweep ends the load).
 * @return the total; 0 with code 3 (group or series index), or with 16 before anything is written when the
 *         trace's samples in the series exceed 2^31 - 1; the sweeps' codes as LoadSweepTrace sets them. */
int32_t LoadSeriesTrace(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                        double factor);
/* The trace of every series of the group in turn, until a series gives nothing.
 * @return the total; 0 with code 4 (group index), or with 16 before anything is written when the trace's samples
 *         in the group exceed 2^31 - 1; the series' codes as LoadSeriesTrace sets them. */
int32_t LoadGroupTrace(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);
/* As LoadSweepTrace, each value after its time in seconds: that of the block's first sample k, k * XInterval plus
 * XStart (when HasXStart) plus the sweep's SweepTime minus that of the time base's reference sweep: the first of
 * the recording (0), of the group's first series (1) or of the series (2); the sweep itself for 3, any other
 * value or a missing reference. @return the points written (two doubles each), with the codes of LoadSweepTrace. */
int32_t LoadSweepPoints(double** cursor, uint32_t group, uint32_t series, uint32_t sweep, uint32_t trace,
                        uint32_t compression, double factor);
/* LoadSeriesTrace with points, all on the time base's one time axis. @return the points; its codes. */
int32_t LoadSeriesPoints(double** cursor, uint32_t group, uint32_t series, uint32_t trace, uint32_t compression,
                         double factor);
/* LoadGroupTrace with points, all on the time base's one time axis. @return the points; its codes. */
int32_t LoadGroupPoints(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, double factor);

/* ---- Stimulus tree and values from it ---------------------------------------------------------------------- */
/* Loads a stimulus tree file (held exclusively while read) in place of the list, with every segment's voltage in
 * each sweep. @return the first stimulation record; null with code 6 (cannot open), 14 (a Pulse program file; list
 * unchanged), 10 (unreadable, or more than 2^24 sweep voltages in all; a partial list may stay), or without a code
 * for a tree without stimulations. */
TpmStimulationRecord* LoadPGF(const char* name);
/* Releases the stimulus list (StimRecordsCount is then 0); the root buffer stays. */
void DisposeStimRecords(void);
/* @return the number of stimulation records as the last load read it (also after it failed); 0 without a list. */
uint32_t StimRecordsCount(void);
/* @return the sweep's stimulus voltage: entry SweepNumber of the SweepVoltages of the voltage segment of channel
 *         StimChannel (of the trace of interest) of stimulation StimIndex (of the series' first sweep); 0.0 with
 *         code 1; 0.0 without a code where a record is missing, the sweep's trace included. */
double GetSweepVoltage(const TpmSweepRecord* sweep);
/* @return the ZeroOffset of the sweep's trace of interest; 0.0 with code 1 (none when the sweep lacks the trace). */
double GetSweepZeroCurrent(const TpmSweepRecord* sweep);

/* ---- Amplifier file ---------------------------------------------------------------------------------------- */
/* Loads an amplifier file (held exclusively while read) in place of the amplifier tree, its fields uninterpreted.
 * @return the amplifier array reference, also when reading fails (code 12: the tree is released and the cell holds
 *         null); null with code 8 when the file cannot be opened (the tree stays). */
TpmAmpSeriesRecord** LoadAmp(const uint8_t* name);

#ifdef __cplusplus
}

/* The sizes of the 64-bit build's records; a build with 32-bit pointers (WebAssembly) has narrower pointer fields.
 */
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(TpmGroupRecord) == 140 && sizeof(TpmSeriesRecord) == 1434 && sizeof(TpmSweepRecord) == 304 &&
                  sizeof(TpmTraceRecord) == 416 && sizeof(TpmStimulationRecord) == 292 &&
                  sizeof(TpmChannelRecord) == 425 && sizeof(TpmStimSegmentRecord) == 96 &&
                  sizeof(TpmAmpSeriesRecord) == 24 && sizeof(TpmAmpStateRecord) == 569,
              "record sizes");
#endif
#endif

#endif /* FENWICK_H */
