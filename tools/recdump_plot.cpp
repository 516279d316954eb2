// recdump plot: one trace of a sweep, or of every sweep of a series overlaid, as an SVG picture: a title, a panel
// of the response with its axes, and a legend of the sweeps with their stimulus voltages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recdump_commands.h"
#include "recdump_failure.h"
#include "recdump_output.h"
#include "recdump_scope.h"
#include "recdump_svg.h"
#include "recdump_text.h"

namespace recdump {
namespace {

// ---- What the picture shows -----------------------------------------------------------------------------------

struct Curve {
    uint32_t number = 0;  // the sweep's number in its series, from 1
    std::string name;     // the sweep's name, shown when the pointer rests on the line
    double voltage = 0.0;
    std::vector<Point> points;  // time, value
};

// One plot of curves over the shared time axis, with its own value axis. The response is the first panel.
struct Panel {
    std::string title;  // the value axis' title
    std::string unit;
    std::vector<Curve> curves;
};

struct Figure {
    std::string title, subtitle;
    std::string timeUnit;
    std::vector<Panel> panels;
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

// The scope's sweeps that hold the trace, each on its own time axis from the sweep's start.
std::vector<Curve> LoadCurves(const Recording& rec, const Scope& scope) {
    std::vector<Curve> curves;
    std::vector<double> buffer;
    for (const SweepIndex& at : SweepsOf(rec, scope)) {
        const tiller_trace_info* trace = rec.trace(scope.group, at.series, at.sweep, scope.trace);
        if (trace == nullptr || trace->point_count == 0) continue;
        SweepLoad load = LoadOf(scope, at);
        load.points = true;
        load.timeBase = kFromSweepStart;
        const uint64_t n = rec.load(load, buffer);
        Curve curve;
        curve.number = at.sweep + 1;
        curve.name = rec.sweep(scope.group, at.series, at.sweep).name;
        curve.voltage = trace->voltage;
        curve.points = Decimate(buffer.data(), static_cast<size_t>(n), kBuckets);
        curves.push_back(std::move(curve));
    }
    return curves;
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

Figure FigureOf(const Recording& rec, const Scope& scope, const std::string& path) {
    const uint32_t g = scope.group, s = *scope.series, t = scope.trace;
    const std::optional<SweepIndex> first = FirstSweepOf(rec, scope);
    const tiller_trace_info* trace = first ? rec.trace(g, first->series, first->sweep, t) : nullptr;
    const std::string traceName =
        trace != nullptr && trace->label[0] != '\0' ? trace->label : "Trace " + std::to_string(t + 1);
    Panel response{traceName, trace != nullptr ? trace->y_unit : "", LoadCurves(rec, scope)};
    if (response.curves.empty())
        Fail("trace " + std::to_string(t + 1) + " of series " + std::to_string(s + 1) + " has no samples to plot");

    Figure figure;
    figure.title = rec.series(g, s).name;
    figure.subtitle = Subtitle(rec, scope, traceName, response.curves.size(), path);
    // Pulse data sets store no units; their times are seconds all the same.
    figure.timeUnit = trace != nullptr && trace->x_unit[0] != '\0' ? trace->x_unit : "s";
    figure.panels.push_back(std::move(response));
    return figure;
}

// ---- How it is drawn ------------------------------------------------------------------------------------------

constexpr int kWidth = 960, kHeight = 600;
constexpr double kLeft = 96, kRight = 200, kTop = 78, kBottom = 66;
constexpr double kPanelGap = 24;
constexpr size_t kLegendEntries = 20;

// The frame of panel index of so many, stacked from the top of the plot area with a gap between them.
Frame PanelFrame(size_t index, size_t panels) {
    const Frame area{kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom};
    const double height = (area.height - kPanelGap * static_cast<double>(panels - 1)) / static_cast<double>(panels);
    return {area.left, area.top + static_cast<double>(index) * (height + kPanelGap), area.width, height};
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
    const double centre = PanelFrame(0, 1).centre().x;
    svg.text({centre, 34}, figure.title,
             {{"text-anchor", "middle"}, {"font-size", "22"}, {"font-weight", "bold"}, {"fill", "#222222"}});
    svg.text({centre, 56}, figure.subtitle, {{"text-anchor", "middle"}, {"fill", "#555555"}});
}

// One path per curve, clipped to the frame.
void DrawCurves(Svg& svg, const Frame& frame, const Axis& time, const Axis& value, const std::vector<Curve>& curves,
                const std::string& clipId) {
    svg.clipPath(clipId, frame);
    svg.beginGroup({{"clip-path", "url(#" + clipId + ")"},
                    {"fill", "none"},
                    {"stroke-width", "1.1"},
                    {"stroke-linejoin", "round"}});
    for (size_t i = 0; i < curves.size(); ++i) {
        PathData d;
        for (const Point& p : curves[i].points) {
            if (std::isfinite(p.x) && std::isfinite(p.y))
                d.add({time.x(frame, p.x), value.y(frame, p.y)});
            else
                d.breakLine();
        }
        svg.path(d.text(), {{"class", "sweep"}, {"stroke", SweepColour(i, curves.size())}}, curves[i].name);
    }
    svg.endGroup();
}

std::string ClipId(size_t index) { return index == 0 ? "plot-area" : "plot-area-" + std::to_string(index + 1); }

// A panel: grid, axes and tick labels, the titles of its axes, then its curves. Only the bottom panel labels the
// time axis.
void DrawPanel(Svg& svg, const Figure& figure, size_t index, const Axis& time) {
    const Panel& panel = figure.panels[index];
    const Frame frame = PanelFrame(index, figure.panels.size());
    const Range values = RangeOf(panel.curves, &Point::y);
    const Axis value(NiceTicks(values.lo, values.hi, 7), panel.unit);
    const bool bottom = index + 1 == figure.panels.size();
    DrawGrid(svg, frame, time, value);
    DrawAxisLines(svg, frame, time, value);
    svg.beginGroup({{"fill", "#333333"}});
    if (bottom) DrawTickLabelsBelow(svg, frame, time);
    DrawTickLabelsLeft(svg, frame, value);
    if (bottom) svg.text({frame.centre().x, kHeight - 18}, "time from sweep start", {{"text-anchor", "middle"}});
    svg.turnedText({22, frame.centre().y}, -90, panel.title, {{"text-anchor", "middle"}});
    svg.endGroup();
    DrawCurves(svg, frame, time, value, panel.curves, ClipId(index));
}

// The sweeps of the response with their stimulus voltages, at most kLegendEntries of them.
void DrawLegend(Svg& svg, const std::vector<Curve>& curves) {
    const double x = PanelFrame(0, 1).right() + 24;
    svg.beginGroup({{"font-size", "12"}, {"fill", "#333333"}});
    svg.text({x, kTop + 4}, "sweep, stimulus", {{"font-weight", "bold"}});
    const size_t shown = std::min(curves.size(), kLegendEntries);
    for (size_t i = 0; i < shown; ++i) {
        const double y = kTop + 26 + static_cast<double>(i) * 20;
        svg.line({x, y - 4}, {x + 22, y - 4}, {{"stroke", SweepColour(i, curves.size())}, {"stroke-width", "3"}});
        char millivolts[32];
        std::snprintf(millivolts, sizeof millivolts, "%.4g mV", curves[i].voltage * 1e3 + 0.0);
        svg.text({x + 30, y}, "Sweep " + std::to_string(curves[i].number));
        svg.text({kWidth - 12, y}, WithMinusSign(millivolts), {{"text-anchor", "end"}});
    }
    if (curves.size() > shown)
        svg.text({x, kTop + 26 + 20.0 * static_cast<double>(shown)},
                 "and " + std::to_string(curves.size() - shown) + " more");
    svg.endGroup();
}

std::string Draw(const Figure& figure) {
    Range times;
    for (const Panel& panel : figure.panels) times.add(RangeOf(panel.curves, &Point::x));
    const Axis time(NiceTicks(times.lo, times.hi, 8), figure.timeUnit);
    Svg svg(kWidth, kHeight, {{"font-family", "DejaVu Sans, Helvetica, Arial, sans-serif"}, {"font-size", "13"}});
    svg.title(figure.title);
    svg.rect({0, 0, kWidth, kHeight}, {{"fill", "#ffffff"}});
    DrawHeading(svg, figure);
    for (size_t i = 0; i < figure.panels.size(); ++i) DrawPanel(svg, figure, i, time);
    DrawLegend(svg, figure.panels.front().curves);
    return svg.finish();
}

}  // namespace

void Plot(const Recording& rec, const Options& o) {
    const Scope scope = ScopeFromOptions(o, true);
    const std::string out = OutputOption(o);
    CheckScope(rec, scope, o.file);
    const Figure figure = FigureOf(rec, scope, o.file);
    if (RangeOf(figure.panels.front().curves, &Point::x).empty())
        Fail("trace " + std::to_string(scope.trace + 1) + " has no finite samples to plot");
    OutputFile file(out, false);
    file.write(Draw(figure));
    file.close();
}

}  // namespace recdump
