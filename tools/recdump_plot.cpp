// recdump plot: one trace of a sweep, or of every sweep of a series overlaid, as an SVG picture: a title, a panel
// of the response with its axes, with --stimulus a panel of the commands under it, and a legend of the sweeps with
// what their stimulus changes from sweep to sweep.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recdump_commands.h"
#include "recdump_failure.h"
#include "recdump_output.h"
#include "recdump_scope.h"
#include "recdump_stimulus.h"
#include "recdump_svg.h"
#include "recdump_text.h"

namespace recdump {
namespace {

// ---- What the picture shows -----------------------------------------------------------------------------------

struct Curve {
    uint32_t number = 0;        // the sweep's number in its series, from 1
    std::string name;           // the sweep's name, shown when the pointer rests on the line
    std::vector<Point> points;  // time, value
};

// One plot of curves over the shared time axis, with its own value axis and height. The response is the first
// panel; the stimulus, where shown, the second.
struct Panel {
    std::string title;  // the value axis' title
    std::string unit;
    double height = 0;                // pixels
    const char* lineWidth = nullptr;  // of its curves, in pixels
    std::vector<Curve> curves;
};

// A line of the legend: the sweep and what its stimulus changes.
struct LegendEntry {
    uint32_t number = 0;
    std::string value;
};

struct Figure {
    std::string title, subtitle;
    std::string timeUnit;
    std::vector<Panel> panels;
    std::string legendHeading;  // what the entries' values are
    std::vector<LegendEntry> legend;
};

// Keeps the shape of a long sweep at the picture's resolution: per time bucket (about one pixel column) its lowest
// and highest point, in time order, and the sweep's first and last points.
std::vector<Point> Decimate(const double* data, size_t n, size_t buckets) {
    auto at = [data](size_t i) { return Point{data[2 * i], data[2 * i + 1]}; };
    std::vector<Point> out;
    if (n <= buckets * 2) {
        for (size_t i = 0; i < n; ++i) out.push_back(at(i));
        return out;
    }
    const double t0 = data[0], t1 = data[2 * (n - 1)];
    out.push_back(at(0));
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
        out.push_back(at(first));
        if (second != first) out.push_back(at(second));
        start = end;
    }
    out.push_back(at(n - 1));
    return out;
}

constexpr size_t kBuckets = 700;
constexpr int32_t kFromSweepStart = 3;  // the time base that counts each sweep's times from its own start

// What the plot shows of the stimulus: nothing, or the panel of the channel the option names (else each
// sweep's own).
struct StimulusChoice {
    bool shown = false;
    std::optional<uint32_t> channel;
};

// The response and, where shown, the stimulus of the scope's sweeps that hold the trace, each on its own time
// axis from the sweep's start.
struct Curves {
    std::vector<Curve> response, stimulus;
};

Curves LoadCurves(const Recording& rec, const Scope& scope, const StimulusChoice& choice) {
    Curves curves;
    std::vector<double> buffer;
    for (const SweepIndex& at : SweepsOf(rec, scope)) {
        const tiller_trace_info* trace = rec.trace(scope.group, at.series, at.sweep, scope.trace);
        if (trace == nullptr || trace->point_count == 0) continue;
        SweepLoad load = LoadOf(scope, at);
        load.points = true;
        load.timeBase = kFromSweepStart;
        Curve curve;
        curve.number = at.sweep + 1;
        curve.name = rec.sweep(scope.group, at.series, at.sweep).name;
        const uint64_t n = rec.load(load, buffer);
        curve.points = Decimate(buffer.data(), static_cast<size_t>(n), kBuckets);
        curves.response.push_back(curve);
        if (!choice.shown) continue;
        const uint64_t values = LoadStimulus(rec, load, ChannelOf(rec, scope, at, choice.channel), buffer);
        curve.points = Decimate(buffer.data(), static_cast<size_t>(values), kBuckets);
        curves.stimulus.push_back(std::move(curve));
    }
    return curves;
}

// The legend: each sweep drawn with the value of what its stimulus changes.
void AddLegend(const Recording& rec, const Scope& scope, const StimulusChoice& choice, Figure& figure) {
    const Stepping stepping = SteppingOf(rec, scope, choice.channel);
    figure.legendHeading = SteppingHeading(stepping);
    for (const Curve& curve : figure.panels.front().curves)
        figure.legend.push_back({curve.number, SteppingText(stepping, stepping.values.at(curve.number - 1))});
}

// "Imon · group 1 “Cell 1”, series 1, 10 sweeps · demo.dat"
std::string Subtitle(const Recording& rec, const Scope& scope, const std::string& traceName, size_t curves,
                     const std::string& path) {
    const std::string sweeps = scope.sweep ? "sweep " + std::to_string(*scope.sweep + 1)
                                           : Plural(static_cast<long long>(curves), "sweep", "sweeps");
    return traceName + " \u00b7 group " + std::to_string(scope.group + 1) + " \u201c" + rec.group(scope.group).label +
           "\u201d, series " + std::to_string(*scope.series + 1) + ", " + sweeps + " \u00b7 " +
           path.substr(path.find_last_of('/') + 1);
}

// The panels' heights and line widths: the response's lines are drawn thin to show its noise, the stimulus's
// steps a little wider to stand out from the grid.
constexpr double kResponseHeight = 456, kStimulusHeight = 150;
constexpr char kResponseLine[] = "1.1", kStimulusLine[] = "1.6";

Figure FigureOf(const Recording& rec, const Scope& scope, const StimulusChoice& choice, const std::string& path) {
    const uint32_t g = scope.group, s = *scope.series, t = scope.trace;
    const std::optional<SweepIndex> first = FirstSweepOf(rec, scope);
    const tiller_trace_info* trace = first ? rec.trace(g, first->series, first->sweep, t) : nullptr;
    const std::string traceName =
        trace != nullptr && trace->label[0] != '\0' ? trace->label : "Trace " + std::to_string(t + 1);
    Curves curves = LoadCurves(rec, scope, choice);
    if (curves.response.empty())
        Fail("trace " + std::to_string(t + 1) + " of series " + std::to_string(s + 1) + " has no samples to plot");

    Figure figure;
    figure.title = rec.series(g, s).name;
    figure.subtitle = Subtitle(rec, scope, traceName, curves.response.size(), path);
    // Pulse data sets store no units; their times are seconds all the same.
    figure.timeUnit = trace != nullptr && trace->x_unit[0] != '\0' ? trace->x_unit : "s";
    figure.panels.push_back(
        {traceName, trace != nullptr ? trace->y_unit : "", kResponseHeight, kResponseLine, std::move(curves.response)});
    if (choice.shown) {
        const uint32_t channel = ChannelOf(rec, scope, *first, choice.channel);
        figure.panels.push_back({StimulusName(channel), StimulusUnit(rec, scope, *first, channel), kStimulusHeight,
                                 kStimulusLine, std::move(curves.stimulus)});
    }
    AddLegend(rec, scope, choice, figure);
    return figure;
}

// ---- How it is drawn ------------------------------------------------------------------------------------------

constexpr int kWidth = 960;
constexpr double kLeft = 96, kRight = 200, kTop = 78, kBottom = 66;
constexpr double kPanelGap = 24;
constexpr size_t kLegendEntries = 20;

// The frame of a panel: the panels stacked from the top of the plot area, each its own height, with a gap
// between them.
Frame PanelFrame(const Figure& figure, size_t index) {
    double top = kTop;
    for (size_t k = 0; k < index; ++k) top += figure.panels[k].height + kPanelGap;
    return {kLeft, top, kWidth - kLeft - kRight, figure.panels[index].height};
}

// The picture's height: the panels and the time axis under the last of them.
int FigureHeight(const Figure& figure) {
    return static_cast<int>(PanelFrame(figure, figure.panels.size() - 1).bottom() + kBottom);
}

struct Range {
    double lo = INFINITY, hi = -INFINITY;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    void add(const Range& r) {
        if (!r.empty()) {
            add(r.lo);
            add(r.hi);
        }
    }
    bool empty() const { return !std::isfinite(lo); }
};

// The finite times (x) or values (y) of the curves.
Range RangeOf(const std::vector<Curve>& curves, double Point::*coordinate) {
    Range range;
    for (const Curve& c : curves)
        for (const Point& p : c.points)
            if (std::isfinite(p.x) && std::isfinite(p.y)) range.add(p.*coordinate);
    return range;
}

// Sweep colours from deep blue through magenta to orange, in sweep order.
std::string SweepColour(size_t i, size_t n) {
    static const double kStops[][3] = {{13, 8, 135}, {126, 3, 168}, {204, 71, 120}, {248, 149, 64}};
    const double x = n <= 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1) * 3.0;
    const int k = std::min(2, static_cast<int>(x));
    const double f = x - k;
    auto channel = [&](int c) {
        return static_cast<int>(std::lround(kStops[k][c] + (kStops[k + 1][c] - kStops[k][c]) * f));
    };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(0), channel(1), channel(2));
    return buffer;
}

void DrawHeading(Svg& svg, const Figure& figure) {
    const double centre = PanelFrame(figure, 0).centre().x;
    svg.text({centre, 34}, figure.title,
             {{"text-anchor", "middle"}, {"font-size", "22"}, {"font-weight", "bold"}, {"fill", "#222222"}});
    svg.text({centre, 56}, figure.subtitle, {{"text-anchor", "middle"}, {"fill", "#555555"}});
}

// One path per curve, cut where it leaves the frame, in a group named after the panel ("curves", "curves-2").
void DrawCurves(Svg& svg, const Frame& frame, const Axis& time, const Axis& value, const Panel& panel, size_t index) {
    const std::vector<Curve>& curves = panel.curves;
    svg.beginGroup({{"id", index == 0 ? "curves" : "curves-" + std::to_string(index + 1)},
                    {"fill", "none"},
                    {"stroke-width", panel.lineWidth},
                    {"stroke-linejoin", "round"}});
    for (size_t i = 0; i < curves.size(); ++i) {
        std::vector<Point> pixels;
        pixels.reserve(curves[i].points.size());
        for (const Point& p : curves[i].points) pixels.push_back({time.x(frame, p.x), value.y(frame, p.y)});
        svg.path(PolylineInFrame(pixels, frame).text(), {{"class", "sweep"}, {"stroke", SweepColour(i, curves.size())}},
                 curves[i].name);
    }
    svg.endGroup();
}

// The ticks of a panel's values: about one per kTickSpacing pixels of its height, and at least 4. Values that
// reach the first or last tick (a step to -100 mV) would lie on the frame's edge, hidden by the axis: the range
// is then widened by a little on both sides.
Ticks ValueTicks(const Range& values, const Frame& frame) {
    constexpr double kTickSpacing = 65, kMargin = 0.01, kPadding = 0.03;
    const int target = std::max(4, static_cast<int>(std::lround(frame.height / kTickSpacing)));
    const Ticks ticks = NiceTicks(values.lo, values.hi, target);
    const double span = ticks.hi - ticks.lo;
    if (values.lo - ticks.lo > kMargin * span && ticks.hi - values.hi > kMargin * span) return ticks;
    const double pad = (values.hi - values.lo) * kPadding;
    return NiceTicks(values.lo - pad, values.hi + pad, target);
}

// A panel: grid, axes and tick labels, the titles of its axes, then its curves. Only the bottom panel labels the
// time axis.
void DrawPanel(Svg& svg, const Figure& figure, size_t index, const Axis& time) {
    const Panel& panel = figure.panels[index];
    const Frame frame = PanelFrame(figure, index);
    const Axis value(ValueTicks(RangeOf(panel.curves, &Point::y), frame), panel.unit);
    const bool bottom = index + 1 == figure.panels.size();
    DrawGrid(svg, frame, time, value);
    DrawAxisLines(svg, frame, time, value);
    svg.beginGroup({{"fill", "#333333"}});
    if (bottom) DrawTickLabelsBelow(svg, frame, time);
    DrawTickLabelsLeft(svg, frame, value);
    if (bottom)
        svg.text({frame.centre().x, frame.bottom() + kBottom - 18}, "time from sweep start",
                 {{"text-anchor", "middle"}});
    svg.turnedText({22, frame.centre().y}, -90, panel.title, {{"text-anchor", "middle"}});
    svg.endGroup();
    DrawCurves(svg, frame, time, value, panel, index);
}

// The sweeps of the response with what their stimulus changes, at most kLegendEntries of them.
void DrawLegend(Svg& svg, const Figure& figure) {
    const double x = PanelFrame(figure, 0).right() + 24;
    const std::vector<LegendEntry>& entries = figure.legend;
    svg.beginGroup({{"class", "legend"}, {"font-size", "12"}, {"fill", "#333333"}});
    svg.text({x, kTop + 4}, "sweep, stimulus", {{"font-weight", "bold"}});
    svg.text({x, kTop + 20}, figure.legendHeading, {{"fill", "#666666"}});
    const size_t shown = std::min(entries.size(), kLegendEntries);
    for (size_t i = 0; i < shown; ++i) {
        const double y = kTop + 42 + static_cast<double>(i) * 20;
        svg.line({x, y - 4}, {x + 22, y - 4}, {{"stroke", SweepColour(i, entries.size())}, {"stroke-width", "3"}});
        svg.text({x + 30, y}, "Sweep " + std::to_string(entries[i].number));
        svg.text({kWidth - 12, y}, entries[i].value, {{"text-anchor", "end"}});
    }
    if (entries.size() > shown)
        svg.text({x, kTop + 42 + 20.0 * static_cast<double>(shown)},
                 "and " + std::to_string(entries.size() - shown) + " more");
    svg.endGroup();
}

std::string Draw(const Figure& figure) {
    Range times;
    for (const Panel& panel : figure.panels) times.add(RangeOf(panel.curves, &Point::x));
    const Axis time(NiceTicks(times.lo, times.hi, 8), figure.timeUnit);
    const int height = FigureHeight(figure);
    Svg svg(kWidth, height, {"DejaVu Sans", "Helvetica", "Arial", "sans-serif"}, {{"font-size", "13"}});
    svg.title(figure.title);
    svg.rect({0, 0, kWidth, static_cast<double>(height)}, {{"fill", "#ffffff"}});
    DrawHeading(svg, figure);
    for (size_t i = 0; i < figure.panels.size(); ++i) DrawPanel(svg, figure, i, time);
    DrawLegend(svg, figure);
    return svg.finish();
}

// plot draws SVG pictures only, into a file named so or to standard output.
void RequireSvgName(const std::string& out) {
    if (out != "-" && ExtensionOf(out) != ".svg")
        UsageError("-o " + out +
                   ": plot draws SVG pictures only; name the file with .svg (or give - for standard "
                   "output)");
}

}  // namespace

void Plot(const Recording& rec, const Options& o) {
    const Scope scope = ScopeFromOptions(o, true);
    const std::string out = OutputOption(o);
    RequireSvgName(out);
    const StimulusChoice choice{o.stimulus, ChannelOption(o)};
    CheckScope(rec, scope, o.file);
    const Figure figure = FigureOf(rec, scope, choice, o.file);
    if (RangeOf(figure.panels.front().curves, &Point::x).empty())
        Fail("trace " + std::to_string(scope.trace + 1) + " has no finite samples to plot");
    OutputFile file(out, false);
    file.write(Draw(figure));
    file.close();
}

}  // namespace recdump
