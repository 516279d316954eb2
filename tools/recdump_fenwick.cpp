// recdump's adapter over Fenwick (PatchMaster recordings), called through fenwick.h's exports only.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "fenwick.h"
#include "recdump_reader.h"

namespace recdump {
namespace {

// Every export recdump calls. The types come from the header; the addresses from dlsym.
#define FENWICK_EXPORTS(X)                                                                                            \
    X(GetLastHEKAError) X(GetHEKAErrorMessage) X(HEKATimeToDateTime) X(SetTimeBase) X(OpenDATFile)                    \
    X(CloseDATFile) X(DisposePulseTree) X(DataFormat) X(GroupsCount) X(GetGroup) X(GetGroupSeriesCount)               \
    X(GetGroupSeries) X(GetSeriesSweepsCount) X(GetSeriesSweep) X(GetSweepTraceCount) X(GetSweepLength)               \
    X(SeriesPtrTraceLength) X(GetRecFileName) X(GetRecTime) X(GetGroupLabel) X(GetGroupTime) X(GetSeriesName)         \
    X(GetSeriesBandWidth) X(GetSeriesClipping) X(GetSeriesGain) X(GetSeriesModeString) X(GetSeriesOffset)             \
    X(GetSeriesRs) X(GetSeriesSamplingRate) X(GetSeriesTemperature) X(GetSeriesVHold) X(GetSeriesXUnit)               \
    X(GetSeriesYUnit) X(GetSweepName) X(GetSweepTime) X(GetSweepCSlow) X(GetSweepRange) X(GetSweepResolution)         \
    X(GetSweepMarker) X(GetTraceName) X(GetSelTraceName) X(GetTraceRange) X(GetTraceResolution) X(GetTraceVHold)      \
    X(GetTraceXUnit) X(GetTraceYUnit) X(GetTraceMarker) X(GetIntTraceMarker) X(SetTraceOfInterest)                    \
    X(GetSeriesCompression) X(LoadSweepTrace) X(LoadSeriesTrace) X(LoadGroupTrace) X(LoadSweepPoints)                 \
    X(DisposeStimRecords) X(StimRecordsCount) X(GetSweepVoltage) X(GetSweepZeroCurrent) X(LoadAmp)

// The library's exports as function pointers, one member for each name in FENWICK_EXPORTS. An
// export is added by adding its name to that list, which yields both the member and its lookup, so
// the two cannot drift apart.
struct Api {
// The leading :: makes decltype name the function declared in fenwick.h and not the member of the
// same name being declared. Taking its type inside decltype does not call for linking against it.
#define FENWICK_POINTER(name) decltype(&::name) name = nullptr;
    FENWICK_EXPORTS(FENWICK_POINTER)
#undef FENWICK_POINTER

    explicit Api(const Library& lib) {
// The name is turned into a string for the lookup, and the address found is cast to the header's
// type. Nothing checks that the two agree, so the header has to match the library that is loaded.
#define FENWICK_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.symbol(#name));
        FENWICK_EXPORTS(FENWICK_RESOLVE)
#undef FENWICK_RESOLVE
    }
};

using TextFn = void (*)(uint8_t*);

// The first byte is the length and the text follows, with no terminator needed: the bytes 3, 'a',
// 'b', 'c' give "abc". One length byte allows at most 255 characters, which is why the buffers
// here have 256 bytes.
std::string TextOf(const uint8_t* buffer) { return std::string(reinterpret_cast<const char*>(buffer) + 1, buffer[0]); }

// A length-prefixed file name; names longer than 255 bytes cannot be passed.
std::vector<uint8_t> LengthPrefixed(const std::string& name) {
    // The limit counts bytes, not characters, so a path with multi-byte characters reaches it
    // sooner. Without the check the length byte would wrap: 256 would be stored as 0.
    if (name.size() > 255) throw std::runtime_error("file name longer than 255 bytes: " + name);
    std::vector<uint8_t> out(name.size() + 1);
    out[0] = static_cast<uint8_t>(name.size());
    std::memcpy(out.data() + 1, name.data(), name.size());
    return out;
}

// The element count of a library array (the word before its first element holds the count minus one).
int32_t ArrayCount(const void* first) {
    // A null array is an empty one. It has no count word in front, so it must be caught before the
    // read below.
    if (first == nullptr) return 0;
    int32_t last;
    // Copied out bytewise, so the read does not depend on alignment or on the type of the
    // elements. A stored 2 means three elements, and a stored -1 means none.
    std::memcpy(&last, static_cast<const uint8_t*>(first) - 4, 4);
    return last + 1;
}

bool StartsWithBundleSignature(const std::string& path) {
    // A file that is missing or shorter than four bytes fails the read and gives false, so its
    // opening error is left to OpenDATFile to report.
    std::ifstream file(path, std::ios::binary);
    char signature[4] = {};
    return file.read(signature, 4) && std::memcmp(signature, "DAT2", 4) == 0;
}

// Tests only that the name exists, not that it can be read.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Reads one recording through the library. Many of the exports take no handle, so the open file,
// its trees, the trace of interest and the pending error are the library's own state, shared by
// readers over the same loaded library. Methods therefore set the trace of interest before they
// use an export that depends on it, and collect or drop the error code after their calls.
class FenwickReader final : public Reader {
public:
    FenwickReader(const Library& lib) : f_(lib) {}
    // Also runs when OpenWithFenwick returns early or throws, so a recording that opened only in
    // part is closed too.
    ~FenwickReader() override {
        f_.CloseDATFile();
        f_.DisposePulseTree();
        f_.DisposeStimRecords();
        // Drops a code left by the three calls above, so that it is not taken for an error of
        // whatever is opened next.
        f_.GetLastHEKAError();
    }

    const char* library() const override { return "Fenwick"; }
    std::string format() const override { return bundle_ ? "PatchMaster bundle" : "PatchMaster recording"; }

    uint32_t groupCount() override { return f_.GroupsCount(); }
    uint32_t seriesCount(uint32_t g) override { return f_.GetGroupSeriesCount(group(g)); }
    uint32_t sweepCount(uint32_t g, uint32_t s) override { return f_.GetSeriesSweepsCount(series(g, s)); }
    uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) override {
        const TpmSweepRecord* sw = sweep(g, s, w);
        if (sw == nullptr) return 0;
        // The smaller of two counts is used: the length of the sweep's own array and the library's
        // count. With 2 records in the array and a count of 3 the result is 2, which keeps trace()
        // within the array.
        const uint32_t own = static_cast<uint32_t>(ArrayCount(sw->Traces));
        const uint32_t checked = f_.GetSweepTraceCount(sw);
        return own < checked ? own : checked;
    }
    uint32_t seriesTraceCount(uint32_t g, uint32_t s) override {
        const TpmSeriesRecord* se = series(g, s);
        // Comes from the series record and not from a sweep, so it can differ from traceCount. A
        // negative count becomes 0, since a cast of -1 would give 4294967295 traces.
        return se == nullptr ? 0 : static_cast<uint32_t>(se->TraceCount < 0 ? 0 : se->TraceCount);
    }

    Props recordingProps() override {
        Props p;
        p.emplace_back("GetRecFileName", text([&](uint8_t* b) { f_.GetRecFileName(b); }));
        p.emplace_back("GetRecTime", f_.GetRecTime());
        p.emplace_back("GroupsCount", f_.GroupsCount());
        p.emplace_back("StimRecordsCount", f_.StimRecordsCount());
        // The one key here that is not an export's name. It is left out when there is no amplifier
        // array to ask, while an empty array is listed as 0.
        if (const auto amp = ampSeries()) p.emplace_back("amplifierSeries", *amp);
        return finish(std::move(p));
    }

    Props groupProps(uint32_t g) override {
        const TpmGroupRecord* gr = group(g);
        Props p;
        p.emplace_back("GetGroupLabel", text([&](uint8_t* b) { f_.GetGroupLabel(b, gr); }));
        // Takes the group's index, where the calls beside it take its record.
        p.emplace_back("GetGroupTime", f_.GetGroupTime(g));
        p.emplace_back("GetGroupSeriesCount", f_.GetGroupSeriesCount(gr));
        return finish(std::move(p));
    }

    Props seriesProps(uint32_t g, uint32_t s) override {
        const TpmSeriesRecord* se = series(g, s);
        Props p;
        p.emplace_back("GetSeriesName", text([&](uint8_t* b) { f_.GetSeriesName(b, se); }));
        p.emplace_back("GetSeriesSweepsCount", f_.GetSeriesSweepsCount(se));
        p.emplace_back("GetSeriesClipping", f_.GetSeriesClipping(se));
        p.emplace_back("GetSeriesGain", f_.GetSeriesGain(se));
        p.emplace_back("GetSeriesOffset", f_.GetSeriesOffset(se));
        p.emplace_back("GetSeriesRs", f_.GetSeriesRs(se));
        p.emplace_back("GetSeriesTemperature", f_.GetSeriesTemperature(se));
        p.emplace_back("GetSeriesCompression", f_.GetSeriesCompression(se));
        return finish(std::move(p));
    }

    Props seriesTraceProps(uint32_t g, uint32_t s, uint32_t t) override {
        const TpmSeriesRecord* se = series(g, s);
        // Must come before the GetSeries calls below, which take no trace argument and would
        // otherwise report on whichever trace was set last. SeriesPtrTraceLength is given t
        // directly.
        f_.SetTraceOfInterest(t);
        Props p;
        p.emplace_back("GetSeriesBandWidth", f_.GetSeriesBandWidth(se));
        p.emplace_back("GetSeriesSamplingRate", f_.GetSeriesSamplingRate(se));
        p.emplace_back("GetSeriesVHold", f_.GetSeriesVHold(se));
        p.emplace_back("GetSeriesModeString", text([&](uint8_t* b) { f_.GetSeriesModeString(b, se); }));
        p.emplace_back("GetSeriesXUnit", text([&](uint8_t* b) { f_.GetSeriesXUnit(b, se); }));
        p.emplace_back("GetSeriesYUnit", text([&](uint8_t* b) { f_.GetSeriesYUnit(b, se); }));
        p.emplace_back("SeriesPtrTraceLength", f_.SeriesPtrTraceLength(se, t));
        return finish(std::move(p));
    }

    Props sweepProps(uint32_t g, uint32_t s, uint32_t w) override {
        const TpmSweepRecord* sw = sweep(g, s, w);
        Props p;
        p.emplace_back("GetSweepName", text([&](uint8_t* b) { f_.GetSweepName(b, sw); }));
        p.emplace_back("GetSweepTime", f_.GetSweepTime(sw));
        p.emplace_back("GetSweepTraceCount", f_.GetSweepTraceCount(sw));
        std::vector<double> markers;
        for (uint32_t m = 0; m < 4; ++m) markers.push_back(f_.GetSweepMarker(sw, m));
        p.emplace_back("GetSweepMarker", std::move(markers));
        return finish(std::move(p));
    }

    Props traceProps(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        const TpmSweepRecord* sw = sweep(g, s, w);
        // May be null when this sweep has fewer traces than t asks for. The exports down to the
        // markers are given this record, so they do not depend on the trace of interest.
        const TpmTraceRecord* tr = trace(sw, t);
        Props p;
        p.emplace_back("GetTraceName", text([&](uint8_t* b) { f_.GetTraceName(b, tr); }));
        p.emplace_back("GetTraceYUnit", text([&](uint8_t* b) { f_.GetTraceYUnit(b, tr); }));
        p.emplace_back("GetTraceXUnit", text([&](uint8_t* b) { f_.GetTraceXUnit(b, tr); }));
        p.emplace_back("GetTraceRange", f_.GetTraceRange(tr));
        p.emplace_back("GetTraceResolution", f_.GetTraceResolution(tr));
        p.emplace_back("GetTraceVHold", f_.GetTraceVHold(tr));
        std::vector<double> markers;
        for (uint32_t m = 0; m < 10; ++m) markers.push_back(f_.GetTraceMarker(tr, m));
        p.emplace_back("GetTraceMarker", std::move(markers));
        // The sweep-level exports with this trace as the trace of interest.
        f_.SetTraceOfInterest(t);
        p.emplace_back("GetSweepLength", f_.GetSweepLength(sw));
        p.emplace_back("GetSelTraceName", text([&](uint8_t* b) { f_.GetSelTraceName(b, sw); }));
        p.emplace_back("GetSweepRange", f_.GetSweepRange(sw));
        p.emplace_back("GetSweepResolution", f_.GetSweepResolution(sw));
        p.emplace_back("GetSweepCSlow", f_.GetSweepCSlow(sw));
        p.emplace_back("GetSweepVoltage", f_.GetSweepVoltage(sw));
        p.emplace_back("GetSweepZeroCurrent", f_.GetSweepZeroCurrent(sw));
        p.emplace_back("DataFormat", f_.DataFormat(sw));
        std::vector<double> intMarkers;
        for (uint32_t m = 0; m < 10; ++m) intMarkers.push_back(f_.GetIntTraceMarker(sw, m));
        p.emplace_back("GetIntTraceMarker", std::move(intMarkers));
        return finish(std::move(p));
    }

    std::optional<double> groupTime(uint32_t g) override {
        // A group without series, or whose first series has no sweeps, gives no time. groupProps
        // makes no such test and lists what GetGroupTime returns.
        const TpmSeriesRecord* first = f_.GetGroupSeriesCount(group(g)) > 0 ? series(g, 0) : nullptr;
        if (first == nullptr || f_.GetSeriesSweepsCount(first) == 0) return std::nullopt;
        const double time = f_.GetGroupTime(g);
        // The code is dropped, so a failure here does not show up in the properties of the next
        // object that finish closes.
        f_.GetLastHEKAError();
        return time;
    }

    SeriesSummary seriesSummary(uint32_t g, uint32_t s) override {
        const TpmSeriesRecord* se = series(g, s);
        SeriesSummary out;
        out.name = text([&](uint8_t* b) { f_.GetSeriesName(b, se); });
        out.sweeps = f_.GetSeriesSweepsCount(se);
        // The first sweep stands for the series, and a series without sweeps reports 0 traces.
        out.traces = out.sweeps > 0 ? traceCount(g, s, 0) : 0;
        out.gain = f_.GetSeriesGain(se);
        // The sampling rate, the mode and the holding level are those of the first trace, so this
        // has to precede the three calls that follow.
        f_.SetTraceOfInterest(0);
        out.samplingRate = f_.GetSeriesSamplingRate(se);
        out.mode = text([&](uint8_t* b) { f_.GetSeriesModeString(b, se); });
        out.holding = f_.GetSeriesVHold(se);
        f_.GetLastHEKAError();
        return out;
    }

    TraceSummary traceSummary(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        const TpmSweepRecord* sw = sweep(g, s, w);
        const TpmTraceRecord* tr = trace(sw, t);
        TraceSummary out;
        out.name = text([&](uint8_t* b) { f_.GetTraceName(b, tr); });
        out.yUnit = text([&](uint8_t* b) { f_.GetTraceYUnit(b, tr); });
        out.xUnit = text([&](uint8_t* b) { f_.GetTraceXUnit(b, tr); });
        // Goes through sweepLength for its checks and its choice of trace. It leaves t as the
        // trace of interest.
        out.points = sweepLength(g, s, w, t);
        out.range = f_.GetTraceRange(tr);
        f_.GetLastHEKAError();
        return out;
    }

    std::string recFileName() override {
        return text([&](uint8_t* b) { f_.GetRecFileName(b); });
    }
    double recTime() override {
        const double time = f_.GetRecTime();
        f_.GetLastHEKAError();
        return time;
    }
    uint32_t stimRecords() override { return f_.StimRecordsCount(); }

    std::optional<int32_t> ampSeries() override {
        if (ampReference_ == nullptr) return std::nullopt;
        // Reads through the reference on each call, because the library may put another array
        // there: for a bundle the address is fetched before OpenDATFile loads the amplifier tree.
        // A reference that holds null counts as 0 series.
        return ArrayCount(*ampReference_);
    }

    double sweepVoltage(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        f_.SetTraceOfInterest(t);
        const double v = f_.GetSweepVoltage(sweep(g, s, w));
        // A failure is not reported: the caller gets whatever the export returned, without a sign
        // that it failed.
        f_.GetLastHEKAError();
        return v;
    }

    int64_t sweepLength(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        const TpmSweepRecord* sw = sweep(g, s, w);
        // A missing sweep or trace has length 0. The test comes before SetTraceOfInterest, so an
        // index that is out of range is not handed to the library.
        if (sw == nullptr || t >= traceCount(g, s, w)) return 0;
        f_.SetTraceOfInterest(t);
        const int32_t n = f_.GetSweepLength(sw);
        // A negative length becomes 0, so callers can size buffers from the result.
        return n < 0 ? 0 : n;
    }

    int32_t loadSweep(const LoadRequest& r) override {
        // The two loaders share one signature, so the choice lies in the pointer alone. The
        // indices go to the library unchecked and its result is returned as it is; the error code
        // stays pending until collectError is called.
        auto* load = r.points ? f_.LoadSweepPoints : f_.LoadSweepTrace;
        return load(r.cursor, r.group, r.series, r.sweep, r.trace, r.compression, r.factor);
    }
    int32_t loadSeries(const LoadRequest& r) override {
        // r.points and r.sweep are not consulted: this loader gives values only, and points are
        // loaded sweep by sweep through loadSweep.
        return f_.LoadSeriesTrace(r.cursor, r.group, r.series, r.trace, r.compression, r.factor);
    }
    int32_t loadGroup(const LoadRequest& r) override {
        return f_.LoadGroupTrace(r.cursor, r.group, r.trace, r.compression, r.factor);
    }
    void setTimeBase(int32_t base) override { f_.SetTimeBase(base); }

    LibError collectError() override {
        LibError e;
        // Taking the code here also keeps it from being reported again by a later finish. The
        // message is fetched even when the code is 0, so a non-empty message is no sign of
        // failure.
        e.code = f_.GetLastHEKAError();
        uint8_t buffer[256];
        f_.GetHEKAErrorMessage(buffer);
        e.message = TextOf(buffer);
        return e;
    }
    // The export wants an address. It gets that of the by-value parameter, so the caller's number
    // cannot change.
    double dateTime(double hekaTime) override { return f_.HEKATimeToDateTime(&hekaTime); }

private:
    // Runs fill with a buffer for one length-prefixed text. The buffer starts as zeros, so an
    // export that writes nothing yields an empty string and not stray bytes.
    template <class Fill>
    std::string text(Fill&& fill) {
        uint8_t buffer[256] = {};
        fill(buffer);
        return TextOf(buffer);
    }

    // An export that failed inside an object is recorded with the object, then collected.
    Props finish(Props p) {
        // Properties built without an error have no such key, so its presence marks an object
        // where some export failed. Only one code is kept, and it does not tell which export set
        // it.
        const int32_t code = f_.GetLastHEKAError();
        if (code != 0) p.emplace_back("GetLastHEKAError", code);
        return p;
    }

    // Navigation without error codes: recdump checks indices before it asks for records.
    const TpmGroupRecord* group(uint32_t g) { return g < f_.GroupsCount() ? f_.GetGroup(g) : nullptr; }
    // An index out of range at any level gives null, and the levels below pass that null on
    // without asking the library. A call for sweep(0, 5, 0) in a group of three series thus ends
    // here.
    const TpmSeriesRecord* series(uint32_t g, uint32_t s) {
        const TpmGroupRecord* gr = group(g);
        return gr != nullptr && s < f_.GetGroupSeriesCount(gr) ? f_.GetGroupSeries(gr, s) : nullptr;
    }
    const TpmSweepRecord* sweep(uint32_t g, uint32_t s, uint32_t w) {
        const TpmSeriesRecord* se = series(g, s);
        return se != nullptr && w < f_.GetSeriesSweepsCount(se) ? f_.GetSeriesSweep(se, w) : nullptr;
    }
    // A sweep's own trace t: the records lie one after another from Traces.
    static const TpmTraceRecord* trace(const TpmSweepRecord* sw, uint32_t t) {
        // The bound is the array's own length, so stepping from Traces stays inside it.
        if (sw == nullptr || t >= static_cast<uint32_t>(ArrayCount(sw->Traces))) return nullptr;
        return sw->Traces + t;
    }

    Api f_;
    bool bundle_ = false;
    // The address of the library's reference to its amplifier array, not the array itself. The
    // library owns both. Null means that no amplifier data was asked for, and ampSeries then gives
    // no value.
    TpmAmpSeriesRecord** ampReference_ = nullptr;

    friend OpenResult recdump::OpenWithFenwick(const Library&, const std::string&);
};

}  // namespace

OpenResult OpenWithFenwick(const Library& lib, const std::string& path) {
    // Made first, so that its destructor cleans up the library on each return below that does not
    // hand the reader over.
    auto reader = std::make_unique<FenwickReader>(lib);
    Api& f = reader->f_;
    OpenResult result;
    // Clears a code left from earlier use, which collectError would otherwise report as a failure
    // of this file.
    f.GetLastHEKAError();
    const std::vector<uint8_t> name = LengthPrefixed(path);
    reader->bundle_ = StartsWithBundleSignature(path);
    // The address has to be fetched before OpenDATFile. LoadAmp releases the amplifier tree, so
    // calling it afterwards would throw away the tree that opening the bundle had just loaded.
    if (reader->bundle_) {
        // A bundle's amplifier tree is loaded by OpenDATFile into the module's amplifier array reference, whose
        // address only LoadAmp hands out. Asking LoadAmp to read the bundle itself (which is no tree file) fails
        // with code 12, releases the amplifier tree and returns that address.
        reader->ampReference_ = f.LoadAmp(name.data());
        // Drops the failure that the call above is expected to leave. Otherwise a good bundle
        // would be refused below with code 12.
        f.GetLastHEKAError();
    }
    const bool opened = f.OpenDATFile(name.data()) != 0;
    result.error = reader->collectError();
    // Tested ahead of the general failure, which would catch this code too. The caller learns from
    // pulseFile that the file is a Pulse one, and the error is kept in the result.
    if (result.error.code == 14) {
        result.pulseFile = true;
        return result;
    }
    // Success needs both a true result and code 0. A file that opened but left a code has trees
    // that could not be read. One that did not open and left no code gets a message of its own, so
    // the caller has something to show.
    if (!opened || result.error.code != 0) {
        result.what = opened ? "its trees cannot be read" : "it cannot be opened as a PatchMaster recording";
        if (result.error.code == 0) result.error.message = "OpenDATFile failed without an error code";
        return result;
    }
    if (!reader->bundle_) {
        // The sibling layout keeps the amplifier states in a ".amp" file of its own, which OpenDATFile leaves out.
        const std::string ampName = WithExtension(path, ".amp");
        // A recording without this file is still complete: ampReference_ stays null and the
        // amplifier count is left out. If the file exists but cannot be read, the whole opening
        // fails.
        if (Exists(ampName)) {
            const std::vector<uint8_t> amp = LengthPrefixed(ampName);
            reader->ampReference_ = f.LoadAmp(amp.data());
            const LibError ampError = reader->collectError();
            if (ampError.code != 0) {
                result.error = ampError;
                result.what = "its amplifier file " + ampName + " cannot be read";
                return result;
            }
        }
    }
    // collectError stored a message even though the code was 0, so the error is emptied before the
    // reader is handed over.
    result.error = {};
    result.reader = std::move(reader);
    return result;
}

}  // namespace recdump
