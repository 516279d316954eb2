// recdump info: an outline of the recording.
#include <cmath>
#include <cstdio>
#include <string>

#include "recdump_commands.h"
#include "recdump_output.h"
#include "recdump_text.h"

namespace recdump {
namespace {

constexpr uint8_t kCurrentClampMode = 4;  // "C-Clamp"

// The data file's name as the path names it: the path's own, or for a tree file (".pul", ".pgf", ".amp") the
// ".dat" file beside it, which Tiller reads.
std::string DataFileName(const std::string& path) {
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::string extension = ExtensionOf(name);
    if (extension == ".pul" || extension == ".pgf" || extension == ".amp")
        return name.substr(0, name.size() - extension.size()) + ".dat";
    return name;
}

// "recording file "cell1.dat"", with the name the recording stores where that is another (PatchMaster keeps 14
// bytes of it: "pv-190604s1c2r" for pv-190604s1c2r1.dat).
std::string RecordingFileText(const tiller_recording_info& info, const std::string& path) {
    const std::string name = DataFileName(path);
    std::string text = "recording file \"" + name + "\"";
    if (info.file_name != name) text += " (stored as \"" + std::string(info.file_name) + "\")";
    return text;
}

// The start of the group's first sweep, or "no sweeps".
std::string GroupStart(const Recording& rec, uint32_t g) {
    const tiller_group_info& group = rec.group(g);
    // The series count is tested first, so series 0 is asked for only when it exists.
    if (group.series_count == 0 || rec.series(g, 0).sweep_count == 0) return "no sweeps";
    return CalendarText(tiller_date_time(group.time));
}

std::string AmplifierText(const tiller_recording_info& info) {
    // A negative count means there is no file, while 0 is a file without series and is printed as
    // a count.
    if (info.amplifier_series_count < 0) return "no amplifier file";
    return Plural(info.amplifier_series_count, "amplifier series", "amplifier series");
}

// "Trace 1 "Imon": A over s, 6000 points, range 20 nA"
std::string TraceLine(const tiller_trace_info& trace) {
    const std::string name = trace.label, yUnit = trace.y_unit, xUnit = trace.x_unit;
    // Indices count from 0 in the code and from 1 in the printed outline.
    std::string line = "    Trace " + std::to_string(trace.trace + 1);
    if (!name.empty()) line += " \"" + name + "\"";
    line += ": ";
    // The x unit appears only beside a y unit: "A" and "s" give "A over s, ", while "s" alone
    // prints nothing.
    if (!yUnit.empty()) line += yUnit + (xUnit.empty() ? "" : " over " + xUnit) + ", ";
    // WithPrefix scales the value to a prefixed unit, so a range of 2e-8 with "A" prints as "20
    // nA".
    return line + Plural(trace.point_count, "point", "points") + ", range " + WithPrefix(trace.y_range, yUnit);
}

// The amplifier gain, as the files store it: the current monitor's gain, in mV/pA. In voltage clamp that is the
// gain; a current-clamp series names it as what it is, and a gain of 0 (what PatchMaster stores in current clamp)
// is no gain at all and is left out.
std::string GainText(const tiller_series_info& series, const tiller_trace_info& first) {
    if (series.gain == 0.0 || !std::isfinite(series.gain)) return "";
    const bool currentClamp = first.recording_mode == kCurrentClampMode;
    return std::string(currentClamp ? ", current gain " : ", gain ") + Shortest(series.gain) + " mV/pA";
}

// The series' line, with the settings of its first sweep's first trace, then a line for each trace of that sweep.
void PrintSeries(const Recording& rec, uint32_t g, uint32_t s) {
    const tiller_series_info& series = rec.series(g, s);
    const uint32_t traces = series.sweep_count > 0 ? rec.sweep(g, s, 0).trace_count : 0;
    std::printf("  Series %u \"%s\": %s, %s", s + 1, series.name, Plural(series.sweep_count, "sweep", "sweeps").c_str(),
                Plural(traces, "trace", "traces").c_str());
    if (traces > 0) {
        const tiller_trace_info& first = *rec.trace(g, s, 0, 0);
        std::printf(", %s, %s%s, holding %s", WithPrefix(first.sampling_rate, "Hz").c_str(),
                    first.mode[0] == '\0' ? "unknown mode" : first.mode, GainText(series, first).c_str(),
                    WithPrefix(first.holding, "V").c_str());
    }
    std::printf("\n");
    for (uint32_t t = 0; t < traces; ++t) std::printf("%s\n", TraceLine(*rec.trace(g, s, 0, t)).c_str());
}

}  // namespace

void PrintInfo(const Recording& rec, const std::string& path) {
    const tiller_recording_info& info = rec.info();
    std::printf("%s: %s, read with %s\n", path.c_str(), rec.formatName(), kLibraryName);
    std::printf("%s, started %s\n", RecordingFileText(info, path).c_str(),
                CalendarText(tiller_date_time(info.time)).c_str());
    std::printf("%s, %s\n", Plural(info.stimulation_count, "stimulation record", "stimulation records").c_str(),
                AmplifierText(info).c_str());
    for (uint32_t g = 0; g < rec.groupCount(); ++g) {
        std::printf("Group %u \"%s\", %s\n", g + 1, rec.group(g).label, GroupStart(rec, g).c_str());
        for (uint32_t s = 0; s < rec.group(g).series_count; ++s) PrintSeries(rec, g, s);
    }
}

}  // namespace recdump
