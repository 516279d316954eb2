// Fenwick's main module: the shared exports, data-file opening (bundle and sibling layouts), the trace and point
// loaders, and what happens when the library is unloaded.
#include <cstring>
#include <string>

#include "Boundary.h"
#include "DataFile.h"
#include "FileReader.h"
#include "HEKAGlobals.h"
#include "SampleLoop.h"
#include "fenwick.h"
#include "pm_ampDef.h"
#include "pm_pgfDef.h"
#include "pm_pulDef.h"

using namespace heka;

namespace fenwick {
namespace {

// The data file kept open for the loaders.
KeptDataFile g_dataFile;

constexpr size_t kBundleHeaderStart = 8;
constexpr size_t kBundleHeaderSize = 248;  // file bytes 8 to 255
constexpr size_t kItemCountAt = 48 - kBundleHeaderStart;
constexpr size_t kItemTableAt = 64 - kBundleHeaderStart;
constexpr size_t kItemSlotSize = 16;
constexpr int32_t kItemSlots = 12;
constexpr size_t kItemExtensionAt = 8;
constexpr size_t kItemExtensionWidth = 5;

uint8_t g_bundleHeader[kBundleHeaderSize];

bool OpenSiblingFiles(const std::string& name);
bool OpenBundle(const std::string& name);

bool OpenRecording(const std::string& name) {
    ExclusiveFile file;
    try {
        file = ExclusiveFile::Open(name);
    } catch (const Failure& failure) {
        SetHEKAError(code::DatOpen, failure);
        g_dataFile.closeQuietly();
        return false;
    }
    g_dataFile.keep(std::move(file));

    char signature[4];
    if (ReadAt(g_dataFile.fd(), signature, 4, 0) != 4) {
        SetHEKAError(code::DatRead, kStreamReadError);
        g_dataFile.closeQuietly();
        return false;
    }
    if (FieldText(signature, 4) == "DAT2") return OpenBundle(name);
    // "DATA", "DAT1" and every other signature: the trees lie in sibling files.
    if (!OpenSiblingFiles(name)) {
        g_dataFile.closeQuietly();
        return false;
    }
    return true;
}

bool OpenSiblingFiles(const std::string& name) {
    if (LoadPGFFile(WithExtension(name, ".pgf")) == nullptr) return false;
    return LoadPulFile(WithExtension(name, ".pul")) != nullptr;
}

bool OpenBundle(const std::string& name) {
    if (ReadAt(g_dataFile.fd(), g_bundleHeader, kBundleHeaderSize, kBundleHeaderStart) != kBundleHeaderSize) {
        SetHEKAError(code::DatRead, kStreamReadError);
        g_dataFile.closeQuietly();
        return false;
    }
    const int32_t itemCount = LoadLE<int32_t>(g_bundleHeader, kItemCountAt);
    // Only the header's 12 slots belong to the item table, whatever ItemCount says.
    const int32_t items = itemCount < kItemSlots ? itemCount : kItemSlots;
    FileReader reader(g_dataFile.fd());
    for (int32_t k = 0; k < items; ++k) {
        const uint8_t* slot = g_bundleHeader + kItemTableAt + kItemSlotSize * static_cast<size_t>(k);
        const int32_t start = LoadLE<int32_t>(slot, 0);
        const std::string_view extension = FieldText(slot + kItemExtensionAt, kItemExtensionWidth);
        if (extension == ".pgf") {
            ReadStimTree(reader, start);
            if (g_stim.list == nullptr) return false;
        } else if (extension == ".pul") {
            ReadPulseTree(reader, start);
            SetRecFileName(name.data(), name.size());
            if (g_pulse.groupCount == 0) {
                SetHEKAErrorCode(code::NoGroup);
                return false;
            }
        } else if (extension == ".amp") {
            if (ReadAmpTree(reader, start) == nullptr) return false;
        }
        // ".dat" holds the samples, which the traces address by absolute position; other items are not read.
    }
    return true;
}

// ---- Sample loading ---------------------------------------------------------------------------------------

SampleRun RunOf(const TpmTraceRecord& trace, double factor) {
    SampleRun run;
    run.fd = g_dataFile.fd();
    run.firstSample = static_cast<uint32_t>(trace.DataOffset);
    run.pointCount = trace.PointCount > 0 ? static_cast<uint32_t>(trace.PointCount) : 0;
    run.format = SampleFormatOf(trace.DataFormat);
    const bool integer = run.format == SampleFormat::Int16 || run.format == SampleFormat::Int32;
    run.swapIntegers = integer && (trace.DataFlags & 1u) == 0;
    const int32_t width = static_cast<int32_t>(SampleWidth(run.format));
    const int32_t perBlock = width == 0 ? 0 : trace.InterleaveSize / width;
    run.samplesPerBlock = perBlock < 0 ? static_cast<uint32_t>(-int64_t{perBlock}) : static_cast<uint32_t>(perBlock);
    run.blockMove = static_cast<int32_t>(static_cast<uint32_t>(trace.InterleaveSkip) -
                                         static_cast<uint32_t>(trace.InterleaveSize));
    run.scale = trace.DataScale;
    run.factor = factor;
    return run;
}

template <bool Points>
int32_t LoadSweep(double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                  double factor) {
    if (!UsableCursor(cursor)) return 0;
    const TpmGroupRecord* group = GroupAt(g);
    const TpmSeriesRecord* series = SeriesAt(group, s);
    const TpmSweepRecord* sweep = SweepAt(series, w);
    if (sweep == nullptr) {
        ReportSweepIndexError();
        return 0;
    }
    const TpmTraceRecord* trace = t < TraceCountOf(series) ? TraceAt(sweep, t) : nullptr;
    if (trace == nullptr) {
        ReportTraceIndexError();
        return 0;
    }
    if (!g_dataFile.isOpen()) {
        ReportAccessViolation();
        return 0;
    }
    const SampleRun run = RunOf(*trace, factor);
    if constexpr (!Points) return LoadAtCursor(cursor, run, compression, nullptr);
    const TpmSweepRecord* reference = ReferenceSweep(FirstSweep(SeriesAt(GroupAt(0), 0)),
                                                     FirstSweep(SeriesAt(group, 0)), FirstSweep(series), sweep);
    TimeAxis axis;
    axis.start = sweep->SweepTime - reference->SweepTime;
    if (trace->HasXStart != 0) axis.start += trace->XStart;
    axis.interval = trace->XInterval;
    return LoadAtCursor(cursor, run, compression, &axis);
}

// The most values that loading trace t of every sweep of the series can write (compression 1).
uint64_t SeriesValueBound(const TpmSeriesRecord* series, uint32_t t) {
    uint64_t bound = 0;
    const uint32_t sweeps = SweepCountOf(series);
    for (uint32_t w = 0; w < sweeps; ++w)
        if (const TpmTraceRecord* trace = TraceAt(&series->Sweeps[w], t))
            if (trace->PointCount > 0) bound += static_cast<uint32_t>(trace->PointCount);
    return bound;
}

template <bool Points>
int32_t LoadSeries(double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    const TpmSeriesRecord* series = SeriesAt(GroupAt(g), s);
    if (series == nullptr) {
        ReportSeriesIndexError();
        return 0;
    }
    if (!FitsLoadCount(SeriesValueBound(series, t))) return 0;
    return LoadEach(SweepCountOf(series),
                    [&](uint32_t w) { return LoadSweep<Points>(cursor, g, s, w, t, compression, factor); });
}

template <bool Points>
int32_t LoadGroup(double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    const TpmGroupRecord* group = GroupAt(g);
    if (group == nullptr) {
        ReportGroupIndexError();
        return 0;
    }
    uint64_t bound = 0;
    for (uint32_t s = 0; s < SeriesCountOf(group); ++s) bound += SeriesValueBound(&group->SeriesList[s], t);
    if (!FitsLoadCount(bound)) return 0;
    return LoadEach(SeriesCountOf(group),
                    [&](uint32_t s) { return LoadSeries<Points>(cursor, g, s, t, compression, factor); });
}

// At unload the trees are released and a data file still open is closed.
__attribute__((destructor)) void ReleaseAtUnload() {
    g_dataFile.closeQuietly();
    ReleasePulseTree();
    ReleaseStimList();
    ReleaseAmpTree();
    ReleaseTreeHeader(g_pulse.header);
    ReleaseTreeHeader(g_stim.header);
    ReleaseTreeHeader(g_amp.header);
}

}  // namespace
}  // namespace fenwick

using namespace fenwick;

// ---- Data file ----------------------------------------------------------------------------------------------

HEKA_EXPORT uint8_t OpenDATFile(const uint8_t* name) {
    return Guarded<uint8_t>(code::DatOpen, 0, [&] { return OpenRecording(FromLengthPrefixed(name)) ? 1 : 0; });
}

HEKA_EXPORT uint8_t CloseDATFile(void) {
    return Guarded<uint8_t>(code::DatClose, 0, [] { return g_dataFile.close() ? 1 : 0; });
}

// ---- Trace and point loading --------------------------------------------------------------------------------

HEKA_DEFINE_LOADER_EXPORTS(LoadSweep, LoadSeries, LoadGroup)
