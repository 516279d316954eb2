// make_demo OUTDIR: writes the demo recordings of examples/ with the project's recording writer.
//
//   OUTDIR/demo.dat                  a PatchMaster bundle: group "Cell 1" with an IV series (10 sweeps stepping
//                                    from -80 mV by 10 mV, traces "Imon" in A and "Vmon" in V, 20 kHz), a short
//                                    capacitance series "Cap" and a series "Ramp" (3 sweeps of a ramp from -100 mV
//                                    to +40 mV over 100, 200 and 400 ms); the stimulus tree describes every
//                                    segment of each protocol (the traces hold them all), amplifier file included
//   OUTDIR/pulse_demo.dat/.pul/.pgf  a Pulse data set: an IV series of 9 sweeps from -100 mV by 15 mV, 10 kHz
//
// The currents come from a small model of a whole-cell recording: leak, residual capacitive transients, a fast
// transient inward (sodium-like) and a delayed outward (potassium-like) current, the amplifier's low-pass
// filter and noise from a fixed-seed generator, so every run writes the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recwriter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64 with Box-Muller: the same numbers on every platform.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed) {}
    double gaussian() {
        const double u1 = (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

// A protocol as the stimulus tree describes it and as the model cell receives it: the holding level, then
// segments one after another. A segment has its level (V) and duration (s) in the first sweep; the level steps by
// levelStep from sweep to sweep and the duration is multiplied by durationFactor. A ramp runs from the level where
// the segment before it ends to its own.
struct Segment {
    double level = -0.07;
    double seconds = 0.0;
    double levelStep = 0.0;
    double durationFactor = 1.0;
    bool ramp = false;
};

struct Protocol {
    double holding = -0.07;  // V
    double interval = 5e-5;  // s per sample
    int32_t sweeps = 1;
    int32_t voltageSegment = 2;       // 1-based: the segment whose level is each sweep's voltage
    double transientFraction = 0.12;  // capacitive transient left after C-slow compensation
    std::vector<Segment> segments;
};

double LevelIn(const Segment& segment, int32_t sweep) { return segment.level + segment.levelStep * sweep; }
double DurationIn(const Segment& segment, int32_t sweep) {
    return segment.seconds * std::pow(segment.durationFactor, sweep);
}

// The command of one sweep, one value per sample.
std::vector<double> Command(const Protocol& p, int32_t sweep) {
    std::vector<double> command;
    double level = p.holding;
    for (const Segment& segment : p.segments) {
        const double target = LevelIn(segment, sweep);
        const auto samples = static_cast<size_t>(std::lround(DurationIn(segment, sweep) / p.interval));
        for (size_t i = 0; i < samples; ++i)
            command.push_back(segment.ramp
                                  ? level + (target - level) * static_cast<double>(i) / static_cast<double>(samples)
                                  : target);
        level = target;
    }
    return command;
}

struct Sweep {
    std::vector<double> current;  // A
    std::vector<double> voltage;  // V, the membrane potential the amplifier reports
};

// The cell: input resistance 1.2 GOhm, 20 pF behind 10 MOhm series resistance, Hodgkin-Huxley-like channels.
// The clamp brings the membrane to the command with a short delay; what C-slow compensation leaves of the
// capacitive current follows the command through the series resistance.
Sweep Simulate(const std::vector<double>& command, const Protocol& p, Noise& noise, double humPhase) {
    constexpr double kRm = 1.2e9, kLeakReversal = -0.068, kRs = 1.0e7, kCm = 20e-12;
    constexpr double kGNa = 60e-9, kENa = 0.060, kGK = 12e-9, kEK = -0.088;
    constexpr double kClampTau = 1.2e-4, kFilterTau = 1.0 / (2.0 * kPi * 2900.0);
    const double dt = p.interval;
    auto relax = [dt](double tau) { return 1.0 - std::exp(-dt / tau); };
    auto mInf = [](double v) { return 1.0 / (1.0 + std::exp(-(v + 0.038) / 0.006)); };
    auto hInf = [](double v) { return 1.0 / (1.0 + std::exp((v + 0.065) / 0.007)); };
    auto nInf = [](double v) { return 1.0 / (1.0 + std::exp(-(v + 0.025) / 0.009)); };
    double m = mInf(p.holding), h = hInf(p.holding), n = nInf(p.holding);
    double vm = p.holding, charged = p.holding, filtered = 0.0;
    Sweep out;
    out.current.reserve(command.size());
    out.voltage.reserve(command.size());
    for (size_t i = 0; i < command.size(); ++i) {
        vm += (command[i] - vm) * relax(kClampTau);
        // Gates relax towards their steady states; the outward current deactivates more slowly.
        m += (mInf(vm) - m) * relax(2.5e-4);
        h += (hInf(vm) - h) * relax(1.6e-3);
        n += (nInf(vm) - n) * relax(command[i] != p.holding ? 3.0e-3 : 6.0e-3);
        double current = (vm - kLeakReversal) / kRm + kGNa * m * m * m * h * (vm - kENa) + kGK * n * n * n * (vm - kEK);
        const double step = (command[i] - charged) * relax(kRs * kCm);
        charged += step;
        current += p.transientFraction * kCm * step / dt;
        const double t = static_cast<double>(i) * dt;
        current += 5e-12 * noise.gaussian() + 2e-12 * std::sin(2.0 * kPi * 50.0 * t + humPhase);
        filtered = i == 0 ? current : filtered + (current - filtered) * relax(kFilterTau);
        out.current.push_back(filtered);
        out.voltage.push_back(vm + 1.2e-4 * noise.gaussian());
    }
    return out;
}

// Raw stored values of physical samples for a trace of the given scale.
rw::Samples Raw(const std::vector<double>& physical, double scale) {
    std::vector<double> raw;
    raw.reserve(physical.size());
    for (const double v : physical) raw.push_back(v / scale);
    return rw::Samples(std::move(raw));
}

// Days from 1970-01-01 to a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The HEKA time stamp (seconds from 1990) that HEKATimeToDateTime shows as the given date and time, including
// the shift of 23296 s that the conversion adds to moments after 2001-09-09.
double HekaTime(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    const int64_t unix = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    const int64_t shifted = unix - 23296 > 1000000000 ? unix - 23296 : unix;
    return static_cast<double>(shifted - 631152000);
}

// ---- The PatchMaster bundle -------------------------------------------------------------------------------------

rw::pm::TraceSpec CurrentTrace() {
    rw::pm::TraceSpec t;
    t.label = "Imon";
    t.yUnit = "A";
    t.xUnit = "s";
    t.dataFormat = 0;
    t.yRange = 2e-8;
    t.dataScale = t.yRange / 32768.0;
    t.zeroOffset = 3.1e-12;
    t.xInterval = 5e-5;
    t.bandwidth = 2900.0;
    t.traceCSlow = 18.5e-12;
    t.recordingMode = 3;  // Whole-cell
    t.stimChannel = 1;
    return t;
}

rw::pm::TraceSpec VoltageTrace() {
    rw::pm::TraceSpec t = CurrentTrace();
    t.label = "Vmon";
    t.yUnit = "V";
    t.yRange = 1.0;
    t.dataScale = t.yRange / 32768.0;
    t.zeroOffset = 0.0;
    t.traceCSlow = 0.0;
    return t;
}

rw::pm::SeriesSpec ProtocolSeries(const std::string& label, int32_t stimIndex, const Protocol& protocol,
                                  bool withVoltage, double firstSweep, double sweepInterval, Noise& noise) {
    rw::pm::SeriesSpec series;
    series.label = label;
    series.seriesTime = firstSweep - 0.5;
    series.currentGain = 5e8;  // 0.5 mV/pA
    series.seriesCSlow = 18.5e-12;
    series.seriesConductance = 1.0 / 10.2e6;
    series.seriesOffset = 1.75e-3;
    series.sweeps.clear();
    for (int32_t k = 0; k < protocol.sweeps; ++k) {
        const Sweep sw = Simulate(Command(protocol, k), protocol, noise, 0.7 * k);
        rw::pm::SweepSpec sweep;
        sweep.stimIndex = stimIndex;
        sweep.sweepNumber = k + 1;
        sweep.sweepTime = firstSweep + sweepInterval * k;
        sweep.temperature = 22.4;
        sweep.traces.clear();
        rw::pm::TraceSpec current = CurrentTrace();
        current.samples = Raw(sw.current, current.dataScale);
        sweep.traces.push_back(current);
        if (withVoltage) {
            rw::pm::TraceSpec voltage = VoltageTrace();
            voltage.samples = Raw(sw.voltage, voltage.dataScale);
            sweep.traces.push_back(voltage);
        }
        series.sweeps.push_back(std::move(sweep));
    }
    return series;
}

// The protocol as a stimulation record of one channel: every segment stored, its level and duration stepped as
// the protocol steps them (factor 1 and an increment for levels, a factor for durations).
rw::pm::StimulationSpec Stimulation(const Protocol& protocol, double sweepInterval) {
    rw::pm::StimulationSpec stim;
    stim.sweepCount = protocol.sweeps;
    stim.sampleInterval = protocol.interval;
    stim.sweepInterval = sweepInterval;
    rw::pm::ChannelSpec channel;
    channel.voltageSegment = protocol.voltageSegment;
    channel.holdingLevel = protocol.holding;
    channel.segments.clear();
    for (const Segment& s : protocol.segments)
        channel.segments.push_back(rw::pm::SegmentSpec{.voltage = s.level,
                                                       .voltageFactor = 1.0,
                                                       .voltageIncrement = s.levelStep,
                                                       .segmentClass = static_cast<uint8_t>(s.ramp ? 1 : 0),
                                                       .storeKind = 1,
                                                       .duration = s.seconds,
                                                       .durationFactor = s.durationFactor});
    stim.channels = {channel};
    return stim;
}

// Holding, the step (the voltage segment), holding.
Protocol StepProtocol(int32_t sweeps, double first, double increment, double before, double step, double after) {
    Protocol p;
    p.sweeps = sweeps;
    p.segments = {Segment{.level = p.holding, .seconds = before},
                  Segment{.level = first, .seconds = step, .levelStep = increment},
                  Segment{.level = p.holding, .seconds = after}};
    return p;
}

// Holding, a step to -100 mV (the voltage segment), a ramp to +40 mV that lasts 100 ms in the first sweep and
// twice as long in each sweep after it, holding.
Protocol RampProtocol() {
    Protocol p;
    p.sweeps = 3;
    p.segments = {Segment{.level = p.holding, .seconds = 0.02}, Segment{.level = -0.1, .seconds = 0.02},
                  Segment{.level = 0.04, .seconds = 0.1, .durationFactor = 2.0, .ramp = true},
                  Segment{.level = p.holding, .seconds = 0.03}};
    return p;
}

void WriteBundle(const std::string& path) {
    Noise noise(20240314);
    rw::pm::Recording rec;
    const double start = HekaTime(2024, 3, 14, 10, 21, 5);

    const Protocol iv = StepProtocol(10, -0.08, 0.01, 0.02, 0.2, 0.08);
    Protocol cap = StepProtocol(3, -0.08, 0.0, 0.01, 0.02, 0.02);
    cap.transientFraction = 1.0;  // uncompensated, to measure the capacitance
    const Protocol ramp = RampProtocol();
    struct Series {
        const char* label;
        const Protocol& protocol;
        bool withVoltage;
        double start, sweepInterval;
    } const series[] = {
        {"IV", iv, true, start, 1.0}, {"Cap", cap, false, start + 24.0, 0.5}, {"Ramp", ramp, false, start + 40.0, 2.0}};

    rw::pm::GroupSpec group;
    group.label = "Cell 1";
    group.series.clear();
    rec.stim.stimulations.clear();
    // One amplifier series per pulse series, with one amplifier state each.
    rw::pm::AmpSpec amp;
    amp.series.clear();
    for (const Series& s : series) {
        const auto stimIndex = static_cast<int32_t>(group.series.size() + 1);
        group.series.push_back(
            ProtocolSeries(s.label, stimIndex, s.protocol, s.withVoltage, s.start, s.sweepInterval, noise));
        rec.stim.stimulations.push_back(Stimulation(s.protocol, s.sweepInterval));
        amp.series.push_back(rw::pm::AmpSeriesSpec{rw::Bytes(16, 0), {rw::Bytes(560, 0)}});
    }
    rec.pulse.groups = {group};
    rec.amp = amp;
    rec.writeBundle(path);
}

// ---- The Pulse data set -----------------------------------------------------------------------------------------

void WritePulseSet(const std::string& dir) {
    Noise noise(19980623);
    Protocol iv = StepProtocol(9, -0.1, 0.015, 0.02, 0.2, 0.08);
    iv.interval = 1e-4;
    rw::pl::DataSet set;
    rw::pl::StimulationSpec stim;
    stim.name = "IV";
    stim.xInterval = iv.interval;
    stim.voltageSegment = static_cast<int16_t>(iv.voltageSegment);
    stim.segments.clear();
    for (const Segment& s : iv.segments) stim.segments.push_back(rw::pl::SegmentSpec{s.level, 1.0, s.levelStep});
    set.stim.stimulations = {stim};

    rw::pl::SeriesSpec series;
    series.bandwidth = 3000.0;
    series.baseVoltage = iv.holding;
    series.temperature = 21.0;
    series.recordingMode = 3;
    series.gainCode = 257;  // 1 mV/pA, range 10 nA
    series.seriesConductance = 1e-7f;
    series.holdingLevel = static_cast<float>(iv.holding);
    series.seriesOffset = 1.2e-3f;
    series.sweeps.clear();
    const double start = HekaTime(1998, 6, 23, 14, 5, 12);
    const double scale = 1e-8 / 32768.0;
    for (int32_t k = 0; k < iv.sweeps; ++k) {
        const Sweep sw = Simulate(Command(iv, k), iv, noise, 0.9 * k);
        rw::pl::SweepSpec sweep;
        sweep.sweepTime = start + 2.0 * k;
        sweep.stimIndex = 1;
        sweep.sweepNumber = k + 1;
        sweep.dataScale = scale;
        sweep.sweepCSlow = 19e-12;
        sweep.zeroOffset = 2e-12;
        sweep.trace0 = Raw(sw.current, scale);
        series.sweeps.push_back(std::move(sweep));
    }
    rw::pl::GroupSpec group;
    group.label = "Cell 1";
    group.series = {series};
    set.pulse.groups = {group};
    set.write(dir, "pulse_demo");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        WriteBundle(dir + "/demo.dat");
        WritePulseSet(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
