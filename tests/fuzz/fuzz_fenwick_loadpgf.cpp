// Fuzz target: Fenwick's LoadPGF on one stimulus tree file (the input). The list is walked through the records it
// returns; then a fixed recording whose sweeps and traces name stimulation records, channels, segments and sweep
// numbers inside and outside every list reads its stimulus values from it (GetSweepVoltage, GetTraceVHold, ...).
#include "fenwick.h"
#include "fenwick_walk.h"
#include "fuzz_support.h"
#include "recwriter.h"

using namespace fuzz;

namespace {

// Two series: one with three sweeps on stimulations 1, 2, 3 and traces on channels 1 and 2, one whose sweeps and
// traces name records that no small list holds (stimulation 40, channel -1 and 9, sweep numbers 0 and 1000).
rw::Bytes FixedBundle() {
    rw::pm::Recording rec;
    rw::pm::SeriesSpec stepped;
    stepped.sweeps.clear();
    for (int32_t w = 0; w < 3; ++w) {
        rw::pm::SweepSpec sweep;
        sweep.stimIndex = w + 1;
        sweep.sweepNumber = w + 1;
        sweep.sweepTime = 0.5 * w;
        rw::pm::TraceSpec second;
        second.stimChannel = 2;
        sweep.traces.push_back(second);
        stepped.sweeps.push_back(sweep);
    }
    rw::pm::SeriesSpec odd;
    odd.sweeps.clear();
    for (const int32_t number : {0, 1000}) {
        rw::pm::SweepSpec sweep;
        sweep.stimIndex = 40;
        sweep.sweepNumber = number;
        sweep.traces.front().stimChannel = -1;
        rw::pm::TraceSpec high;
        high.stimChannel = 9;
        sweep.traces.push_back(high);
        odd.sweeps.push_back(sweep);
    }
    rec.pulse.groups.front().series = {stepped, odd};
    rw::pm::BundleOptions options;
    options.slots = {rw::pm::Slot::dat(), rw::pm::Slot::pul()};
    return rec.bundle(options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pgf = ScratchPath("rec.pgf");
    static const std::string dat = ScratchPath("rec.dat");
    static const std::string empty = ScratchPath("empty.amp");
    static const bool ready = (WriteBytes(empty, nullptr, 0), WriteBytes(dat, FixedBundle()), true);
    (void)ready;

    WriteBytes(pgf, data, size);
    FUZZ_CHECK(OpenDATFile(LengthPrefixed(dat).data()) == 1);
    const TpmStimulationRecord* first = LoadPGF(pgf.c_str());
    WalkFenwickStimList(first);
    CheckFenwickError();
    Budget budget;
    WalkFenwickPulseTree(FenwickVariant::Of(size), budget);

    ResetFenwick(empty);
    RequireUnlocked(pgf);
    RequireUnlocked(dat);
    return 0;
}
