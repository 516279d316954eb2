// recdump's view of a recording: one interface over the two reader libraries, each loaded at run time with
// dlopen and called only through its public C header. recdump_fenwick.cpp and recdump_halyard.cpp implement it
// (the two headers declare the same export names with different record types, so each lives in its own file).
//
// Indices here are the libraries' zero-based ones; recdump's command line and outline number from 1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace recdump {

// One export's result. Floats stay floats, so that text output shows the value the export really returned.
struct Value {
    std::variant<std::monostate, int64_t, double, float, std::string, std::vector<double>> v;
    Value() = default;
    Value(int64_t x) : v(x) {}
    Value(uint32_t x) : v(int64_t{x}) {}
    Value(int32_t x) : v(int64_t{x}) {}
    Value(uint8_t x) : v(int64_t{x}) {}
    Value(double x) : v(x) {}
    Value(float x) : v(x) {}
    Value(std::string x) : v(std::move(x)) {}
    Value(std::vector<double> x) : v(std::move(x)) {}
};

// Export name and value, in a fixed order.
using Props = std::vector<std::pair<std::string, Value>>;

// A code collected with GetLastHEKAError and the message GetHEKAErrorMessage gave with it.
struct LibError {
    int32_t code = 0;
    std::string message;
};

// What `info` shows of one trace of a series' first sweep.
struct TraceSummary {
    std::string name;   // empty when the library names no traces
    std::string yUnit;  // empty when the library has no unit export
    std::string xUnit;
    int64_t points = 0;
    double range = 0.0;
};

struct SeriesSummary {
    std::string name;
    uint32_t sweeps = 0;
    uint32_t traces = 0;  // traces of the first sweep
    double samplingRate = 0.0;
    std::string mode;
    double gain = 0.0;     // mV/pA
    double holding = 0.0;  // V
};

// Where sweep-level loads go: the caller's cursor as the loaders take it.
struct LoadRequest {
    double** cursor = nullptr;
    uint32_t group = 0, series = 0, sweep = 0, trace = 0;
    uint32_t compression = 1;
    double factor = 1.0;
    bool points = false;
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual const char* library() const = 0;  // "Fenwick" or "Halyard"
    virtual std::string format() const = 0;   // "PatchMaster bundle", "PatchMaster recording", "Pulse data set"

    // Shape of the tree.
    virtual uint32_t groupCount() = 0;
    virtual uint32_t seriesCount(uint32_t g) = 0;
    virtual uint32_t sweepCount(uint32_t g, uint32_t s) = 0;
    // Traces that the loaders accept for this sweep.
    virtual uint32_t traceCount(uint32_t g, uint32_t s, uint32_t w) = 0;
    // Trace indices that the series-level exports accept (the series' trace count).
    virtual uint32_t seriesTraceCount(uint32_t g, uint32_t s) = 0;

    // Every parameter export's value, by export name. Trace-dependent series values come per trace.
    virtual Props recordingProps() = 0;
    virtual Props groupProps(uint32_t g) = 0;
    virtual Props seriesProps(uint32_t g, uint32_t s) = 0;
    virtual Props seriesTraceProps(uint32_t g, uint32_t s, uint32_t t) = 0;
    virtual Props sweepProps(uint32_t g, uint32_t s, uint32_t w) = 0;
    virtual Props traceProps(uint32_t g, uint32_t s, uint32_t w, uint32_t t) = 0;

    // What `info` shows.
    virtual std::optional<double> groupTime(uint32_t g) = 0;  // HEKA time of the group's first sweep
    virtual SeriesSummary seriesSummary(uint32_t g, uint32_t s) = 0;
    virtual TraceSummary traceSummary(uint32_t g, uint32_t s, uint32_t w, uint32_t t) = 0;
    virtual std::string recFileName() = 0;
    virtual double recTime() = 0;
    virtual uint32_t stimRecords() = 0;
    // Amplifier series, or nothing when the recording has no amplifier file (Pulse data sets never do).
    virtual std::optional<int32_t> ampSeries() = 0;
    virtual double sweepVoltage(uint32_t g, uint32_t s, uint32_t w, uint32_t t) = 0;

    // Samples of trace t of one sweep (its PointCount), as the length exports report it.
    virtual int64_t sweepLength(uint32_t g, uint32_t s, uint32_t w, uint32_t t) = 0;
    // LoadSweepTrace or LoadSweepPoints.
    virtual int32_t loadSweep(const LoadRequest& r) = 0;
    // LoadSeriesTrace and LoadGroupTrace, used to have the library name a bad index in its own terms.
    virtual int32_t loadSeries(const LoadRequest& r) = 0;
    virtual int32_t loadGroup(const LoadRequest& r) = 0;
    virtual void setTimeBase(int32_t base) = 0;

    virtual LibError collectError() = 0;
    virtual double dateTime(double hekaTime) = 0;  // HEKATimeToDateTime
};

// The outcome of trying to open a recording with one library.
struct OpenResult {
    std::unique_ptr<Reader> reader;  // set on success
    LibError error;                  // the library's code and message on failure
    bool pulseFile = false;          // Fenwick: the recording was written by the Pulse program (code 14)
    std::string what;                // what failed, in a few words
};

// A shared library opened with dlopen, searched next to the executable, in ../lib (the installed layout), and
// then by the system's default search. Throws std::runtime_error when it cannot be loaded.
class Library {
public:
    explicit Library(const std::string& soname);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // The named export; throws std::runtime_error when the library lacks it.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
};

OpenResult OpenWithFenwick(const Library& lib, const std::string& path);
OpenResult OpenWithHalyard(const Library& lib, const std::string& path);

// The name with its extension replaced (or appended when it has none), as the libraries derive sibling names.
std::string WithExtension(const std::string& name, const std::string& extension);

}  // namespace recdump
