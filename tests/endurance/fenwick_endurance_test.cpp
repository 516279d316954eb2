// Long runs of Fenwick: many thousand cycles of opening recordings (sound and broken ones, in both layouts),
// loading every tree and every trace, disposing and closing leave the process with the same open descriptors and
// the same resident memory as after the first hundred cycles, and no lock on any file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwick.h"
#include "recwriter.h"
#include "usage.h"

#ifndef HEKA_ENDURANCE_CYCLES
#define HEKA_ENDURANCE_CYCLES 10000
#endif

namespace {

using heka_test::LengthPrefixed;
namespace pm = rw::pm;

constexpr int kCycles = HEKA_ENDURANCE_CYCLES;
constexpr int kSettleCycles = 100;
// Resident memory may differ by a few pages of allocator bookkeeping; a leak of one tree per cycle would be
// thousands of pages.
constexpr int64_t kResidentTolerance = 512 * 1024;

pm::TraceSpec Trace(int format, size_t samples) {
    pm::TraceSpec trace;
    trace.dataFormat = format;
    trace.samples = rw::Samples::generated(samples, [](size_t i) { return static_cast<double>(i % 50); });
    return trace;
}

// Two groups, three series of four sweeps of two traces (every sample format), a stimulus tree and an amplifier
// file: what a real recording holds, in small.
pm::Recording Demo() {
    pm::Recording rec;
    rec.pulse.groups.clear();
    for (int g = 0; g < 2; ++g) {
        pm::GroupSpec group;
        group.series.clear();
        for (int s = 0; s < 3; ++s) {
            pm::SeriesSpec series;
            series.sweeps.clear();
            for (int w = 0; w < 4; ++w) {
                pm::SweepSpec sweep;
                sweep.sweepNumber = w + 1;
                sweep.sweepTime = w;
                sweep.traces = {Trace(s, 200), Trace(3, 100)};
                sweep.traces[1].stimChannel = 2;
                series.sweeps.push_back(sweep);
            }
            group.series.push_back(series);
        }
        rec.pulse.groups.push_back(group);
    }
    rec.stim.stimulations.front().sweepCount = 4;
    rec.stim.stimulations.front().channels.resize(2);
    rec.amp = pm::AmpSpec{};
    rec.amp->series.resize(3);
    return rec;
}

struct Files {
    std::vector<std::string> dataFiles;  // each opened with OpenDATFile in every cycle
    std::string pul, pgf, amp, brokenAmp;
    std::vector<std::string> all;  // every file that exists, for the lock check
};

Files MakeFiles(const std::string& dir) {
    const pm::Recording demo = Demo();
    Files f;
    const auto path = [&](const std::string& name) { return dir + "/" + name; };

    const rw::Bytes bundle = demo.bundle();
    rw::writeFile(path("demo.dat"), bundle);
    rw::writeFile(path("cut.dat"), rw::truncated(bundle, bundle.size() * 3 / 5));  // trees end early
    pm::Recording pulseStim = demo;
    pulseStim.stim.rootVersion = 8;  // a Pulse stimulus tree: refused, the pulse tree is not read
    pm::BundleOptions stimFirst;
    stimFirst.slots = {pm::Slot::dat(), pm::Slot::pgf(), pm::Slot::pul()};
    pulseStim.writeBundle(path("pulsestim.dat"), stimFirst);
    pm::Recording badAmp = demo;
    badAmp.editAmp = [](rw::Tree& t) { t.magic = 0x65657254; };  // "Tree": the amplifier item is refused
    badAmp.writeBundle(path("badamp.dat"));
    demo.sibling(dir, "sibling");
    demo.sibling(dir, "nopgf");
    std::filesystem::remove(path("nopgf.pgf"));  // the sibling ".pgf" is missing
    f.dataFiles = {path("demo.dat"),    path("cut.dat"),   path("pulsestim.dat"), path("badamp.dat"),
                   path("sibling.dat"), path("nopgf.dat"), path("missing.dat")};
    // The demo recording of examples/ (copied, so that no other test finds it locked) and a copy cut short.
    const std::string example = heka_test::DemoPath("demo.dat");
    if (usage::CopyFile(example, path("example.dat")) &&
        usage::CopyFile(example, path("example-cut.dat"), std::filesystem::file_size(example) * 2 / 3)) {
        f.dataFiles.push_back(path("example.dat"));
        f.dataFiles.push_back(path("example-cut.dat"));
    }

    f.pul = path("sibling.pul");
    f.pgf = path("sibling.pgf");
    f.amp = path("sibling.amp");
    f.brokenAmp = path("broken.amp");
    const rw::Bytes amp = pm::toBytes(*demo.amp);
    rw::writeFile(f.brokenAmp, rw::truncated(amp, amp.size() / 2));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) f.all.push_back(entry.path().string());
    return f;
}

// Every trace of every series, as values and as points, into buffers of the lengths the exports give.
int64_t LoadEveryTrace(std::vector<double>& buffer) {
    int64_t loaded = 0;
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            const uint32_t traces = GetSweepTraceCount(GetSeriesSweep(series, 0));
            for (uint32_t t = 0; t < traces; ++t) {
                const int32_t length = SeriesPtrTraceLength(series, t);
                if (length <= 0) continue;
                buffer.resize(2 * static_cast<size_t>(length));
                double* cursor = buffer.data();
                loaded += LoadSeriesTrace(&cursor, g, s, t, 1, 1.0);
                cursor = buffer.data();
                loaded += LoadSeriesPoints(&cursor, g, s, t, 3, 1.0);
                SetTraceOfInterest(t);
                GetSeriesVHold(series);
                GetSweepVoltage(GetSeriesSweep(series, 0));
            }
        }
    }
    SetTraceOfInterest(0);
    return loaded;
}

// One cycle; returns the values loaded from the sound recording (the first data file).
int64_t Cycle(const Files& f, std::vector<double>& buffer) {
    int64_t demoValues = 0;
    for (size_t k = 0; k < f.dataFiles.size(); ++k) {
        OpenDATFile(LengthPrefixed(f.dataFiles[k]));
        const int64_t loaded = LoadEveryTrace(buffer);
        if (k == 0) demoValues = loaded;
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
    }
    LoadAmp(LengthPrefixed(f.amp));
    LoadAmp(LengthPrefixed(f.brokenAmp));  // fails and releases the amplifier tree
    LoadPGF(f.pgf.c_str());
    DisposeStimRecords();
    LoadPul(LengthPrefixed(f.pul));
    DisposePulseTree();
    GetLastHEKAError();
    return demoValues;
}

TEST(FenwickEndurance, CyclesLeaveNoDescriptorMemoryOrLockBehind) {
    const heka_test::ScratchDir dir("fenwick_endurance");
    const Files files = MakeFiles(dir.path());
    std::vector<double> buffer;
    // 2 groups x 3 series x 4 sweeps: 200 + 100 samples per sweep, as values and as points in blocks of 3.
    ASSERT_EQ(Cycle(files, buffer), 2 * 3 * 4 * (200 + 100 + 67 + 34));
    if (files.dataFiles.back().ends_with("example-cut.dat")) {
        ASSERT_EQ(OpenDATFile(LengthPrefixed(files.dataFiles[files.dataFiles.size() - 2])), 1)
            << "the example did not open";
        EXPECT_GT(LoadEveryTrace(buffer), 0);
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
    }
    for (int k = 1; k < kSettleCycles; ++k) Cycle(files, buffer);
    const int descriptors = heka_test::OpenDescriptors();
    [[maybe_unused]] const int64_t resident = heka_test::ResidentBytes();
    for (int k = kSettleCycles; k < kCycles; ++k) Cycle(files, buffer);

    EXPECT_EQ(heka_test::OpenDescriptors(), descriptors);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer keeps freed memory in quarantine, so resident memory is compared without it; there its
    // leak checker looks for what the libraries fail to release.)
    EXPECT_LE(heka_test::ResidentBytes(), resident + kResidentTolerance) << "resident memory grew over the cycles";
#endif
    for (const std::string& path : files.all) EXPECT_TRUE(heka_test::Lockable(path)) << path << " is still locked";
}

}  // namespace
