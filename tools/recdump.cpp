// recdump: look at a HEKA recording from the shell.
//
// Loads Fenwick (PatchMaster) and, when Fenwick reports a file of the Pulse program, Halyard, both with dlopen
// so that the two libraries, whose exports share their names, live in one process. It uses them only through
// their public C interfaces.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recdump_reader.h"

#ifndef RECDUMP_LIBDIR_FROM_BIN
#define RECDUMP_LIBDIR_FROM_BIN "../lib"
#endif
#ifndef RECDUMP_VERSION
#define RECDUMP_VERSION "unknown"
#endif

namespace recdump {

// ---- Failures ---------------------------------------------------------------------------------------------------

constexpr int kExitFailure = 1;  // the recording, an index or the output could not be handled
constexpr int kExitUsage = 2;    // the command line is wrong

// Ends the command with one line on standard error and the given exit status.
struct Fatal {
    int status;
    std::string message;
};

[[noreturn]] void Fail(std::string message) { throw Fatal{kExitFailure, std::move(message)}; }
[[noreturn]] void UsageError(std::string message) { throw Fatal{kExitUsage, std::move(message)}; }

std::string Describe(const char* library, const LibError& e) {
    return std::string(library) + " error " + std::to_string(e.code) + ": " + e.message;
}

// ---- Libraries ----------------------------------------------------------------------------------------------------

#if defined(_WIN32)
constexpr char kFenwickLibrary[] = "fenwick.dll";
constexpr char kHalyardLibrary[] = "halyard.dll";
#else
constexpr char kFenwickLibrary[] = "libfenwick.so.1";
constexpr char kHalyardLibrary[] = "libhalyard.so.1";
#endif

namespace {

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

#if defined(_WIN32)
// Windows: the DLLs lie next to recdump.exe, or are found by the system's search.
std::string ExecutableDir() {
    char buffer[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (n == 0 || n >= sizeof buffer) return {};
    std::string path(buffer, n);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

std::string SystemError() { return "error " + std::to_string(::GetLastError()); }

}  // namespace

Library::Library(const std::string& soname) {
    const std::string dir = ExecutableDir();
    for (const std::string& candidate : {dir.empty() ? soname : dir + "\\" + soname, soname}) {
        handle_ = ::LoadLibraryA(candidate.c_str());
        if (handle_ != nullptr) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot load " + soname + ": " + SystemError());
}

Library::~Library() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::symbol(const char* name) const {
    void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (address == nullptr) throw std::runtime_error(path_ + " has no export " + name);
    return address;
}
#else
std::string ExecutableDir() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

}  // namespace

Library::Library(const std::string& soname) {
    std::vector<std::string> candidates;
    const std::string dir = ExecutableDir();
    if (!dir.empty()) {
        candidates.push_back(dir + "/" + soname);
        candidates.push_back(dir + "/" RECDUMP_LIBDIR_FROM_BIN "/" + soname);
        candidates.push_back(dir + "/../lib/" + soname);
    }
    std::string errors;
    for (const std::string& candidate : candidates) {
        if (!FileExists(candidate)) continue;
        handle_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            path_ = candidate;
            return;
        }
        errors += std::string("; ") + ::dlerror();
    }
    // The system's search: LD_LIBRARY_PATH, the executable's run path (the build tree), the linker cache.
    handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + soname + ": " + ::dlerror() + errors);
    path_ = soname;
}

Library::~Library() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) throw std::runtime_error(path_ + " has no export " + name);
    return address;
}

#endif

std::string WithExtension(const std::string& name, const std::string& extension) {
    const size_t separator = name.find_last_of("\\/:");
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        return name.substr(0, dot) + extension;
    return name + extension;
}

namespace {

// ---- Text formatting ------------------------------------------------------------------------------------------------

// The shortest text that reads back as the same double.
std::string Shortest(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

std::string Shortest(float v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// A value with an SI prefix chosen for its size, e.g. -0.07 V as "-70 mV" and 20000 Hz as "20 kHz".
std::string WithPrefix(double v, const std::string& unit, int digits = 4) {
    v += 0.0;  // no "-0"
    if (!std::isfinite(v)) return Shortest(v) + (unit.empty() ? "" : " " + unit);
    if (unit.empty()) {
        char plain[64];
        std::snprintf(plain, sizeof plain, "%.*g", digits, v);
        return plain;
    }
    static const char* const kPrefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T"};
    int exponent = 0;
    if (v != 0.0) exponent = static_cast<int>(std::floor(std::log10(std::fabs(v)) / 3.0)) * 3;
    exponent = std::clamp(exponent, -15, 12);
    double mantissa = v / std::pow(10.0, exponent);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, mantissa);
    // Rounding may carry into the next prefix (999.96 m -> 1000 m): print it there.
    if (std::fabs(std::strtod(buffer, nullptr)) >= 1000.0 && exponent < 12) {
        exponent += 3;
        mantissa = v / std::pow(10.0, exponent);
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, mantissa);
    }
    return std::string(buffer) + " " + kPrefixes[(exponent + 15) / 3] + unit;
}

// Days since 1899-12-30 (what HEKATimeToDateTime returns) as a calendar date and time of day.
std::string CalendarText(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return "(no valid time)";
    const long long seconds = std::llround(days * 86400.0);
    long long day = seconds / 86400;
    long long second = seconds % 86400;
    if (second < 0) {
        second += 86400;
        --day;
    }
    // Civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
    long long z = day - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, dayOfMonth,
                  second / 3600, second / 60 % 60, second % 60);
    return buffer;
}

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xE)
            extra = 2;
        else if ((c >> 3) == 0x1E)
            extra = 3;
        else
            return false;
        if (i + extra >= s.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Text from a recording as valid UTF-8: kept when it already is, else read as Latin-1 (older Windows labels).
std::string AsUtf8(const std::string& s) {
    if (IsUtf8(s)) return s;
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string JsonString(const std::string& raw) {
    const std::string s = AsUtf8(raw);
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string XmlText(const std::string& raw) {
    std::string out;
    for (const char ch : AsUtf8(raw)) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters other than tab are not allowed in XML 1.0.
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        }
    }
    return out;
}

std::string JsonValue(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(int64_t x) const { return std::to_string(x); }
        std::string operator()(double x) const { return std::isfinite(x) ? Shortest(x) : "null"; }
        std::string operator()(float x) const { return std::isfinite(x) ? Shortest(x) : "null"; }
        std::string operator()(const std::string& x) const { return JsonString(x); }
        std::string operator()(const std::vector<double>& x) const {
            std::string out = "[";
            for (size_t i = 0; i < x.size(); ++i) out += (i ? ", " : "") + (*this)(x[i]);
            return out + "]";
        }
    };
    return std::visit(Visitor{}, value.v);
}

// A value in the text listing: as in JSON, but texts as they are, in quotes.
std::string PlainValue(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value.v)) return "\"" + *s + "\"";
    return JsonValue(value);
}

// ---- Command line -------------------------------------------------------------------------------------------------

struct Options {
    std::string command;
    std::string file;
    std::map<std::string, std::string> values;  // option name without dashes -> value
    bool json = false, points = false, help = false;
};

// The options each command takes; "o" is -o / --output.
const std::map<std::string, std::vector<std::string>> kCommandOptions = {
    {"info", {}},
    {"tree", {"json"}},
    {"export", {"group", "series", "sweep", "trace", "points", "compression", "factor", "format", "o"}},
    {"plot", {"group", "series", "sweep", "trace", "o"}},
};

const char kMainHelp[] =
    "usage: recdump COMMAND FILE [OPTIONS]\n"
    "\n"
    "Look at a HEKA patch-clamp recording: a PatchMaster recording (a bundle .dat, or a .dat with .pul/.pgf\n"
    "beside it), read with Fenwick, or a Pulse data set (.dat, .pul, .pgf), read with Halyard. FILE may also\n"
    "name a .pul, .pgf or .amp file; the .dat beside it is read.\n"
    "\n"
    "commands:\n"
    "  info FILE            the tree as an outline: groups, series, the traces of each series' first sweep\n"
    "  tree FILE [--json]   every group, series, sweep and trace with the value of every parameter export\n"
    "  export FILE ...      samples or time-value points of a sweep, a series or a group as CSV or .npy\n"
    "  plot FILE ...        an SVG plot of a sweep or of all sweeps of a series\n"
    "\n"
    "Groups, series, sweeps and traces are numbered from 1, as the outline shows them.\n"
    "`recdump COMMAND --help` describes a command. Exit status: 0 done, 1 the recording, an index or the\n"
    "output could not be handled (one line on standard error says why), 2 a wrong command line.\n";

const char kInfoHelp[] =
    "usage: recdump info FILE\n"
    "\n"
    "Prints the recording's format and the library that reads it, the recording's file name and start, the\n"
    "number of stimulation records and amplifier series, and an outline: each group (label, start as a date and\n"
    "time), each series (name, sweeps, traces, sampling rate, recording mode, gain, holding level) and the traces\n"
    "of its first sweep (name, units, points, range).\n";

const char kTreeHelp[] =
    "usage: recdump tree FILE [--json]\n"
    "\n"
    "Prints the whole tree: one object per group, series, sweep and trace holding the value of every parameter\n"
    "export of the library, keyed by the export's name (GetSeriesSamplingRate, GetSweepTime, ...).\n"
    "A series' \"traces\" list holds its trace-dependent exports (those that report on the trace of interest),\n"
    "one entry per trace; a sweep's \"traces\" list holds each trace's exports and the sweep's exports with that\n"
    "trace as the trace of interest. Markers and times use time base 0. \"number\" counts from 1.\n"
    "\n"
    "  --json   JSON for scripts (default: an indented text listing of the same values)\n";

const char kExportHelp[] =
    "usage: recdump export FILE --group G [--series S [--sweep W]] --trace T [--points] [--compression N]\n"
    "                       [--factor F] [--format csv|npy] -o OUT\n"
    "\n"
    "Writes the samples of trace T of sweep W, of every sweep of series S, or of every series of group G, as the\n"
    "library's loaders give them (LoadSweepTrace, LoadSeriesTrace, LoadGroupTrace): physical values in the\n"
    "trace's units.\n"
    "\n"
    "  --points          time-value points (LoadSweepPoints ...): the time in seconds from the first sweep of\n"
    "                    the recording, then the value\n"
    "  --compression N   average every N raw samples into one value (default 1)\n"
    "  --factor F        multiply every value by F (default 1; 1e12 gives pA from A)\n"
    "  --format FMT      csv: a header line naming the units, then one value or \"time,value\" per line;\n"
    "                    npy: a NumPy array of doubles, 1-D for values, N x 2 for points.\n"
    "                    Default: from OUT's extension.\n"
    "  -o, --output OUT  the file to write (\"-\" for standard output, CSV only)\n"
    "\n"
    "Exports of more than a few million samples show a progress bar when standard error is a terminal.\n";

const char kPlotHelp[] =
    "usage: recdump plot FILE --group G --series S [--sweep W] --trace T -o OUT.svg\n"
    "\n"
    "Draws trace T of sweep W, or of all sweeps of series S overlaid on one time axis (time from each sweep's\n"
    "start), as an SVG picture with axes, tick labels in the trace's units, the series' name as title and a\n"
    "legend of the sweeps with their stimulus voltages. Open OUT.svg in a browser.\n";

Options ParseCommandLine(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) UsageError("no command given; `recdump --help` lists the commands");
    size_t i = 0;
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        o.help = true;
        if (args.size() > 1 && args[0] == "help") o.command = args[1];
        return o;
    }
    if (args[0] == "--version") {
        o.command = "version";
        return o;
    }
    o.command = args[i++];
    const auto allowed = kCommandOptions.find(o.command);
    if (allowed == kCommandOptions.end())
        UsageError("unknown command \"" + o.command + "\"; `recdump --help` lists the commands");
    auto takes = [&](const std::string& name) {
        return std::find(allowed->second.begin(), allowed->second.end(), name) != allowed->second.end();
    };
    for (; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            std::string name, value;
            bool hasValue = false;
            if (arg == "-o") {
                name = "o";
            } else if (arg.rfind("--", 0) == 0) {
                name = arg.substr(2);
                const size_t eq = name.find('=');
                if (eq != std::string::npos) {
                    value = name.substr(eq + 1);
                    name = name.substr(0, eq);
                    hasValue = true;
                }
                if (name == "output") name = "o";
            } else {
                UsageError("unknown option " + arg + " for " + o.command + "; see `recdump " + o.command + " --help`");
            }
            if (!takes(name))
                UsageError("unknown option " + arg + " for " + o.command + "; see `recdump " + o.command + " --help`");
            if (name == "json" || name == "points") {
                if (hasValue) UsageError("--" + name + " takes no value");
                (name == "json" ? o.json : o.points) = true;
                continue;
            }
            if (!hasValue) {
                if (i + 1 >= args.size()) UsageError(arg + " needs a value");
                value = args[++i];
            }
            o.values[name] = value;
            continue;
        }
        if (!o.file.empty()) UsageError("more than one file given: " + o.file + " and " + arg);
        o.file = arg;
    }
    if (!o.help && o.file.empty()) UsageError(o.command + " needs a FILE; see `recdump " + o.command + " --help`");
    return o;
}

// A 1-based number from the command line; 0 is accepted and names no record (the library reports it).
uint32_t NumberOption(const Options& o, const std::string& name, bool required, uint32_t fallback = 1) {
    const auto it = o.values.find(name);
    if (it == o.values.end()) {
        if (required) UsageError(o.command + " needs --" + name + "; see `recdump " + o.command + " --help`");
        return fallback;
    }
    uint32_t n = 0;
    const char* first = it->second.data();
    const char* last = first + it->second.size();
    const auto r = std::from_chars(first, last, n);
    if (r.ec != std::errc() || r.ptr != last)
        UsageError("--" + name + " needs a whole number, not \"" + it->second + "\"");
    return n;
}

double RealOption(const Options& o, const std::string& name, double fallback) {
    const auto it = o.values.find(name);
    if (it == o.values.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (it->second.empty() || *end != '\0' || !std::isfinite(v))
        UsageError("--" + name + " needs a number, not \"" + it->second + "\"");
    return v;
}

// ---- Opening --------------------------------------------------------------------------------------------------------

struct Session {
    std::unique_ptr<Library> fenwick, halyard;
    std::unique_ptr<Reader> reader;  // destroyed before the libraries
    ~Session() { reader.reset(); }
};

// The data file of a recording named by one of its tree files (".pul", ".pgf", ".amp"): the libraries read the
// samples from the file they open, so a tree file stands for the ".dat" beside it.
std::string DataFileOf(const std::string& path) {
    const std::string dat = WithExtension(path, ".dat");
    for (const char* tree : {".pul", ".pgf", ".amp"})
        if (WithExtension(path, tree) == path && FileExists(dat)) return dat;
    return path;
}

// Tries Fenwick; a file that Fenwick reports as written by the Pulse program (code 14) goes to Halyard.
void Open(Session& session, const std::string& path) {
    try {
        session.fenwick = std::make_unique<Library>(kFenwickLibrary);
        OpenResult fenwick = OpenWithFenwick(*session.fenwick, DataFileOf(path));
        if (fenwick.reader) {
            session.reader = std::move(fenwick.reader);
            return;
        }
        if (!fenwick.pulseFile) {
            if (fenwick.error.code == 7)
                Fail(path + ": cannot open the file (" + Describe("Fenwick", fenwick.error) + ")");
            if (fenwick.what == "it cannot be opened as a PatchMaster recording")
                Fail(path + ": not a PatchMaster or Pulse recording (" + Describe("Fenwick", fenwick.error) + ")");
            Fail(path + ": " + fenwick.what + " (" + Describe("Fenwick", fenwick.error) + ")");
        }
        session.halyard = std::make_unique<Library>(kHalyardLibrary);
        OpenResult halyard = OpenWithHalyard(*session.halyard, path);
        if (halyard.reader) {
            session.reader = std::move(halyard.reader);
            return;
        }
        Fail(path + ": a Pulse data set, but " + halyard.what + " (" + Describe("Halyard", halyard.error) + ")");
    } catch (const std::runtime_error& e) {
        Fail(e.what());
    }
}

// ---- info -----------------------------------------------------------------------------------------------------------

void PrintInfo(Reader& r, const std::string& path) {
    std::printf("%s: %s, read with %s\n", path.c_str(), r.format().c_str(), r.library());
    std::printf("recording file \"%s\", started %s\n", r.recFileName().c_str(),
                CalendarText(r.dateTime(r.recTime())).c_str());
    const auto amp = r.ampSeries();
    std::printf("%s, %s\n", Plural(r.stimRecords(), "stimulation record", "stimulation records").c_str(),
                amp ? Plural(*amp, "amplifier series", "amplifier series").c_str() : "no amplifier file");
    const uint32_t groups = r.groupCount();
    for (uint32_t g = 0; g < groups; ++g) {
        const Props gp = r.groupProps(g);
        const auto* label = std::get_if<std::string>(&gp.front().second.v);
        const auto time = r.groupTime(g);
        std::printf("Group %u \"%s\", %s\n", g + 1, label ? label->c_str() : "",
                    time ? CalendarText(r.dateTime(*time)).c_str() : "no sweeps");
        const uint32_t seriesCount = r.seriesCount(g);
        for (uint32_t s = 0; s < seriesCount; ++s) {
            const SeriesSummary se = r.seriesSummary(g, s);
            std::printf("  Series %u \"%s\": %s, %s", s + 1, se.name.c_str(),
                        Plural(se.sweeps, "sweep", "sweeps").c_str(), Plural(se.traces, "trace", "traces").c_str());
            if (se.traces > 0) {
                std::printf(", %s, %s, gain %s mV/pA, holding %s", WithPrefix(se.samplingRate, "Hz").c_str(),
                            se.mode.empty() ? "unknown mode" : se.mode.c_str(), Shortest(se.gain).c_str(),
                            WithPrefix(se.holding, "V").c_str());
            }
            std::printf("\n");
            for (uint32_t t = 0; t < se.traces; ++t) {
                const TraceSummary tr = r.traceSummary(g, s, 0, t);
                std::string line = "    Trace " + std::to_string(t + 1);
                if (!tr.name.empty()) line += " \"" + tr.name + "\"";
                line += ": ";
                if (!tr.yUnit.empty()) line += tr.yUnit + (tr.xUnit.empty() ? "" : " over " + tr.xUnit) + ", ";
                line += Plural(tr.points, "point", "points") + ", range " + WithPrefix(tr.range, tr.yUnit);
                std::printf("%s\n", line.c_str());
            }
        }
    }
}

// ---- tree -----------------------------------------------------------------------------------------------------------

struct Node {
    std::string kind;  // "Group", "Series", "Sweep", "Trace"
    uint32_t number = 0;
    Props props;
    std::vector<std::pair<std::string, std::vector<Node>>> lists;
};

Node BuildTree(Reader& r, const std::string& path) {
    r.setTimeBase(0);
    Node root;
    root.props = {{"file", Value(path)},
                  {"format", Value(r.format())},
                  {"library", Value(std::string(r.library()))},
                  {"timeBase", Value(int64_t{0})}};
    for (auto& p : r.recordingProps()) root.props.push_back(std::move(p));
    std::vector<Node> groups;
    for (uint32_t g = 0; g < r.groupCount(); ++g) {
        Node group{"Group", g + 1, r.groupProps(g), {}};
        std::vector<Node> seriesList;
        for (uint32_t s = 0; s < r.seriesCount(g); ++s) {
            Node series{"Series", s + 1, r.seriesProps(g, s), {}};
            std::vector<Node> seriesTraces;
            for (uint32_t t = 0; t < r.seriesTraceCount(g, s); ++t)
                seriesTraces.push_back(Node{"Trace", t + 1, r.seriesTraceProps(g, s, t), {}});
            if (!seriesTraces.empty()) series.lists.emplace_back("traces", std::move(seriesTraces));
            std::vector<Node> sweeps;
            for (uint32_t w = 0; w < r.sweepCount(g, s); ++w) {
                Node sweep{"Sweep", w + 1, r.sweepProps(g, s, w), {}};
                std::vector<Node> traces;
                for (uint32_t t = 0; t < r.traceCount(g, s, w); ++t)
                    traces.push_back(Node{"Trace", t + 1, r.traceProps(g, s, w, t), {}});
                sweep.lists.emplace_back("traces", std::move(traces));
                sweeps.push_back(std::move(sweep));
            }
            series.lists.emplace_back("sweeps", std::move(sweeps));
            seriesList.push_back(std::move(series));
        }
        group.lists.emplace_back("series", std::move(seriesList));
        groups.push_back(std::move(group));
    }
    root.lists.emplace_back("groups", std::move(groups));
    return root;
}

void WriteJson(std::string& out, const Node& node, int depth, bool isRoot) {
    const std::string pad(static_cast<size_t>(depth + 1) * 2, ' ');
    out += "{\n";
    bool first = true;
    auto field = [&](const std::string& key, const std::string& json) {
        out += (first ? "" : ",\n") + pad + JsonString(key) + ": " + json;
        first = false;
    };
    if (!isRoot) field("number", std::to_string(node.number));
    for (const auto& [key, value] : node.props) field(key, JsonValue(value));
    for (const auto& [key, children] : node.lists) {
        std::string list = "[";
        for (size_t i = 0; i < children.size(); ++i) {
            list += (i ? ", " : "");
            WriteJson(list, children[i], depth + 1, false);
        }
        field(key, list + "]");
    }
    out += "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') + "}";
}

void WriteText(std::string& out, const Node& node, int depth) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    for (const auto& [key, value] : node.props) out += pad + key + ": " + PlainValue(value) + "\n";
    for (const auto& [key, children] : node.lists) {
        for (const Node& child : children) {
            const bool seriesTrace = key == "traces" && node.kind == "Series";
            out += pad + child.kind + " " + std::to_string(child.number) +
                   (seriesTrace ? " (series values for this trace)" : "") + "\n";
            WriteText(out, child, depth + 1);
        }
    }
}

// ---- Scopes: a sweep, a series or a group, and one trace ------------------------------------------------------------

struct Scope {
    uint32_t group = 0;
    std::optional<uint32_t> series, sweep;
    uint32_t trace = 0;
};

// From 1-based numbers; 0 becomes an index that no record has.
uint32_t ToIndex(uint32_t number) { return number - 1; }

// Checks the scope's indices with the library: an index that names no record is reported with the library's
// own code and message, which the loader of that level gives for it (nothing is written for a bad index).
void CheckScope(Reader& r, const Scope& scope, const std::string& path) {
    double slot[2] = {};
    double* cursor = slot;
    LoadRequest probe;
    probe.cursor = &cursor;
    probe.group = scope.group;
    probe.trace = scope.trace;
    auto fail = [&](const std::string& what, const LibError& e) {
        Fail(what + " (" + Describe(r.library(), e.code ? e : LibError{0, "the library reported no error"}) + ")");
    };
    r.collectError();
    if (scope.group >= r.groupCount()) {
        r.loadGroup(probe);
        fail("--group " + std::to_string(scope.group + 1) + ": no such group in " + path + ", which has " +
                 Plural(r.groupCount(), "group", "groups"),
             r.collectError());
    }
    if (scope.series && *scope.series >= r.seriesCount(scope.group)) {
        probe.series = *scope.series;
        r.loadSeries(probe);
        fail("--series " + std::to_string(*scope.series + 1) + ": no such series in group " +
                 std::to_string(scope.group + 1) + ", which has " +
                 Plural(r.seriesCount(scope.group), "series", "series"),
             r.collectError());
    }
    if (scope.series && scope.sweep && *scope.sweep >= r.sweepCount(scope.group, *scope.series)) {
        probe.series = *scope.series;
        probe.sweep = *scope.sweep;
        r.loadSweep(probe);
        fail("--sweep " + std::to_string(*scope.sweep + 1) + ": no such sweep in series " +
                 std::to_string(*scope.series + 1) + ", which has " +
                 Plural(r.sweepCount(scope.group, *scope.series), "sweep", "sweeps"),
             r.collectError());
    }
    // The trace is checked on the first sweep of the scope; a later sweep without it fails when it loads.
    std::optional<std::pair<uint32_t, uint32_t>> first;
    if (scope.sweep) {
        first = std::make_pair(*scope.series, *scope.sweep);
    } else {
        const uint32_t s0 = scope.series.value_or(0);
        const uint32_t s1 = scope.series ? s0 + 1 : r.seriesCount(scope.group);
        for (uint32_t s = s0; s < s1 && !first; ++s)
            if (r.sweepCount(scope.group, s) > 0) first = std::make_pair(s, 0u);
    }
    if (first && scope.trace >= r.traceCount(scope.group, first->first, first->second)) {
        probe.series = first->first;
        probe.sweep = first->second;
        r.loadSweep(probe);
        fail("--trace " + std::to_string(scope.trace + 1) + ": no such trace in sweep " +
                 std::to_string(first->second + 1) + " of series " + std::to_string(first->first + 1) + ", which has " +
                 Plural(r.traceCount(scope.group, first->first, first->second), "trace", "traces"),
             r.collectError());
    }
}

// Visits the sweeps of the scope in the order and with the stops of the library's series and group loaders: a
// series ends at its first sweep that yields nothing, a group at its first series that yields nothing.
void ForEachSweep(Reader& r, const Scope& scope, const std::function<int64_t(uint32_t, uint32_t)>& visit) {
    auto series = [&](uint32_t s) {
        int64_t total = 0;
        for (uint32_t w = 0; w < r.sweepCount(scope.group, s); ++w) {
            const int64_t n = visit(s, w);
            if (n == 0) break;
            total += n;
        }
        return total;
    };
    if (scope.sweep) {
        visit(*scope.series, *scope.sweep);
    } else if (scope.series) {
        series(*scope.series);
    } else {
        for (uint32_t s = 0; s < r.seriesCount(scope.group); ++s)
            if (series(s) == 0) break;
    }
}

// ---- Progress -------------------------------------------------------------------------------------------------------

// A bar on standard error for long exports, shown only when standard error is a terminal.
class Progress {
public:
    static constexpr int64_t kThreshold = 4'000'000;  // raw samples

    explicit Progress(int64_t total) : total_(total), enabled_(total > kThreshold && ::isatty(2) == 1) {}
    ~Progress() { finish(); }

    void advance(int64_t samples) {
        done_ += samples;
        if (!enabled_) return;
        const int percent = total_ > 0 ? static_cast<int>(done_ * 100 / total_) : 100;
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rexporting [%s%s] %3d%%  %.1f of %.1f M samples",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent, done_ / 1e6,
                     total_ / 1e6);
        std::fflush(stderr);
    }

    void finish() {
        if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\n");
        enabled_ = false;
    }

private:
    int64_t total_, done_ = 0;
    bool enabled_;
    int shown_ = -1;
};

// ---- export ---------------------------------------------------------------------------------------------------------

// The unit of values multiplied by factor: a factor of 1e12 on A gives pA.
std::string ScaledUnit(const std::string& unit, double factor) {
    if (factor == 1.0) return unit;
    static const std::pair<double, const char*> kPrefixes[] = {{1e15, "f"}, {1e12, "p"}, {1e9, "n"},  {1e6, "µ"},
                                                               {1e3, "m"},  {1e-3, "k"}, {1e-6, "M"}, {1e-9, "G"}};
    if (!unit.empty())
        for (const auto& [f, prefix] : kPrefixes)
            if (factor == f) return prefix + unit;
    return "";
}

std::string CsvField(const std::string& raw) {
    const std::string s = AsUtf8(raw);
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "Imon [A]", or "Imon * 2.5 [A]" for a factor that is no SI prefix.
std::string ColumnName(const TraceSummary& trace, double factor) {
    std::string name = trace.name;
    std::string unit = ScaledUnit(trace.yUnit, factor);
    if (factor != 1.0 && unit.empty()) {
        name += " * " + Shortest(factor);
        unit = trace.yUnit;
    }
    return unit.empty() ? name : name + " [" + unit + "]";
}

std::string NpyHeader(int64_t rows, bool points) {
    std::string dict =
        "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + (points ? ", 2), }" : ",), }");
    // Magic (6), version (2), header length (2), then the dict padded with spaces to a multiple of 64 with '\n'.
    const size_t unpadded = 10 + dict.size() + 1;
    dict += std::string((64 - unpadded % 64) % 64, ' ') + "\n";
    std::string header = "\x93NUMPY";
    header += '\x01';
    header += '\x00';
    header += static_cast<char>(dict.size() & 0xFF);
    header += static_cast<char>(dict.size() >> 8);
    return header + dict;
}

class Output {
public:
    Output(const std::string& path, bool binary) : path_(path) {
        if (path == "-") {
            if (binary) UsageError("-o -: a .npy file cannot go to standard output; name a file");
            file_ = stdout;
            return;
        }
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) Fail("cannot write " + path + ": " + std::strerror(errno));
    }
    ~Output() {
        if (file_ != nullptr && file_ != stdout) std::fclose(file_);
        if (!kept_ && path_ != "-") std::remove(path_.c_str());
    }
    void write(const void* data, size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, file_) != size)
            Fail("cannot write " + path_ + ": " + std::strerror(errno));
    }
    void write(const std::string& s) { write(s.data(), s.size()); }
    void close() {
        const bool ok = std::fflush(file_) == 0 && (file_ == stdout || std::fclose(file_) == 0);
        if (file_ != stdout) file_ = nullptr;
        if (!ok) Fail("cannot write " + path_ + ": " + std::strerror(errno));
        kept_ = true;
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
    bool kept_ = false;
};

Scope ScopeFromOptions(const Options& o, bool seriesRequired) {
    Scope scope;
    scope.group = ToIndex(NumberOption(o, "group", true));
    if (o.values.count("series") || seriesRequired) scope.series = ToIndex(NumberOption(o, "series", true));
    if (o.values.count("sweep")) {
        if (!scope.series) UsageError("--sweep needs --series");
        scope.sweep = ToIndex(NumberOption(o, "sweep", true));
    }
    scope.trace = ToIndex(NumberOption(o, "trace", true));
    return scope;
}

std::string OutputOption(const Options& o) {
    const auto it = o.values.find("o");
    if (it == o.values.end() || it->second.empty())
        UsageError(o.command + " needs -o OUT; see `recdump " + o.command + " --help`");
    return it->second;
}

void Export(Reader& r, const Options& o) {
    static_assert(std::endian::native == std::endian::little, "the .npy data is written as little-endian doubles");
    const Scope scope = ScopeFromOptions(o, false);
    const std::string out = OutputOption(o);
    std::string format;
    if (const auto it = o.values.find("format"); it != o.values.end()) {
        format = it->second;
    } else if (out == "-") {
        format = "csv";
    } else if (out.size() > 4 && (out.substr(out.size() - 4) == ".csv" || out.substr(out.size() - 4) == ".npy")) {
        format = out.substr(out.size() - 3);
    } else {
        UsageError("--format csv or --format npy is needed (OUT has neither extension)");
    }
    if (format != "csv" && format != "npy") UsageError("--format must be csv or npy, not \"" + format + "\"");
    const uint32_t compressionNumber = NumberOption(o, "compression", false, 1);
    if (compressionNumber == 0) UsageError("--compression must be at least 1");
    const double factor = RealOption(o, "factor", 1.0);
    CheckScope(r, scope, o.file);

    // What the loaders will write: ceil(PointCount / N) values per sweep, with their stops.
    int64_t expected = 0, rawSamples = 0, largestSweep = 0;
    ForEachSweep(r, scope, [&](uint32_t s, uint32_t w) {
        const int64_t n = r.sweepLength(scope.group, s, w, scope.trace);
        rawSamples += n;
        largestSweep = std::max(largestSweep, n);
        const int64_t values = (n + compressionNumber - 1) / compressionNumber;
        expected += values;
        return values;
    });

    std::optional<TraceSummary> trace;
    {
        uint32_t s = scope.series.value_or(0), w = scope.sweep.value_or(0);
        if (!scope.series)
            for (uint32_t k = 0; k < r.seriesCount(scope.group); ++k)
                if (r.sweepCount(scope.group, k) > 0) {
                    s = k;
                    break;
                }
        trace = r.traceSummary(scope.group, s, w, scope.trace);
        if (trace->name.empty()) trace->name = "Trace " + std::to_string(scope.trace + 1);
        r.collectError();
    }

    Output file(out, format == "npy");
    if (format == "csv") {
        const std::string column = CsvField(ColumnName(*trace, factor));
        file.write((o.points ? "time [s]," + column : column) + "\n");
    } else {
        file.write(NpyHeader(expected, o.points));
    }

    const size_t width = o.points ? 2 : 1;
    std::vector<double> buffer(static_cast<size_t>(largestSweep) * width + width);
    std::string text;
    int64_t written = 0;
    Progress progress(rawSamples);
    r.setTimeBase(0);
    r.collectError();
    ForEachSweep(r, scope, [&](uint32_t s, uint32_t w) -> int64_t {
        double* cursor = buffer.data();
        LoadRequest request{&cursor, scope.group, s, w, scope.trace, compressionNumber, factor, o.points};
        const int32_t n = r.loadSweep(request);
        const LibError e = r.collectError();
        if (e.code != 0)
            Fail("cannot load trace " + std::to_string(scope.trace + 1) + " of sweep " + std::to_string(w + 1) +
                 " of series " + std::to_string(s + 1) + " (" + Describe(r.library(), e) + ")");
        const size_t doubles = static_cast<size_t>(n) * width;
        if (format == "npy") {
            file.write(buffer.data(), doubles * sizeof(double));
        } else {
            text.clear();
            for (size_t i = 0; i < doubles; i += width) {
                text += Shortest(buffer[i]);
                if (o.points) text += "," + Shortest(buffer[i + 1]);
                text += '\n';
            }
            file.write(text);
        }
        written += n;
        progress.advance(r.sweepLength(scope.group, s, w, scope.trace));
        return n;
    });
    progress.finish();
    if (written != expected)
        Fail("the loaders gave " + std::to_string(written) + " values where " + std::to_string(expected) +
             " were expected; nothing was written");
    file.close();
}

// ---- plot -----------------------------------------------------------------------------------------------------------

struct Ticks {
    double lo, hi, step;
};

Ticks NiceTicks(double lo, double hi, int target) {
    if (!(hi > lo)) {
        const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * magnitude;
    return {std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step, step};
}

// Tick labels of one axis share one SI prefix; negative numbers get a real minus sign.
std::vector<std::string> TickLabels(const Ticks& t, const std::string& unit) {
    std::vector<std::string> labels;
    const int count = static_cast<int>(std::llround((t.hi - t.lo) / t.step)) + 1;
    const double largest = std::max(std::fabs(t.lo), std::fabs(t.hi));
    int exponent = unit.empty() || largest == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(largest) / 3.0)) * 3;
    exponent = std::clamp(exponent, -15, 12);
    static const char* const kPrefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T"};
    const double scale = std::pow(10.0, exponent);
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step / scale) + 1e-9)));
    for (int i = 0; i < count; ++i) {
        double v = (t.lo + i * t.step) / scale;
        if (std::fabs(v) < t.step / scale * 1e-6) v = 0.0;
        char buffer[64];
        if (unit.empty() && (largest >= 1e5 || largest < 1e-3) && largest != 0.0)
            std::snprintf(buffer, sizeof buffer, "%.3g", v);
        else
            std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
        std::string label = buffer;
        if (label[0] == '-') label = "\u2212" + label.substr(1);
        if (!unit.empty()) label += std::string(" ") + kPrefixes[(exponent + 15) / 3] + unit;
        labels.push_back(label);
    }
    return labels;
}

struct Curve {
    uint32_t number = 0;  // the sweep's number in its series, from 1
    std::string name;     // GetSweepName, shown when the pointer rests on the line
    double voltage = 0.0;
    std::vector<std::pair<double, double>> points;  // time, value
};

// Keeps the shape of a long sweep at the picture's resolution: per time bucket (about one pixel column) its
// lowest and highest point, in time order, and the sweep's first and last points.
std::vector<std::pair<double, double>> Decimate(const double* data, size_t n, size_t buckets) {
    std::vector<std::pair<double, double>> out;
    if (n <= buckets * 2) {
        for (size_t i = 0; i < n; ++i) out.emplace_back(data[2 * i], data[2 * i + 1]);
        return out;
    }
    const double t0 = data[0], t1 = data[2 * (n - 1)];
    out.emplace_back(data[0], data[1]);
    size_t start = 1;
    for (size_t b = 0; b < buckets && start < n - 1; ++b) {
        const double edge = t0 + (t1 - t0) * static_cast<double>(b + 1) / static_cast<double>(buckets);
        size_t end = start;
        while (end < n - 1 && (data[2 * end] <= edge || b + 1 == buckets)) ++end;
        if (end == start) continue;
        size_t lo = start, hi = start;
        for (size_t i = start; i < end; ++i) {
            if (data[2 * i + 1] < data[2 * lo + 1]) lo = i;
            if (data[2 * i + 1] > data[2 * hi + 1]) hi = i;
        }
        const size_t first = std::min(lo, hi), second = std::max(lo, hi);
        out.emplace_back(data[2 * first], data[2 * first + 1]);
        if (second != first) out.emplace_back(data[2 * second], data[2 * second + 1]);
        start = end;
    }
    out.emplace_back(data[2 * (n - 1)], data[2 * (n - 1) + 1]);
    return out;
}

// Sweep colours from deep blue through magenta to orange, in sweep order.
std::string SweepColour(size_t i, size_t n) {
    static const double kStops[][3] = {{13, 8, 135}, {126, 3, 168}, {204, 71, 120}, {248, 149, 64}};
    const double x = n <= 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1) * 3.0;
    const int k = std::min(2, static_cast<int>(x));
    const double f = x - k;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x",
                  static_cast<int>(std::lround(kStops[k][0] + (kStops[k + 1][0] - kStops[k][0]) * f)),
                  static_cast<int>(std::lround(kStops[k][1] + (kStops[k + 1][1] - kStops[k][1]) * f)),
                  static_cast<int>(std::lround(kStops[k][2] + (kStops[k + 1][2] - kStops[k][2]) * f)));
    return buffer;
}

std::string Fixed(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

void Plot(Reader& r, const Options& o) {
    const Scope scope = ScopeFromOptions(o, true);
    const std::string out = OutputOption(o);
    CheckScope(r, scope, o.file);
    const uint32_t g = scope.group, s = *scope.series, t = scope.trace;

    TraceSummary trace = r.traceSummary(g, s, scope.sweep.value_or(0), t);
    if (trace.name.empty()) trace.name = "Trace " + std::to_string(t + 1);
    const SeriesSummary series = r.seriesSummary(g, s);
    const Props groupProps = r.groupProps(g);
    const auto* groupLabel = std::get_if<std::string>(&groupProps.front().second.v);
    r.collectError();

    // Every sweep on its own time axis, from the sweep's start.
    r.setTimeBase(3);
    std::vector<Curve> curves;
    std::vector<double> buffer;
    const uint32_t w0 = scope.sweep.value_or(0);
    const uint32_t w1 = scope.sweep ? w0 + 1 : r.sweepCount(g, s);
    for (uint32_t w = w0; w < w1; ++w) {
        const int64_t n = r.sweepLength(g, s, w, t);
        if (n == 0) continue;
        buffer.assign(static_cast<size_t>(n) * 2 + 2, 0.0);
        double* cursor = buffer.data();
        LoadRequest request{&cursor, g, s, w, t, 1, 1.0, true};
        const int32_t loaded = r.loadSweep(request);
        const LibError e = r.collectError();
        if (e.code != 0)
            Fail("cannot load trace " + std::to_string(t + 1) + " of sweep " + std::to_string(w + 1) + " of series " +
                 std::to_string(s + 1) + " (" + Describe(r.library(), e) + ")");
        Curve curve;
        curve.number = w + 1;
        const Props sweepProps = r.sweepProps(g, s, w);
        const auto* sweepName = std::get_if<std::string>(&sweepProps.front().second.v);
        curve.name = sweepName ? *sweepName : "Sweep " + std::to_string(w + 1);
        curve.voltage = r.sweepVoltage(g, s, w, t);
        curve.points = Decimate(buffer.data(), static_cast<size_t>(loaded), 700);
        curves.push_back(std::move(curve));
    }
    r.setTimeBase(0);
    if (curves.empty())
        Fail("trace " + std::to_string(t + 1) + " of series " + std::to_string(s + 1) + " has no samples to plot");

    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (const Curve& c : curves)
        for (const auto& [x, y] : c.points) {
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    if (!std::isfinite(xmin)) Fail("trace " + std::to_string(t + 1) + " has no finite samples to plot");
    const Ticks xt = NiceTicks(xmin, xmax, 8);
    const Ticks yt = NiceTicks(ymin, ymax, 7);

    constexpr double kWidth = 960, kHeight = 600, kLeft = 96, kRight = 200, kTop = 78, kBottom = 66;
    const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    auto px = [&](double x) { return kLeft + (x - xt.lo) / (xt.hi - xt.lo) * plotW; };
    auto py = [&](double y) { return kTop + plotH - (y - yt.lo) / (yt.hi - yt.lo) * plotH; };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"960\" height=\"600\" viewBox=\"0 0 960 600\" "
        "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"13\">\n";
    svg += "<title>" + XmlText(series.name) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"960\" height=\"600\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + Fixed(kLeft + plotW / 2) +
           "\" y=\"34\" text-anchor=\"middle\" font-size=\"22\" "
           "font-weight=\"bold\" fill=\"#222222\">" +
           XmlText(series.name) + "</text>\n";
    const std::string sweepsText = scope.sweep ? "sweep " + std::to_string(*scope.sweep + 1)
                                               : Plural(static_cast<long long>(curves.size()), "sweep", "sweeps");
    svg += "<text x=\"" + Fixed(kLeft + plotW / 2) + "\" y=\"56\" text-anchor=\"middle\" fill=\"#555555\">" +
           XmlText(trace.name + " \u00b7 group " + std::to_string(g + 1) + " \u201c" + (groupLabel ? *groupLabel : "") +
                   "\u201d, series " + std::to_string(s + 1) + ", " + sweepsText + " \u00b7 " +
                   o.file.substr(o.file.find_last_of('/') + 1)) +
           "</text>\n";

    // Grid and ticks.
    const std::vector<std::string> xLabels = TickLabels(xt, trace.xUnit);
    const std::vector<std::string> yLabels = TickLabels(yt, trace.yUnit);
    svg += "<g stroke=\"#e6e6e6\" stroke-width=\"1\">\n";
    for (size_t i = 0; i < xLabels.size(); ++i) {
        const double x = px(xt.lo + static_cast<double>(i) * xt.step);
        svg += "<line x1=\"" + Fixed(x) + "\" y1=\"" + Fixed(kTop) + "\" x2=\"" + Fixed(x) + "\" y2=\"" +
               Fixed(kTop + plotH) + "\"/>\n";
    }
    for (size_t i = 0; i < yLabels.size(); ++i) {
        const double y = py(yt.lo + static_cast<double>(i) * yt.step);
        svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(y) + "\" x2=\"" + Fixed(kLeft + plotW) + "\" y2=\"" +
               Fixed(y) + "\"/>\n";
    }
    svg += "</g>\n";
    svg += "<g stroke=\"#333333\" stroke-width=\"1\">\n";
    svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(kTop + plotH) + "\" x2=\"" + Fixed(kLeft + plotW) +
           "\" y2=\"" + Fixed(kTop + plotH) + "\"/>\n";
    svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(kTop) + "\" x2=\"" + Fixed(kLeft) + "\" y2=\"" +
           Fixed(kTop + plotH) + "\"/>\n";
    for (size_t i = 0; i < xLabels.size(); ++i) {
        const double x = px(xt.lo + static_cast<double>(i) * xt.step);
        svg += "<line x1=\"" + Fixed(x) + "\" y1=\"" + Fixed(kTop + plotH) + "\" x2=\"" + Fixed(x) + "\" y2=\"" +
               Fixed(kTop + plotH + 5) + "\"/>\n";
    }
    for (size_t i = 0; i < yLabels.size(); ++i) {
        const double y = py(yt.lo + static_cast<double>(i) * yt.step);
        svg += "<line x1=\"" + Fixed(kLeft - 5) + "\" y1=\"" + Fixed(y) + "\" x2=\"" + Fixed(kLeft) + "\" y2=\"" +
               Fixed(y) + "\"/>\n";
    }
    svg += "</g>\n";
    svg += "<g fill=\"#333333\">\n";
    for (size_t i = 0; i < xLabels.size(); ++i) {
        const double x = px(xt.lo + static_cast<double>(i) * xt.step);
        svg += "<text x=\"" + Fixed(x) + "\" y=\"" + Fixed(kTop + plotH + 20) + "\" text-anchor=\"middle\">" +
               XmlText(xLabels[i]) + "</text>\n";
    }
    for (size_t i = 0; i < yLabels.size(); ++i) {
        const double y = py(yt.lo + static_cast<double>(i) * yt.step);
        svg += "<text x=\"" + Fixed(kLeft - 9) + "\" y=\"" + Fixed(y + 4.5) + "\" text-anchor=\"end\">" +
               XmlText(yLabels[i]) + "</text>\n";
    }
    svg += "<text x=\"" + Fixed(kLeft + plotW / 2) + "\" y=\"" + Fixed(kHeight - 18) +
           "\" text-anchor=\"middle\">time from sweep start</text>\n";
    svg += "<text transform=\"translate(22 " + Fixed(kTop + plotH / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           XmlText(trace.name) + "</text>\n";
    svg += "</g>\n";

    // One path per sweep, clipped to the plot area.
    svg += "<clipPath id=\"plot-area\"><rect x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(kTop) + "\" width=\"" +
           Fixed(plotW) + "\" height=\"" + Fixed(plotH) + "\"/></clipPath>\n";
    svg += "<g clip-path=\"url(#plot-area)\" fill=\"none\" stroke-width=\"1.1\" stroke-linejoin=\"round\">\n";
    for (size_t i = 0; i < curves.size(); ++i) {
        const Curve& c = curves[i];
        // Runs of finite points; a value that is not a number breaks the line.
        std::string d;
        size_t run = 0;
        for (const auto& [x, y] : c.points) {
            if (!std::isfinite(x) || !std::isfinite(y)) {
                run = 0;
                continue;
            }
            const std::string xy = Fixed(px(x)) + " " + Fixed(py(y));
            if (run == 0)
                d += (d.empty() ? "M" : " M") + xy;
            else
                d += (run == 1 ? " L" : " ") + xy;
            ++run;
        }
        svg += "<path class=\"sweep\" stroke=\"" + SweepColour(i, curves.size()) + "\" d=\"" + d + "\"><title>" +
               XmlText(c.name) + "</title></path>\n";
    }
    svg += "</g>\n";

    // Legend: sweeps with their stimulus voltages.
    const double legendX = kLeft + plotW + 24;
    svg += "<g font-size=\"12\" fill=\"#333333\">\n";
    svg += "<text x=\"" + Fixed(legendX) + "\" y=\"" + Fixed(kTop + 4) +
           "\" font-weight=\"bold\">sweep, stimulus</text>\n";
    const size_t shown = std::min<size_t>(curves.size(), 20);
    for (size_t i = 0; i < shown; ++i) {
        const double y = kTop + 26 + static_cast<double>(i) * 20;
        svg += "<line x1=\"" + Fixed(legendX) + "\" y1=\"" + Fixed(y - 4) + "\" x2=\"" + Fixed(legendX + 22) +
               "\" y2=\"" + Fixed(y - 4) + "\" stroke=\"" + SweepColour(i, curves.size()) + "\" stroke-width=\"3\"/>\n";
        char millivolts[32];
        std::snprintf(millivolts, sizeof millivolts, "%.4g mV", curves[i].voltage * 1e3 + 0.0);
        std::string voltage = millivolts;
        if (voltage[0] == '-') voltage = "\u2212" + voltage.substr(1);
        svg += "<text x=\"" + Fixed(legendX + 30) + "\" y=\"" + Fixed(y) + "\">Sweep " +
               std::to_string(curves[i].number) + "</text><text x=\"" + Fixed(kWidth - 12) + "\" y=\"" + Fixed(y) +
               "\" text-anchor=\"end\">" + XmlText(voltage) + "</text>\n";
    }
    if (curves.size() > shown)
        svg += "<text x=\"" + Fixed(legendX) + "\" y=\"" + Fixed(kTop + 26 + 20.0 * static_cast<double>(shown)) +
               "\">and " + std::to_string(curves.size() - shown) + " more</text>\n";
    svg += "</g>\n</svg>\n";

    Output file(out, false);
    file.write(svg);
    file.close();
}

// ---- main -----------------------------------------------------------------------------------------------------------

int Run(int argc, char** argv) {
    const Options o = ParseCommandLine(argc, argv);
    if (o.command == "version") {
        std::printf("recdump %s\n", RECDUMP_VERSION);
        return 0;
    }
    if (o.help) {
        const std::map<std::string, const char*> texts = {
            {"info", kInfoHelp}, {"tree", kTreeHelp}, {"export", kExportHelp}, {"plot", kPlotHelp}};
        const auto it = texts.find(o.command);
        std::fputs(it == texts.end() ? kMainHelp : it->second, stdout);
        return 0;
    }
    Session session;
    Open(session, o.file);
    Reader& r = *session.reader;
    if (o.command == "info") {
        PrintInfo(r, o.file);
    } else if (o.command == "tree") {
        const Node root = BuildTree(r, o.file);
        std::string out;
        if (o.json) {
            WriteJson(out, root, 0, true);
            out += "\n";
        } else {
            out = o.file + ": " + r.format() + ", read with " + r.library() + "\n";
            WriteText(out, root, 1);
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    } else if (o.command == "export") {
        Export(r, o);
    } else if (o.command == "plot") {
        Plot(r, o);
    }
    if (std::fflush(stdout) != 0) Fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
}

}  // namespace
}  // namespace recdump

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // exports to standard output are bytes, not text
#endif
    try {
        return recdump::Run(argc, argv);
    } catch (const recdump::Fatal& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "recdump: %s\n", f.message.c_str());
        return f.status;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "recdump: %s\n", e.what());
        return recdump::kExitFailure;
    }
}
