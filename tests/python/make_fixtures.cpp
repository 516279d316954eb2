// Writes the recordings that the Python package's tests read, into the directory named on the command line:
//   pm_bundle.dat       PatchMaster bundle: 2 groups, an empty series, int16 / big-endian int32 / float / double
//                       traces, interleaving, markers, stepped stimulus voltages, an amplifier file
//   pm_sibling.dat      PatchMaster recording with sibling ".pul" and ".pgf" files ("DAT1")
//   pl_set.dat          Pulse data set (".dat", ".pul", ".pgf"): two traces, leading blocks, base voltages, a
//                       series without sweeps
//   pm_cut.dat          bundle whose one trace runs past the end of the file (loads fail part-way, code 11)
//   neo_mix.dat         bundle for the neo reader: sweeps with 2, 1 and 2 traces and an amplifier gain changed
//                       between them, two interleaved traces of 50,000 samples, a stimulus of constant and ramp
//                       segments that can be rebuilt (one segment not stored), markers, and a trace whose format
//                       stores nothing
//   pm_fewer.dat        bundle of one series whose sweeps hold 3, 2 and 1 traces (the series' trace count is that
//                       of its last sweep, 1)
//   pm_modes.dat        bundle for the NWB converter: a series per recording mode code (0 to 8), each sweep with a
//                       current and a voltage trace of amplifier 1 and a current of amplifier 2, commands of
//                       constant and ramp segments that are rebuilt; then a series whose stimulus has a sine
//                       segment (not rebuilt)
//   pm_nogroup.dat      bundle whose pulse tree holds no group (code 18)
//   pm_pulsestim.dat    bundle whose stimulus tree was written by the Pulse program (code 14)
//   short.dat           3 bytes (not a recording, 108)
//   pm_badtimes.dat     bundle whose sweeps' stored times no datetime can hold (NaN, infinite, 1e300 s, -1e15 s),
//                       in a series of such a time, beside a sweep of a good one
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "recwriter.h"

namespace {

using namespace rw;

std::string g_dir;

std::string at(const std::string& name) { return g_dir + "/" + name; }

Samples ramp(size_t n, double start, double step) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(start + step * static_cast<double>(i));
    return Samples(v);
}

pm::TraceSpec currentTrace(size_t n, int w) {
    pm::TraceSpec t;
    t.label = "Imon-1";
    t.yUnit = "A";
    t.dataFormat = 0;
    t.dataScale = 3.0517578125e-13 * 1.7;
    t.zeroOffset = 1e-12 * w;
    t.xInterval = 5e-5;
    t.yRange = 1e-8;
    t.bandwidth = 2900.5;
    t.traceCSlow = w == 0 ? 0.0 : 3e-12 * w;
    t.recordingMode = 3;
    t.stimChannel = 1;
    t.markers = {0.001 * (w + 1), 0.0, 0.0125, 0, 0, 0, 0, 0, 0, 0.5};
    std::vector<double> v{-32768, 32767, 0, -1};
    for (size_t i = v.size(); i < n; ++i) v.push_back(static_cast<double>((i * 7919 + 13 * w) % 4001) - 2000);
    t.samples = Samples(v);
    return t;
}

pm::TraceSpec voltageTrace(size_t n, int w) {
    pm::TraceSpec t;
    t.label = "Vmon-1";
    t.yUnit = "V";
    t.dataFormat = 1;
    t.littleEndian = false;  // big-endian 32-bit samples
    t.dataScale = 1e-7 / 3.0;
    t.xInterval = 5e-5;
    t.xStart = 0.002;
    t.hasXStart = true;
    t.yRange = 10.0;
    t.bandwidth = 10000.0;
    t.recordingMode = 3;
    t.stimChannel = 2;
    t.markers = {0.0, 0.003 * (w + 1), 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> v{2147483647.0, -2147483648.0};
    for (size_t i = v.size(); i < n; ++i) v.push_back(static_cast<double>(i) * 123456789.0 - 1e9);
    t.samples = Samples(v);
    return t;
}

pm::Recording bundleRecording() {
    pm::Recording r;
    r.pulse.rootContents = Bytes{'R', 'O', 'O', 'T'};
    r.pulse.groups.clear();

    pm::GroupSpec control;
    control.label = "Control";
    control.series.clear();

    pm::SeriesSpec iv;
    iv.label = "IV";
    iv.seriesTime = 1000.25;
    iv.currentGain = 5e8;
    iv.seriesCSlow = 2.5e-12;
    iv.seriesConductance = 4e-8;
    iv.seriesOffset = 1.5e-3;
    iv.clipping = 1;
    iv.sweeps.clear();
    for (int w = 0; w < 3; ++w) {
        pm::SweepSpec sweep;
        sweep.label = w == 1 ? "b" : "";
        sweep.stimIndex = 1;
        sweep.sweepNumber = w + 1;
        sweep.sweepTime = 1000.5 + 2.0 * w;
        sweep.temperature = 21.5 + w;
        sweep.markers = {0.01 * w, 0.0, 0.25, 0.0};
        sweep.interleaveBlock = w == 2 ? 8 : 0;
        sweep.traces = {currentTrace(10 + w, w), voltageTrace(10 + w, w)};
        iv.sweeps.push_back(sweep);
    }
    control.series.push_back(iv);

    pm::SeriesSpec ramp2;
    ramp2.label = "Ramp";
    ramp2.seriesTime = 1099.0;
    ramp2.currentGain = 2e9;
    ramp2.seriesConductance = 1e-7;
    ramp2.sweeps.clear();
    for (int w = 0; w < 2; ++w) {
        pm::SweepSpec sweep;
        sweep.stimIndex = 2;
        sweep.sweepNumber = w + 1;
        sweep.sweepTime = 1100.0 + 1.5 * w;
        pm::TraceSpec t;
        t.label = "Vmon-2";
        t.yUnit = "V";
        t.dataFormat = w == 0 ? 2 : 3;
        t.dataScale = 1.0;
        t.xInterval = 1e-4;
        t.recordingMode = 4;
        t.stimChannel = 1;
        t.samples = w == 0 ? ramp(7, -0.1, 0.0337) : ramp(11, 0.2, -0.0123);
        sweep.traces = {t};
        ramp2.sweeps.push_back(sweep);
    }
    control.series.push_back(ramp2);

    pm::SeriesSpec empty;
    empty.label = "Empty";
    empty.seriesTime = 1150.0;
    empty.sweeps.clear();
    control.series.push_back(empty);
    r.pulse.groups.push_back(control);

    pm::GroupSpec drug;
    drug.label = "Drug";
    drug.series.clear();
    pm::SeriesSpec step;
    step.label = "Step";
    step.seriesTime = 1200.0;
    step.sweeps.clear();
    pm::SweepSpec sweep;
    sweep.stimIndex = 1;
    sweep.sweepNumber = 1;
    sweep.sweepTime = 1200.75;
    pm::TraceSpec t = currentTrace(25, 5);
    t.littleEndian = false;
    t.xInterval = 1e-4;
    sweep.traces = {t};
    step.sweeps.push_back(sweep);
    drug.series.push_back(step);
    r.pulse.groups.push_back(drug);

    r.stim.rootParams = {0.01, -0.03, 0.02, 0, 0, 0, 0, 0, 0, 0};
    r.stim.stimulations.clear();
    pm::StimulationSpec ivStim;
    ivStim.sweepCount = 3;
    ivStim.channels = {
        pm::ChannelSpec{2, -0.07, {pm::SegmentSpec{0, -0.07, 0, 1.0, 0.0}, pm::SegmentSpec{0, -0.08, 0, 1.0, 0.01}}},
        pm::ChannelSpec{1, -0.06, {pm::SegmentSpec{0, 0.0, 1, 1.0, 0.0}}},
    };
    r.stim.stimulations.push_back(ivStim);
    pm::StimulationSpec rampStim;
    rampStim.sweepCount = 2;
    rampStim.channels = {pm::ChannelSpec{1, -0.05, {pm::SegmentSpec{1, 0.0, 3, 2.0, 0.005}}}};
    r.stim.stimulations.push_back(rampStim);
    r.amp = pm::AmpSpec{};
    return r;
}

pm::Recording siblingRecording() {
    pm::Recording r;
    r.pulse.groups[0].label = "Sib";
    pm::SeriesSpec& s = r.pulse.groups[0].series[0];
    s.label = "Sweeps";
    s.seriesTime = 50.0;
    s.sweeps.clear();
    for (int w = 0; w < 2; ++w) {
        pm::SweepSpec sweep;
        sweep.sweepNumber = w + 1;
        sweep.sweepTime = 50.0 + w;
        pm::TraceSpec t;
        t.samples = ramp(6 + w, -3, 2);
        sweep.traces = {t};
        s.sweeps.push_back(sweep);
    }
    return r;
}

pl::DataSet pulseDataSet() {
    pl::DataSet d;
    d.datPrefix = Bytes{'P', 'U', 'L', 'S', 'E', 'D', 'A', 'T'};
    d.stim.stimulations = {
        pl::StimulationSpec{"IV-pl", 1e-4, 2, {pl::SegmentSpec{-0.07, 1.0, 0.0}, pl::SegmentSpec{-0.1, 1.0, 0.02}}},
        pl::StimulationSpec{"Zero", 5e-5, 1, {pl::SegmentSpec{0.0, 1.0, 0.0}}},
    };
    d.pulse.groups.clear();

    pl::GroupSpec a;
    a.label = "PlGroupA";
    a.series.clear();
    pl::SeriesSpec s0;
    s0.bandwidth = 3000.0;
    s0.baseVoltage = -0.07;
    s0.temperature = 23.0;
    s0.recordingMode = 3;
    s0.seriesCompression = 3;
    s0.gainCode = 257;
    s0.seriesConductance = 2e-8f;
    s0.holdingLevel = -0.07f;
    s0.seriesOffset = 0.002f;
    s0.sweeps.clear();
    for (int w = 0; w < 3; ++w) {
        pl::SweepSpec sw;
        sw.sweepTime = 500.0 + 1.5 * w;
        sw.stimIndex = 1;
        sw.sweepNumber = w + 1;
        sw.hasLeadingBlock = w == 1;
        sw.hasSecondTrace = true;
        sw.dataScale = 3.125e-13;
        sw.sweepCSlow = 1e-12 * (w + 1);
        sw.zeroOffset = 1e-13 * w;
        sw.sweepFlags = 4;
        sw.dataFormat = 0;
        sw.leading = ramp(9, 1000, 1);
        sw.trace0 = Samples{-32768, 32767, 1, -1, 100, -100, 7, 8, 9};
        sw.trace1 = ramp(9, -400 + 10 * w, 97);
        s0.sweeps.push_back(sw);
    }
    a.series.push_back(s0);
    pl::SeriesSpec s1;
    s1.recordingMode = 1;
    s1.gainCode = 1282;
    s1.holdingLevel = 0.05f;
    s1.baseVoltage = 0.04;
    s1.sweeps.clear();
    for (int w = 0; w < 2; ++w) {
        pl::SweepSpec sw;
        sw.sweepTime = 600.0 + w;
        sw.stimIndex = 2;
        sw.sweepNumber = w + 1;
        sw.dataScale = 1e-3;
        sw.dataFormat = 5;  // not a format code: SweepFlags bit 2 is clear
        sw.trace0 = ramp(6, -5, 3);
        s1.sweeps.push_back(sw);
    }
    a.series.push_back(s1);
    d.pulse.groups.push_back(a);

    pl::GroupSpec b;
    b.label = "PlGroupB";
    b.series.clear();
    pl::SeriesSpec s2;
    s2.recordingMode = 5;
    s2.gainCode = 2;
    s2.sweeps.clear();
    pl::SweepSpec sw;
    sw.sweepTime = 700.25;
    sw.stimIndex = 1;
    sw.trace0 = ramp(20, -1000, 111);
    s2.sweeps.push_back(sw);
    b.series.push_back(s2);
    d.pulse.groups.push_back(b);

    // A group whose one series has no sweeps: its series-wide values come from the series record alone.
    pl::GroupSpec c;
    c.label = "PlGroupC";
    c.series.clear();
    pl::SeriesSpec s3;
    s3.bandwidth = 1234.5;
    s3.recordingMode = 1;
    s3.holdingLevel = 0.025f;
    s3.sweeps.clear();
    c.series.push_back(s3);
    d.pulse.groups.push_back(c);
    return d;
}

void writeCut() {
    // One trace of 10 samples whose DataOffset lies 6 bytes before the end of the file: 3 samples can be read.
    pm::Recording r;
    r.pulse.groups[0].series[0].sweeps[0].traces[0].samples = ramp(10, 1, 1);
    const size_t size = r.bundle().size();
    r.editPul = [size](Tree& tree) {
        tree.root.children[0].children[0].children[0].children[0].i32(40, static_cast<int32_t>(size - 6));
    };
    r.writeBundle(at("pm_cut.dat"));
}

pm::SegmentSpec segment(uint8_t segmentClass, double level, double seconds, uint8_t storeKind = 1) {
    pm::SegmentSpec spec;
    spec.segmentClass = segmentClass;
    spec.voltage = level;
    spec.duration = seconds;
    spec.storeKind = storeKind;
    spec.durationFactor = 1.0;
    return spec;
}

pm::TraceSpec mixTrace(const std::string& label, const std::string& unit, double scale, double interval,
                       Samples samples) {
    pm::TraceSpec t;
    t.label = label;
    t.yUnit = unit;
    t.dataScale = scale;
    t.xInterval = interval;
    t.samples = std::move(samples);
    return t;
}

pm::SeriesSpec emptySeries(const std::string& label, double time) {
    pm::SeriesSpec series;
    series.label = label;
    series.seriesTime = time;
    series.sweeps.clear();
    return series;
}

// The series "Varying": sweeps of 2, 1 and 2 traces; the second trace's scale differs in the last sweep.
pm::SeriesSpec varyingSeries() {
    pm::SeriesSpec series = emptySeries("Varying", 10.0);
    const double voltageScales[3] = {1e-4, 0.0, 2e-4};
    for (int w = 0; w < 3; ++w) {
        pm::SweepSpec sweep;
        sweep.stimIndex = 2;
        sweep.sweepNumber = w + 1;
        sweep.sweepTime = 10.0 + 0.5 * w;
        sweep.traces = {mixTrace("Imon", "A", 1e-12, 1e-4, ramp(20, -100 + 7 * w, 11))};
        sweep.traces[0].zeroOffset = 2e-12 * w;
        if (w != 1) {
            pm::TraceSpec voltage = mixTrace("Vmon", "V", voltageScales[w], 1e-4, ramp(20, 300, -31));
            voltage.stimChannel = 1;
            sweep.traces.push_back(voltage);
        }
        series.sweeps.push_back(sweep);
    }
    series.sweeps[0].markers = {0.0005, 0.0, 0.0015, 0.0};
    series.sweeps[2].traces[0].markers = {0.001, 0, 0, 0, 0, 0, 0, 0, 0, 0.0019};
    return series;
}

// The series "Long": one sweep of two interleaved traces of 50,000 samples; the current is recorded in
// whole-cell mode, the voltage in current clamp.
pm::SeriesSpec longSeries() {
    pm::SeriesSpec series = emptySeries("Long", 20.0);
    pm::SweepSpec sweep;
    sweep.stimIndex = 1;
    sweep.sweepTime = 20.0;
    sweep.interleaveBlock = 512;
    const size_t n = 50000;
    sweep.traces = {
        mixTrace("Imon", "A", 3.0517578125e-13 * 1.7, 5e-5,
                 Samples::generated(n, [](size_t i) { return static_cast<double>((i * 7919) % 65536) - 32768; })),
        mixTrace("Vmon", "V", 1e-7 / 3.0, 5e-5,
                 Samples::generated(n, [](size_t i) { return static_cast<double>((i * 104729) % 60001) - 30000; }))};
    sweep.traces[1].recordingMode = 4;
    sweep.traces[1].stimChannel = 2;
    series.sweeps.push_back(sweep);
    return series;
}

// The series "Nothing": a trace whose format code stores nothing beside one that stores samples.
pm::SeriesSpec nothingSeries() {
    pm::SeriesSpec series = emptySeries("Nothing", 30.0);
    pm::SweepSpec sweep;
    sweep.stimIndex = 3;
    sweep.sweepTime = 30.25;
    pm::TraceSpec none = mixTrace("None", "V", 1e-3, 1e-4, ramp(8, 1, 1));
    none.dataFormat = 9;
    sweep.traces = {mixTrace("Imon", "A", 1e-12, 1e-4, ramp(8, 5, -3)), none};
    series.sweeps.push_back(sweep);
    return series;
}

pm::Recording neoRecording() {
    pm::Recording r;
    r.pulse.groups.clear();
    pm::GroupSpec group;
    group.label = "Mix";
    group.series = {varyingSeries(), longSeries(), nothingSeries()};
    r.pulse.groups.push_back(group);
    r.stim.stimulations.clear();
    pm::StimulationSpec longStim;
    longStim.channels = {
        pm::ChannelSpec{
            1,
            -0.07,
            {segment(0, -0.07, 0.5), segment(1, 0.03, 1.0), segment(0, -0.07, 1.0), segment(0, -0.07, 0.25, 0)}},
        pm::ChannelSpec{1, 0.0, {segment(0, 1e-10, 2.5)}},
    };
    r.stim.stimulations.push_back(longStim);
    pm::StimulationSpec varyingStim;
    varyingStim.sweepCount = 3;
    varyingStim.channels = {pm::ChannelSpec{2, -0.07, {segment(0, -0.07, 0.001), segment(0, -0.05, 0.001)}}};
    r.stim.stimulations.push_back(varyingStim);
    r.stim.stimulations.push_back(pm::StimulationSpec{});
    return r;
}

// A series per recording mode code, and one whose command is not rebuilt (a sine segment).
pm::Recording modesRecording() {
    pm::Recording r;
    r.pulse.groups.clear();
    pm::GroupSpec group;
    group.label = "Modes";
    group.series.clear();
    for (int mode = 0; mode <= 9; ++mode) {
        pm::SeriesSpec series = emptySeries(mode == 9 ? "Sine" : "Mode " + std::to_string(mode), 40.0 + mode);
        pm::SweepSpec sweep;
        sweep.stimIndex = mode == 9 ? 2 : 1;
        sweep.sweepTime = 40.5 + mode;
        sweep.traces = {mixTrace("Imon-1", "A", 1e-12, 1e-4, ramp(10, -50, 9)),
                        mixTrace("Vmon-1", "V", 1e-4, 1e-4, ramp(10, 300, -7)),
                        mixTrace("Imon-2", "A", 2e-12, 1e-4, ramp(10, 40, -3))};
        for (pm::TraceSpec& trace : sweep.traces) trace.recordingMode = static_cast<uint8_t>(mode == 9 ? 3 : mode);
        sweep.traces[2].stimChannel = 2;
        series.sweeps.push_back(sweep);
        group.series.push_back(series);
    }
    r.pulse.groups.push_back(group);
    r.stim.stimulations.clear();
    pm::StimulationSpec steps;
    steps.channels = {pm::ChannelSpec{1, -0.07, {segment(0, -0.07, 0.0004), segment(1, -0.02, 0.0006)}},
                      pm::ChannelSpec{1, 0.0, {segment(0, 0.0, 0.0005), segment(0, 0.01, 0.0005)}}};
    r.stim.stimulations.push_back(steps);
    pm::StimulationSpec sine;
    sine.channels = {pm::ChannelSpec{1, -0.07, {segment(2, -0.07, 0.001)}}};
    r.stim.stimulations.push_back(sine);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    try {
        bundleRecording().writeBundle(at("pm_bundle.dat"));
        siblingRecording().sibling(g_dir, "pm_sibling", "DAT1");
        pulseDataSet().write(g_dir, "pl_set");
        writeCut();
        neoRecording().writeBundle(at("neo_mix.dat"));
        modesRecording().writeBundle(at("pm_modes.dat"));

        pm::Recording fewer;
        fewer.pulse.groups[0].series[0].sweeps.clear();
        for (int w = 0; w < 3; ++w) {
            pm::SweepSpec sweep;
            sweep.sweepNumber = w + 1;
            sweep.traces.clear();
            for (int t = 0; t < 3 - w; ++t) sweep.traces.push_back(currentTrace(10 + 10 * t, w));
            fewer.pulse.groups[0].series[0].sweeps.push_back(sweep);
        }
        fewer.writeBundle(at("pm_fewer.dat"));

        pm::Recording noGroup;
        noGroup.pulse.groups.clear();
        noGroup.writeBundle(at("pm_nogroup.dat"));

        pm::Recording badTimes;
        pm::SeriesSpec& times = badTimes.pulse.groups[0].series[0];
        times.seriesTime = std::nan("");
        times.sweeps.clear();
        const double stored[] = {std::nan(""), HUGE_VAL, 1e300, -1e15, 1000.0};
        for (int w = 0; w < 5; ++w) {
            pm::SweepSpec sweep;
            sweep.sweepNumber = w + 1;
            sweep.sweepTime = stored[w];
            times.sweeps.push_back(sweep);
        }
        badTimes.writeBundle(at("pm_badtimes.dat"));

        pm::Recording pulseStim;
        pulseStim.stim.rootVersion = 8;
        pulseStim.writeBundle(at("pm_pulsestim.dat"));

        writeFile(at("short.dat"), Bytes{'D', 'A', 'T'});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
