// recdump's SVG writer and axes.
#include "recdump_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "recdump_text.h"

namespace recdump {

// The decimal point comes from the C locale, so the program must run in one that writes "." or the
// coordinates stop being valid SVG.
std::string Fixed(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// ---- Svg ------------------------------------------------------------------------------------------------------

namespace {

Attributes FrameAttributes(const Frame& frame) {
    return {{"x", Fixed(frame.left)},
            {"y", Fixed(frame.top)},
            {"width", Fixed(frame.width)},
            {"height", Fixed(frame.height)}};
}

}  // namespace

// fontFamilies must hold at least one name, since front() of an empty list is undefined. The root
// element stays open until finish().
Svg::Svg(int width, int height, const std::vector<std::string>& fontFamilies, const Attributes& root) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    start("svg",
          {{"xmlns", "http://www.w3.org/2000/svg"},
           {"width", w},
           {"height", h},
           {"viewBox", "0 0 " + w + " " + h},
           {"font-family", fontFamilies.front()}},
          root);
    out_ += ">\n";
    // ImageMagick's renderer takes one family, and only from the attribute; the others take the list from here.
    std::string families;
    // A name with a space goes into single quotes: Some Font and sans-serif become 'Some Font',
    // sans-serif.
    for (const std::string& family : fontFamilies)
        families +=
            (families.empty() ? "" : ", ") + (family.find(' ') != std::string::npos ? "'" + family + "'" : family);
    out_ += "<style>svg { font-family: " + XmlText(families) + "; }</style>\n";
}

// Leaving the tag open lets each caller end it with "/>" or with ">" and content. Values are
// escaped but names are not, and a name present in both lists would be written twice, which XML
// forbids; so callers must not pass again what a method sets itself, such as x or d.
void Svg::start(const char* element, const Attributes& first, const Attributes& more) {
    out_ += std::string("<") + element;
    for (const Attributes* list : {&first, &more})
        for (const auto& [name, value] : *list) out_ += std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

void Svg::title(const std::string& text) { out_ += "<title>" + XmlText(text) + "</title>\n"; }

void Svg::rect(const Frame& frame, const Attributes& attributes) {
    start("rect", FrameAttributes(frame), attributes);
    out_ += "/>\n";
}

void Svg::line(Point from, Point to, const Attributes& attributes) {
    start("line", {{"x1", Fixed(from.x)}, {"y1", Fixed(from.y)}, {"x2", Fixed(to.x)}, {"y2", Fixed(to.y)}}, attributes);
    out_ += "/>\n";
}

void Svg::textElement(const Attributes& place, const std::string& content, const Attributes& attributes) {
    start("text", place, attributes);
    out_ += ">" + XmlText(content) + "</text>\n";
}

void Svg::text(Point at, const std::string& content, const Attributes& attributes) {
    textElement({{"x", Fixed(at.x)}, {"y", Fixed(at.y)}}, content, attributes);
}

void Svg::turnedText(Point at, int angle, const std::string& content, const Attributes& attributes) {
    // The translation comes first, so that the rotation turns about the anchor; in the other order
    // the anchor itself would swing about the picture's corner.
    const std::string turn = "translate(" + Fixed(at.x) + " " + Fixed(at.y) + ") rotate(" + std::to_string(angle) + ")";
    textElement({{"transform", turn}}, content, attributes);
}

void Svg::path(const std::string& d, const Attributes& attributes, const std::string& tooltip) {
    start("path", attributes, {{"d", d}});
    out_ += "><title>" + XmlText(tooltip) + "</title></path>\n";
}

void Svg::beginGroup(const Attributes& attributes) {
    start("g", attributes);
    out_ += ">\n";
}

void Svg::endGroup() { out_ += "</g>\n"; }

// Leaves out_ as it is. Every group must have been ended before this.
std::string Svg::finish() { return out_ + "</svg>\n"; }

// run_ counts the points since the last break: the first gets M, the second L, and later ones
// continue that L. (0,0), (1,2), (3,4) give "M0.0 0.0 L1.0 2.0 3.0 4.0". A run of one point is a
// bare move.
void PathData::add(Point p) {
    const std::string xy = Fixed(p.x) + " " + Fixed(p.y);
    if (run_ == 0)
        d_ += (d_.empty() ? "M" : " M") + xy;
    else
        d_ += (run_ == 1 ? " L" : " ") + xy;
    ++run_;
}

namespace {

bool Inside(Point p, const Frame& frame) {
    return p.x >= frame.left && p.x <= frame.right() && p.y >= frame.top && p.y <= frame.bottom();
}

// Cuts the segment from a to b to the part within the frame (Liang and Barsky's clipping); false when none is.
bool CutToFrame(Point& a, Point& b, const Frame& frame) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // enter and leave are fractions of the way from a to b. With a frame from x = 0 to 100, a
    // segment from x = -50 to 150 has dx = 200: the left edge gives enter = -50 / -200 = 0.25, the
    // right edge leave = 150 / 200 = 0.75, so x = 0 to 100 remains.
    double enter = 0.0, leave = 1.0;
    const double step[4] = {-dx, dx, -dy, dy};
    const double room[4] = {a.x - frame.left, frame.right() - a.x, a.y - frame.top, frame.bottom() - a.y};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this edge: there is no crossing to divide for, and the segment is either
        // wholly beyond the edge or not limited by it.
        if (step[k] == 0.0) {
            if (room[k] < 0.0) return false;
            continue;
        }
        const double t = room[k] / step[k];
        if (step[k] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave) return false;
    }
    const Point from = a;
    a = {from.x + enter * dx, from.y + enter * dy};
    // b is left untouched when its end is not cut, because PolylineInFrame compares it exactly
    // with the original point.
    if (leave < 1.0) b = {from.x + leave * dx, from.y + leave * dy};
    return true;
}

}  // namespace

// With a frame from x = 0 to 100, points at x = 50, 150 and 80 on one height inside it give two
// runs: 50 to 100, then 100 to 80.
PathData PolylineInFrame(const std::vector<Point>& points, const Frame& frame) {
    PathData d;
    bool started = false, drawing = false;  // drawing: the line stands at the previous point, within the frame
    Point previous{0, 0};
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            d.breakLine();
            // Forgetting the previous point keeps the next finite one from being joined across the
            // gap.
            started = drawing = false;
            continue;
        }
        if (!started) {
            started = true;
            previous = p;
            drawing = Inside(p, frame);
            if (drawing) d.add(p);
            continue;
        }
        // Cut copies, so that the next segment starts from the true point and keeps its slope.
        Point a = previous, b = p;
        previous = p;
        const bool shown = CutToFrame(a, b, frame);
        // The line comes in from outside, so a new run starts where it crosses the edge.
        if (shown && !drawing) {
            d.breakLine();
            d.add(a);
        }
        if (shown) d.add(b);
        drawing = shown && b.x == p.x && b.y == p.y;
        if (!drawing) d.breakLine();
    }
    return d;
}

// ---- Axes -----------------------------------------------------------------------------------------------------

int Ticks::count() const { return static_cast<int>(std::llround((hi - lo) / step)) + 1; }

Ticks NiceTicks(double lo, double hi, int target) {
    // Equal ends would make the step zero and its logarithm infinite, so the range is widened: 5
    // becomes 4.5 to 5.5, and 0 becomes -1 to 1.
    if (!(hi > lo)) {
        const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    // For 0.3 to 9.7 and target 5, raw is 1.88, the step 2, and the ticks run from 0 to 10.
    const double raw = (hi - lo) / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0) * magnitude;
    // The 1e-9 absorbs rounding: 0.3 / 0.1 falls just below 3 in doubles, and a plain floor would
    // add a needless tick at 0.2.
    return {std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step, step};
}

std::vector<std::string> TickLabels(const Ticks& t, const std::string& unit) {
    const double largest = std::max(std::fabs(t.lo), std::fabs(t.hi));
    const int exponent = unit.empty() ? 0 : PrefixExponent(largest);
    const double scale = std::pow(10.0, exponent);
    // Just enough decimals to tell neighbouring ticks apart: a scaled step of 0.05 gives 2, 0.5
    // gives 1, and 20 gives 0.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(t.step / scale) + 1e-9)));
    const bool scientific = unit.empty() && (largest >= 1e5 || largest < 1e-3) && largest != 0.0;
    std::vector<std::string> labels;
    for (int i = 0; i < t.count(); ++i) {
        double v = t.at(i) / scale;
        // lo + i * step can miss zero by a rounding error, which could print as "-0.0".
        if (std::fabs(v) < t.step / scale * 1e-6) v = 0.0;
        char buffer[64];
        if (scientific)
            std::snprintf(buffer, sizeof buffer, "%.3g", v);
        else
            std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
        std::string label = WithMinusSign(buffer);
        if (!unit.empty()) label += std::string(" ") + PrefixOf(exponent) + unit;
        labels.push_back(label);
    }
    return labels;
}

// Values outside the ticks are not clamped and land outside the frame. ticks.hi must differ from
// ticks.lo.
double Axis::x(const Frame& frame, double v) const {
    return frame.left + (v - ticks.lo) / (ticks.hi - ticks.lo) * frame.width;
}

// SVG's y grows downwards, so the fraction is taken off the bottom edge: with top 10, height 200
// and ticks 0 to 100, 25 lies at 160.
double Axis::y(const Frame& frame, double v) const {
    return frame.top + frame.height - (v - ticks.lo) / (ticks.hi - ticks.lo) * frame.height;
}

namespace {

constexpr double kTickLength = 5;

// Relies on TickLabels having made one label per tick, in order; ticks and labels of an axis must
// change together.
template <class Each>
void ForEachTick(const Axis& axis, Each&& each) {
    for (size_t i = 0; i < axis.labels.size(); ++i) each(axis.ticks.at(static_cast<int>(i)), axis.labels[i]);
}

}  // namespace

// SVG paints in document order, so the grid belongs before whatever should lie over it.
void DrawGrid(Svg& svg, const Frame& frame, const Axis& horizontal, const Axis& vertical) {
    svg.beginGroup({{"stroke", "#e6e6e6"}, {"stroke-width", "1"}});
    ForEachTick(horizontal, [&](double v, const std::string&) {
        const double x = horizontal.x(frame, v);
        svg.line({x, frame.top}, {x, frame.bottom()});
    });
    ForEachTick(vertical, [&](double v, const std::string&) {
        const double y = vertical.y(frame, v);
        svg.line({frame.left, y}, {frame.right(), y});
    });
    svg.endGroup();
}

void DrawAxisLines(Svg& svg, const Frame& frame, const Axis& horizontal, const Axis& vertical) {
    svg.beginGroup({{"stroke", "#333333"}, {"stroke-width", "1"}});
    svg.line({frame.left, frame.bottom()}, {frame.right(), frame.bottom()});
    svg.line({frame.left, frame.top}, {frame.left, frame.bottom()});
    ForEachTick(horizontal, [&](double v, const std::string&) {
        const double x = horizontal.x(frame, v);
        svg.line({x, frame.bottom()}, {x, frame.bottom() + kTickLength});
    });
    ForEachTick(vertical, [&](double v, const std::string&) {
        const double y = vertical.y(frame, v);
        svg.line({frame.left - kTickLength, y}, {frame.left, y});
    });
    svg.endGroup();
}

void DrawTickLabelsBelow(Svg& svg, const Frame& frame, const Axis& horizontal) {
    ForEachTick(horizontal, [&](double v, const std::string& label) {
        svg.text({horizontal.x(frame, v), frame.bottom() + 20}, label, {{"text-anchor", "middle"}});
    });
}

void DrawTickLabelsLeft(Svg& svg, const Frame& frame, const Axis& vertical) {
    ForEachTick(vertical, [&](double v, const std::string& label) {
        // The 9 pixels clear the tick mark, and 4.5 lowers the baseline so that the digits centre
        // on the tick.
        svg.text({frame.left - 9, vertical.y(frame, v) + 4.5}, label, {{"text-anchor", "end"}});
    });
}

}  // namespace recdump
