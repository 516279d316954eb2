/*
 * Tiller: HEKA patch-clamp recordings as handles. One interface to PatchMaster recordings (a "DAT2" bundle, or a
 * data file with sibling ".pul"/".pgf" files) and to the Pulse program's data sets (".dat", ".pul", ".pgf"), over
 * the same reader core as Fenwick and Halyard, with any number of recordings open at once.
 *
 * Conventions of every function:
 *  - Every function that can fail returns a tiller_status: TILLER_OK (0) or a code of the tiller_status enum.
 *    Results go into the caller's variables whose addresses are the last arguments; on failure they are left
 *    as they were unless a function says otherwise. tiller_status_text() gives every code's text and
 *    tiller_status_name() its name; tiller_last_message() the message of the last call made in the calling
 *    thread, tiller_last_cause() its finer cause and tiller_last_file() the file it is about (see "Why a call
 *    failed" below). No code is kept anywhere: there is nothing to collect or reset.
 *  - Indices are zero-based: group g, series s of the group, sweep w of the series, trace t of the sweep.
 *  - A null pointer where the function needs one is TILLER_INVALID_ARGUMENT. No function ever crashes or lets a
 *    C++ exception out, whatever the file holds.
 *  - Threads: functions that take a const tiller_recording* only read; any number of threads may call them on
 *    the same handle at the same time, and calls on different handles never interfere. tiller_close() must not
 *    run while another call on that handle does.
 *  - Files: a recording's files are opened read-only with a shared lock; its data file stays open and locked until
 *    tiller_close(), its tree files are read while it opens and closed. Any number of Tiller handles, in this
 *    process or others, may hold the same file at once. Fenwick and Halyard hold their files exclusively: while
 *    either holds a file, tiller_open() of it fails with TILLER_DATA_FILE_OPEN (or TILLER_TREE_FILE_OPEN for a
 *    tree file), and while a Tiller handle holds it, their OpenDATFile() fails with their code 7.
 *  - Memory: handles own everything they hand out; pointers returned (records, the tree view) stay valid until
 *    tiller_close() of the handle. The caller owns every output buffer; sizes of buffers are arguments, and a
 *    buffer too small is refused with TILLER_BUFFER_TOO_SMALL before anything is written.
 *  - Times: "stored seconds" are the times as the recording stores them (seconds since 1990-01-01, as HEKA
 *    writes them); tiller_date_time() turns them into calendar days.
 */
#ifndef TILLER_H
#define TILLER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the functions come from tiller.dll (link with tiller.lib); the library itself builds with
 * TILLER_BUILD defined. */
#if defined(_WIN32) && defined(TILLER_BUILD)
#define TILLER_API __declspec(dllexport)
#elif defined(_WIN32)
#define TILLER_API __declspec(dllimport)
#else
#define TILLER_API
#endif

/* The version of this header, which is the library's: the project's one version, project(VERSION) of its
 * CMakeLists.txt (a test checks that the three agree with it and with tiller_version()). */
#define TILLER_VERSION_MAJOR 1
#define TILLER_VERSION_MINOR 2
#define TILLER_VERSION_PATCH 0

/* Any sweep of a series, or any series of a group, in a request; any number of samples to the end of a trace. */
#define TILLER_ALL UINT32_MAX
#define TILLER_ALL_SAMPLES UINT64_MAX

/* ---- Status codes -------------------------------------------------------------------------------------------
 * Codes 1 to 21 are the codes that Fenwick's and Halyard's GetLastHEKAError report for the same failure. */
typedef enum tiller_status {
    TILLER_OK = 0,
    TILLER_TRACE_INDEX = 1,           /* trace index out of range */
    TILLER_SWEEP_INDEX = 2,           /* sweep index out of range */
    TILLER_SERIES_INDEX = 3,          /* series index out of range */
    TILLER_GROUP_INDEX = 4,           /* group index out of range */
    TILLER_PULSE_TREE_OPEN = 5,       /* a Pulse data set's ".pul" file cannot be opened */
    TILLER_TREE_FILE_OPEN = 6,        /* a sibling tree file (".pgf", ".pul") cannot be opened */
    TILLER_DATA_FILE_OPEN = 7,        /* the data file cannot be opened (missing, or held by Fenwick or Halyard) */
    TILLER_AMPLIFIER_FILE_OPEN = 8,   /* the amplifier file cannot be opened */
    TILLER_PULSE_TREE_READ = 9,       /* the pulse tree cannot be read */
    TILLER_STIMULUS_TREE_READ = 10,   /* the stimulus tree cannot be read */
    TILLER_DATA_FILE_READ = 11,       /* the data file cannot be read (it ends before the samples a trace names) */
    TILLER_AMPLIFIER_TREE_READ = 12,  /* the amplifier tree cannot be read */
    TILLER_DATA_FILE_CLOSE = 13,      /* the data file cannot be closed */
    TILLER_PULSE_FILE = 14,           /* a PatchMaster bundle holds a tree of the Pulse program */
    TILLER_ACCESS_VIOLATION = 16,     /* memory fault while loading */
    TILLER_STIMULUS_NOT_TREE = 17,    /* a Pulse data set's ".pgf" file is not a tree file */
    TILLER_NO_GROUP = 18,             /* the pulse tree holds no group */
    TILLER_PATCHMASTER_FILE = 20,     /* a Pulse data set's stimulus tree was written by PatchMaster */
    TILLER_MARKER_INDEX = 21,         /* marker index out of range */
    TILLER_INVALID_ARGUMENT = 100,    /* a null pointer, or an argument outside what the function takes */
    TILLER_BUFFER_TOO_SMALL = 101,    /* the caller's buffer cannot hold the result; nothing was written */
    TILLER_SAMPLE_RANGE = 102,        /* a range of samples that the trace does not hold */
    TILLER_OUT_OF_MEMORY = 103,       /* the system refused memory */
    TILLER_NOT_SUPPORTED = 104,       /* the recording's format has no such value (Pulse data sets have no markers) */
    TILLER_INTERNAL = 105,            /* a failure the library did not foresee */
    TILLER_STIMULUS_NOT_SUPPORTED = 106, /* a stimulus whose waveform is not rebuilt: a sine, square or chirp
                                            segment, a code whose meaning is not known, a Pulse stimulation */
    TILLER_BAD_STIMULUS = 107,        /* stimulus records that contradict themselves or the sweep: a negative
                                         duration, stored segments that do not fill the sweep's traces, ... */
    TILLER_NOT_A_RECORDING = 108      /* the file is empty, or starts with neither "DAT2" nor the tree signature
                                         and has neither sibling tree file (".pgf", ".pul") */
} tiller_status;

/* The text of a status code ("Trace index out of range.", ...); never null, also for codes that do not exist. */
TILLER_API const char* tiller_status_text(int32_t status);

/* The name of a status code: its enum name without the prefix ("OK", "STIMULUS_TREE_READ", "NOT_A_RECORDING",
 * ...), "UNKNOWN" for codes that do not exist; never null. Names never change (bindings name their errors so). */
TILLER_API const char* tiller_status_name(int32_t status);

/* ---- Why a call failed --------------------------------------------------------------------------------------
 * After a failure, three things describe it in the calling thread until its next call of this library (each of
 * the three functions below reads them without changing them):
 *  - tiller_last_message(): the failure in words. Failures of tiller_open() say, in one line: the path the caller
 *    gave, in double quotes; how it was read (the layout that was tried: "read as a PatchMaster bundle", "... as a
 *    PatchMaster data file with sibling tree files", "... as a Pulse data set", or what the file is not when no
 *    layout fits); the file that failed when it is another than the path given (a sibling file, in double
 *    quotes); which tree failed and where (the stimulus, pulse or amplifier tree; "the bundle's ".pgf" item" or its
 *    file); and what is wrong with it (there is no such file, it is a directory, the system refused access,
 *    another reader holds it exclusively, it is cut short, with the byte where it ends and the bytes its records
 *    announce, it is malformed, and how). For example:
 *      "/data/rnd.dat" is not a PatchMaster or Pulse recording: it starts with neither "DAT2" nor a tree
 *      signature, and it has no sibling .pgf/.pul files
 *      "/data/cell.dat", read as a PatchMaster bundle: the stimulus tree (the bundle's ".pgf" item) is cut
 *      short: the file ends at byte 4,096, before the 5,120 bytes that its records announce
 *    Messages give sizes and positions, never indices of groups, series, sweeps, traces, channels or segments
 *    as bare numbers (those that name one say "the 2nd segment", ...), so that a program numbering from 1 or
 *    from 0 can repeat them.
 *  - tiller_last_cause(): the finer cause, a tiller_cause, decided from what the readers found (never from the
 *    message's words).
 *  - tiller_last_file(): the file the failure is about, as a path the caller can use: the path given, the
 *    data file that a tree file names, or the sibling file that is missing or broken (a bundle's trees name the
 *    bundle). Paths longer than 4,095 bytes are cut to that. */
typedef enum tiller_cause {
    TILLER_CAUSE_NONE = 0,          /* no failure, or none of the causes below applies (an index out of range) */
    TILLER_CAUSE_NOT_FOUND = 1,     /* the file does not exist */
    TILLER_CAUSE_IS_DIRECTORY = 2,  /* the name is a directory's */
    TILLER_CAUSE_PERMISSION = 3,    /* the system refused access to the file */
    TILLER_CAUSE_LOCKED = 4,        /* another reader (Fenwick or Halyard) holds the file exclusively */
    TILLER_CAUSE_NOT_RECORDING = 5, /* the file is of neither format (with TILLER_NOT_A_RECORDING) */
    TILLER_CAUSE_TRUNCATED = 6,     /* a tree or data file ends before what it announces: a tree cut short, a
                                       bundle shorter than its header, samples past the end of the data file */
    TILLER_CAUSE_MALFORMED = 7      /* contents that contradict the format: a bad signature, counts that cannot
                                       be, a tree written by the other program, a tree without what it must hold */
} tiller_cause;

/* The message of the last call made in the calling thread: empty after a call that succeeded, the failure in
 * words after one that failed (see above). Valid until the next call of this library in the same thread; never
 * null. */
TILLER_API const char* tiller_last_message(void);

/* The tiller_cause of the calling thread's last failure; TILLER_CAUSE_NONE after a call that succeeded. */
TILLER_API int32_t tiller_last_cause(void);

/* The file that the calling thread's last failure is about (see above); "" after a call that succeeded and for
 * failures about no file. Valid until the next call of this library in the same thread; never null. */
TILLER_API const char* tiller_last_file(void);

/* The library's version, "MAJOR.MINOR.PATCH" ("1.2.0"): the numbers of TILLER_VERSION_MAJOR, ... of the header it
 * was built with. Never null. */
TILLER_API const char* tiller_version(void);

/* ---- Opening and closing ----------------------------------------------------------------------------------- */

typedef struct tiller_recording tiller_recording;

typedef enum tiller_format {
    TILLER_FORMAT_PATCHMASTER_BUNDLE = 1, /* one "DAT2" file with every tree inside */
    TILLER_FORMAT_PATCHMASTER_FILES = 2,  /* a PatchMaster data file with sibling ".pgf" and ".pul" files */
    TILLER_FORMAT_PULSE = 3               /* a Pulse data set: ".dat", ".pul" and ".pgf" of one name */
} tiller_format;

/* Opens the recording whose data file is named by path (a zero-terminated byte string of any length the system
 * takes; on Windows in UTF-8). The layout is found from the files: a file that starts with "DAT2" is a bundle;
 * any other data file has its trees in the sibling files of the same name with the extensions ".pgf" and
 * ".pul", which are a PatchMaster recording when the stimulus tree's version is 9 or above and a Pulse data set
 * otherwise. A path that names one of the tree files itself (a file starting with the tree signature) opens the
 * recording of the sibling ".dat" file. The amplifier tree is read as well: a bundle's ".amp" item, or in the
 * sibling layout the ".amp" file of the same name when there is one.
 * @return TILLER_OK with *recording set to a new handle; on failure *recording is set to null, the status says
 *         why and tiller_last_message(), tiller_last_cause() and tiller_last_file() say more:
 *         TILLER_DATA_FILE_OPEN (the file named, or the data file of a tree file named, cannot be opened: missing,
 *         a directory, access refused, held exclusively), TILLER_NOT_A_RECORDING (the file is empty, or starts
 *         with neither "DAT2" nor the tree signature and has neither sibling tree file), TILLER_TREE_FILE_OPEN or
 *         TILLER_PULSE_TREE_OPEN (a sibling tree file that cannot be opened: where only one of ".pgf" and ".pul"
 *         is there, the other, which tiller_last_file() names), TILLER_AMPLIFIER_FILE_OPEN (a sibling ".amp" file
 *         that is there but cannot be opened), TILLER_DATA_FILE_READ (a data file shorter than its signature, a
 *         bundle shorter than its header), TILLER_PULSE_TREE_READ, TILLER_STIMULUS_TREE_READ,
 *         TILLER_AMPLIFIER_TREE_READ, TILLER_STIMULUS_NOT_TREE (a tree that cannot be read in full, or a stimulus
 *         tree without stimulations: a recording opens only when every tree it names loads without a failure),
 *         TILLER_NO_GROUP, TILLER_PULSE_FILE, TILLER_PATCHMASTER_FILE (a tree written by the other program),
 *         TILLER_OUT_OF_MEMORY, TILLER_INVALID_ARGUMENT (a null path or result address). */
TILLER_API tiller_status tiller_open(const char* path, tiller_recording** recording);

/* Closes the recording's files and releases everything the handle holds. A null handle does nothing. */
TILLER_API void tiller_close(tiller_recording* recording);

/* ---- What a recording holds -------------------------------------------------------------------------------
 * Text fields are zero-terminated and hold the stored text up to its first zero byte. Counts are those of the
 * lists the handle holds. Values that the recording's format does not store are 0 or empty. */

typedef struct tiller_recording_info {
    double time;                    /* stored seconds of the first sweep of the first series (GetRecTime) */
    int32_t format;                 /* a tiller_format */
    int32_t version;                /* version of the program that wrote the pulse tree */
    uint32_t group_count;
    uint32_t series_count;          /* of all groups */
    uint32_t sweep_count;           /* of all series */
    uint32_t trace_count;           /* of all sweeps */
    uint32_t stimulation_count;     /* stimulation records of the stimulus tree (StimRecordsCount) */
    int32_t amplifier_series_count; /* series of the amplifier tree; -1 when the recording has none */
    char file_name[16];             /* the data file's name as the recording stores it (GetRecFileName) */
} tiller_recording_info;

typedef struct tiller_group_info {
    double time;            /* stored seconds of the group's first sweep (GetGroupTime); 0 without one */
    uint32_t group;         /* its index */
    uint32_t series_count;  /* GetGroupSeriesCount */
    uint32_t first_series;  /* position of its first series in tiller_tree.series */
    char label[36];         /* GetGroupLabel */
} tiller_group_info;

typedef struct tiller_series_info {
    double time;            /* stored seconds of the series (PatchMaster's SeriesTime; Pulse: its first sweep's) */
    double gain;            /* GetSeriesGain: amplifier gain in mV/pA, as the 32-bit value that export gives */
    double rs;              /* GetSeriesRs: series resistance in ohm, 1 / the stored conductance (0 for none) */
    double offset;          /* GetSeriesOffset */
    double temperature;     /* GetSeriesTemperature */
    double cslow;           /* the series' CSlow (PatchMaster; Pulse stores it per sweep) */
    /* The series-wide values of its trace 0, as GetSeriesBandWidth, GetSeriesVHold, GetSeriesSamplingRate and
     * GetSeriesModeString give them: PatchMaster's from trace 0 of its first sweep (0 and empty without one);
     * Pulse stores them with the series (its sampling rate comes from its first sweep's stimulation). */
    double bandwidth;
    double holding;
    double sampling_rate;
    uint32_t group, series; /* its indices */
    uint32_t sweep_count;   /* GetSeriesSweepsCount */
    uint32_t trace_count;   /* the trace indices its series-wide values and loads take (a PatchMaster series'
                               TraceCount: that of its last sweep; Pulse: traces of its first sweep) */
    uint32_t first_sweep;   /* position of its first sweep in tiller_tree.sweeps */
    uint8_t clipping;       /* GetSeriesClipping */
    uint8_t compression;    /* GetSeriesCompression */
    uint8_t recording_mode; /* 0 to 8, the index of `mode` */
    char mode[16];          /* GetSeriesModeString */
    char name[36];          /* GetSeriesName: PatchMaster's series label, a Pulse series' stimulation name */
} tiller_series_info;

typedef struct tiller_sweep_info {
    double time;            /* stored seconds of the sweep's start (GetSweepTime) */
    double temperature;     /* PatchMaster's sweep temperature; Pulse: that of its series */
    double markers[4];      /* the stored sweep markers (PatchMaster); tiller_sweep_marker_times shifts them */
    uint32_t group, series, sweep; /* its indices */
    uint32_t trace_count;   /* traces the sweep holds (Fenwick's GetSweepTraceCount gives its series' count) */
    uint32_t first_trace;   /* position of its first trace in tiller_tree.traces */
    int32_t number;         /* SweepNumber, 1-based */
    int32_t stim_index;     /* StimIndex: its stimulation's 1-based number */
    char label[36];         /* the sweep's own label (PatchMaster) */
    char name[96];          /* GetSweepName */
} tiller_sweep_info;

/* Stored sample formats. */
typedef enum tiller_sample_format {
    TILLER_SAMPLE_INT16 = 0,
    TILLER_SAMPLE_INT32 = 1,
    TILLER_SAMPLE_FLOAT32 = 2,
    TILLER_SAMPLE_FLOAT64 = 3,
    TILLER_SAMPLE_NONE = 255 /* a format code that stores nothing: every value loads as 0.0 */
} tiller_sample_format;

typedef struct tiller_trace_info {
    /* The sample layout: point_count samples of `format`, sample_width bytes each, from file position
     * data_offset; when interleave_size is not 0, the samples lie in blocks of interleave_size bytes whose starts
     * are interleave_skip bytes apart. A raw sample r is worth r * scale (extended precision, then rounded);
     * the loaders apply no zero offset. */
    uint64_t data_offset;
    double scale;           /* DataScale */
    double zero_offset;     /* ZeroOffset (GetSweepZeroCurrent) */
    double x_interval;      /* seconds between samples (Pulse: its series' stimulation's) */
    double x_start;         /* time of the first sample within the sweep (PatchMaster XStart where set; 0) */
    double sampling_rate;   /* 1 / x_interval (GetSeriesSamplingRate); 0 for an interval of 0 */
    double y_range;         /* GetTraceRange, Pulse GetSweepRange */
    double resolution;      /* GetTraceResolution, Pulse GetSweepResolution */
    double bandwidth;       /* GetSeriesBandWidth of this trace */
    double holding;         /* GetTraceVHold: holding level of its stimulus channel (Pulse GetSeriesVHold) */
    double voltage;         /* GetSweepVoltage of this trace: the sweep's stimulus voltage */
    double cslow;           /* GetSweepCSlow of this trace */
    double markers[10];     /* the stored trace markers (PatchMaster); tiller_trace_marker_times shifts them */
    uint32_t group, series, sweep, trace; /* its indices */
    uint32_t point_count;   /* samples as stored (GetSweepLength); 0 for a negative stored count. Loads give only
                               those that the data file holds: tiller_value_count says how many */
    int32_t interleave_size, interleave_skip; /* bytes */
    int32_t stim_channel;   /* 1-based stimulus channel that drove it (PatchMaster; 0 for Pulse) */
    uint8_t format;         /* a tiller_sample_format (DataFormat) */
    uint8_t sample_width;   /* bytes per stored sample; 0 for TILLER_SAMPLE_NONE */
    uint8_t big_endian;     /* 1 when integer samples are stored big-endian */
    uint8_t recording_mode; /* 0 to 8, the index of `mode` */
    char label[36];         /* GetTraceName (PatchMaster; Pulse stores no trace names) */
    char y_unit[12];        /* GetTraceYUnit (PatchMaster; Pulse stores no units) */
    char x_unit[12];        /* GetTraceXUnit */
    char mode[16];          /* GetSeriesModeString: "Whole-cell", "V-Clamp", ... */
} tiller_trace_info;

/* Counts of each level. Each fails with the code of the first index out of range (TILLER_GROUP_INDEX,
 * TILLER_SERIES_INDEX, TILLER_SWEEP_INDEX) or TILLER_INVALID_ARGUMENT for a null argument. */
TILLER_API tiller_status tiller_group_count(const tiller_recording* recording, uint32_t* count);
TILLER_API tiller_status tiller_series_count(const tiller_recording* recording, uint32_t g, uint32_t* count);
TILLER_API tiller_status tiller_sweep_count(const tiller_recording* recording, uint32_t g, uint32_t s,
                                            uint32_t* count);
TILLER_API tiller_status tiller_trace_count(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                            uint32_t* count);

/* What each level holds. Fail as the counts do, and with TILLER_TRACE_INDEX for a trace the sweep lacks. */
TILLER_API tiller_status tiller_get_recording_info(const tiller_recording* recording, tiller_recording_info* info);
TILLER_API tiller_status tiller_get_group_info(const tiller_recording* recording, uint32_t g,
                                               tiller_group_info* info);
TILLER_API tiller_status tiller_get_series_info(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                tiller_series_info* info);
TILLER_API tiller_status tiller_get_sweep_info(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                               tiller_sweep_info* info);
TILLER_API tiller_status tiller_get_trace_info(const tiller_recording* recording, uint32_t g, uint32_t s, uint32_t w,
                                               uint32_t t, tiller_trace_info* info);

/* The whole tree in one call: every group, series, sweep and trace in depth-first order, each level in one
 * array; an item's first_* field gives the position of its first child in the next array. Built on the first
 * call (which may run in several threads at once) and kept until tiller_close().
 * @return TILLER_OK with *tree set; TILLER_OUT_OF_MEMORY, TILLER_INVALID_ARGUMENT. */
typedef struct tiller_tree {
    uint32_t group_count, series_count, sweep_count, trace_count;
    const tiller_group_info* groups;
    const tiller_series_info* series;
    const tiller_sweep_info* sweeps;
    const tiller_trace_info* traces;
} tiller_tree;
TILLER_API tiller_status tiller_get_tree(const tiller_recording* recording, const tiller_tree** tree);

/* Marker times of a sweep (4) or of a trace (10) counted from the reference of time_base: 0 the recording's
 * first series, 1 the group's first series, 2 the sweep's own series; 3 (or any other value) applies no shift.
 * A marker of 0 (not set) stays 0, as GetSweepMarker and GetTraceMarker give it.
 * @return TILLER_OK; the index codes; TILLER_NOT_SUPPORTED for a Pulse data set, which stores no markers. */
TILLER_API tiller_status tiller_sweep_marker_times(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                   uint32_t w, int32_t time_base, double times[4]);
TILLER_API tiller_status tiller_trace_marker_times(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                   uint32_t w, uint32_t t, int32_t time_base, double times[10]);

/* Days since 1899-12-30 00:00, with the time of day as fraction, of a time in stored seconds
 * (HEKATimeToDateTime). */
TILLER_API double tiller_date_time(double stored_seconds);
/* The amplifier gain of a gain code (FindGain); 0 for a code the table does not hold. */
TILLER_API float tiller_find_gain(int32_t code);

/* ---- The records themselves -------------------------------------------------------------------------------
 * For everything the info structures do not give: the packed records that fenwick.h (PatchMaster:
 * TpmGroupRecord, TpmSeriesRecord, TpmSweepRecord, TpmTraceRecord, TpmStimulationRecord, TpmAmpSeriesRecord)
 * and halyard.h (Pulse: TGroupRecord, TSeriesRecord, TSweepRecord, TStimulationRecord) declare, read-only. */

typedef enum tiller_level {
    TILLER_LEVEL_GROUP = 1,
    TILLER_LEVEL_SERIES = 2,
    TILLER_LEVEL_SWEEP = 3,
    TILLER_LEVEL_TRACE = 4
} tiller_level;

/* The record of one group, series, sweep or trace (indices beyond the level are ignored).
 * @return TILLER_OK with *record set; the index codes; TILLER_NOT_SUPPORTED for TILLER_LEVEL_TRACE of a Pulse
 *         data set (its sweeps describe their traces themselves); TILLER_INVALID_ARGUMENT for another level. */
TILLER_API tiller_status tiller_record(const tiller_recording* recording, int32_t level, uint32_t g, uint32_t s,
                                       uint32_t w, uint32_t t, const void** record);

typedef enum tiller_tree_kind {
    TILLER_TREE_PULSE = 1,    /* root buffer (PulRootPTR); list of groups */
    TILLER_TREE_STIMULUS = 2, /* root buffer (PatchMaster); list of stimulation records */
    TILLER_TREE_AMPLIFIER = 3 /* root buffer; list of amplifier series (PatchMaster recordings with an ".amp" item
                                 or file) */
} tiller_tree_kind;

/* A tree's top-level list: *first the address of its first record (null when empty) and *count its records;
 * the records of a list lie contiguously, each the size of its type, and own their child lists.
 * @return TILLER_OK; TILLER_NOT_SUPPORTED for the amplifier tree of a recording that has none. */
TILLER_API tiller_status tiller_tree_list(const tiller_recording* recording, int32_t tree, const void** first,
                                          uint32_t* count);
/* A tree's root buffer: the stored bytes of its root record after the version, *size of them.
 * @return TILLER_OK; TILLER_NOT_SUPPORTED for a tree without a root buffer (a Pulse stimulus tree, an absent
 *         amplifier tree). */
TILLER_API tiller_status tiller_tree_root(const tiller_recording* recording, int32_t tree, const void** root,
                                          size_t* size);

/* ---- Loading samples --------------------------------------------------------------------------------------
 * A request names trace t of one sweep, of every sweep of a series (sweep = TILLER_ALL) or of every sweep of
 * every series of a group (series = sweep = TILLER_ALL). Sweeps that lack the trace give nothing. A single
 * sweep's request may name a range of its samples: `count` samples from sample `first` (count =
 * TILLER_ALL_SAMPLES: to the end); requests over several sweeps take whole traces.
 * Values are exact: every raw sample is scaled as raw * scale * factor in extended precision and rounded once,
 * then blocks of `compression` samples are averaged (0 counts as 1; a range's blocks start at its first sample,
 * the last block of a sweep takes what is left). Points are (time, value) pairs: the time of a block's first
 * sample k of the trace is k * x_interval + start, start being the sweep's start after the reference sweep of
 * time_base (0 the recording's first sweep, 1 the group's, 2 the series', 3 or any other value the sweep itself)
 * plus the trace's x_start. These are the values and points of Fenwick's and Halyard's loaders.
 *
 * Counts are bounded by the data file: a request gives only samples that the data file holds. A trace whose
 * stored count runs past the end of the data file, or claims more samples than the file has bytes for (a damaged
 * record can claim 2^31 - 1 samples in a file of a few kilobytes), gives those that lie before the file's end, in
 * whole blocks of `compression` (values and points); its load writes them and then fails with
 * TILLER_DATA_FILE_READ, whose message gives the samples claimed, their width and first byte, the byte where the
 * file ends and how many of them it holds (tiller_last_cause() TILLER_CAUSE_TRUNCATED, tiller_last_file() the
 * data file). A request over several sweeps ends with such a trace: it gives the sweeps before it and what the
 * file holds of it; and since damaged records can make many sweeps claim the same bytes, it also ends with the
 * trace whose samples would take the request's stored bytes past the size of the data file (the samples of
 * sound recordings never do). So no count that Tiller reports exceeds the data file's size in bytes, and a buffer of the
 * size it reports is never larger than what the load fills. Fenwick's and Halyard's loaders keep their own
 * lengths (the stored counts). */
typedef struct tiller_request {
    uint32_t group, series, sweep, trace;
    uint64_t first;       /* first sample of the range (single sweep only) */
    uint64_t count;       /* samples of the range, or TILLER_ALL_SAMPLES */
    uint32_t compression; /* raw samples averaged per value */
    int32_t time_base;    /* points only */
    double factor;        /* multiplies every value */
} tiller_request;

/* A request for every sample of trace t of sweep w, unscaled by a factor, without compression. */
#define TILLER_REQUEST(g, s, w, t) {(g), (s), (w), (t), 0, TILLER_ALL_SAMPLES, 1, 0, 1.0}

/* How many values (tiller_load_values) or points (tiller_load_points: 2 doubles each) the request gives, bounded by
 * the data file (see above); with compression 1 also how many stored samples (tiller_load_stored, which ignores
 * compression), but for a trace of TILLER_SAMPLE_NONE, which stores none.
 * @return TILLER_OK; the index codes; TILLER_SAMPLE_RANGE for a range the trace does not hold;
 *         TILLER_INVALID_ARGUMENT for a range over several sweeps. */
TILLER_API tiller_status tiller_value_count(const tiller_recording* recording, const tiller_request* request,
                                            uint64_t* count);

/* Loads the request's values into out, which has room for `capacity` doubles (out may be null when capacity is 0).
 * @return TILLER_OK with *written values; TILLER_BUFFER_TOO_SMALL (nothing written) when capacity is below the
 *         value count; the codes of tiller_value_count; TILLER_DATA_FILE_READ when the data file ends before the
 *         samples the trace claims (or fails while they are read): *written then counts the values completed
 *         before it, which are the value count unless the file changed since it was counted. */
TILLER_API tiller_status tiller_load_values(const tiller_recording* recording, const tiller_request* request,
                                            double* out, uint64_t capacity, uint64_t* written);

/* Loads the request's points into out as time, value, time, value, ...: capacity counts doubles (2 per point),
 * *written counts points. Fails as tiller_load_values. */
TILLER_API tiller_status tiller_load_points(const tiller_recording* recording, const tiller_request* request,
                                            double* out, uint64_t capacity, uint64_t* written);

/* Loads one sweep's stored samples (a range of them, as requested) in the host's byte order, unscaled:
 * sample_width bytes each (int16_t, int32_t, float or double as the trace's format says) into out, which has
 * room for `capacity` bytes. compression, factor and time_base are ignored; a format that stores nothing gives
 * nothing. *written counts samples.
 * @return as tiller_load_values; TILLER_INVALID_ARGUMENT for a request over several sweeps. */
TILLER_API tiller_status tiller_load_stored(const tiller_recording* recording, const tiller_request* request,
                                            void* out, uint64_t capacity, uint64_t* written);

/* ---- The stimulus --------------------------------------------------------------------------------------------
 * The stimulus that drove a sweep, rebuilt from the stimulus tree: the channels of the sweep's stimulation
 * (channel c counts from 0), which channel drove which trace, and one channel's segments and command in that
 * sweep. PatchMaster: the stimulation that the sweep's StimIndex names, its channel records and their segments;
 * each segment's level and duration in the sweep follow from its sweep number (SweepNumber) by the rules of the
 * per-sweep voltages (voltage source, factor, increment and increment mode; the duration steps by its own factor,
 * increment and increment mode alike), and where the channel marks its levels as relative (flag bit 1), every
 * level not taken from the holding level is counted from the holding level. Levels are in the units the
 * stimulus stores (volts for the command of a voltage clamp). A Pulse stimulation is one channel whose segment
 * timing is not known: its segments and command are TILLER_STIMULUS_NOT_SUPPORTED.
 *
 * The sweep's sampling is that of its first trace (its x_interval and point_count; a sweep without traces has
 * its stimulation's sample interval and no samples); the command has one value per sample, as many as that
 * trace has points, but no more than the data file holds of them (the rest of the command is left out). Only the stored segments are recorded: they are the first segments of the channel, and their
 * durations add up to the trace's points at its interval. */

typedef enum tiller_segment_class {
    TILLER_SEGMENT_CONSTANT = 0, /* one level over the whole segment */
    TILLER_SEGMENT_RAMP = 1      /* a straight line from the level where the segment before it ends (the holding
                                    level before the first segment) to its own level */
} tiller_segment_class;

typedef struct tiller_stimulus_channel_info {
    double holding;          /* the channel's holding level (PatchMaster HoldingLevel; Pulse: the series'
                                holding level, as tiller_trace_info.holding gives it) */
    double interval;         /* seconds between the command's values: the sweep's sampling interval */
    uint64_t sample_count;   /* values of the command: the points of the sweep's first trace that the data file
                                holds (as tiller_value_count counts them) */
    uint32_t group, series, sweep, channel; /* its indices */
    uint32_t segment_count;  /* the channel's segments (tiller_stimulus_segments gives them) */
    int32_t voltage_segment; /* the stored 1-based number of the segment whose level is the sweep's voltage
                                (tiller_trace_info.voltage) */
    uint16_t flags;          /* the channel's stored flags (PatchMaster; 0 for Pulse) */
    uint8_t relative;        /* 1 when its segment levels are relative to the holding level (flags bit 1) */
    uint8_t reserved[5];
} tiller_stimulus_channel_info;

typedef struct tiller_stimulus_segment {
    double start;            /* seconds from the start of the stimulus */
    double duration;         /* seconds, in this sweep */
    double level_start;      /* the level at the segment's start (a constant segment: its level) */
    double level_end;        /* the level at its end */
    uint64_t first_sample;   /* its first sample at the sweep's interval, counted from the start of the
                                stimulus: for a stored segment, its first value in the command */
    uint64_t sample_count;   /* the samples it spans: a start or end between two samples goes to the nearer */
    int32_t segment_class;   /* a tiller_segment_class */
    uint8_t stored;          /* 1 when the sweep's traces record it */
    uint8_t reserved[3];
} tiller_stimulus_segment;

/* The number of stimulus channels of the sweep's stimulation.
 * @return TILLER_OK; the index codes; TILLER_BAD_STIMULUS when the stimulus tree lacks the stimulation that the
 *         sweep names; TILLER_INVALID_ARGUMENT. */
TILLER_API tiller_status tiller_stimulus_channel_count(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                       uint32_t w, uint32_t* count);

/* What channel c of the sweep's stimulation is, whether or not its waveform can be rebuilt.
 * @return TILLER_OK; the codes of tiller_stimulus_channel_count; TILLER_INVALID_ARGUMENT for a channel the
 *         stimulation lacks. */
TILLER_API tiller_status tiller_get_stimulus_channel_info(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                          uint32_t w, uint32_t c,
                                                          tiller_stimulus_channel_info* info);

/* The channel (from 0) that drove trace t of the sweep, as the trace's StimChannel names it in the sweep's
 * stimulation; -1 where the records name none (a StimChannel outside the stimulation's channels, a stimulation
 * the tree lacks, every Pulse trace).
 * @return TILLER_OK with *channel set; the index codes, TILLER_TRACE_INDEX; TILLER_INVALID_ARGUMENT. */
TILLER_API tiller_status tiller_trace_stimulus_channel(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                       uint32_t w, uint32_t t, int32_t* channel);

/* Channel c's segments in the sweep, all of them, stored or not, into out, which has room for `capacity`
 * (segment_count of tiller_get_stimulus_channel_info is the number needed).
 * @return TILLER_OK with *written segments; TILLER_BUFFER_TOO_SMALL (nothing written) when capacity is below the
 *         channel's segments; the codes of tiller_get_stimulus_channel_info; TILLER_STIMULUS_NOT_SUPPORTED for a
 *         segment class other than constant and ramp, a voltage source, store kind or increment mode whose
 *         meaning is not known, a duration source other than 0, stored data that start elsewhere than at the
 *         start of the stimulus, and Pulse stimulations; TILLER_BAD_STIMULUS for a sweep number outside the
 *         stimulation's sweeps, a duration in the sweep that is negative, not a number or longer than a trace
 *         can be, and a sampling interval that is not a positive time. The message names the segment. */
TILLER_API tiller_status tiller_stimulus_segments(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                  uint32_t w, uint32_t c, tiller_stimulus_segment* out,
                                                  uint32_t capacity, uint32_t* written);

/* Channel c's command in the sweep, one value per sample of the sweep's first trace that the data file holds
 * (sample_count of tiller_get_stimulus_channel_info values) into out, which has room for `capacity` doubles: each stored
 * segment's level over its samples; a ramp's value at a sample is its line's level at the sample's time.
 * @return TILLER_OK with *written values; TILLER_BUFFER_TOO_SMALL (nothing written) when capacity is below the
 *         value count; the codes of tiller_stimulus_segments; TILLER_STIMULUS_NOT_SUPPORTED also for a stored
 *         segment after one that is not stored; TILLER_BAD_STIMULUS also when the stored segments do not last
 *         exactly the trace's points at its interval. Nothing is written on any failure. The command is checked
 *         before the capacity: a capacity of 0 tells, without rendering anything, whether the command can be
 *         rebuilt (TILLER_BUFFER_TOO_SMALL, or TILLER_OK for a command of no values) or not (its refusal). */
TILLER_API tiller_status tiller_stimulus_command(const tiller_recording* recording, uint32_t g, uint32_t s,
                                                 uint32_t w, uint32_t c, double* out, uint64_t capacity,
                                                 uint64_t* written);

#ifdef __cplusplus
}
#endif

#endif /* TILLER_H */
