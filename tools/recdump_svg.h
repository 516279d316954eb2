// A small SVG writer for recdump's plots: elements with their attributes, and axes with ticks chosen for the
// range they show and labelled in the unit with one SI prefix. The pictures use only what every common renderer
// draws (browsers, librsvg, ImageMagick's own renderer): no clip paths (lines are cut at the frame of their plot
// by the writer), and one font family as an attribute, with the list of fallbacks in a style sheet for the
// renderers that read one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace recdump {

// Attributes of an element, written in the order given.
using Attributes = std::vector<std::pair<const char*, std::string>>;

struct Point {
    double x, y;
};

// A rectangle of the picture, in pixels from its top left corner.
struct Frame {
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    Point centre() const { return {left + width / 2, top + height / 2}; }
};

// A coordinate as the pictures write it, to a tenth of a pixel.
std::string Fixed(double v);

class Svg {
public:
    // The document's start: the whole picture of width by height pixels, with the root's own attributes, in the
    // font family (the first of the fallbacks, which a style sheet gives in full).
    Svg(int width, int height, const std::vector<std::string>& fontFamilies, const Attributes& root);

    void title(const std::string& text);
    void rect(const Frame& frame, const Attributes& attributes = {});
    void line(Point from, Point to, const Attributes& attributes = {});
    void text(Point at, const std::string& content, const Attributes& attributes = {});
    // Text turned by angle degrees about its anchor.
    void turnedText(Point at, int angle, const std::string& content, const Attributes& attributes = {});
    // A path with d as its data and tooltip as its title, shown when the pointer rests on it.
    void path(const std::string& d, const Attributes& attributes, const std::string& tooltip);

    void beginGroup(const Attributes& attributes);
    void endGroup();

    // The document, closed.
    std::string finish();

private:
    // "<element" and the attributes of each list in turn; the caller closes the tag.
    void start(const char* element, const Attributes& first, const Attributes& more = {});
    void textElement(const Attributes& place, const std::string& content, const Attributes& attributes);

    std::string out_;
};

// Path data of a polyline through the points; a point that is not finite breaks the line.
class PathData {
public:
    void add(Point p);
    void breakLine() { run_ = 0; }
    const std::string& text() const { return d_; }

private:
    std::string d_;
    size_t run_ = 0;
};

// Path data of the polyline through the points (in pixels), cut where it leaves the frame and where a point is
// not finite: only what lies within the frame is drawn.
PathData PolylineInFrame(const std::vector<Point>& points, const Frame& frame);

// ---- Axes -----------------------------------------------------------------------------------------------------

// Ticks at whole multiples of step from lo to hi, which enclose the range shown.
struct Ticks {
    double lo, hi, step;
    int count() const;
    double at(int i) const { return lo + i * step; }
};

// About target ticks over lo to hi, at steps of 1, 2 or 5 times a power of ten.
Ticks NiceTicks(double lo, double hi, int target);

// Tick labels of one axis share one SI prefix of the unit; negative numbers get a real minus sign.
std::vector<std::string> TickLabels(const Ticks& ticks, const std::string& unit);

// An axis: its ticks and their labels, mapped onto one side of a frame.
struct Axis {
    Ticks ticks;
    std::vector<std::string> labels;

    Axis(const Ticks& t, const std::string& unit) : ticks(t), labels(TickLabels(t, unit)) {}
    // Where a value lies along the frame's width (horizontal axis) or height (vertical axis, upwards).
    double x(const Frame& frame, double v) const;
    double y(const Frame& frame, double v) const;
};

// Grid lines at every tick of both axes across the frame.
void DrawGrid(Svg& svg, const Frame& frame, const Axis& horizontal, const Axis& vertical);
// The frame's bottom and left edges as axis lines with their tick marks.
void DrawAxisLines(Svg& svg, const Frame& frame, const Axis& horizontal, const Axis& vertical);
// The tick labels of a horizontal axis under the frame's bottom edge, and of a vertical one left of its left edge.
void DrawTickLabelsBelow(Svg& svg, const Frame& frame, const Axis& horizontal);
void DrawTickLabelsLeft(Svg& svg, const Frame& frame, const Axis& vertical);

}  // namespace recdump
