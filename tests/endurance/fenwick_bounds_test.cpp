// Memory bounds of Fenwick. Files that declare 2^31 - 1 records at a level, enormous level counts and sizes, or a
// list larger than the system grants, are loaded in a child process whose address space is limited to 1 GiB.
// Every count that the bytes left in the file cannot hold fails as a short read ("Stream read error", under the
// loader's code) before memory is reserved for it, and leaves 0 as the count of that list; a reservation that the
// system refuses is a failure of the load, not a crash; and the library then loads a sound file as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fenwick.h"
#include "recwriter.h"
#include "usage.h"

namespace {

using heka_test::LengthPrefixed;
using rw::Bytes;
namespace pm = rw::pm;

constexpr uint64_t kAddressSpace = uint64_t{1} << 30;
constexpr int32_t kHuge = 0x7FFFFFFF;
constexpr int32_t kAnyCode = -1;
const char* const kStreamReadError = "Stream read error";

enum class Loader { Pul, Pgf, Amp, Bundle };

struct Case {
    std::string name;
    Loader loader;
    Bytes bytes;
    int32_t code;                          // the code the load stores, or kAnyCode
    const char* message;                   // its message, or null when any will do
    std::function<std::string()> holds{};  // what the tree must hold afterwards: "" when it does
};

// Two records at every level, so that a record stepped over by an enormous level size is followed by a read.
pm::PulseSpec PulseTwos() {
    pm::PulseSpec spec;
    pm::SweepSpec sweep;
    sweep.traces.resize(2);
    pm::SeriesSpec series;
    series.sweeps = {sweep, sweep};
    pm::GroupSpec group;
    group.series = {series, series};
    spec.groups = {group, group};
    return spec;
}

pm::StimSpec StimTwos() {
    pm::StimSpec spec;
    pm::ChannelSpec channel;
    channel.segments.resize(2);
    pm::StimulationSpec stimulation;
    stimulation.channels = {channel, channel};
    spec.stimulations = {stimulation, stimulation};
    return spec;
}

pm::AmpSpec AmpTwos() {
    pm::AmpSpec spec;
    spec.series = {pm::AmpSeriesSpec{Bytes{}, {Bytes{}, Bytes{}}}, pm::AmpSeriesSpec{Bytes{}, {Bytes{}, Bytes{}}}};
    return spec;
}

template <class Spec>
Bytes Edited(const Spec& spec, const std::function<void(rw::Tree&)>& edit) {
    rw::Tree tree = pm::toTree(spec);
    edit(tree);
    return tree.serialize();
}

// The bytes with a 32-bit value put at offset (header fields that the writer would otherwise honour, such as a
// level size it would pad every record to).
Bytes Patched(Bytes bytes, size_t offset, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
    return bytes;
}

Bytes Padded(Bytes bytes, size_t extra) {
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}

std::string Expect(bool condition, const std::string& what) { return condition ? "" : what + "; "; }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const pm::PulseSpec pulse = PulseTwos();
    const auto group0 = [] { return GetGroup(0); };
    const auto series00 = [=] { return GetGroupSeries(group0(), 0); };

    // Pulse tree: a count of 2^31 - 1 at every level, the level count, the level sizes.
    cases.push_back({"2^31-1 groups", Loader::Pul,
                     Edited(pulse, [](rw::Tree& t) { t.root.childCountOverride = kHuge; }), 9, kStreamReadError,
                     [] { return Expect(GroupsCount() == 0, "group count not 0"); }});
    cases.push_back({"2^31-1 series", Loader::Pul,
                     Edited(pulse, [](rw::Tree& t) { t.root.children[0].childCountOverride = kHuge; }), 9,
                     kStreamReadError, [=] {
                         return Expect(GroupsCount() == 2, "groups not kept") +
                                Expect(GetGroupSeriesCount(group0()) == 0, "series count not 0");
                     }});
    cases.push_back({"2^31-1 sweeps", Loader::Pul,
                     Edited(pulse, [](rw::Tree& t) { t.root.children[0].children[0].childCountOverride = kHuge; }), 9,
                     kStreamReadError,
                     [=] { return Expect(GetSeriesSweepsCount(series00()) == 0, "sweep count not 0"); }});
    cases.push_back(
        {"2^31-1 traces", Loader::Pul,
         Edited(pulse, [](rw::Tree& t) { t.root.children[0].children[0].children[0].childCountOverride = kHuge; }), 9,
         kStreamReadError, [=] {
             const TpmSweepRecord* sweep = GetSeriesSweep(series00(), 0);
             return Expect(sweep != nullptr && sweep->Traces == nullptr, "trace list reserved") +
                    Expect(GetSweepTraceCount(sweep) == 0, "trace count not 0");
         }});
    cases.push_back({"2^31-1 pulse levels", Loader::Pul,
                     Edited(pulse, [](rw::Tree& t) { t.levelCountOverride = kHuge; }), 9, kStreamReadError,
                     [] { return Expect(GroupsCount() == 0, "group count not 0"); }});
    const Bytes pulseBytes = pm::toBytes(pulse);
    for (size_t level = 0; level < 5; ++level) {
        cases.push_back({"pulse level " + std::to_string(level) + " of 2^31-1 bytes", Loader::Pul,
                         Patched(pulseBytes, 8 + 4 * level, kHuge), 9, kStreamReadError});
        for (const uint32_t size : {0x80000000u, 0xFFFFFFFFu})
            cases.push_back({"pulse level " + std::to_string(level) + " of " + std::to_string(size) + " bytes",
                             Loader::Pul, Patched(pulseBytes, 8 + 4 * level, size), kAnyCode, nullptr});
    }
    // A million series in a file that holds their child counts: 1.4 GB of records, more than the process may map.
    cases.push_back(
        {"a series list the system refuses", Loader::Pul,
         Padded(Edited(pm::PulseSpec{}, [](rw::Tree& t) { t.root.children[0].childCountOverride = 1000000; }),
                4 * 1000000 + 4096),
         9, nullptr, [=] { return Expect(GetGroupSeriesCount(group0()) == 0, "series count not 0"); }});

    // Stimulus tree.
    const pm::StimSpec stim = StimTwos();
    cases.push_back({"2^31-1 stimulations", Loader::Pgf,
                     Edited(stim, [](rw::Tree& t) { t.root.childCountOverride = kHuge; }), 10, kStreamReadError,
                     [] { return Expect(StimRecordsCount() == 0, "stimulation count not 0"); }});
    cases.push_back({"2^31-1 channels", Loader::Pgf,
                     Edited(stim, [](rw::Tree& t) { t.root.children[0].childCountOverride = kHuge; }), 10,
                     kStreamReadError});
    cases.push_back({"2^31-1 segments", Loader::Pgf,
                     Edited(stim, [](rw::Tree& t) { t.root.children[0].children[0].childCountOverride = kHuge; }), 10,
                     kStreamReadError});
    cases.push_back({"2^31-1 sweeps of a stimulation", Loader::Pgf,
                     Edited(stim, [](rw::Tree& t) { t.root.children[0].i32(144, kHuge); }), 10, nullptr});
    cases.push_back({"2^31-1 stimulus levels", Loader::Pgf,
                     Edited(stim, [](rw::Tree& t) { t.levelCountOverride = kHuge; }), 10, kStreamReadError});
    const Bytes stimBytes = pm::toBytes(stim);
    for (size_t level = 0; level < 4; ++level) {
        cases.push_back({"stimulus level " + std::to_string(level) + " of 2^31-1 bytes", Loader::Pgf,
                         Patched(stimBytes, 8 + 4 * level, kHuge), 10, kStreamReadError});
        cases.push_back({"stimulus level " + std::to_string(level) + " of 2^32-1 bytes", Loader::Pgf,
                         Patched(stimBytes, 8 + 4 * level, 0xFFFFFFFFu), kAnyCode, nullptr});
    }

    // Amplifier file.
    const pm::AmpSpec amp = AmpTwos();
    cases.push_back({"2^31-1 amplifier series", Loader::Amp,
                     Edited(amp, [](rw::Tree& t) { t.root.childCountOverride = kHuge; }), 12, kStreamReadError});
    cases.push_back({"2^31-1 amplifier states", Loader::Amp,
                     Edited(amp, [](rw::Tree& t) { t.root.children[0].childCountOverride = kHuge; }), 12,
                     kStreamReadError});
    cases.push_back({"2^31-1 amplifier levels", Loader::Amp,
                     Edited(amp, [](rw::Tree& t) { t.levelCountOverride = kHuge; }), 12, kStreamReadError});
    const Bytes ampBytes = pm::toBytes(amp);
    for (size_t level = 0; level < 3; ++level)
        cases.push_back({"amplifier level " + std::to_string(level) + " of 2^31-1 bytes", Loader::Amp,
                         Patched(ampBytes, 8 + 4 * level, kHuge), 12, kStreamReadError});

    // A bundle whose pulse item declares 2^31 - 1 groups: code 18 after the pulse loader's "Stream read error".
    pm::Recording bundle;
    bundle.editPul = [](rw::Tree& t) { t.root.childCountOverride = kHuge; };
    cases.push_back({"a bundle of 2^31-1 groups", Loader::Bundle, bundle.bundle(), 18, kStreamReadError});
    return cases;
}

// Loads the case's file in the limited child and reports what differs from the case; then a sound file of the
// same kind must load.
std::string LoadCase(const Case& c, const std::string& path, const std::string& dir) {
    std::string report;
    switch (c.loader) {
        case Loader::Pul: LoadPul(LengthPrefixed(path)); break;
        case Loader::Pgf: LoadPGF(path.c_str()); break;
        case Loader::Amp: LoadAmp(LengthPrefixed(path)); break;
        case Loader::Bundle: report += Expect(OpenDATFile(LengthPrefixed(path)) == 0, "bundle opened"); break;
    }
    const int32_t code = GetLastHEKAError();
    const std::string message = heka_test::TextOf(GetHEKAErrorMessage);
    if (c.code != kAnyCode && code != c.code) report += "code " + std::to_string(code) + "; ";
    if (c.message != nullptr && message != c.message) report += "message \"" + message + "\"; ";
    if (c.holds) report += c.holds();
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();

    const uint8_t opened = OpenDATFile(LengthPrefixed(dir + "/sound.dat"));
    report += Expect(opened == 1 && GetLastHEKAError() == 0, "a sound bundle did not open afterwards");
    report += Expect(GroupsCount() == 1 && StimRecordsCount() == 1, "the sound bundle's trees are missing");
    double values[4];
    double* cursor = values;
    report += Expect(LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0) == 4, "the sound bundle's trace did not load");
    TpmAmpSeriesRecord** ampTree = LoadAmp(LengthPrefixed(dir + "/sound.amp"));
    report += Expect(ampTree != nullptr && *ampTree != nullptr && GetLastHEKAError() == 0,
                     "a sound amplifier file did not load afterwards");
    CloseDATFile();
    return report;
}

TEST(FenwickBounds, HugeDeclaredCountsFailCleanlyInALimitedAddressSpace) {
    const heka_test::ScratchDir scratch("fenwick_bounds");
    const std::string& dir = scratch.path();
    pm::Recording sound;
    sound.amp = pm::AmpSpec{};
    sound.writeBundle(dir + "/sound.dat");
    rw::writeFile(dir + "/sound.amp", pm::toBytes(*sound.amp));
    const std::vector<Case> cases = Cases();
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string path = dir + "/case" + std::to_string(k);
        rw::writeFile(path, c.bytes);
        EXPECT_EQ(usage::InLimitedChild(kAddressSpace, [&] { return LoadCase(c, path, dir); }), "") << c.name;
    }
}

}  // namespace
