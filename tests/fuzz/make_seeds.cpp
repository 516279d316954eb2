// Writes the seed corpora of the fuzz targets: recordings made by the recording writer, valid ones in several
// shapes and a few broken ones, one directory per target.
//   make_seeds <output directory>
// gives <output directory>/<target>/<seed>, for the targets fenwick_loadpul, fenwick_loadpgf, fenwick_loadamp,
// fenwick_bundle, fenwick_sibling, halyard_loadpul and tiller_open.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "recwriter.h"

namespace {

using rw::Bytes;
namespace pm = rw::pm;
namespace pl = rw::pl;

std::filesystem::path g_out;

void WriteSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path dir = g_out / target;
    std::filesystem::create_directories(dir);
    rw::writeFile((dir / name).string(), bytes);
}

// Every seed of the opening targets is a seed of tiller_open too: a first byte that chooses its layout (0: one
// data file; 1: ".pul", ".pgf" and the data file), then the files in that order.
void TillerSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    Bytes input{static_cast<uint8_t>(target == "fenwick_bundle" ? 0 : 1)};
    if (target == "fenwick_bundle" || target == "fenwick_sibling") {
        input.insert(input.end(), bytes.begin(), bytes.end());
    } else {  // halyard_loadpul: ".pgf", ".pul", data file
        const std::vector<Bytes> parts = fuzz::SplitParts(bytes.data(), bytes.size(), 3);
        const Bytes reordered = fuzz::JoinParts({parts[1], parts[0], parts[2]});
        input.insert(input.end(), reordered.begin(), reordered.end());
    }
    WriteSeed("tiller_open", target + "-" + name, input);
}

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    WriteSeed(target, name, bytes);
    if (target == "fenwick_bundle" || target == "fenwick_sibling" || target == "halyard_loadpul")
        TillerSeed(target, name, bytes);
}

// ---- PatchMaster ------------------------------------------------------------------------------------------

pm::TraceSpec Trace(const std::string& label, int format, size_t samples) {
    pm::TraceSpec t;
    t.label = label;
    t.dataFormat = format;
    t.samples = rw::Samples::generated(samples, [](size_t i) { return static_cast<double>(i % 17) - 8.0; });
    return t;
}

// A recording that exercises most of what the loaders read: two groups, several series and sweeps, two traces
// per sweep in every sample format (and one that stores nothing), both byte orders, an interleaved sweep,
// markers, an X start, and a stimulus tree with several channels, segments, voltage sources and increment modes.
pm::Recording RichRecording() {
    pm::Recording rec;
    pm::GroupSpec first;
    first.label = "Cells";
    first.series.clear();
    for (int s = 0; s < 3; ++s) {
        pm::SeriesSpec series;
        series.label = "IV" + std::to_string(s);
        series.seriesTime = 10.0 * s;
        series.sweeps.clear();
        for (int w = 0; w < 3; ++w) {
            pm::SweepSpec sweep;
            sweep.stimIndex = 1 + (s % 2);
            sweep.sweepNumber = w + 1;
            sweep.sweepTime = 10.0 * s + 0.5 * w;
            sweep.markers = {0.01, 0.0, 0.03, 0.04};
            pm::TraceSpec current = Trace("Imon", s, 12 + static_cast<size_t>(w));
            current.littleEndian = (w % 2) == 0;
            current.markers = {0.0, 0.002, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.009};
            pm::TraceSpec voltage = Trace("Vmon", 3, 9);
            voltage.yUnit = "V";
            voltage.stimChannel = 2;
            voltage.hasXStart = true;
            voltage.xStart = 0.001;
            sweep.traces = {current, voltage};
            series.sweeps.push_back(sweep);
        }
        first.series.push_back(series);
    }
    pm::GroupSpec second;
    second.label = "Other";
    pm::SeriesSpec interleaved;
    interleaved.label = "Inter";
    interleaved.sweeps.front().interleaveBlock = 8;
    interleaved.sweeps.front().traces = {Trace("A", 0, 20), Trace("B", 0, 20)};
    pm::SeriesSpec nothing;
    nothing.label = "None";
    nothing.sweeps.front().traces = {Trace("N", 7, 5)};
    pm::SeriesSpec ragged;  // sweeps with 2, 2 and 3 traces: the series' TraceCount is the last one's
    ragged.label = "Ragged";
    ragged.sweeps.clear();
    for (const size_t traces : {2u, 2u, 3u}) {
        pm::SweepSpec sweep;
        sweep.traces.clear();
        for (size_t t = 0; t < traces; ++t) sweep.traces.push_back(Trace("R" + std::to_string(t), 0, 6));
        ragged.sweeps.push_back(sweep);
    }
    second.series = {interleaved, nothing, ragged, pm::SeriesSpec{}};
    second.series.back().sweeps.clear();  // a series without sweeps
    rec.pulse.groups = {first, second, pm::GroupSpec{}};
    rec.pulse.groups.back().series.clear();  // a group without series

    rec.stim.rootParams = {-0.02, -0.03, -0.04, -0.05, -0.06, -0.07, -0.08, -0.09, -0.1, -0.11};
    rec.stim.stimulations.clear();
    for (int k = 0; k < 3; ++k) {
        pm::StimulationSpec stimulation;
        stimulation.sweepCount = 3 + k;
        stimulation.channels.clear();
        for (int c = 0; c < 2; ++c) {
            pm::ChannelSpec channel;
            channel.voltageSegment = 1 + c;
            channel.holdingLevel = -0.07 + 0.01 * c;
            channel.segments.clear();
            for (int g = 0; g < 3; ++g) {
                pm::SegmentSpec segment;
                segment.incrementMode = static_cast<uint8_t>((k * 6 + c * 3 + g) % 11);
                segment.voltageSource = (k * 5 + g) % 13;
                segment.voltage = -0.08 + 0.01 * g;
                segment.voltageFactor = g == 2 ? 2.0 : 1.0;
                segment.voltageIncrement = 0.01;
                channel.segments.push_back(segment);
            }
            stimulation.channels.push_back(channel);
        }
        rec.stim.stimulations.push_back(stimulation);
    }
    pm::AmpSpec amp;
    amp.series = {pm::AmpSeriesSpec{Bytes(16, 1), {Bytes(560, 2), Bytes(560, 3), Bytes(10, 4)}},
                  pm::AmpSeriesSpec{Bytes(8, 5), {Bytes(560, 6)}}};
    rec.amp = amp;
    return rec;
}

// The level sizes of two real PatchMaster versions (records larger than what the library keeps), and smaller ones.
const std::vector<uint32_t> kPulseLarge{640, 144, 1728, 352, 512};
const std::vector<uint32_t> kPulseSmall{100, 40, 700, 60, 120};
const std::vector<uint32_t> kStimLarge{1144, 248, 400, 80};
const std::vector<uint32_t> kStimSmall{100, 150, 60, 40};

// A pulse tree followed by the samples its DataOffsets address, as one file that is read both as the tree and,
// behind a 256-byte header, as the data file (what the fenwick_loadpul target does with its input).
Bytes PulseTreeWithSamples(const pm::Recording& rec) {
    const size_t treeSize = rec.pulseTree(0).serializedSize();
    const size_t dataStart = 256 + treeSize;
    Bytes out = rec.pulseTree(dataStart).serialize();
    const Bytes data = rec.sampleData(dataStart);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(dataStart), data.end());
    return out;
}

// The three files of the sibling layout as one input: ".pul", ".pgf", then the data file.
Bytes SiblingInput(const pm::Recording& rec, const std::string& signature = "DATA") {
    Bytes prefix(signature.begin(), signature.end());
    prefix.resize(4, 0);
    return fuzz::JoinParts({rec.pulseTree(4).serialize(), pm::toBytes(rec.stim), rec.sampleData(4, prefix)});
}

void FenwickSeeds() {
    const pm::Recording plain;
    const pm::Recording rich = RichRecording();
    pm::Recording large = rich;
    large.pulse.levelSizes = kPulseLarge;
    large.stim.levelSizes = kStimLarge;
    large.amp->levelSizes = {80, 24, 600};
    pm::Recording small = rich;
    small.pulse.levelSizes = kPulseSmall;
    small.stim.levelSizes = kStimSmall;
    small.amp->levelSizes = {40, 8, 100};
    pm::Recording pulseVersion = plain;
    pulseVersion.pulse.rootVersion = 8;
    pulseVersion.stim.rootVersion = 8;

    // LoadPul
    Seed("fenwick_loadpul", "plain", PulseTreeWithSamples(plain));
    Seed("fenwick_loadpul", "rich", PulseTreeWithSamples(rich));
    Seed("fenwick_loadpul", "large-records", PulseTreeWithSamples(large));
    Seed("fenwick_loadpul", "small-records", PulseTreeWithSamples(small));
    Seed("fenwick_loadpul", "pulse-version", PulseTreeWithSamples(pulseVersion));
    pm::PulseSpec empty;
    empty.groups.clear();
    Seed("fenwick_loadpul", "no-groups", pm::toBytes(empty));
    const Bytes richTree = PulseTreeWithSamples(rich);
    Seed("fenwick_loadpul", "cut", rw::truncated(richTree, richTree.size() / 3));
    Seed("fenwick_loadpul", "other-byte-order", rw::byteSwapped32Header(pm::toBytes(plain.pulse)));

    // LoadPGF
    Seed("fenwick_loadpgf", "plain", pm::toBytes(plain.stim));
    Seed("fenwick_loadpgf", "rich", pm::toBytes(rich.stim));
    Seed("fenwick_loadpgf", "large-records", pm::toBytes(large.stim));
    Seed("fenwick_loadpgf", "small-records", pm::toBytes(small.stim));
    Seed("fenwick_loadpgf", "pulse-version", pm::toBytes(pulseVersion.stim));
    pm::StimSpec none;
    none.stimulations.clear();
    Seed("fenwick_loadpgf", "no-stimulations", pm::toBytes(none));
    pm::StimSpec negative = plain.stim;
    negative.stimulations.front().sweepCount = -1;
    Seed("fenwick_loadpgf", "negative-sweep-count", pm::toBytes(negative));
    const Bytes richStim = pm::toBytes(rich.stim);
    Seed("fenwick_loadpgf", "cut", rw::truncated(richStim, richStim.size() / 2));

    // LoadAmp
    Seed("fenwick_loadamp", "plain", pm::toBytes(pm::AmpSpec{}));
    Seed("fenwick_loadamp", "rich", pm::toBytes(*rich.amp));
    Seed("fenwick_loadamp", "large-records", pm::toBytes(*large.amp));
    Seed("fenwick_loadamp", "small-records", pm::toBytes(*small.amp));
    pm::AmpSpec noSeries;
    noSeries.series.clear();
    Seed("fenwick_loadamp", "no-series", pm::toBytes(noSeries));
    const Bytes richAmp = pm::toBytes(*rich.amp);
    Seed("fenwick_loadamp", "cut", rw::truncated(richAmp, richAmp.size() / 2));

    // OpenDATFile, bundle
    Seed("fenwick_bundle", "plain", plain.bundle());
    Seed("fenwick_bundle", "rich", rich.bundle());
    Seed("fenwick_bundle", "large-records", large.bundle());
    Seed("fenwick_bundle", "small-records", small.bundle());
    pm::BundleOptions pulFirst;
    pulFirst.slots = {pm::Slot::dat(), pm::Slot::pul(), pm::Slot::pgf(), pm::Slot::amp()};
    Seed("fenwick_bundle", "pul-first", rich.bundle(pulFirst));
    pm::BundleOptions crowded;
    crowded.slots = {pm::Slot::dat(),
                     pm::Slot::pgf(),
                     pm::Slot::extra(".sol", Bytes(40, 7)),
                     pm::Slot::pul(),
                     pm::Slot::extra(".PUL", Bytes(8, 1)),
                     pm::Slot::amp(),
                     pm::Slot::extra(".mrk", Bytes{})};
    crowded.itemCountOverride = 12;
    Seed("fenwick_bundle", "crowded-table", rich.bundle(crowded));
    pm::BundleOptions noPul;
    noPul.slots = {pm::Slot::dat(), pm::Slot::pgf()};
    Seed("fenwick_bundle", "no-pul", plain.bundle(noPul));
    Seed("fenwick_bundle", "pulse-version", pulseVersion.bundle());
    pm::BundleOptions emptyTable;
    emptyTable.slots = {};
    emptyTable.itemCountOverride = 0;
    Seed("fenwick_bundle", "empty-table", plain.bundle(emptyTable));
    const Bytes richBundle = rich.bundle();
    Seed("fenwick_bundle", "cut", rw::truncated(richBundle, richBundle.size() * 2 / 3));
    Seed("fenwick_bundle", "cut-header", rw::truncated(richBundle, 100));
    pm::BundleOptions dataSignature;
    dataSignature.signature = "DATA";
    Seed("fenwick_bundle", "data-signature", plain.bundle(dataSignature));
    // Sums of PointCount that a careless length export gets wrong: a negative count after real samples, and
    // counts whose 32-bit sum wraps to a small positive length (2) for traces that need no data to load.
    pm::Recording counts = plain;
    pm::SeriesSpec& countSeries = counts.pulse.groups.front().series.front();
    countSeries.sweeps.assign(3, pm::SweepSpec{});
    countSeries.sweeps[0].traces.front() = Trace("I", 0, 10);
    countSeries.sweeps[1].traces.front().pointCountOverride = -8;  // summed as is: 10 - 8 + 4 = 6 < 10
    Seed("fenwick_bundle", "negative-point-count", counts.bundle());
    for (size_t w = 0; w < 3; ++w) {
        countSeries.sweeps[w].traces.front() = Trace("N", 7, 4);
        if (w < 2) countSeries.sweeps[w].traces.front().pointCountOverride = 0x7FFFFFFF;
    }
    Seed("fenwick_bundle", "wrapped-length", counts.bundle());

    // OpenDATFile, sibling layout
    Seed("fenwick_sibling", "plain", SiblingInput(plain));
    Seed("fenwick_sibling", "rich", SiblingInput(rich));
    Seed("fenwick_sibling", "large-records", SiblingInput(large, "DAT1"));
    Seed("fenwick_sibling", "small-records", SiblingInput(small, "abc"));
    Seed("fenwick_sibling", "pulse-version", SiblingInput(pulseVersion));
    Seed("fenwick_sibling", "no-pgf",
         fuzz::JoinParts({plain.pulseTree(4).serialize(), Bytes{}, plain.sampleData(4, Bytes{'D', 'A', 'T', 'A'})}));
}

// ---- Pulse ------------------------------------------------------------------------------------------------

pl::DataSet RichDataSet() {
    pl::DataSet set;
    set.stim.stimulations.clear();
    for (int k = 0; k < 3; ++k) {
        pl::StimulationSpec stimulation;
        stimulation.name = "Stim" + std::to_string(k + 1);
        stimulation.xInterval = 1e-4 * (k + 1);
        stimulation.voltageSegment = static_cast<int16_t>(k == 2 ? 7 : k + 1);  // the third names no segment
        stimulation.segments = {pl::SegmentSpec{-0.1, 1.0, 0.02}, pl::SegmentSpec{-0.08, 2.0, 0.0}};
        set.stim.stimulations.push_back(stimulation);
    }
    pl::GroupSpec first;
    first.label = "Cells";
    first.series.clear();
    for (int s = 0; s < 4; ++s) {
        pl::SeriesSpec series;
        series.recordingMode = static_cast<uint8_t>(s);
        series.gainCode = static_cast<uint16_t>(0x0101 * s);
        series.sweeps.clear();
        for (int w = 0; w < 3; ++w) {
            pl::SweepSpec sweep;
            sweep.stimIndex = s == 3 ? 9 : s + 1;  // the last series names no stimulation
            sweep.sweepNumber = w + 1;
            sweep.sweepTime = 5.0 * s + 0.25 * w;
            sweep.hasLeadingBlock = w == 1;
            sweep.hasSecondTrace = w != 0;
            sweep.sweepFlags = w == 2 ? 4 : 0;
            sweep.dataFormat = 1;
            sweep.leading = {9, 9, 9};
            sweep.trace0 = rw::Samples::generated(10 + w, [](size_t i) { return static_cast<double>(i) * 100.0; });
            sweep.trace1 = rw::Samples::generated(10 + w, [](size_t i) { return -static_cast<double>(i); });
            series.sweeps.push_back(sweep);
        }
        first.series.push_back(series);
    }
    pl::GroupSpec second;
    second.series.front().sweeps.clear();  // a series without sweeps
    set.pulse.groups = {first, second, pl::GroupSpec{}};
    set.pulse.groups.back().series.clear();  // a group without series
    return set;
}

Bytes PulseInput(const pl::DataSet& set) {
    return fuzz::JoinParts({pl::toBytes(set.stim), set.pulseTree("rec").serialize(), set.sampleData()});
}

void HalyardSeeds() {
    const pl::DataSet plain;
    const pl::DataSet rich = RichDataSet();
    pl::DataSet large = rich;
    large.pulse.levelSizes = {500, 120, 420, 220};
    large.stim.levelSizes = {2, 430, 64};
    pl::DataSet small = rich;
    small.pulse.levelSizes = {30, 20, 200, 130};
    small.stim.levelSizes = {2, 100, 34};
    pl::DataSet patchMaster = plain;
    patchMaster.stim.version = 1000;

    Seed("halyard_loadpul", "plain", PulseInput(plain));
    Seed("halyard_loadpul", "rich", PulseInput(rich));
    Seed("halyard_loadpul", "large-records", PulseInput(large));
    Seed("halyard_loadpul", "small-records", PulseInput(small));
    Seed("halyard_loadpul", "patchmaster-version", PulseInput(patchMaster));
    const Bytes pul = rich.pulseTree("rec").serialize();
    Seed("halyard_loadpul", "cut-pul",
         fuzz::JoinParts({pl::toBytes(rich.stim), rw::truncated(pul, pul.size() / 2), rich.sampleData()}));
    const Bytes pgf = pl::toBytes(rich.stim);
    Seed("halyard_loadpul", "cut-pgf", fuzz::JoinParts({rw::truncated(pgf, pgf.size() / 2), pul, rich.sampleData()}));
    const Bytes data = rich.sampleData();
    Seed("halyard_loadpul", "cut-dat", fuzz::JoinParts({pgf, pul, rw::truncated(data, data.size() / 2)}));
    // PointCounts whose 32-bit sum wraps to a small positive length (2) while the data file holds more samples.
    pl::DataSet counts = plain;
    counts.pulse.groups.front().series.front().sweeps.assign(3, pl::SweepSpec{});
    rw::Tree wrapped = counts.pulseTree("rec");
    for (size_t w = 0; w < 2; ++w) wrapped.root.children[0].children[0].children[w].i32(120, 0x7FFFFFFF);
    Seed("halyard_loadpul", "wrapped-length",
         fuzz::JoinParts({pl::toBytes(counts.stim), wrapped.serialize(), Bytes(4096, 0x11)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    try {
        for (const char* target : {"fenwick_loadpul", "fenwick_loadpgf", "fenwick_loadamp", "fenwick_bundle",
                                   "fenwick_sibling", "halyard_loadpul", "tiller_open"})
            std::filesystem::remove_all(g_out / target);  // no seed of an earlier generator stays behind
        FenwickSeeds();
        HalyardSeeds();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "make_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
