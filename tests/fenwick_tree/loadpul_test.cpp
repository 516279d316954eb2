// LoadPul and the pulse tree loader: what a load leaves in the tree, the records' bytes and links, the
// recording file name, DataFormat and DisposePulseTree.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "process_usage.h"
#include "tree_fixture.h"

namespace ft {
namespace {

using LoadPulTest = PulseTreeTest;

// The name comes back as a length byte followed by that many characters, so 256 bytes hold the
// longest length a byte can state. Filling the buffer with 0xEE first makes writes past the name
// visible.
std::string RecFileName() {
    std::array<uint8_t, 256> buffer;
    buffer.fill(0xEE);
    GetRecFileName(buffer.data());
    // Index 0 is the length, so the first byte that must be untouched is length + 1: for a 9-byte
    // name the check starts at index 10. A reported length of 255 leaves nothing to check.
    for (size_t k = size_t{buffer[0]} + 1; k < buffer.size(); ++k)
        EXPECT_EQ(buffer[k], 0xEE) << "GetRecFileName wrote byte " << k;
    return std::string(reinterpret_cast<const char*>(buffer.data() + 1), buffer[0]);
}

std::string GroupLabel(uint32_t g) {
    const TpmGroupRecord* group = GetGroup(g);
    return group ? Text(group, 4, 32) : "<none>";
}

TEST_F(LoadPulTest, ReturnsTheGroupListReference) {
    const std::string name = Write("two.pul", Pulse({Group({Series({{5}})}, "G0"), Group({}, "G1")}));
    TpmGroupRecord** cell = Load(name);
    ASSERT_EQ(Collect(), (Error{0, ""}));
    ASSERT_NE(cell, nullptr);
    // The return value is the address of the cell that holds the list, not the list itself.
    // Reading through it gives the first group, and the later tests rely on the cell outliving the
    // list it points to.
    EXPECT_EQ(cell, GroupsPTR());
    EXPECT_EQ(GroupsCount(), 2u);
    ASSERT_NE(*cell, nullptr);
    EXPECT_EQ(*cell, GetGroup(0));
    EXPECT_EQ(ListCount(*cell), 2);
    // Groups lie back to back in one array, so group g is found at the list start plus g *
    // kGroupSize.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(GetGroup(1)) - reinterpret_cast<uint8_t*>(GetGroup(0)),
              static_cast<ptrdiff_t>(kGroupSize));
    EXPECT_EQ(GroupLabel(0), "G0");
    EXPECT_EQ(GroupLabel(1), "G1");
}

// Stored fields lie at their file offsets and the link fields follow at theirs.
TEST_F(LoadPulTest, RecordsHoldTheStoredBytesAndTheLinks) {
    // Sweep 1 of series S0 is the one given distinct values, so a loader that mixed up sweeps or
    // traces would be caught by index as well as by content. S1 has no sweeps and serves for the
    // empty links at the end.
    rw::pm::PulseSpec desc = Pulse({Group({Series({{10, 11}, {20, 21}}, "S0"), Series({}, "S1")}, "G0")});
    desc.groups[0].series[0].seriesTime = 12.5;
    desc.groups[0].series[0].clipping = 1;
    desc.groups[0].series[0].sweeps[1].label = "second";
    desc.groups[0].series[0].sweeps[1].sweepNumber = 2;
    desc.groups[0].series[0].sweeps[1].sweepTime = 99.25;
    desc.groups[0].series[0].sweeps[1].traces[1].label = "Vmon";
    desc.groups[0].series[0].sweeps[1].traces[1].dataFormat = 2;
    desc.groups[0].series[0].sweeps[1].traces[1].dataScale = 0.125;
    desc.groups[0].series[0].sweeps[1].traces[1].yUnit = "V";
    rw::Tree tree = rw::pm::toTree(desc);
    // These four bytes are set directly in the serialized tree. Three sit at the very end of their
    // records, where a copy that is one byte short, or a link field that starts too early, would
    // destroy them.
    tree.root.children[0].u8(100, 0xAB);                          // a group byte nothing interprets
    tree.root.children[0].children[0].u8(1407, 0xCD);             // last stored byte of a series
    tree.root.children[0].children[0].children[1].u8(287, 0xEF);  // last stored byte of a sweep
    tree.root.children[0].children[0].children[1].children[1].u8(407, 0x42);
    ASSERT_NE(Load(Write("fields.pul", tree.serialize())), nullptr);
    ASSERT_EQ(Collect(), (Error{0, ""}));

    const TpmGroupRecord* group = GetGroup(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Text(group, 4, 32), "G0");
    EXPECT_EQ(Field<uint8_t>(group, 100), 0xAB);
    EXPECT_EQ(Field<int32_t>(group, kGroupSeriesCount), 2);
    const void* seriesList = Link(group, kGroupSeriesList);
    ASSERT_NE(seriesList, nullptr);
    EXPECT_EQ(ListCount(seriesList), 2);

    const TpmSeriesRecord* series = GetGroupSeries(group, 0);
    // The link in the group and the accessor must agree: series 0 is the start of the list, and
    // series 1 follows at a distance of kSeriesSize, which also covers the fields after the stored
    // bytes.
    EXPECT_EQ(series, seriesList);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(GetGroupSeries(group, 1)) - reinterpret_cast<const uint8_t*>(series),
              static_cast<ptrdiff_t>(kSeriesSize));
    EXPECT_EQ(Text(series, 4, 32), "S0");
    EXPECT_EQ(Field<double>(series, 136), 12.5);
    EXPECT_EQ(Field<uint8_t>(series, 719), 1);
    EXPECT_EQ(Field<uint8_t>(series, 1407), 0xCD);
    EXPECT_EQ(Field<int32_t>(series, kSeriesSweepsCount), 2);
    // This count is not a stored byte but is filled in by the loader. Both sweeps of S0 have two
    // traces, so this case does not show which sweep supplies it; TraceCountComesFromTheLastSweep
    // does.
    EXPECT_EQ(Field<int32_t>(series, kSeriesTraceCount), 2);
    // Links point upwards as well as down: series to group, sweep to series, trace to sweep. They
    // are raw addresses into the lists, so moving a list after its children are linked would leave
    // them dangling.
    EXPECT_EQ(Link(series, kSeriesParentGroup), group);
    EXPECT_EQ(Field<uint16_t>(series, kSeriesCompression), 0);
    const void* sweeps = Link(series, kSeriesSweeps);
    ASSERT_NE(sweeps, nullptr);
    EXPECT_EQ(ListCount(sweeps), 2);

    const TpmSweepRecord* sweep = GetSeriesSweep(series, 1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(sweep) - static_cast<const uint8_t*>(sweeps),
              static_cast<ptrdiff_t>(kSweepSize));
    EXPECT_EQ(Text(sweep, 4, 32), "second");
    EXPECT_EQ(Field<int32_t>(sweep, 44), 2);
    EXPECT_EQ(Field<double>(sweep, 48), 99.25);
    EXPECT_EQ(Field<uint8_t>(sweep, 287), 0xEF);
    EXPECT_EQ(Link(sweep, kSweepParentSeries), series);
    const void* traces = Link(sweep, kSweepTraces);
    ASSERT_NE(traces, nullptr);
    EXPECT_EQ(ListCount(traces), 2);

    // The second trace is reached by stepping kTraceSize from the list start. Its value at offset
    // 44 is 21, the second number of the second sweep in {{10, 11}, {20, 21}}.
    const void* trace = static_cast<const uint8_t*>(traces) + kTraceSize;
    EXPECT_EQ(Text(trace, 4, 32), "Vmon");
    EXPECT_EQ(Field<int32_t>(trace, 44), 21);
    EXPECT_EQ(Field<uint8_t>(trace, 70), 2);
    EXPECT_EQ(Field<double>(trace, 72), 0.125);
    EXPECT_EQ(Text(trace, 96, 8), "V");
    EXPECT_EQ(Field<uint8_t>(trace, 407), 0x42);
    EXPECT_EQ(Link(trace, kTraceParentSweep), sweep);

    // A series without sweeps has a null list link, not a list of length 0, so code that follows
    // the link has to test it before asking for a count.
    const TpmSeriesRecord* empty = GetGroupSeries(group, 1);
    EXPECT_EQ(Field<int32_t>(empty, kSeriesSweepsCount), 0);
    EXPECT_EQ(Link(empty, kSeriesSweeps), nullptr);
    EXPECT_EQ(Field<int32_t>(empty, kSeriesTraceCount), 0);
}

TEST_F(LoadPulTest, RootBufferHoldsTheRootAfterItsVersion) {
    // 700 bytes cover the largest root below, 704 less the 4 bytes of the version. The step of 7
    // gives 256 different values before the pattern repeats, so a root copied from a wrong offset
    // does not match.
    rw::Bytes contents(700);
    for (size_t k = 0; k < contents.size(); ++k) contents[k] = static_cast<uint8_t>(k * 7 + 1);
    struct Case {
        uint32_t rootSize;
        size_t kept;
    };
    // The declared size includes the 4-byte version, which is not part of the buffer, and at most
    // 540 bytes are kept. So 544 gives 540, 644 has 640 but is cut to 540, 20 gives 16, and 4
    // gives an empty root that still has a pointer.
    for (const Case c : {Case{544, 540}, Case{644, 540}, Case{704, 540}, Case{20, 16}, Case{4, 0}}) {
        SCOPED_TRACE(c.rootSize);
        DisposePulseTree();
        rw::pm::PulseSpec desc = Pulse({Group({Series({{3}})}, "after root")});
        desc.levelSizes[0] = c.rootSize;
        desc.rootContents = contents;
        LoadOk(desc);
        const auto* root = static_cast<const uint8_t*>(PulRootPTR());
        ASSERT_NE(root, nullptr);
        for (size_t k = 0; k < c.kept; ++k) ASSERT_EQ(root[k], contents[k]) << "root byte " << k;
        // The label comes out right only if the loader also steps over the root bytes it does not
        // keep: for a size of 704 that is 700 - 540 = 160 bytes.
        EXPECT_EQ(GroupLabel(0), "after root") << "the groups were not read after the whole root";
    }
}

// Records of every level are framed by the file's level sizes: longer ones are cut to the capacity and the rest
// stepped over, shorter ones leave the rest of the record zero, and the child counts are read where they are.
TEST_F(LoadPulTest, LevelSizesLargerAndSmallerThanTheCapacities) {
    // Bytes of each level that the loader keeps, from root to trace. The root's 540 excludes the
    // version, while the sizes in the cases include it, hence 544 in the first case.
    const uint32_t capacity[5] = {540, 128, 1408, 288, 408};
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
        int32_t traceChildCount;  // what follows every trace record in the file
    };
    // The child count after a trace is stepped over and not acted on. The cases put -1, 0x7FFFFFFF
    // and INT32_MIN there, values that would end the load with an error at the other levels, and
    // still expect error 0.
    const Case cases[] = {
        {"capacities", {544, 128, 1408, 288, 408}, 0},
        {"a later program's larger records", {640, 144, 1500, 300, 424}, 0},
        {"much larger records", {1200, 700, 3000, 900, 1000}, -1},
        {"smaller records", {20, 40, 200, 60, 100}, 0x7FFFFFFF},
        {"records of one byte", {4, 1, 1, 1, 1}, 5},
        {"empty records", {4, 0, 0, 0, 0}, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisposePulseTree();
        // G0: S0 (sweeps of 2 and 1 traces), S1 (no sweeps); G1: no series; G2: S0 (one sweep without traces).
        rw::pm::PulseSpec desc = Pulse({Group({Series({{1, 2}, {3}}), Series({})}), Group({}), Group({Series({{}})})});
        desc.levelSizes = c.sizes;
        rw::Tree tree = rw::pm::toTree(desc);
        // Every stored byte of every record gets a value of its own, up to the largest level size.
        tree.root.bytes.resize(3000);
        // The pattern starts at byte 4 because the first four bytes hold the version, which
        // decides whether the file is accepted at all.
        for (size_t k = 4; k < tree.root.bytes.size(); ++k) tree.root.bytes[k] = static_cast<uint8_t>(k * 3 + 1);
        int index = 0;
        // The first byte depends on both index and level, so that even one-byte records can be
        // told apart: the first group starts with 0 * 29 + 1 = 1, its first series with 29 + 2 =
        // 31, that series' first sweep with 61. The fill overwrites labels and trace lengths too,
        // so this test compares bytes and not names.
        auto fill = [&](rw::Record& r, int level) {
            r.bytes.assign(3000, 0);
            for (size_t k = 0; k < r.bytes.size(); ++k) r.bytes[k] = static_cast<uint8_t>(k * 13 + index * 29 + level);
            ++index;
        };
        // Children are filled after their parent. The order only affects which pattern a record
        // gets; the comparison below uses the same stored bytes.
        for (rw::Record& g : tree.root.children) {
            fill(g, 1);
            for (rw::Record& s : g.children) {
                fill(s, 2);
                for (rw::Record& w : s.children) {
                    fill(w, 3);
                    for (rw::Record& t : w.children) {
                        fill(t, 4);
                        t.childCountOverride = c.traceChildCount;
                    }
                }
            }
        }
        // The expected in-memory contents of a record: its stored bytes up to the capacity, zero after them.
        auto expectContents = [&](const void* record, const rw::Record& stored, int level) {
            // With a series size of 1500, min(1500, 1408) keeps 1408 bytes; with 200, bytes 200 to
            // 1407 must be zero. Link fields lie behind the capacity and are not compared. A
            // failed ASSERT here leaves just the lambda, so the loops below go on to the next
            // record.
            const uint32_t kept = std::min(c.sizes[level], capacity[level]);
            const auto* bytes = static_cast<const uint8_t*>(record);
            for (uint32_t k = 0; k < capacity[level]; ++k)
                ASSERT_EQ(bytes[k], k < kept ? stored.bytes[k] : 0) << "level " << level << " byte " << k;
        };
        // The group size differs in every case, so it gives each case a file name of its own.
        ASSERT_NE(Load(Write(std::string("sizes") + std::to_string(c.sizes[1]) + ".pul", tree.serialize())), nullptr);
        ASSERT_EQ(Collect(), (Error{0, ""}));
        ASSERT_EQ(GroupsCount(), 3u);
        // Counts of G0, G1 and G2 as built above. They are asserted before the inner loops, since
        // a wrong count would make those loops index records that do not exist.
        const uint32_t seriesCounts[3] = {2, 0, 1};
        for (uint32_t g = 0; g < 3; ++g) {
            const TpmGroupRecord* group = GetGroup(g);
            expectContents(group, tree.root.children[g], 1);
            ASSERT_EQ(GetGroupSeriesCount(group), seriesCounts[g]);
            for (uint32_t s = 0; s < seriesCounts[g]; ++s) {
                const rw::Record& storedSeries = tree.root.children[g].children[s];
                const TpmSeriesRecord* series = GetGroupSeries(group, s);
                expectContents(series, storedSeries, 2);
                ASSERT_EQ(GetSeriesSweepsCount(series), storedSeries.children.size());
                for (uint32_t w = 0; w < storedSeries.children.size(); ++w) {
                    const rw::Record& storedSweep = storedSeries.children[w];
                    const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                    expectContents(sweep, storedSweep, 3);
                    const void* traces = Link(sweep, kSweepTraces);
                    // A sweep without traces, like the one in G2, may have a null list, which
                    // counts as 0 here.
                    ASSERT_EQ(traces ? ListCount(traces) : 0, static_cast<int32_t>(storedSweep.children.size()));
                    for (size_t t = 0; t < storedSweep.children.size(); ++t)
                        expectContents(static_cast<const uint8_t*>(traces) + t * kTraceSize, storedSweep.children[t],
                                       4);
                }
            }
        }
        const auto* root = static_cast<const uint8_t*>(PulRootPTR());
        // The smallest root size in the cases is 4, so the unsigned subtraction cannot wrap. For
        // 1200 it gives 1196, which the capacity cuts to 540.
        const size_t rootKept = std::min<size_t>(c.sizes[0] - 4, capacity[0]);
        for (size_t k = 0; k < rootKept; ++k) ASSERT_EQ(root[k], tree.root.bytes[4 + k]) << "root byte " << k;
    }
}

TEST_F(LoadPulTest, TraceCountComesFromTheLastSweep) {
    struct Case {
        std::vector<std::vector<int32_t>> sweeps;
        uint32_t traceCount;
    };
    // Sweeps of unequal length show that the count is neither the first sweep's nor the maximum:
    // 3, 3 and 2 traces give 2, and a last sweep without traces gives 0 although the one before it
    // has two.
    const Case cases[] = {
        {{{1, 1}, {1, 1}, {1, 1, 1}}, 3},
        {{{1, 1, 1}, {1, 1, 1}, {1, 1}}, 2},
        {{{1}}, 1},
        {{{1, 1}, {}}, 0},
        {{{}, {1, 1}}, 2},
        {{}, 0},
    };
    // The cases share one file as neighbouring series of one group, so series s belongs to
    // cases[s], and a count carried over from the series before would be noticed.
    std::vector<rw::pm::SeriesSpec> series;
    for (const Case& c : cases) series.push_back(Series(c.sweeps));
    LoadOk(Pulse({Group(series)}));
    const TpmGroupRecord* group = GetGroup(0);
    for (uint32_t s = 0; s < std::size(cases); ++s) {
        SCOPED_TRACE(s);
        const TpmSeriesRecord* record = GetGroupSeries(group, s);
        EXPECT_EQ(Field<int32_t>(record, kSeriesTraceCount), static_cast<int32_t>(cases[s].traceCount));
        for (uint32_t w = 0; w < cases[s].sweeps.size(); ++w) {
            const TpmSweepRecord* sweep = GetSeriesSweep(record, w);
            // GetSweepTraceCount answers with the series' count, not the length of the sweep's own
            // list. In the first case sweep 0 reports 3 while its list holds 2, so a caller that
            // indexes by this count could run past the list.
            EXPECT_EQ(GetSweepTraceCount(sweep), cases[s].traceCount) << "sweep " << w;
            const void* traces = Link(sweep, kSweepTraces);
            EXPECT_EQ(traces ? ListCount(traces) : 0, static_cast<int32_t>(cases[s].sweeps[w].size()))
                << "sweep " << w << " holds its own traces";
        }
    }
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

TEST_F(LoadPulTest, PulseProgramFilesLeaveThePreviousTree) {
    const std::string previous = Write("previous.pul", Pulse({Group({Series({{7}})}, "kept"), Group({}, "also")}));
    struct Case {
        uint32_t version;
        bool pulse;
    };
    // Only the low 16 bits decide, compared as an unsigned number with 9. 0x00010005 has low half
    // 5 and 0x00090000 has 0, so both are refused; 0x12340009 has 9 and 0xFFFF is not taken as -1,
    // so both load.
    for (const Case c : {Case{8, true}, Case{0, true}, Case{5, true}, Case{0x00010005u, true}, Case{0x00090000u, true},
                         Case{9, false}, Case{0xFFFF, false}, Case{0x12340009u, false}}) {
        SCOPED_TRACE(c.version);
        DisposePulseTree();
        TpmGroupRecord** cell = Load(previous);
        ASSERT_EQ(Collect(), (Error{0, ""}));
        // The address is kept so that the check below can tell an untouched tree from one that was
        // released and rebuilt with the same contents.
        TpmGroupRecord* first = GetGroup(0);
        rw::pm::PulseSpec desc = Pulse({Group({}, "new")});
        desc.rootVersion = c.version;
        const std::string name = Write("v" + std::to_string(c.version) + ".pul", desc);
        TpmGroupRecord** result = Load(name);
        EXPECT_EQ(result, cell) << "LoadPul returns the group-list reference";
        // The recorded name changes even when the file is refused with code 14. After such a load
        // it names the refused file while the groups still come from the previous one.
        EXPECT_EQ(RecFileName(), std::filesystem::path(name).filename().string().substr(0, 14));
        if (c.pulse) {
            EXPECT_EQ(Collect(), (Error{14, kPulseFile}));
            EXPECT_EQ(GroupsCount(), 2u);
            EXPECT_EQ(GetGroup(0), first);
            EXPECT_EQ(GroupLabel(0), "kept");
            // Following the old group down to its sweeps shows that the records below it were kept
            // as well, not just the group list.
            EXPECT_EQ(GetSeriesSweepsCount(GetGroupSeries(GetGroup(0), 0)), 1u);
        } else {
            EXPECT_EQ(Collect(), (Error{0, ""}));
            EXPECT_EQ(GroupsCount(), 1u);
            EXPECT_EQ(GroupLabel(0), "new");
        }
    }
}

// Opening comes before any change of state. A null result therefore means that tree and recorded
// name are both as they were, unlike a read failure, which returns the cell and does record the
// name.
TEST_F(LoadPulTest, FilesThatCannotBeOpenedAreCode6AndChangeNothing) {
    const std::string kept = Write("kept.pul", Pulse({Group({Series({{4}})}, "kept")}));
    ASSERT_NE(Load(kept), nullptr);
    ASSERT_EQ(Collect(), (Error{0, ""}));
    const std::string missing = dir() + "/missing.pul";
    const std::string noDir = dir() + "/no/such/dir/x.pul";
    const std::string unreadable = Write("unreadable.pul", Pulse({Group({})}));
#if defined(_WIN32)
    const bool root = true;  // no mode bits stop reading on Windows
#else
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const bool root = ::geteuid() == 0;  // permissions do not stop root
#endif
    // There is no reload between the attempts, so the "kept" tree has to survive all of them in a
    // row.
    for (const std::string& name : {missing, noDir, unreadable, std::string()}) {
        if (name == unreadable && root) continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(name), nullptr);
        EXPECT_EQ(Collect(), (Error{6, OpenFailure(name)}));
        EXPECT_EQ(GroupsCount(), 1u);
        EXPECT_EQ(GroupLabel(0), "kept");
        EXPECT_EQ(RecFileName(), "kept.pul");
    }
    // Only the null result and the unchanged tree are fixed for a null name. The error is fetched
    // and dropped so that it does not stay pending.
    EXPECT_EQ(LoadPul(nullptr), nullptr);
    (void)GetLastHEKAError();
    EXPECT_EQ(GroupLabel(0), "kept");
}

TEST_F(LoadPulTest, OpenFailureMessageIsCutTo255Bytes) {
    // The path is padded to exactly 255 bytes: with a directory of 40 bytes that takes one slash
    // and 214 letters. The directory must be shorter than 255 bytes, or the unsigned subtraction
    // wraps.
    const std::string name = dir() + "/" + std::string(255 - dir().size() - 1, 'm');
    ASSERT_EQ(name.size(), 255u);
    EXPECT_EQ(Load(name), nullptr);
    const Error e = Collect();
    EXPECT_EQ(e.code, 6);
    // The expected text is built in full and then cut, so the test holds whichever part of the
    // message crosses the limit.
    EXPECT_EQ(e.message, OpenFailure(name).substr(0, 255));
}

TEST_F(LoadPulTest, RecordingFileNameIsTheNameWithoutDirectoryCutTo14Bytes) {
    std::filesystem::create_directories(dir() + "/sub");
    struct Case {
        std::string file;  // under the test's directory
        std::string expected;
    };
    // The name starts after the last slash, backslash or colon, whichever comes latest, and is
    // then cut to 14 bytes. "sub/back\slash_and_more.pul" becomes "slash_and_more.pul" and then
    // "slash_and_more"; a name that ends in a separator leaves an empty result. The 14-byte
    // "abcdefghij.pul" just fits.
    const Case cases[] = {
        {"short.pul", "short.pul"},
        {"twenty_chars_nam.pul", "twenty_chars_n"},
        {"abcdefghij.pul", "abcdefghij.pul"},
        {"sub/inner.pul", "inner.pul"},
#if defined(_WIN32)
        {"sub\\inner_too.pul", "inner_too.pul"},
#else  // names that Windows cannot hold: a colon, a backslash
        {"x\\y\\cell.pul", "cell.pul"},
        {"HD:Data:cell2.pul", "cell2.pul"},
        {"a:b\\c/d.pul", "d.pul"},
        {"sub/back\\slash_and_more.pul", "slash_and_more"},
        {"trailing\\", ""},
        {"colon:", ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // This directory is made only when its case comes up, because Windows cannot hold its name
        // and does not have the case.
        if (c.file.find("a:b\\c/") == 0) std::filesystem::create_directories(dir() + "/a:b\\c");
        const std::string name = Write(c.file, Pulse({Group({})}));
        ASSERT_NE(Load(name), nullptr);
        EXPECT_EQ(Collect(), (Error{0, ""}));
        EXPECT_EQ(RecFileName(), c.expected);
    }
    // A name of 14 bytes or more fills all 14 bytes, with no zero byte after it.
    Load(Write("abcdefghij.pul", Pulse({Group({})})));
    std::array<uint8_t, 256> buffer;
    buffer.fill(0xEE);
    GetRecFileName(buffer.data());
    // Index 0 is the length and 1 to 14 are the name, so index 15 is the first byte that must
    // still hold the fill value. Callers have to go by the length, not look for a terminator.
    EXPECT_EQ(buffer[0], 14);
    EXPECT_EQ(buffer[15], 0xEE);
}

TEST_F(LoadPulTest, RecordingFileNameIsSetAfterFailedReads) {
    const rw::Bytes good = rw::pm::toBytes(Pulse({Group({Series({{1}})})}));
    // Twenty bytes reach past the 4-byte child count at the end of the file. A cut inside that
    // count alone would still load without error, since it is not needed.
    const std::string cut = Write("cut_short.pul", rw::truncated(good, good.size() - 20));
    ASSERT_NE(Load(cut), nullptr);
    EXPECT_EQ(Collect().code, 9);
    EXPECT_EQ(RecFileName(), "cut_short.pul");
    const std::string notTree = Write("not_a_tree.pul", rw::Bytes(100, 'x'));
    ASSERT_NE(Load(notTree), nullptr);
    EXPECT_EQ(Collect(), (Error{9, kBadFormat}));
    EXPECT_EQ(RecFileName(), "not_a_tree.pul");
}

TEST_F(LoadPulTest, DataFormatOfTheTraceOfInterest) {
    rw::pm::SweepSpec sweep;
    sweep.traces = {Trace(5, 0), Trace(5, 3), Trace(5, 200)};
    // Series takes plain trace lengths here, so the sweep whose traces have chosen data formats is
    // put in afterwards.
    rw::pm::SeriesSpec series = Series({});
    series.sweeps = {sweep};
    LoadOk(Pulse({Group({series})}));
    const TpmSweepRecord* record = GetSeriesSweep(GetGroupSeries(GetGroup(0), 0), 0);
    ASSERT_NE(record, nullptr);
    struct Case {
        uint32_t trace;
        uint8_t result;
        int32_t code;
    };
    // Trace numbers count from 0, and the stored byte is returned without a range check, as 200
    // shows. Beyond the last trace the result is 4 with code 1. 65536 and 65537 would turn into
    // traces 0 and 1 if cut to 16 bits, and 0x80000000 would pass an upper bound test if taken as
    // signed.
    const Case cases[] = {{0, 0, 0},     {1, 3, 0},     {2, 200, 0},         {3, 4, 1},
                          {65536, 4, 1}, {65537, 4, 1}, {0x80000000u, 4, 1}, {0xFFFFFFFFu, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        SetTraceOfInterest(c.trace);
        EXPECT_EQ(DataFormat(record), c.result);
        EXPECT_EQ(Collect(), Expected(c.code));
    }
    EXPECT_EQ(DataFormat(nullptr), 4);
    (void)GetLastHEKAError();
}

TEST_F(LoadPulTest, DisposeEmptiesTheTreeAndKeepsTheName) {
    // The cell is kept across the release on purpose: it must stay readable afterwards and hold
    // null, so that a caller who stored it sees the tree is gone.
    TpmGroupRecord** cell = Load(Write("disposed.pul", Pulse({Group({Series({{3}})}), Group({})})));
    ASSERT_EQ(Collect(), (Error{0, ""}));
    ASSERT_NE(PulRootPTR(), nullptr);
    DisposePulseTree();
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GroupsPTR(), nullptr);
    EXPECT_EQ(PulRootPTR(), nullptr);
    EXPECT_EQ(*cell, nullptr) << "the group-list reference still holds the released list";
    // Collected before GetGroup is called, so that an error raised by the release itself is not
    // mistaken for the code 4 of the lookup.
    EXPECT_EQ(Collect(), (Error{0, ""}));
    EXPECT_EQ(GetGroup(0), nullptr);
    EXPECT_EQ(Collect(), Expected(4));
    EXPECT_EQ(RecFileName(), "disposed.pul");
    DisposePulseTree();  // twice, and with no tree: nothing happens
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

TEST_F(LoadPulTest, TreeWithoutGroups) {
    TpmGroupRecord** cell = Load(Write("nogroups.pul", Pulse({})));
    ASSERT_EQ(Collect(), (Error{0, ""}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, nullptr);
    EXPECT_EQ(GroupsCount(), 0u);
    // This is where the two ways to the list differ. LoadPul returns a valid cell that holds null,
    // while GroupsPTR returns null itself, so its result must be tested before it is read through.
    EXPECT_EQ(GroupsPTR(), nullptr);
    EXPECT_EQ(PulRootPTR(), nullptr) << "no root pointer without groups, even though a root was read";
}

TEST_F(LoadPulTest, LoadingAnotherFileReplacesTheTree) {
    LoadOk(Pulse({Group({Series({{1, 2}, {3, 4}})}, "A0"), Group({}, "A1"), Group({}, "A2")}));
    // The second tree is smaller at every level, so groups, sweeps or traces left over from the
    // first would show up in the counts below.
    LoadOk(Pulse({Group({Series({{9}})}, "B0")}));
    EXPECT_EQ(GroupsCount(), 1u);
    EXPECT_EQ(GroupLabel(0), "B0");
    const TpmSeriesRecord* series = GetGroupSeries(GetGroup(0), 0);
    EXPECT_EQ(GetSeriesSweepsCount(series), 1u);
    EXPECT_EQ(GetSweepTraceCount(GetSeriesSweep(series, 0)), 1u);
    EXPECT_EQ(SeriesPtrTraceLength(series, 0), 9);
    ExpectConsistentTree();
}

// The file is left to nobody: after every load, successful or not, another open of it succeeds at once.
TEST_F(LoadPulTest, TheFileIsClosedAfterEveryLoad) {
    const rw::Bytes good = rw::pm::toBytes(Pulse({Group({Series({{1}})})}));
    rw::pm::PulseSpec pulseSpec = Pulse({});
    pulseSpec.rootVersion = 8;
    // The three files leave the loader by different ways: a complete read, an end of data 12 bytes
    // into the root (the header takes 28), and a refusal because of version 8.
    const std::string names[] = {Write("good.pul", good), Write("cut.pul", rw::truncated(good, 40)),
                                 Write("pulse.pul", pulseSpec)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_NE(Load(name), nullptr);
        (void)GetLastHEKAError();
        ASSERT_NE(Load(name), nullptr) << "a second load found the file still held";
        // Code 6 is the failure to open. Other codes are expected here, since the cut file and the
        // Pulse file fail again in their own way.
        EXPECT_NE(GetLastHEKAError(), 6);
    }
}

#if !defined(_WIN32)
TEST_F(LoadPulTest, ReadsThroughABuffer) {
    // 1 group of 20 series of 25 sweeps of 3 traces: 2000 records, about 900 KB.
    std::vector<rw::pm::SeriesSpec> series(20, Series(std::vector<std::vector<int32_t>>(25, {1, 2, 3})));
    const std::string name = Write("big.pul", Pulse({Group(series)}));
    const uint64_t size = std::filesystem::file_size(name);
    // Sampled after the file is written and measured, and again right after the load, so that the
    // difference covers the load alone.
    const uint64_t before = heka_test::ReadSyscalls();
    ASSERT_NE(Load(name), nullptr);
    const uint64_t calls = heka_test::ReadSyscalls() - before;
    ASSERT_EQ(Collect(), (Error{0, ""}));
    // 25 sweeps with 3 samples in the last trace make 75. Reaching this in the last series shows
    // that the file was read to its end, without which a low number of calls would mean nothing.
    EXPECT_EQ(SeriesPtrTraceLength(GetGroupSeries(GetGroup(0), 19), 2), 75);
    // For 900000 bytes the limit is 54 + 8 = 62 calls, far below the 2000 or more that one call
    // per record would take. The 8 leaves room for short or extra reads.
    EXPECT_LE(calls, size / 16384 + 8) << size << " bytes in " << calls << " read calls";
}
#endif

// A load that fails part-way keeps what it read: the counts read so far with lists of that length, the records
// read complete, and every record it did not get to zero.
TEST_F(LoadPulTest, PartialTreeAfterAFileEndsEarly) {
    const rw::pm::PulseSpec desc =
        Pulse({Group({Series({{11, 12}, {13, 14}})}, "whole"), Group({Series({{21, 22, 23}})}, "cut")});
    const rw::Bytes bytes = rw::pm::toBytes(desc);
    const std::vector<uint32_t>& s = desc.levelSizes;
    // The header takes 28 bytes and each record is followed by a 4-byte child count. Before the
    // second group come the root, one group, one series and two sweeps of two traces each. With
    // sizes 544, 128, 1408, 288 and 408 that is 28 + 548 + 132 + 1412 + 2 * (292 + 824) = 4352.
    const size_t secondGroupAt = 28 + (s[0] + 4) + (s[1] + 4) + (s[2] + 4) + 2 * ((s[3] + 4) + 2 * (s[4] + 4));
    const size_t secondTraceAt = secondGroupAt + (s[1] + 4) + (s[2] + 4) + (s[3] + 4) + (s[4] + 4);
    ASSERT_LT(secondTraceAt + 100, bytes.size());

    // The cut falls 100 bytes into the middle one of three traces, which leaves one trace
    // complete, one begun and one not reached.
    ASSERT_NE(Load(Write("cut_in_trace.pul", rw::truncated(bytes, secondTraceAt + 100))), nullptr);
    EXPECT_EQ(Collect(), (Error{9, kStreamReadError}));
    ExpectConsistentTree();
    ASSERT_EQ(GroupsCount(), 2u);
    EXPECT_EQ(SeriesPtrTraceLength(GetGroupSeries(GetGroup(0), 0), 1), 26);
    const TpmSeriesRecord* series = GetGroupSeries(GetGroup(1), 0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(GetSeriesSweepsCount(series), 1u);
    // The counts are known before the traces are read, so they state the full 3 although one trace
    // arrived. Code that walks a partial tree by its counts meets zero records, not missing ones.
    EXPECT_EQ(Field<int32_t>(series, kSeriesTraceCount), 3);
    const TpmSweepRecord* sweep = GetSeriesSweep(series, 0);
    const auto* traces = static_cast<const uint8_t*>(Link(sweep, kSweepTraces));
    ASSERT_NE(traces, nullptr);
    EXPECT_EQ(ListCount(traces), 3);
    EXPECT_EQ(Field<int32_t>(traces, 44), 21);
    EXPECT_EQ(Link(traces, kTraceParentSweep), sweep);
    // The parent link is set once a trace has been read completely, so the trace that was cut has
    // none. Its stored bytes are left unchecked.
    EXPECT_EQ(Link(traces + kTraceSize, kTraceParentSweep), nullptr);
    for (size_t k = 0; k < kTraceSize; ++k) ASSERT_EQ(traces[2 * kTraceSize + k], 0) << "unread trace byte " << k;
    // Trace 0 is the complete one, so its length of 21 must be available without an error despite
    // the failed load.
    SetTraceOfInterest(0);
    EXPECT_EQ(GetSweepLength(sweep), 21);
    EXPECT_EQ(Collect(), (Error{0, ""}));

    DisposePulseTree();
    // Ten bytes into the second group the cut lies inside its label, before its series count. The
    // root's count of 2 already stands, so the group exists but has no series.
    ASSERT_NE(Load(Write("cut_in_group.pul", rw::truncated(bytes, secondGroupAt + 10))), nullptr);
    EXPECT_EQ(Collect(), (Error{9, kStreamReadError}));
    ExpectConsistentTree();
    ASSERT_EQ(GroupsCount(), 2u);
    EXPECT_EQ(GroupLabel(0), "whole");
    EXPECT_EQ(GetGroupSeriesCount(GetGroup(1)), 0u);
    EXPECT_EQ(Link(GetGroup(1), kGroupSeriesList), nullptr);
    // A group that was not read counts as empty: its length is 0 and no error is raised.
    EXPECT_EQ(GroupTraceLength(1, 0), 0);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

}  // namespace
}  // namespace ft
