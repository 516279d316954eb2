// recdump's SVG plots as the renderers that users open them with draw them: ImageMagick's own renderer (MSVG),
// librsvg (rsvg-convert) and headless Chromium each draw the traces inside each plot area. A plot is rendered to
// PNG by each, then read as PPM (by ImageMagick, which only decodes it there) and its coloured pixels counted
// within the frames that the plot's axis lines draw: the traces are the only coloured things there (grid, axes
// and text are grey).
#include <unistd.h>

#include "recdump_test_support.h"

namespace {

using rdt::Recdump;
using rdt::RunProgram;
using rdt::ScratchDir;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A binary PPM (P6, maxval 255), as ImageMagick writes it.
Picture ReadPpm(const std::string& bytes) {
    Picture p;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return {};
    p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(p.rgb.size())) return {};
    return p;
}

// Pixels of a strong colour (channels far apart) inside the box, a few pixels in from its edges.
int ColouredPixels(const Picture& p, const rdt::Box& box) {
    int count = 0;
    for (int y = static_cast<int>(box.top) + 3; y < static_cast<int>(box.bottom) - 2 && y < p.height; ++y)
        for (int x = static_cast<int>(box.left) + 3; x < static_cast<int>(box.right) - 2 && x < p.width; ++x) {
            const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + x) * 3];
            const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            count += hi - lo >= 60;
        }
    return count;
}

// Chromium as root needs --no-sandbox; others keep its sandbox.
std::vector<std::string> ChromiumArguments(const std::string& dir, const std::string& svg, const std::string& png) {
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--user-data-dir=" + dir + "/chromium-profile",
                                     "--window-size=960,1000",
                                     "--screenshot=" + png,
                                     "file://" + svg};
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    return args;
}

struct Renderer {
    const char* name;
    std::function<rdt::Run(const std::string& dir, const std::string& svg, const std::string& png)> render;
};

const std::vector<Renderer>& Renderers() {
    static const std::vector<Renderer> renderers = {
        {"ImageMagick (MSVG)",
         [](const std::string& dir, const std::string& svg, const std::string& png) {
             return RunProgram(CONVERT_EXE, {"MSVG:" + svg, "PNG24:" + png}, dir);
         }},
        {"rsvg-convert",
         [](const std::string& dir, const std::string& svg, const std::string& png) {
             return RunProgram(RSVG_CONVERT_EXE, {"-o", png, svg}, dir);
         }},
        {"Chromium",
         [](const std::string& dir, const std::string& svg, const std::string& png) {
             return RunProgram(CHROMIUM_EXE, ChromiumArguments(dir, svg, png), dir);
         }},
    };
    return renderers;
}

TEST(RecdumpRender, EveryRendererDrawsTheTracesInsideThePlotAreas) {
    for (const char* program : {CONVERT_EXE, RSVG_CONVERT_EXE, CHROMIUM_EXE})
        ASSERT_EQ(::access(program, X_OK), 0) << program << " is not installed (Debian: imagemagick "
                                              << "libmagickcore-6.q16-6-extra librsvg2-bin chromium)";
    ScratchDir dir;
    rdt::CopyDemoFiles(dir);
    rdt::CopyRealRecordings(dir);
    const struct {
        const char* name;
        std::vector<std::string> args;
        size_t panels;
    } plots[] = {
        {"demo IV with its stimulus", {"demo.dat", "--group", "1", "--series", "1", "--trace", "1", "--stimulus"}, 2},
        {"ehp-1 series 1", {"ehp-1.dat", "--group", "1", "--series", "1", "--trace", "1"}, 1},
        {"pv-test_singleFP, 50 sweeps in current clamp",
         {"pv-test_singleFP.dat", "--group", "1", "--series", "1", "--trace", "1"},
         1},
        {"Pulse demo", {"pulse_demo.dat", "--group", "1", "--series", "1", "--trace", "1"}, 1},
    };
    int k = 0;
    for (const auto& plot : plots) {
        SCOPED_TRACE(plot.name);
        const std::string svg = dir.file("plot" + std::to_string(++k) + ".svg");
        std::vector<std::string> args{"plot", "-o", svg};
        args.insert(args.begin() + 1, plot.args.begin(), plot.args.end());
        const rdt::Run made = Recdump(args, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const std::vector<rdt::Box> areas = rdt::PlotAreas(rdt::ReadText(svg));
        ASSERT_EQ(areas.size(), plot.panels);
        for (const Renderer& renderer : Renderers()) {
            SCOPED_TRACE(renderer.name);
            const std::string png = svg + ".png", ppm = svg + ".ppm";
            const rdt::Run rendered = renderer.render(dir.path(), svg, png);
            ASSERT_EQ(rendered.status, 0) << rendered.err;
            const rdt::Run decoded =
                RunProgram(CONVERT_EXE, {png, "-background", "white", "-alpha", "remove", "-depth", "8", "PPM:" + ppm},
                           dir.path());
            ASSERT_EQ(decoded.status, 0) << decoded.err;
            const Picture picture = ReadPpm(rdt::ReadText(ppm));
            ASSERT_GE(picture.width, 960);
            for (size_t panel = 0; panel < areas.size(); ++panel)
                EXPECT_GT(ColouredPixels(picture, areas[panel]), 400) << "panel " << panel + 1;
            rdt::fs::remove(png);
            rdt::fs::remove(ppm);
        }
    }
}

}  // namespace
