// recdump's adapter over Halyard (the Pulse program's data sets), called through halyard.h's exports only.
#include <cstring>
#include <stdexcept>

#include "halyard.h"
#include "recdump_reader.h"

namespace recdump {
namespace {

// One list feeds both expansions in Api, the pointer members and their lookups, so an export is
// spelled once. A name added here must be declared in halyard.h, since its pointer type is taken
// from that declaration.
#define HALYARD_EXPORTS(X)                                                                                            \
    X(GetLastHEKAError) X(GetHEKAErrorMessage) X(HEKATimeToDateTime) X(SetTimeBase) X(OpenDATFile)                    \
    X(CloseDATFile) X(LoadPul) X(DisposePulseTree) X(DataFormat) X(GroupsCount) X(GetGroup)                           \
    X(GetGroupSeriesCount) X(GetGroupSeries) X(GetSeriesSweepsCount) X(GetSeriesSweep) X(GetSweepTraceCount)          \
    X(GetSweepLength) X(SeriesPTRLength) X(GetRecFileName) X(GetRecTime) X(GetGroupLabel) X(GetSeriesName)            \
    X(GetSeriesBandWidth) X(GetSeriesClipping) X(GetSeriesGain) X(GetSeriesModeString) X(GetSeriesOffset)             \
    X(GetSeriesRs) X(GetSeriesSamplingRate) X(GetSeriesTemperature) X(GetSeriesVHold) X(GetSweepName)                 \
    X(GetSweepTime) X(GetSweepCSlow) X(GetSweepRange) X(GetSweepResolution) X(SetTraceOfInterest)                     \
    X(GetSeriesCompression) X(LoadSweepTrace) X(LoadSeriesTrace) X(LoadGroupTrace) X(LoadSweepPoints)                 \
    X(DisposeStimRecords) X(StimRecordsCount) X(GetSweepVoltage) X(GetSweepZeroCurrent)

struct Api {
// The :: is needed because the member has the same name as the global function. decltype doesn't
// evaluate its operand, so this takes the type without calling or linking to the function.
#define HALYARD_POINTER(name) decltype(&::name) name = nullptr;
    HALYARD_EXPORTS(HALYARD_POINTER)
#undef HALYARD_POINTER

    explicit Api(const Library& lib) {
// #name turns the identifier into the string to look up, so the list must spell each export
// exactly as the library does.
#define HALYARD_RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.symbol(#name));
        HALYARD_EXPORTS(HALYARD_RESOLVE)
#undef HALYARD_RESOLVE
    }
};

// Halyard's strings start with a length byte: the bytes 3, 'A', 'B', 'C' give "ABC". Nothing here
// looks for a terminating zero.
std::string TextOf(const uint8_t* buffer) { return std::string(reinterpret_cast<const char*>(buffer) + 1, buffer[0]); }

// The reverse of TextOf, for the names passed to the library: "a.dat" becomes 5 followed by its
// five characters, with no zero at the end.
std::vector<uint8_t> LengthPrefixed(const std::string& name) {
    // The length has to fit in one byte; 256 would be stored as 0 and the name would read as
    // empty.
    if (name.size() > 255) throw std::runtime_error("file name longer than 255 bytes: " + name);
    std::vector<uint8_t> out(name.size() + 1);
    out[0] = static_cast<uint8_t>(name.size());
    std::memcpy(out.data() + 1, name.data(), name.size());
    return out;
}

// Methods take indices and look the records up again on each call; no record pointer is kept. The
// open file, the loaded tree and the selected trace belong to the library, whose calls take no
// handle, so two readers over one loaded library would share them. Failures of the property
// getters show up as an extra property, those of opening through collectError.
class HalyardReader final : public Reader {
public:
    explicit HalyardReader(const Library& lib) : h_(lib) {}
    // Also runs when OpenWithHalyard gives up early or throws, because the reader exists before
    // anything is opened.
    ~HalyardReader() override {
        h_.CloseDATFile();
        h_.DisposePulseTree();
        h_.DisposeStimRecords();
        h_.GetLastHEKAError();
    }

    const char* library() const override { return "Halyard"; }
    std::string format() const override { return "Pulse data set"; }

    uint32_t groupCount() override { return h_.GroupsCount(); }
    uint32_t seriesCount(uint32_t g) override { return h_.GetGroupSeriesCount(group(g)); }
    uint32_t sweepCount(uint32_t g, uint32_t s) override { return h_.GetSeriesSweepsCount(series(g, s)); }
    uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) override {
        const TSweepRecord* sw = sweep(g, s, w);
        // A sweep that can't be found counts as having no traces, so the export is not called with
        // a null record.
        return sw == nullptr ? 0 : h_.GetSweepTraceCount(sw);
    }
    // Pulse series have no trace-dependent exports.
    uint32_t seriesTraceCount(uint32_t, uint32_t) override { return 0; }

    Props recordingProps() override {
        Props p;
        // Each property is keyed by the name of the export that supplied it.
        p.emplace_back("GetRecFileName", text([&](uint8_t* b) { h_.GetRecFileName(b); }));
        p.emplace_back("GetRecTime", h_.GetRecTime());
        p.emplace_back("GroupsCount", h_.GroupsCount());
        p.emplace_back("StimRecordsCount", h_.StimRecordsCount());
        // finish comes after the last getter, so that the error code it reads is taken once they
        // have all run.
        return finish(std::move(p));
    }

    Props groupProps(uint32_t g) override {
        const TGroupRecord* gr = group(g);
        Props p;
        p.emplace_back("GetGroupLabel", text([&](uint8_t* b) { h_.GetGroupLabel(b, gr); }));
        p.emplace_back("GetGroupSeriesCount", h_.GetGroupSeriesCount(gr));
        return finish(std::move(p));
    }

    Props seriesProps(uint32_t g, uint32_t s) override {
        // One lookup serves all the getters below.
        const TSeriesRecord* se = series(g, s);
        Props p;
        p.emplace_back("GetSeriesName", text([&](uint8_t* b) { h_.GetSeriesName(b, se); }));
        p.emplace_back("GetSeriesSweepsCount", h_.GetSeriesSweepsCount(se));
        p.emplace_back("GetSeriesBandWidth", h_.GetSeriesBandWidth(se));
        p.emplace_back("GetSeriesClipping", h_.GetSeriesClipping(se));
        p.emplace_back("GetSeriesGain", h_.GetSeriesGain(se));
        p.emplace_back("GetSeriesModeString", text([&](uint8_t* b) { h_.GetSeriesModeString(b, se); }));
        p.emplace_back("GetSeriesOffset", h_.GetSeriesOffset(se));
        p.emplace_back("GetSeriesRs", h_.GetSeriesRs(se));
        p.emplace_back("GetSeriesSamplingRate", h_.GetSeriesSamplingRate(se));
        p.emplace_back("GetSeriesTemperature", h_.GetSeriesTemperature(se));
        p.emplace_back("GetSeriesVHold", h_.GetSeriesVHold(se));
        p.emplace_back("GetSeriesCompression", h_.GetSeriesCompression(se));
        p.emplace_back("SeriesPTRLength", h_.SeriesPTRLength(se));
        return finish(std::move(p));
    }

    Props seriesTraceProps(uint32_t, uint32_t, uint32_t) override { return {}; }

    Props sweepProps(uint32_t g, uint32_t s, uint32_t w) override {
        const TSweepRecord* sw = sweep(g, s, w);
        Props p;
        p.emplace_back("GetSweepName", text([&](uint8_t* b) { h_.GetSweepName(b, sw); }));
        p.emplace_back("GetSweepTime", h_.GetSweepTime(sw));
        p.emplace_back("GetSweepTraceCount", h_.GetSweepTraceCount(sw));
        p.emplace_back("GetSweepCSlow", h_.GetSweepCSlow(sw));
        p.emplace_back("GetSweepRange", h_.GetSweepRange(sw));
        p.emplace_back("GetSweepResolution", h_.GetSweepResolution(sw));
        p.emplace_back("GetSweepVoltage", h_.GetSweepVoltage(sw));
        p.emplace_back("GetSweepZeroCurrent", h_.GetSweepZeroCurrent(sw));
        p.emplace_back("DataFormat", h_.DataFormat(sw));
        return finish(std::move(p));
    }

    Props traceProps(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        // GetSweepLength takes only a sweep, so the trace has to be selected in the library
        // beforehand.
        h_.SetTraceOfInterest(t);
        Props p;
        p.emplace_back("GetSweepLength", h_.GetSweepLength(sweep(g, s, w)));
        return finish(std::move(p));
    }

    // The time is that of the first sweep in the group's first series. If either is not found
    // there is no time, and later series are not tried.
    std::optional<double> groupTime(uint32_t g) override {
        const TSeriesRecord* first = series(g, 0);
        const TSweepRecord* sw = first == nullptr ? nullptr : h_.GetSeriesSweep(first, 0);
        if (sw == nullptr) return std::nullopt;
        return h_.GetSweepTime(sw);
    }

    SeriesSummary seriesSummary(uint32_t g, uint32_t s) override {
        const TSeriesRecord* se = series(g, s);
        SeriesSummary out;
        out.name = text([&](uint8_t* b) { h_.GetSeriesName(b, se); });
        out.sweeps = h_.GetSeriesSweepsCount(se);
        // The first sweep stands for the series: if it has 2 traces and a later one has 1, the
        // summary says 2.
        out.traces = out.sweeps > 0 ? traceCount(g, s, 0) : 0;
        out.samplingRate = h_.GetSeriesSamplingRate(se);
        out.mode = text([&](uint8_t* b) { h_.GetSeriesModeString(b, se); });
        out.gain = h_.GetSeriesGain(se);
        out.holding = h_.GetSeriesVHold(se);
        return out;
    }

    TraceSummary traceSummary(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        // Pulse sweeps name no trace and record no value unit; the loaders' times are seconds.
        TraceSummary out;
        out.xUnit = "s";
        // sweepLength selects trace t on its way, so the range below is read with that trace
        // selected.
        out.points = sweepLength(g, s, w, t);
        out.range = h_.GetSweepRange(sweep(g, s, w));
        return out;
    }

    std::string recFileName() override {
        return text([&](uint8_t* b) { h_.GetRecFileName(b); });
    }
    double recTime() override { return h_.GetRecTime(); }
    uint32_t stimRecords() override { return h_.StimRecordsCount(); }
    // An absent value, as distinct from a count of zero.
    std::optional<int32_t> ampSeries() override { return std::nullopt; }
    // The trace index is ignored, since the export is given only the sweep.
    double sweepVoltage(uint32_t g, uint32_t s, uint32_t w, uint32_t) override {
        return h_.GetSweepVoltage(sweep(g, s, w));
    }

    int64_t sweepLength(uint32_t g, uint32_t s, uint32_t w, uint32_t t) override {
        const TSweepRecord* sw = sweep(g, s, w);
        if (sw == nullptr) return 0;
        // The selection must precede the length call, and it stays in the library afterwards.
        h_.SetTraceOfInterest(t);
        const int32_t n = h_.GetSweepLength(sw);
        // A negative length is reported as 0, so callers never get a negative point count.
        return n < 0 ? 0 : n;
    }

    int32_t loadSweep(const LoadRequest& r) override {
        // Both loaders have the same signature, so one pointer and one argument list serve for
        // either.
        auto* load = r.points ? h_.LoadSweepPoints : h_.LoadSweepTrace;
        return load(r.cursor, r.group, r.series, r.sweep, r.trace, r.compression, r.factor);
    }
    int32_t loadSeries(const LoadRequest& r) override {
        return h_.LoadSeriesTrace(r.cursor, r.group, r.series, r.trace, r.compression, r.factor);
    }
    int32_t loadGroup(const LoadRequest& r) override {
        // A group load spans series and sweeps, so r.series and r.sweep are not used.
        return h_.LoadGroupTrace(r.cursor, r.group, r.trace, r.compression, r.factor);
    }
    void setTimeBase(int32_t base) override { h_.SetTimeBase(base); }

    // Called after success as well as failure; the caller has to judge by the code, not by whether
    // there is a message.
    LibError collectError() override {
        LibError e;
        e.code = h_.GetLastHEKAError();
        uint8_t buffer[256];
        h_.GetHEKAErrorMessage(buffer);
        e.message = TextOf(buffer);
        return e;
    }
    // The export wants a pointer, so it gets the address of this call's own copy.
    double dateTime(double hekaTime) override { return h_.HEKATimeToDateTime(&hekaTime); }

    // Public so that OpenWithHalyard can open the files through the same pointers. They are bare
    // addresses and do not hold the library, which must stay loaded until the destructor has made
    // its calls.
    Api h_;

private:
    template <class Fill>
    std::string text(Fill&& fill) {
        // 256 bytes hold the length byte and the longest text, 255 characters. Zeroing makes the
        // result an empty string if the export writes nothing.
        uint8_t buffer[256] = {};
        fill(buffer);
        return TextOf(buffer);
    }

    Props finish(Props p) {
        const int32_t code = h_.GetLastHEKAError();
        // The code is added only when it isn't 0, so its presence marks a failure; the values
        // already gathered are kept.
        if (code != 0) p.emplace_back("GetLastHEKAError", code);
        return p;
    }

    const TGroupRecord* group(uint32_t g) { return h_.GetGroup(g); }
    // A null group gives a null series, and sweep carries that on, so the library is not asked for
    // the children of a missing record.
    const TSeriesRecord* series(uint32_t g, uint32_t s) {
        const TGroupRecord* gr = group(g);
        return gr == nullptr ? nullptr : h_.GetGroupSeries(gr, s);
    }
    const TSweepRecord* sweep(uint32_t g, uint32_t s, uint32_t w) {
        const TSeriesRecord* se = series(g, s);
        return se == nullptr ? nullptr : h_.GetSeriesSweep(se, w);
    }
};

}  // namespace

// A Pulse data set is three files of one name: the samples (".dat"), the pulse tree (".pul") and the stimulus
// tree (".pgf", which LoadPul loads itself). Any of the three names opens the set.
OpenResult OpenWithHalyard(const Library& lib, const std::string& path) {
    // Created before the first opening call, so that every early return below, and a name too long
    // for LengthPrefixed, ends in its destructor.
    auto reader = std::make_unique<HalyardReader>(lib);
    Api& h = reader->h_;
    OpenResult result;
    // The result is dropped: a code left from earlier calls should not be taken for a failure of
    // this opening.
    h.GetLastHEKAError();
    const std::string datName = WithExtension(path, ".dat");
    const std::vector<uint8_t> dat = LengthPrefixed(datName);
    // Here 0 means failure.
    if (h.OpenDATFile(dat.data()) == 0) {
        result.error = reader->collectError();
        result.what = "its data file " + datName + " cannot be opened";
        return result;
    }
    const std::string pulName = WithExtension(path, ".pul");
    const std::vector<uint8_t> pul = LengthPrefixed(pulName);
    const bool loaded = h.LoadPul(pul.data()) != nullptr;
    // The error is collected even when LoadPul returns a tree, because a tree with a nonzero code
    // is also refused below.
    result.error = reader->collectError();
    if (!loaded || result.error.code != 0) {
        result.what = "its trees (" + pulName + ", " + WithExtension(path, ".pgf") + ") cannot be read";
        // Without a code the library's message would not explain the failure, so it is replaced.
        if (result.error.code == 0) result.error.message = "LoadPul failed without an error code";
        return result;
    }
    // Drops any message collected along with code 0. The reader is handed over only on this path.
    result.error = {};
    result.reader = std::move(reader);
    return result;
}

}  // namespace recdump
