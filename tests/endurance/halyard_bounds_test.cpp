// Memory bounds of Halyard. Pulse data sets whose trees declare 2^31 - 1 records at a level, enormous level counts
// and sizes, or a list larger than the system grants, are loaded in a child process whose address space is
// limited to 1 GiB. Every count that the bytes left in the file cannot hold fails as a short read ("Stream read
// error", under the loader's code) before memory is reserved for it; a reservation that the system refuses is a
// failure of the load, not a crash; and the library then loads a sound data set as usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "halyard.h"
#include "recwriter.h"
#include "usage.h"

namespace {

using heka_test::LengthPrefixed;
using rw::Bytes;
namespace pl = rw::pl;

constexpr uint64_t kAddressSpace = uint64_t{1} << 30;
constexpr int32_t kHuge = 0x7FFFFFFF;
constexpr int32_t kAnyCode = -1;
const char* const kStreamReadError = "Stream read error";

struct Case {
    std::string name;
    Bytes pul, pgf;
    int32_t code;         // the code LoadPul stores, or kAnyCode
    const char* message;  // its message, or null when any will do
};

// Two records at every level, so that a record stepped over by an enormous level size is followed by a read.
pl::DataSet Twos() {
    pl::DataSet set;
    set.stim.stimulations.front().segments.resize(2);
    set.stim.stimulations.resize(2, set.stim.stimulations.front());
    pl::SeriesSpec series;
    series.sweeps.resize(2);
    pl::GroupSpec group;
    group.series = {series, series};
    set.pulse.groups = {group, group};
    return set;
}

Bytes Edited(rw::Tree tree, const std::function<void(rw::Tree&)>& edit) {
    edit(tree);
    return tree.serialize();
}

Bytes Patched(Bytes bytes, size_t offset, uint32_t value) {
    for (size_t k = 0; k < 4; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
    return bytes;
}

std::vector<Case> Cases() {
    const pl::DataSet set = Twos();
    const rw::Tree pul = set.pulseTree("case");
    const rw::Tree pgf = pl::toTree(set.stim);
    const Bytes pulBytes = pul.serialize();
    const Bytes pgfBytes = pgf.serialize();
    std::vector<Case> cases;

    // Pulse tree.
    cases.push_back({"2^31-1 groups", Edited(pul, [](rw::Tree& t) { t.root.childCountOverride = kHuge; }), pgfBytes, 9,
                     kStreamReadError});
    cases.push_back({"2^31-1 series", Edited(pul, [](rw::Tree& t) { t.root.children[0].childCountOverride = kHuge; }),
                     pgfBytes, 9, kStreamReadError});
    cases.push_back({"2^31-1 sweeps",
                     Edited(pul, [](rw::Tree& t) { t.root.children[0].children[0].childCountOverride = kHuge; }),
                     pgfBytes, 9, kStreamReadError});
    cases.push_back({"2^31-1 pulse levels", Edited(pul, [](rw::Tree& t) { t.levelCountOverride = kHuge; }), pgfBytes, 9,
                     kStreamReadError});
    for (size_t level = 0; level < 4; ++level) {
        cases.push_back({"pulse level " + std::to_string(level) + " of 2^31-1 bytes",
                         Patched(pulBytes, 8 + 4 * level, kHuge), pgfBytes, 9, kStreamReadError});
        cases.push_back({"pulse level " + std::to_string(level) + " of 2^32-1 bytes",
                         Patched(pulBytes, 8 + 4 * level, 0xFFFFFFFFu), pgfBytes, kAnyCode, nullptr});
    }
    // Three million series in a file that holds their child counts: 1.3 GB of records, more than the process may
    // map.
    Bytes refused = Edited(pul, [](rw::Tree& t) { t.root.children[0].childCountOverride = 3000000; });
    refused.resize(refused.size() + 4 * 3000000 + 4096, 0);
    cases.push_back({"a series list the system refuses", refused, pgfBytes, 9, nullptr});

    // Stimulus tree, loaded first by LoadPul.
    cases.push_back({"2^31-1 stimulations", pulBytes,
                     Edited(pgf, [](rw::Tree& t) { t.root.childCountOverride = kHuge; }), 10, kStreamReadError});
    cases.push_back({"2^31-1 segments", pulBytes,
                     Edited(pgf, [](rw::Tree& t) { t.root.children[0].childCountOverride = kHuge; }), 10,
                     kStreamReadError});
    cases.push_back({"2^31-1 stimulus levels", pulBytes, Edited(pgf, [](rw::Tree& t) { t.levelCountOverride = kHuge; }),
                     10, kStreamReadError});
    for (size_t level = 0; level < 3; ++level) {
        cases.push_back({"stimulus level " + std::to_string(level) + " of 2^31-1 bytes", pulBytes,
                         Patched(pgfBytes, 8 + 4 * level, kHuge), 10, kStreamReadError});
        cases.push_back({"stimulus level " + std::to_string(level) + " of 2^32-1 bytes", pulBytes,
                         Patched(pgfBytes, 8 + 4 * level, 0xFFFFFFFFu), kAnyCode, nullptr});
    }
    return cases;
}

std::string Expect(bool condition, const std::string& what) { return condition ? "" : what + "; "; }

std::string LoadCase(const Case& c, const std::string& stem, const std::string& sound) {
    std::string report;
    TGroupRecord** groups = LoadPul(LengthPrefixed(stem + ".pul"));
    const int32_t code = GetLastHEKAError();
    const std::string message = heka_test::TextOf(GetHEKAErrorMessage);
    if (c.code != kAnyCode) {
        report += Expect(groups == nullptr, "the load did not fail");
        report += Expect(GroupsCount() == 0, "groups left after a failed load");
        if (code != c.code) report += "code " + std::to_string(code) + "; ";
    }
    if (c.message != nullptr && message != c.message) report += "message \"" + message + "\"; ";
    DisposePulseTree();
    DisposeStimRecords();

    report += Expect(LoadPul(LengthPrefixed(sound + ".pul")) != nullptr && GetLastHEKAError() == 0,
                     "a sound data set did not load afterwards");
    report += Expect(GroupsCount() == 1 && StimRecordsCount() == 1, "the sound data set's trees are missing");
    report += Expect(OpenDATFile(LengthPrefixed(sound + ".dat")) == 1, "the sound data file did not open");
    double values[4];
    double* cursor = values;
    report += Expect(LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0) == 4, "the sound trace did not load");
    CloseDATFile();
    return report;
}

TEST(HalyardBounds, HugeDeclaredCountsFailCleanlyInALimitedAddressSpace) {
    const heka_test::ScratchDir scratch("halyard_bounds");
    const std::string& dir = scratch.path();
    pl::DataSet().write(dir, "sound");
    const std::vector<Case> cases = Cases();
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::string stem = dir + "/case" + std::to_string(k);
        rw::writeFile(stem + ".pul", c.pul);
        rw::writeFile(stem + ".pgf", c.pgf);
        EXPECT_EQ(usage::InLimitedChild(kAddressSpace, [&] { return LoadCase(c, stem, dir + "/sound"); }), "")
            << c.name;
    }
}

}  // namespace
