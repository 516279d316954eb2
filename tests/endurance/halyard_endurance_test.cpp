// Long runs of Halyard: many thousand cycles of loading Pulse data sets (sound and broken ones), loading every
// trace, disposing and closing leave the process with the same open descriptors and the same resident memory as
// after the first hundred cycles, and no lock on any file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyard.h"
#include "recwriter.h"
#include "usage.h"

#ifndef HEKA_ENDURANCE_CYCLES
#define HEKA_ENDURANCE_CYCLES 10000
#endif

namespace {

using heka_test::LengthPrefixed;
namespace pl = rw::pl;

constexpr int kCycles = HEKA_ENDURANCE_CYCLES;
constexpr int kSettleCycles = 100;
constexpr int64_t kResidentTolerance = 512 * 1024;

// Two groups of three series of four sweeps with two traces each, on two stimulations.
pl::DataSet Demo() {
    pl::DataSet set;
    set.stim.stimulations.resize(2);
    set.pulse.groups.clear();
    for (int g = 0; g < 2; ++g) {
        pl::GroupSpec group;
        group.series.clear();
        for (int s = 0; s < 3; ++s) {
            pl::SeriesSpec series;
            series.sweeps.clear();
            for (int w = 0; w < 4; ++w) {
                pl::SweepSpec sweep;
                sweep.stimIndex = 1 + s % 2;
                sweep.sweepNumber = w + 1;
                sweep.sweepTime = w;
                sweep.hasSecondTrace = true;
                sweep.trace0 = rw::Samples::generated(200, [](size_t i) { return static_cast<double>(i); });
                sweep.trace1 = rw::Samples::generated(200, [](size_t i) { return -static_cast<double>(i); });
                series.sweeps.push_back(sweep);
            }
            group.series.push_back(series);
        }
        set.pulse.groups.push_back(group);
    }
    return set;
}

struct Files {
    std::vector<std::string> sets;  // stems of the data sets loaded in every cycle (".pul" and ".dat" beside)
    std::vector<std::string> all;
};

Files MakeFiles(const std::string& dir) {
    const pl::DataSet demo = Demo();
    demo.write(dir, "demo");
    pl::DataSet cut = demo;  // the pulse tree ends early
    cut.editPul = [](rw::Tree& t) {
        t.root.children.resize(1);
        t.root.childCountOverride = 5;
    };
    cut.write(dir, "cut");
    pl::DataSet patchMaster = demo;  // a PatchMaster stimulus tree: refused, the pulse tree is not read
    patchMaster.stim.version = 1000;
    patchMaster.write(dir, "patchmaster");
    demo.write(dir, "nopgf");
    std::filesystem::remove(dir + "/nopgf.pgf");
    demo.write(dir, "nopul");
    std::filesystem::remove(dir + "/nopul.pul");
    Files f;
    for (const char* stem : {"demo", "cut", "patchmaster", "nopgf", "nopul", "missing"})
        f.sets.push_back(dir + "/" + stem);
    // The Pulse demo data set of examples/ (copied, so that no other test finds it locked) and a copy of it whose
    // pulse tree is cut short.
    const std::string example = heka_test::DemoPath("pulse_demo");
    bool copied = true;
    for (const char* extension : {".dat", ".pul", ".pgf"}) {
        copied = copied && usage::CopyFile(example + extension, dir + "/example" + extension);
        copied = copied && usage::CopyFile(example + extension, dir + "/example-cut" + extension);
    }
    if (copied) {
        std::filesystem::resize_file(dir + "/example-cut.pul", std::filesystem::file_size(example + ".pul") / 2);
        f.sets.push_back(dir + "/example");
        f.sets.push_back(dir + "/example-cut");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) f.all.push_back(entry.path().string());
    return f;
}

int64_t LoadEveryTrace(std::vector<double>& buffer) {
    int64_t loaded = 0;
    for (uint32_t g = 0; g < GroupsCount(); ++g) {
        const TGroupRecord* group = GetGroup(g);
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TSeriesRecord* series = GetGroupSeries(group, s);
            const int32_t length = SeriesPTRLength(series);
            if (length <= 0) continue;
            buffer.resize(2 * static_cast<size_t>(length));
            for (uint32_t t = 0; t < 2; ++t) {
                double* cursor = buffer.data();
                loaded += LoadSeriesTrace(&cursor, g, s, t, 1, 1.0);
                cursor = buffer.data();
                loaded += LoadSeriesPoints(&cursor, g, s, t, 3, 1.0);
            }
            GetSeriesSamplingRate(series);
            GetSweepVoltage(GetSeriesSweep(series, 0));
        }
    }
    return loaded;
}

int64_t Cycle(const Files& f, std::vector<double>& buffer) {
    int64_t demoValues = 0;
    for (size_t k = 0; k < f.sets.size(); ++k) {
        OpenDATFile(LengthPrefixed(f.sets[k] + ".dat"));
        LoadPul(LengthPrefixed(f.sets[k] + ".pul"));
        const int64_t loaded = LoadEveryTrace(buffer);
        if (k == 0) demoValues = loaded;
        DisposePulseTree();
        DisposeStimRecords();
        CloseDATFile();
    }
    LoadPGF(LengthPrefixed(f.sets[0] + ".pgf"));
    DisposeStimRecords();
    GetLastHEKAError();
    return demoValues;
}

TEST(HalyardEndurance, CyclesLeaveNoDescriptorMemoryOrLockBehind) {
    const heka_test::ScratchDir dir("halyard_endurance");
    const Files files = MakeFiles(dir.path());
    std::vector<double> buffer;
    // 6 series x 4 sweeps x 2 traces of 200 samples, as values and as points in blocks of 3.
    ASSERT_EQ(Cycle(files, buffer), 6 * 4 * 2 * (200 + 67));
    if (files.sets.back().ends_with("example-cut")) {
        const std::string example = files.sets[files.sets.size() - 2];
        ASSERT_NE(LoadPul(LengthPrefixed(example + ".pul")), nullptr) << "the example did not load";
        ASSERT_EQ(OpenDATFile(LengthPrefixed(example + ".dat")), 1);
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
    // (AddressSanitizer keeps freed memory in quarantine; there its leak checker looks for what is not released.)
    EXPECT_LE(heka_test::ResidentBytes(), resident + kResidentTolerance) << "resident memory grew over the cycles";
#endif
    for (const std::string& path : files.all) EXPECT_TRUE(heka_test::Lockable(path)) << path << " is still locked";
}

}  // namespace
