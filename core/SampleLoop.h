// The sample loop shared by every library: reads a trace's raw samples from the data file through a window of
// large reads (ahead across the consecutive sweeps of a series or group load), scales each one exactly (with the
// vector paths of ExactScale.h where they serve), averages blocks of `compression` samples and writes doubles
// (values, or time-value points) into the caller's memory. All working memory is a Workspace of fixed size that the
// caller of the loop provides, so that loads on different workspaces can run at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FloatingPoint.h"
#include "SampleRun.h"
#include "SweepPlan.h"

namespace heka {

class ErrorState;

struct LoadResult {
    uint32_t written = 0;  // values (or points) completed
    bool failed = false;   // a read or move of the data file failed; the block being summed was dropped
};

// The working memory of one load at a time: a window of the data file's bytes, a buffer of scaled samples, one of
// short interleave blocks gathered for conversion, the table of the 65,536 scaled values of 16-bit samples, kept
// for the next load of the same scale, factor and byte order, and the plan of a load over many sweeps. Its size
// is fixed, whatever the loads.
struct Workspace {
    static constexpr size_t kWindowBytes = 256 * 1024;   // bytes read by one call at most
    static constexpr size_t kScaledSamples = 2048;       // samples scaled at a time for blocks and points
    static constexpr size_t kGatheredBytes = 16 * 1024;  // short pieces of samples copied together
    struct Int16Table {
        double values[65536];
        double scale, factor;
        bool swapped;
        bool valid;
    };

    alignas(64) uint8_t window[kWindowBytes];
    alignas(64) double scaled[kScaledSamples];
    alignas(64) uint8_t gathered[kGatheredBytes];
    Int16Table int16;
    SweepPlan plan;
};

// Reads a data file's bytes for loads through the workspace's window. Within one reader's life, bytes that an
// earlier read brought into the window serve later requests, and a load of several runs one after another (the
// sweeps of a series or group) reads ahead across them: each read takes the whole window when the request follows
// the previous one closely. Only bytes that a read returned are ever used; a request beyond them reads again. A
// reader serves one call of a library and no more: the file may change between calls. Where the file's bytes lie
// in memory already (HeldBytes), the window is those bytes themselves, and nothing is copied.
class SampleReader {
public:
    // A reader for one load; consecutive: runs will follow one another, so that reading ahead pays.
    explicit SampleReader(Workspace& workspace, bool consecutive = false)
        : workspace_(workspace), consecutive_(consecutive) {}
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    Workspace& workspace() const { return workspace_; }
    // How many bytes of file from position on the window holds (0 when it holds none).
    size_t heldFrom(NativeFile file, uint64_t position) const;
    // The bytes of file from position on, wanted of them (at most the window's size), when the window holds them
    // all (*got is then wanted); null otherwise.
    const uint8_t* held(NativeFile file, uint64_t position, size_t wanted, size_t* got);
    // Reads them: *got tells how many of the wanted bytes the file holds (fewer only where it ends or fails). The
    // read takes at least wanted bytes, and up to rest (the bytes the run itself will read from here on), or the
    // whole window when requests follow one another closely in a load of consecutive runs.
    const uint8_t* read(NativeFile file, uint64_t position, size_t wanted, uint64_t rest, size_t* got);

private:
    Workspace& workspace_;
    bool consecutive_;
    NativeFile file_ = kNoFile;
    const uint8_t* bytes_ = nullptr;  // the window's bytes: its buffer, or the file's own where they lie in memory
    uint64_t start_ = 0;              // file position of the window's first byte
    size_t length_ = 0;               // bytes the window holds
    uint64_t lastEnd_ = 0;            // end of the last request
};

// Loads values (axis null) or points into out: each value is the mean of a block of `compression` scaled samples
// (0 counts as 1; the last block takes what is left), each point that value with the time of the block's first
// sample. out holds room for every value (points: two doubles each) that the run can give.
LoadResult LoadSamples(SampleReader& reader, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                       double* out);
// As LoadSamples for runs of 16-bit samples only (whatever run.format says), so that a library that reads only
// those compiles in no other conversion.
LoadResult LoadInt16Samples(SampleReader& reader, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                            double* out);
// The stored samples of the run in the host's byte order, without scaling: SampleWidth(run.format) bytes each
// into out. A format that stores nothing loads nothing.
LoadResult LoadStoredSamples(SampleReader& reader, const SampleRun& run, void* out);

// What loading planned sweeps one after another gave.
struct PlannedResult {
    uint32_t sweeps = 0;       // sweeps loaded, the one whose read failed included
    uint64_t written = 0;      // values (or points) they wrote
    uint32_t lastWritten = 0;  // of them, those of the last sweep loaded
    bool failed = false;       // the last sweep's read or move failed
};

// How planned sweeps are loaded: as values or points of blocks of `compression` samples.
struct PlannedOutput {
    uint32_t compression = 1;
    bool points = false;
};

// Loads sweeps first, first + 1, ... of the planned sweeps (of kind Run) one after another into out, each as
// LoadSamples loads its run with the planned axis (points) or none (values); ends after the first sweep whose read
// fails. Values without compression of sweeps that the read window holds are converted together. out holds room
// for all they can give.
PlannedResult LoadPlannedSweeps(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                                const PlannedOutput& output, double* out);
// As LoadPlannedSweeps for runs of 16-bit samples only (as LoadInt16Samples).
PlannedResult LoadInt16PlannedSweeps(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                                     const PlannedOutput& output, double* out);
using PlannedLoader = PlannedResult (*)(SampleReader&, const PlannedSweeps&, uint32_t, const PlannedOutput&, double*);

// Values (or points) a run of count samples gives with the compression.
inline uint64_t ValuesOf(uint64_t count, uint32_t compression) {
    const uint64_t block = compression == 0 ? 1 : compression;
    return (count + block - 1) / block;
}

// ---- What the loader exports of both compatibility libraries share ------------------------------------------

// A cursor that is null or holds null is refused with code 16 "Access violation".
bool UsableCursor(ErrorState& errors, double** cursor);
// A series or group load that could write more values than a 32-bit count holds is refused, before anything is
// written, with code 16 "Access violation": its count could not be returned, and the length exports, whose
// 32-bit sums wrap, may have reported a small length for it, so that no caller's buffer is known to hold it.
bool FitsLoadCount(ErrorState& errors, uint64_t values);

// The sweep whose start is time zero for point times under the time base: the first sweep of the recording (0),
// of the sweep's group (1) or of its series (2), or the sweep itself (3). A time base outside 0 to 3, or a
// reference sweep that the tree lacks, counts from the sweep itself.
template <class Sweep>
const Sweep* ReferenceSweep(int32_t timeBase, const Sweep* recordingFirst, const Sweep* groupFirst,
                            const Sweep* seriesFirst, const Sweep* own) {
    const Sweep* reference = nullptr;
    switch (timeBase) {
        case 0: reference = recordingFirst; break;
        case 1: reference = groupFirst; break;
        case 2: reference = seriesFirst; break;
        default: break;
    }
    return reference ? reference : own;
}

}  // namespace heka

// Defines a library's six loader exports over its own sweep, series and group loaders, each a function template
// over <bool Points> taking the exports' arguments after the cursor, with the exact formulas' floating-point
// settings for the call.
#define HEKA_DEFINE_LOADER_EXPORTS(SweepLoader, SeriesLoader, GroupLoader)                                     \
    HEKA_EXPORT int32_t LoadSweepTrace(double** cursor, uint32_t group, uint32_t series, uint32_t sweep,       \
                                       uint32_t trace, uint32_t compression, double factor) {                  \
        const heka::ExactArithmetic exact;                                                                     \
        return SweepLoader<false>(cursor, group, series, sweep, trace, compression, factor);                   \
    }                                                                                                          \
    HEKA_EXPORT int32_t LoadSeriesTrace(double** cursor, uint32_t group, uint32_t series, uint32_t trace,      \
                                        uint32_t compression, double factor) {                                 \
        const heka::ExactArithmetic exact;                                                                     \
        return SeriesLoader<false>(cursor, group, series, trace, compression, factor);                         \
    }                                                                                                          \
    HEKA_EXPORT int32_t LoadGroupTrace(double** cursor, uint32_t group, uint32_t trace, uint32_t compression,  \
                                       double factor) {                                                        \
        const heka::ExactArithmetic exact;                                                                     \
        return GroupLoader<false>(cursor, group, trace, compression, factor);                                  \
    }                                                                                                          \
    HEKA_EXPORT int32_t LoadSweepPoints(double** cursor, uint32_t group, uint32_t series, uint32_t sweep,      \
                                        uint32_t trace, uint32_t compression, double factor) {                 \
        const heka::ExactArithmetic exact;                                                                     \
        return SweepLoader<true>(cursor, group, series, sweep, trace, compression, factor);                    \
    }                                                                                                          \
    HEKA_EXPORT int32_t LoadSeriesPoints(double** cursor, uint32_t group, uint32_t series, uint32_t trace,     \
                                         uint32_t compression, double factor) {                                \
        const heka::ExactArithmetic exact;                                                                     \
        return SeriesLoader<true>(cursor, group, series, trace, compression, factor);                          \
    }                                                                                                          \
    HEKA_EXPORT int32_t LoadGroupPoints(double** cursor, uint32_t group, uint32_t trace, uint32_t compression, \
                                        double factor) {                                                       \
        const heka::ExactArithmetic exact;                                                                     \
        return GroupLoader<true>(cursor, group, trace, compression, factor);                                   \
    }
