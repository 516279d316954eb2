// recdump tree: every record with the value of every parameter export of the compatibility library of its
// format (Fenwick for PatchMaster, Halyard for Pulse), keyed by the export's name and read through Tiller.
#include <array>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "recdump_commands.h"
#include "recdump_text.h"

namespace recdump {
namespace {

// Export name and value, in a fixed order.
using Props = std::vector<std::pair<std::string, Value>>;

struct Node {
    std::string kind;  // "Group", "Series", "Sweep", "Trace"
    uint32_t number = 0;
    Props props;
    std::vector<std::pair<std::string, std::vector<Node>>> lists;
};

// ---- Where a value is read ------------------------------------------------------------------------------------

// One record of the tree and the trace whose values it reports: a sweep's own trace, the trace of interest of a
// sweep or series (that of its first sweep), or none when the recording holds no such trace.
struct Place {
    const Recording& rec;
    uint32_t g = 0, s = 0, w = 0, t = 0;
    const tiller_series_info* series = nullptr;
    const tiller_sweep_info* sweep = nullptr;
    const tiller_trace_info* trace = nullptr;
};

// The place's record of the type that holds a field.
template <class Record>
const Record* RecordOf(const Place& p) {
    if constexpr (std::is_same_v<Record, tiller_series_info>)
        return p.series;
    else if constexpr (std::is_same_v<Record, tiller_sweep_info>)
        return p.sweep;
    else
        return p.trace;
}

template <class Record, class Field>
Record RecordTypeOf(Field Record::*);

// A field of the place's series, sweep or trace as it is stored; null where the place has no such record.
template <auto Member>
Value Stored(const Place& p) {
    const auto* record = RecordOf<decltype(RecordTypeOf(Member))>(p);
    return record ? Value(record->*Member) : Value();
}

// The same for the exports that return 32-bit floats.
template <auto Member>
Value StoredFloat(const Place& p) {
    const auto* record = RecordOf<decltype(RecordTypeOf(Member))>(p);
    return record ? Value(static_cast<float>(record->*Member)) : Value();
}

template <size_t N>
std::vector<double> ListOf(const std::array<double, N>& values) {
    return std::vector<double>(values.begin(), values.end());
}

Value SweepMarkers(const Place& p) { return ListOf(p.rec.sweepMarkers(p.g, p.s, p.w)); }
Value TraceMarkers(const Place& p) { return ListOf(p.rec.traceMarkers(p.g, p.s, p.w, p.t)); }

// The samples that trace t holds in every sweep of the series, as the series' length exports count them.
Value SeriesLength(const Place& p) {
    tiller_request request = TILLER_REQUEST(p.g, p.s, TILLER_ALL, p.t);
    return p.rec.valueCount(request);
}

// ---- The exports of each level --------------------------------------------------------------------------------

enum Formats : unsigned { kPatchMaster = 1, kPulse = 2, kBoth = 3 };

struct Field {
    const char* name;
    unsigned formats;
    Value (*value)(const Place&);
};

using S = tiller_series_info;
using W = tiller_sweep_info;
using T = tiller_trace_info;

const Field kSeriesFields[] = {
    {"GetSeriesName", kBoth, Stored<&S::name>},
    {"GetSeriesSweepsCount", kBoth, Stored<&S::sweep_count>},
    {"GetSeriesBandWidth", kPulse, Stored<&T::bandwidth>},
    {"GetSeriesClipping", kBoth, Stored<&S::clipping>},
    {"GetSeriesGain", kBoth, StoredFloat<&S::gain>},
    {"GetSeriesModeString", kPulse, Stored<&T::mode>},
    {"GetSeriesOffset", kBoth, Stored<&S::offset>},
    {"GetSeriesRs", kBoth, Stored<&S::rs>},
    {"GetSeriesSamplingRate", kPulse, Stored<&T::sampling_rate>},
    {"GetSeriesTemperature", kBoth, Stored<&S::temperature>},
    {"GetSeriesVHold", kPulse, StoredFloat<&T::holding>},
    {"GetSeriesCompression", kBoth, Stored<&S::compression>},
    {"SeriesPTRLength", kPulse, SeriesLength},
};

// A PatchMaster series' exports that report on its trace of interest, one entry per trace.
const Field kSeriesTraceFields[] = {
    {"GetSeriesBandWidth", kPatchMaster, Stored<&T::bandwidth>},
    {"GetSeriesSamplingRate", kPatchMaster, Stored<&T::sampling_rate>},
    {"GetSeriesVHold", kPatchMaster, StoredFloat<&T::holding>},
    {"GetSeriesModeString", kPatchMaster, Stored<&T::mode>},
    {"GetSeriesXUnit", kPatchMaster, Stored<&T::x_unit>},
    {"GetSeriesYUnit", kPatchMaster, Stored<&T::y_unit>},
    {"SeriesPtrTraceLength", kPatchMaster, SeriesLength},
};

// Fenwick's GetSweepTraceCount gives the series' count, Halyard's the sweep's own. Pulse sweeps report the
// values of their first trace.
const Field kSweepFields[] = {
    {"GetSweepName", kBoth, Stored<&W::name>},
    {"GetSweepTime", kBoth, Stored<&W::time>},
    {"GetSweepTraceCount", kPatchMaster, Stored<&S::trace_count>},
    {"GetSweepTraceCount", kPulse, Stored<&W::trace_count>},
    {"GetSweepMarker", kPatchMaster, SweepMarkers},
    {"GetSweepCSlow", kPulse, Stored<&T::cslow>},
    {"GetSweepRange", kPulse, Stored<&T::y_range>},
    {"GetSweepResolution", kPulse, Stored<&T::resolution>},
    {"GetSweepVoltage", kPulse, Stored<&T::voltage>},
    {"GetSweepZeroCurrent", kPulse, Stored<&T::zero_offset>},
    {"DataFormat", kPulse, Stored<&T::format>},
};

// A trace's own exports, then the sweep's exports with the trace as the trace of interest.
const Field kTraceFields[] = {
    {"GetTraceName", kPatchMaster, Stored<&T::label>},
    {"GetTraceYUnit", kPatchMaster, Stored<&T::y_unit>},
    {"GetTraceXUnit", kPatchMaster, Stored<&T::x_unit>},
    {"GetTraceRange", kPatchMaster, Stored<&T::y_range>},
    {"GetTraceResolution", kPatchMaster, Stored<&T::resolution>},
    {"GetTraceVHold", kPatchMaster, StoredFloat<&T::holding>},
    {"GetTraceMarker", kPatchMaster, TraceMarkers},
    {"GetSweepLength", kBoth, Stored<&T::point_count>},
    {"GetSelTraceName", kPatchMaster, Stored<&T::label>},
    {"GetSweepRange", kPatchMaster, Stored<&T::y_range>},
    {"GetSweepResolution", kPatchMaster, Stored<&T::resolution>},
    {"GetSweepCSlow", kPatchMaster, Stored<&T::cslow>},
    {"GetSweepVoltage", kPatchMaster, Stored<&T::voltage>},
    {"GetSweepZeroCurrent", kPatchMaster, Stored<&T::zero_offset>},
    {"DataFormat", kPatchMaster, Stored<&T::format>},
    {"GetIntTraceMarker", kPatchMaster, TraceMarkers},
};

template <size_t N>
Props PropsOf(const Field (&fields)[N], const Place& p) {
    const unsigned format = p.rec.isPulse() ? kPulse : kPatchMaster;
    Props props;
    for (const Field& field : fields)
        if ((field.formats & format) != 0) props.emplace_back(field.name, field.value(p));
    return props;
}

// ---- The tree ---------------------------------------------------------------------------------------------------

Props RootProps(const Recording& rec, const std::string& path) {
    const tiller_recording_info& info = rec.info();
    Props props;
    props.emplace_back("file", path);
    props.emplace_back("format", rec.formatName());
    props.emplace_back("library", kLibraryName);
    props.emplace_back("timeBase", int64_t{0});
    props.emplace_back("GetRecFileName", info.file_name);
    props.emplace_back("GetRecTime", info.time);
    props.emplace_back("GroupsCount", info.group_count);
    props.emplace_back("StimRecordsCount", info.stimulation_count);
    if (info.amplifier_series_count >= 0) props.emplace_back("amplifierSeries", info.amplifier_series_count);
    return props;
}

Props GroupProps(const Recording& rec, uint32_t g) {
    const tiller_group_info& group = rec.group(g);
    Props props;
    props.emplace_back("GetGroupLabel", group.label);
    if (!rec.isPulse()) props.emplace_back("GetGroupTime", group.time);
    props.emplace_back("GetGroupSeriesCount", group.series_count);
    return props;
}

Node TraceNode(const Recording& rec, uint32_t g, uint32_t s, uint32_t w, uint32_t t) {
    Place p{rec, g, s, w, t, &rec.series(g, s), &rec.sweep(g, s, w), rec.trace(g, s, w, t)};
    return Node{"Trace", t + 1, PropsOf(kTraceFields, p), {}};
}

Node SweepNode(const Recording& rec, uint32_t g, uint32_t s, uint32_t w) {
    Place p{rec, g, s, w, 0, &rec.series(g, s), &rec.sweep(g, s, w), rec.trace(g, s, w, 0)};
    Node sweep{"Sweep", w + 1, PropsOf(kSweepFields, p), {}};
    std::vector<Node> traces;
    for (uint32_t t = 0; t < p.sweep->trace_count; ++t) traces.push_back(TraceNode(rec, g, s, w, t));
    sweep.lists.emplace_back("traces", std::move(traces));
    return sweep;
}

// A series' values that depend on the trace of interest come from its first sweep's traces.
const tiller_trace_info* FirstSweepTrace(const Recording& rec, uint32_t g, uint32_t s, uint32_t t) {
    return rec.series(g, s).sweep_count > 0 ? rec.trace(g, s, 0, t) : nullptr;
}

// A PatchMaster series' values that depend on the trace of interest, one entry per trace of the series.
std::vector<Node> SeriesTraceNodes(const Recording& rec, uint32_t g, uint32_t s) {
    std::vector<Node> nodes;
    if (rec.isPulse()) return nodes;
    const tiller_series_info& info = rec.series(g, s);
    for (uint32_t t = 0; t < info.trace_count; ++t) {
        const Place p{rec, g, s, 0, t, &info, nullptr, FirstSweepTrace(rec, g, s, t)};
        nodes.push_back(Node{"Trace", t + 1, PropsOf(kSeriesTraceFields, p), {}});
    }
    return nodes;
}

Node SeriesNode(const Recording& rec, uint32_t g, uint32_t s) {
    const tiller_series_info& info = rec.series(g, s);
    const Place p{rec, g, s, 0, 0, &info, nullptr, FirstSweepTrace(rec, g, s, 0)};
    Node series{"Series", s + 1, PropsOf(kSeriesFields, p), {}};
    std::vector<Node> traces = SeriesTraceNodes(rec, g, s);
    if (!traces.empty()) series.lists.emplace_back("traces", std::move(traces));
    std::vector<Node> sweeps;
    for (uint32_t w = 0; w < info.sweep_count; ++w) sweeps.push_back(SweepNode(rec, g, s, w));
    series.lists.emplace_back("sweeps", std::move(sweeps));
    return series;
}

Node BuildTree(const Recording& rec, const std::string& path) {
    Node root;
    root.props = RootProps(rec, path);
    std::vector<Node> groups;
    for (uint32_t g = 0; g < rec.groupCount(); ++g) {
        Node group{"Group", g + 1, GroupProps(rec, g), {}};
        std::vector<Node> seriesList;
        for (uint32_t s = 0; s < rec.group(g).series_count; ++s) seriesList.push_back(SeriesNode(rec, g, s));
        group.lists.emplace_back("series", std::move(seriesList));
        groups.push_back(std::move(group));
    }
    root.lists.emplace_back("groups", std::move(groups));
    return root;
}

// ---- Writing it -------------------------------------------------------------------------------------------------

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

}  // namespace

void PrintTree(const Recording& rec, const std::string& path, bool json) {
    const Node root = BuildTree(rec, path);
    std::string out;
    if (json) {
        WriteJson(out, root, 0, true);
        out += "\n";
    } else {
        out = path + ": " + rec.formatName() + ", read with " + kLibraryName + "\n";
        WriteText(out, root, 1);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace recdump
