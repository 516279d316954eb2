// recdump export: one trace of a sweep, a series or a group, or the stimulus of its sweeps, as CSV or .npy, sweep
// after sweep, with a progress bar on a terminal for long exports.
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "recdump_commands.h"
#include "recdump_failure.h"
#include "recdump_output.h"
#include "recdump_scope.h"
#include "recdump_stimulus.h"
#include "recdump_text.h"

namespace recdump {

namespace {

// Whether standard error is a terminal, where a progress bar can be redrawn.
bool OnTerminal() {
#if defined(_WIN32)
    return ::_isatty(2) != 0;
#else
    return ::isatty(2) == 1;
#endif
}

}  // namespace
namespace {

// ---- Progress -------------------------------------------------------------------------------------------------

// A bar on standard error for long exports, shown only when standard error is a terminal.
class Progress {
public:
    static constexpr uint64_t kThreshold = 4'000'000;  // raw samples

    explicit Progress(uint64_t total) : total_(total), enabled_(total > kThreshold && OnTerminal()) {}
    ~Progress() { finish(); }

    void advance(uint64_t samples) {
        done_ += samples;
        if (!enabled_) return;
        const int percent = total_ > 0 ? static_cast<int>(done_ * 100 / total_) : 100;
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rexporting [%s%s] %3d%%  %.1f of %.1f M samples",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent,
                     static_cast<double>(done_) / 1e6, static_cast<double>(total_) / 1e6);
        std::fflush(stderr);
    }

    void finish() {
        if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\n");
        enabled_ = false;
    }

private:
    uint64_t total_, done_ = 0;
    bool enabled_;
    int shown_ = -1;
};

// ---- Formats --------------------------------------------------------------------------------------------------

enum class Format { Csv, Npy };

// The format that --format names, else the one of OUT's extension; an extension of the other format is refused,
// so that a file's name never belies what it holds.
Format FormatOf(const Options& o, const std::string& out) {
    const std::string extension = out == "-" ? "" : ExtensionOf(out);
    const bool named = extension == ".csv" || extension == ".npy";
    std::string format;
    if (const auto it = o.values.find("format"); it != o.values.end()) {
        format = it->second;
        if (format != "csv" && format != "npy") UsageError("--format must be csv or npy, not \"" + format + "\"");
        if (named && extension != "." + format)
            UsageError("-o " + out + ": the name says " + extension.substr(1) + ", but --format says " + format);
    } else if (out == "-") {
        format = "csv";
    } else if (named) {
        format = extension.substr(1);
    } else {
        UsageError("-o " + out +
                   ": export writes .csv or .npy files; name OUT so, or give --format csv or --format npy");
    }
    return format == "csv" ? Format::Csv : Format::Npy;
}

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

// What a column holds: a name and the unit of its values before the factor.
struct Column {
    std::string name, unit;
};

// "Imon [A]", or "Imon * 2.5 [A]" for a factor that is no SI prefix.
std::string ColumnName(Column column, double factor) {
    std::string unit = ScaledUnit(column.unit, factor);
    if (factor != 1.0 && unit.empty()) {
        column.name += " * " + Shortest(factor);
        unit = column.unit;
    }
    return unit.empty() ? column.name : column.name + " [" + unit + "]";
}

std::string CsvHeader(const Column& column, double factor, bool points) {
    const std::string name = CsvField(ColumnName(column, factor));
    return (points ? "time [s]," + name : name) + "\n";
}

std::string NpyHeader(uint64_t rows, bool points) {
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

// One value, or "time,value", per line.
std::string CsvRows(const std::vector<double>& buffer, uint64_t count, bool points) {
    std::string text;
    const size_t width = points ? 2 : 1;
    for (size_t i = 0; i < count * width; i += width) {
        text += Shortest(buffer[i]);
        if (points) text += "," + Shortest(buffer[i + 1]);
        text += '\n';
    }
    return text;
}

// Every sweep of the scope must hold the trace: a sweep that lacks it ends the command with Tiller's status.
void RequireTraceInEverySweep(const Recording& rec, const Scope& scope, const std::vector<SweepIndex>& sweeps) {
    for (const SweepIndex& at : sweeps)
        if (rec.trace(scope.group, at.series, at.sweep, scope.trace) == nullptr)
            Fail("cannot load " + TraceOfSweep(at.series, at.sweep, scope.trace) + " (" +
                 Describe(rec.refusal(scope.group, at.series, at.sweep, scope.trace)) + ")");
}

tiller_request ScopeRequest(const Scope& scope, uint32_t compression) {
    tiller_request request =
        TILLER_REQUEST(scope.group, scope.series.value_or(TILLER_ALL), scope.sweep.value_or(TILLER_ALL), scope.trace);
    request.compression = compression;
    return request;
}

// The trace's column as the scope's first sweep holds it; a scope without sweeps names it by its number only.
Column TraceColumn(const Recording& rec, const Scope& scope) {
    Column column{"Trace " + std::to_string(scope.trace + 1), ""};
    if (const std::optional<SweepIndex> first = FirstSweepOf(rec, scope)) {
        const tiller_trace_info& trace = *rec.trace(scope.group, first->series, first->sweep, scope.trace);
        if (trace.label[0] != '\0') column.name = trace.label;
        column.unit = trace.y_unit;
    }
    return column;
}

// The stimulus column of the channel shown of the scope's first sweep.
Column StimulusColumn(const Recording& rec, const Scope& scope, std::optional<uint32_t> option) {
    const std::optional<SweepIndex> first = FirstSweepOf(rec, scope);
    if (!first) return {StimulusName(option.value_or(0)), ""};
    const uint32_t channel = ChannelOf(rec, scope, *first, option);
    return {StimulusName(channel), StimulusUnit(rec, scope, *first, channel)};
}

// The values the stimulus of the scope's sweeps gives, in blocks of compression.
uint64_t StimulusValueCount(const Recording& rec, const Scope& scope, const std::vector<SweepIndex>& sweeps,
                            std::optional<uint32_t> option, uint32_t compression) {
    uint64_t total = 0;
    for (const SweepIndex& at : sweeps) {
        const uint64_t n = CommandLength(rec, scope.group, at, ChannelOf(rec, scope, at, option));
        total += n / compression + (n % compression != 0 ? 1 : 0);
    }
    return total;
}

uint64_t RawSamples(const Recording& rec, const Scope& scope, const std::vector<SweepIndex>& sweeps) {
    uint64_t total = 0;
    for (const SweepIndex& at : sweeps) total += rec.trace(scope.group, at.series, at.sweep, scope.trace)->point_count;
    return total;
}

}  // namespace

void Export(const Recording& rec, const Options& o) {
    static_assert(std::endian::native == std::endian::little, "the .npy data is written as little-endian doubles");
    const Scope scope = ScopeFromOptions(o, false);
    const std::string out = OutputOption(o);
    const Format format = FormatOf(o, out);
    const uint32_t compression = NumberOption(o, "compression", false, 1);
    if (compression == 0) UsageError("--compression must be at least 1");
    const double factor = RealOption(o, "factor", 1.0);
    const std::optional<uint32_t> channel = ChannelOption(o);
    CheckScope(rec, scope, o.file);
    const std::vector<SweepIndex> sweeps = SweepsOf(rec, scope);
    RequireTraceInEverySweep(rec, scope, sweeps);
    const uint64_t expected = o.stimulus ? StimulusValueCount(rec, scope, sweeps, channel, compression)
                                         : rec.valueCount(ScopeRequest(scope, compression));

    OutputFile file(out, format == Format::Npy);
    const Column column = o.stimulus ? StimulusColumn(rec, scope, channel) : TraceColumn(rec, scope);
    file.write(format == Format::Csv ? CsvHeader(column, factor, o.points) : NpyHeader(expected, o.points));
    std::vector<double> buffer;
    uint64_t written = 0;
    Progress progress(RawSamples(rec, scope, sweeps));
    for (const SweepIndex& at : sweeps) {
        SweepLoad load = LoadOf(scope, at);
        load.compression = compression;
        load.factor = factor;
        load.points = o.points;
        const uint64_t n =
            o.stimulus ? LoadStimulus(rec, load, ChannelOf(rec, scope, at, channel), buffer) : rec.load(load, buffer);
        if (format == Format::Npy)
            file.write(buffer.data(), n * (o.points ? 2 : 1) * sizeof(double));
        else
            file.write(CsvRows(buffer, n, o.points));
        written += n;
        progress.advance(rec.trace(scope.group, at.series, at.sweep, scope.trace)->point_count);
    }
    progress.finish();
    if (written != expected)
        Fail("the loaders gave " + std::to_string(written) + " values where " + std::to_string(expected) +
             " were expected; nothing was written");
    file.close();
}

}  // namespace recdump
