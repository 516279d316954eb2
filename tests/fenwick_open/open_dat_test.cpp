// OpenDATFile and CloseDATFile: bundles and the sibling layout, every failure with its code and whether the
// data file stays open, the item table read in its order and no further than its 12 slots, the recording file
// name, and an earlier data file that a later successful open must not leave open.
#include <dirent.h>

#include <climits>

#include "open_support.h"

namespace fwt {
namespace {

using rw::pm::BundleOptions;
using rw::pm::Recording;
using rw::pm::Slot;

// A small recording: group "G1" with two series (2 sweeps of 2 traces; 1 sweep of 1 trace), one stimulation of
// two sweeps, and an amplifier file of two series.
Recording Base() {
    Recording rec;
    rw::pm::GroupSpec& group = rec.pulse.groups[0];
    group.label = "G1";
    group.series.assign(2, rw::pm::SeriesSpec{});
    group.series[0].label = "IV";
    group.series[0].sweeps.assign(2, rw::pm::SweepSpec{});
    for (int w = 0; w < 2; ++w) {
        rw::pm::SweepSpec& sweep = group.series[0].sweeps[w];
        sweep.sweepNumber = w + 1;
        sweep.traces = {rw::pm::TraceSpec{}, rw::pm::TraceSpec{}};
        sweep.traces[1].label = "Vmon";
        sweep.traces[1].yUnit = "V";
        sweep.traces[0].samples = {10.0 * w, 10.0 * w + 1, 10.0 * w + 2};
        sweep.traces[1].samples = {-5, -6};
    }
    group.series[1].label = "Ramp";
    rec.stim.stimulations[0].sweepCount = 2;
    rec.stim.stimulations[0].channels[0].segments[0] = rw::pm::SegmentSpec{0, -0.08, 0, 1.0, 0.02};
    rw::pm::AmpSpec amp;
    amp.series = {rw::pm::AmpSeriesSpec{Bytes(16, 0x11), {Bytes(560, 0x21), Bytes(560, 0x22)}},
                  rw::pm::AmpSeriesSpec{Bytes(16, 0x12), {Bytes(560, 0x23)}}};
    rec.amp = amp;
    return rec;
}

// A recording whose trees are told apart from Base() by their counts.
Recording Other() {
    Recording rec;
    rec.pulse.groups.assign(3, rw::pm::GroupSpec{});
    rec.stim.stimulations.assign(4, rw::pm::StimulationSpec{});
    rec.amp = rw::pm::AmpSpec{};
    return rec;
}

BundleOptions Slots(std::vector<Slot> slots) {
    BundleOptions opt;
    opt.slots = std::move(slots);
    return opt;
}

Slot Named(Slot::Kind kind, std::string extension) {
    Slot slot;
    slot.kind = kind;
    slot.extension = std::move(extension);
    return slot;
}

class OpenDat : public LibraryTest {
protected:
    // The module-wide amplifier cell, learnt from LoadAmp of an empty amplifier file.
    TpmAmpSeriesRecord** AmpCell() {
        rw::pm::AmpSpec empty;
        empty.series.clear();
        TpmAmpSeriesRecord** cell = Amp(Write("cell.amp", rw::pm::toBytes(empty)));
        EXPECT_NE(cell, nullptr);
        return cell;
    }
    std::string Bundle(const std::string& name, const Recording& rec, const BundleOptions& opt = {}) {
        return Write(name, rec.bundle(opt));
    }
    // Expects the trees of Base() to be loaded.
    static void ExpectBaseTree() {
        ASSERT_EQ(GroupsCount(), 1u);
        const TpmGroupRecord* group = GetGroup(0);
        EXPECT_STREQ(group->Label, "G1");
        ASSERT_EQ(GetGroupSeriesCount(group), 2u);
        EXPECT_EQ(GetSeriesSweepsCount(GetGroupSeries(group, 0)), 2u);
        EXPECT_EQ(GetSweepTraceCount(GetSeriesSweep(GetGroupSeries(group, 0), 1)), 2u);
        EXPECT_EQ(StimRecordsCount(), 1u);
    }
};

// ---- Success ------------------------------------------------------------------------------------------------

TEST_F(OpenDat, BundleLoadsEveryTreeAndKeepsTheDataFileOpen) {
    TpmAmpSeriesRecord** cell = AmpCell();
    const std::string path = Bundle("recording_2015.dat", Base());
    EXPECT_EQ(Open(path), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    ExpectBaseTree();
    ASSERT_NE(*cell, nullptr);
    EXPECT_EQ(ArrayCount(*cell), 2);
    EXPECT_EQ(ArrayCount((*cell)[0].AmpStates), 2);
    EXPECT_EQ((*cell)[1].AmpStates[0].AmpStateContents[559], 0x23);
    EXPECT_EQ(TextOf(GetRecFileName), "recording_2015");
    EXPECT_TRUE(HeldElsewhere(path));

    // The data file serves the sample loaders: the second sweep's first trace holds 10, 11, 12.
    double values[3] = {};
    double* cursor = values;
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 1, 0, 1, 1e12), 3);
    EXPECT_NEAR(values[2], 12.0, 1e-9);

    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_FALSE(HeldElsewhere(path));
    ExpectBaseTree();  // closing keeps the trees
    EXPECT_EQ(TextOf(GetRecFileName), "recording_2015");
}

TEST_F(OpenDat, RecordingFileNameIsTheBundleNameWithoutDirectoryCutTo14) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"recording_2015.dat", "recording_2015"},
        {"a_rather_long_recording.dat", "a_rather_long_"},
        {"c1.dat", "c1.dat"},
#if !defined(_WIN32)  // Windows names cannot hold a colon
        {"x:y.dat", "y.dat"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Bundle(c.file, Base());
        ASSERT_EQ(Open(path), 1);
        EXPECT_EQ(TextOf(GetRecFileName), c.name);
        EXPECT_EQ(CloseDATFile(), 1);
    }
}

// "DATA", "DAT1" and any other signature: the trees come from the sibling files, the data file stays open and
// its samples are read at the trace's DataOffset; the recording file name is the ".pul" file's.
TEST_F(OpenDat, SiblingLayoutForEveryOtherSignature) {
    const std::string signatures[] = {"DATA",
                                      "DAT1",
                                      "XYZW",
                                      std::string("DA\0\0", 4),
                                      std::string("ABC\0", 4),
                                      "dat2",
                                      "DAT3",
                                      std::string("\0\0\0\0", 4)};
    int n = 0;
    for (const std::string& signature : signatures) {
        SCOPED_TRACE("signature " + std::to_string(n));
        const std::string stem = "cell" + std::to_string(n++);
        Base().sibling(Dir(), stem, signature);
        const std::string path = Path(stem + ".dat");
        EXPECT_EQ(Open(path), 1);
        EXPECT_EQ(GetLastHEKAError(), 0);
        ExpectBaseTree();
        EXPECT_EQ(TextOf(GetRecFileName), stem + ".pul");
        EXPECT_TRUE(HeldElsewhere(path));
        EXPECT_FALSE(HeldElsewhere(Path(stem + ".pul")));
        EXPECT_FALSE(HeldElsewhere(Path(stem + ".pgf")));
        double values[3] = {};
        double* cursor = values;
        EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 1, 0, 1, 1e12), 3);
        EXPECT_NEAR(values[0], 10.0, 1e-9);
        EXPECT_EQ(CloseDATFile(), 1);
        DisposePulseTree();
        DisposeStimRecords();
    }
}

TEST_F(OpenDat, SiblingNamesReplaceOnlyTheLastExtensionOfTheFileName) {
    std::filesystem::create_directories(Path("exp.old"));
    const std::string dir = Path("exp.old");
    Recording rec = Base();
    // exp.old/cell1 (no extension) -> exp.old/cell1.pgf and .pul
    rec.sibling(dir, "cell1");
    std::filesystem::rename(dir + "/cell1.dat", dir + "/cell1");
    // a.b.xyz -> a.b.pgf and a.b.pul
    rec.sibling(Dir(), "a.b");
    std::filesystem::rename(Path("a.b.dat"), Path("a.b.xyz"));
    for (const std::string& path : {dir + "/cell1", Path("a.b.xyz")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Open(path), 1);
        EXPECT_EQ(GetLastHEKAError(), 0);
        ExpectBaseTree();
        EXPECT_EQ(CloseDATFile(), 1);
    }
    EXPECT_EQ(TextOf(GetRecFileName), "a.b.pul");
}

TEST_F(OpenDat, ItemCountZeroLoadsNothingAndSucceeds) {
    Recording rec = Base();
    BundleOptions opt;
    opt.itemCountOverride = 0;
    const std::string path = Bundle("zero.dat", rec, opt);
    for (int32_t count : {0, -1, INT_MIN}) {
        SCOPED_TRACE(count);
        opt.itemCountOverride = count;
        rw::writeFile(path, rec.bundle(opt));
        EXPECT_EQ(Open(path), 1);
        EXPECT_EQ(GetLastHEKAError(), 0);
        EXPECT_EQ(GroupsCount(), 0u);
        EXPECT_EQ(StimRecordsCount(), 0u);
        EXPECT_TRUE(HeldElsewhere(path));
        EXPECT_EQ(CloseDATFile(), 1);
    }
}

TEST_F(OpenDat, TreesWhoseItemIsAbsentKeepWhatWasLoadedBefore) {
    ASSERT_EQ(Open(Bundle("other.dat", Other())), 1);
    ASSERT_EQ(GroupsCount(), 3u);
    ASSERT_EQ(CloseDATFile(), 1);
    TpmAmpSeriesRecord** cell = AmpCell();
    ASSERT_EQ(Open(Bundle("other.dat", Other())), 1);
    ASSERT_EQ(CloseDATFile(), 1);
    const TpmAmpSeriesRecord* amp = *cell;
    ASSERT_NE(amp, nullptr);

    EXPECT_EQ(Open(Bundle("datonly.dat", Base(), Slots({Slot::dat(), Slot::pgf()}))), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(GroupsCount(), 3u);       // no ".pul" item
    EXPECT_EQ(StimRecordsCount(), 1u);  // from this bundle
    EXPECT_EQ(*cell, amp);              // no ".amp" item
    EXPECT_EQ(CloseDATFile(), 1);
    // The sibling layout has no amplifier file: the amplifier tree stays.
    Base().sibling(Dir(), "sib");
    EXPECT_EQ(Open(Path("sib.dat")), 1);
    EXPECT_EQ(*cell, amp);
}

// ---- Item table ---------------------------------------------------------------------------------------------

// A ".pgf" item with a Pulse-version tree stops the opening when no stimulus list is loaded: what was read
// before it is loaded, what comes after it is not.
TEST_F(OpenDat, ItemsAreReadInTableOrder) {
    Recording rec = Base();
    rec.stim.rootVersion = 8;
    const std::string pgfFirst = Bundle("pgf_first.dat", rec, Slots({Slot::dat(), Slot::pgf(), Slot::pul()}));
    EXPECT_EQ(Open(pgfFirst), 0);
    EXPECT_EQ(GetLastHEKAError(), 14);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "This is Pulse file. Use Halyard library.");
    EXPECT_EQ(GroupsCount(), 0u);
    EXPECT_NE(TextOf(GetRecFileName), "pgf_first.dat");
    EXPECT_TRUE(HeldElsewhere(pgfFirst));
    EXPECT_EQ(CloseDATFile(), 1);

    const std::string pulFirst = Bundle("pul_first.dat", rec, Slots({Slot::dat(), Slot::pul(), Slot::pgf()}));
    EXPECT_EQ(Open(pulFirst), 0);
    EXPECT_EQ(GetLastHEKAError(), 14);
    EXPECT_EQ(GroupsCount(), 1u);
    EXPECT_EQ(TextOf(GetRecFileName), "pul_first.dat");
    EXPECT_EQ(CloseDATFile(), 1);
}

TEST_F(OpenDat, PulseVersionStimulusItemPassesWhenAListIsLoaded) {
    ASSERT_EQ(Open(Bundle("other.dat", Other())), 1);
    ASSERT_EQ(CloseDATFile(), 1);
    ASSERT_EQ(StimRecordsCount(), 4u);
    DisposePulseTree();
    Recording rec = Base();
    rec.stim.rootVersion = 8;
    const std::string path = Bundle("pulse_pgf.dat", rec, Slots({Slot::dat(), Slot::pgf(), Slot::pul()}));
    EXPECT_EQ(Open(path), 1);
    EXPECT_EQ(GetLastHEKAError(), 14);
    EXPECT_EQ(StimRecordsCount(), 4u);  // the earlier list stays
    EXPECT_EQ(GroupsCount(), 1u);       // and the opening went on
}

// Only ".pul" followed by a zero byte names a pulse tree: case and the fifth byte count, bytes after a zero don't.
TEST_F(OpenDat, ItemExtensionsAreExactWithinTheirFirstFiveBytes) {
    const struct {
        std::string extension;
        uint32_t groups;
    } cases[] = {{".pul", 1},  {std::string(".pul\0xyz", 8), 1},
                 {".PUL", 0},  {".Pul", 0},
                 {".pulX", 0}, {".pul.pgf", 0},
                 {"pul", 0},   {".pu", 0},
                 {" .pul", 0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("extension " + std::to_string(n));
        DisposePulseTree();
        const std::string path = Bundle("ext" + std::to_string(n++) + ".dat", Base(),
                                        Slots({Slot::dat(), Named(Slot::Kind::Pul, c.extension), Slot::pgf()}));
        EXPECT_EQ(Open(path), 1);
        EXPECT_EQ(GetLastHEKAError(), 0);
        EXPECT_EQ(GroupsCount(), c.groups);
        EXPECT_EQ(StimRecordsCount(), 1u);
        EXPECT_EQ(CloseDATFile(), 1);
    }
    // The same rule for the other items.
    DisposeStimRecords();
    TpmAmpSeriesRecord** cell = AmpCell();
    const std::string path =
        Bundle("others.dat", Base(),
               Slots({Slot::dat(), Slot::pul(), Named(Slot::Kind::Pgf, ".PGF"), Named(Slot::Kind::Amp, ".ampX")}));
    EXPECT_EQ(Open(path), 1);
    EXPECT_EQ(StimRecordsCount(), 0u);
    EXPECT_EQ(*cell, nullptr);
}

// The 13th slot would lie at file offset 256, where the samples begin. They are made to look like an ".amp" slot
// pointing at offset 0 (not a tree): reading it would fail the opening with code 12.
TEST_F(OpenDat, ItemCountAbove12ReadsOnlyThe12Slots) {
    Recording rec = Base();
    Bytes trap(16, 0);
    std::memcpy(trap.data() + 8, ".amp", 4);
    rw::pm::TraceSpec& first = rec.pulse.groups[0].series[0].sweeps[0].traces[0];
    first.samples = rw::Samples::rawBytes(trap);
    std::vector<Slot> slots{Slot::dat(), Slot::pul(), Slot::pgf()};
    slots.resize(12, Named(Slot::Kind::Extra, ""));
    BundleOptions opt = Slots(slots);
    const Bytes bundle = rec.bundle(opt);
    ASSERT_EQ(ItemAt(bundle, 12).extension, ".amp");  // what the 13th slot would say
    ASSERT_EQ(ItemAt(bundle, 12).start, 0);

    for (int32_t count : {13, 100, INT_MAX}) {
        SCOPED_TRACE(count);
        opt.itemCountOverride = count;
        const std::string path = Write("many.dat", rec.bundle(opt));
        EXPECT_EQ(Open(path), 1);
        EXPECT_EQ(GetLastHEKAError(), 0);
        ExpectBaseTree();
        EXPECT_EQ(CloseDATFile(), 1);
    }
    // The trap works when it is inside the table.
    slots[11] = Named(Slot::Kind::Extra, ".amp");
    slots[11].startOverride = 0;
    EXPECT_EQ(Open(Write("trap.dat", rec.bundle(Slots(slots)))), 0);
    EXPECT_EQ(GetLastHEKAError(), 12);
}

// ---- Failures: code, result, and whether the data file stays open ------------------------------------------

TEST_F(OpenDat, MissingOrLockedFileIsCode7AndClosesTheEarlierDataFile) {
    const std::string earlier = Bundle("earlier.dat", Base());
    ASSERT_EQ(Open(earlier), 1);
    ASSERT_TRUE(HeldElsewhere(earlier));
    EXPECT_EQ(Open(Path("missing.dat")), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(Path("missing.dat")));
    EXPECT_FALSE(HeldElsewhere(earlier));
    ExpectBaseTree();  // the trees stay

    ASSERT_EQ(Open(earlier), 1);
    const std::string locked = Bundle("locked.dat", Base());
    LockHolder other(locked);
    ASSERT_TRUE(other.locked());
    EXPECT_EQ(Open(locked), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(locked));
    EXPECT_FALSE(HeldElsewhere(earlier));
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// The library's own lock refuses a second open of the file it holds, so opening the same file twice without
// closing fails like any open failure, and then nothing is held.
TEST_F(OpenDat, OpeningTheHeldFileAgainIsAnOpenFailure) {
    const std::string path = Bundle("same.dat", Base());
    ASSERT_EQ(Open(path), 1);
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(path));
    EXPECT_FALSE(HeldElsewhere(path));
    EXPECT_EQ(Open(path), 1);
}

TEST_F(OpenDat, FileShorterThanFourBytesIsCode11) {
    for (size_t size : {0, 1, 3}) {
        SCOPED_TRACE(size);
        const std::string path = Write("short.dat", Bytes(size, 'D'));
        EXPECT_EQ(Open(path), 0);
        EXPECT_EQ(GetLastHEKAError(), 11);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
        EXPECT_FALSE(HeldElsewhere(path));
    }
}

TEST_F(OpenDat, BundleCutInsideItsHeaderIsReported) {
    const Bytes bundle = Base().bundle();
    for (size_t size : {4, 5, 8, 48, 52, 64, 100, 200, 255}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Open(Write("cut.dat", rw::truncated(bundle, size))), 0);
        EXPECT_NE(GetLastHEKAError(), 0);
        EXPECT_EQ(GroupsCount(), 0u);
        CloseDATFile();
    }
}

TEST_F(OpenDat, SiblingStimulusFileFailuresCloseTheDataFile) {
    const Recording rec = Base();
    Recording pulseVersion = Base();
    pulseVersion.stim.rootVersion = 8;
    Recording empty = Base();
    empty.stim.stimulations.clear();
    Recording wrongMagic = Base();
    wrongMagic.editPgf = [](rw::Tree& tree) { tree.magic = 0x65657254; };
    const struct {
        const char* stem;
        const Recording* rec;
        bool removePgf;
        int32_t code;
    } cases[] = {{"missing", &rec, true, 6},
                 {"pulse", &pulseVersion, false, 14},
                 {"empty", &empty, false, 0},
                 {"magic", &wrongMagic, false, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        c.rec->sibling(Dir(), c.stem);
        if (c.removePgf) std::filesystem::remove(Path(std::string(c.stem) + ".pgf"));
        const std::string path = Path(std::string(c.stem) + ".dat");
        EXPECT_EQ(Open(path), 0);
        EXPECT_EQ(GetLastHEKAError(), c.code);
        if (c.removePgf) {
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(Path("missing.pgf")));
        }
        EXPECT_FALSE(HeldElsewhere(path));
        EXPECT_EQ(GroupsCount(), 0u) << "the \".pul\" file is not read";
    }
}

TEST_F(OpenDat, SiblingPulseFileThatCannotBeOpenedIsCode6) {
    Base().sibling(Dir(), "nopul");
    std::filesystem::remove(Path("nopul.pul"));
    EXPECT_EQ(Open(Path("nopul.dat")), 0);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(Path("nopul.pul")));
    EXPECT_FALSE(HeldElsewhere(Path("nopul.dat")));
    EXPECT_EQ(StimRecordsCount(), 1u);  // the ".pgf" file was loaded first
}

TEST_F(OpenDat, SiblingPulseTreeThatCannotBeReadStillOpens) {
    Recording rec = Base();
    rec.editPul = [](rw::Tree& tree) { tree.magic = 0x65657254; };
    rec.sibling(Dir(), "badpul");
    EXPECT_EQ(Open(Path("badpul.dat")), 1);
    EXPECT_EQ(GetLastHEKAError(), 9);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Not a HEKA file or file from different operating system.");
    EXPECT_TRUE(HeldElsewhere(Path("badpul.dat")));
}

TEST_F(OpenDat, BundleStimulusItemLeavingNoListKeepsTheDataFileOpen) {
    Recording empty = Base();
    empty.stim.stimulations.clear();
    Recording wrongMagic = Base();
    wrongMagic.editPgf = [](rw::Tree& tree) { tree.magic = 0x65657254; };
    const struct {
        const char* name;
        const Recording* rec;
        int32_t code;
    } cases[] = {{"empty", &empty, 0}, {"magic", &wrongMagic, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            Bundle(std::string(c.name) + ".dat", *c.rec, Slots({Slot::dat(), Slot::pgf(), Slot::pul(), Slot::amp()}));
        EXPECT_EQ(Open(path), 0);
        EXPECT_EQ(GetLastHEKAError(), c.code);
        EXPECT_TRUE(HeldElsewhere(path));
        EXPECT_EQ(GroupsCount(), 0u) << "items after the \".pgf\" item are not read";
        EXPECT_EQ(CloseDATFile(), 1);
    }
}

TEST_F(OpenDat, BundlePulseItemLeavingNoGroupsIsCode18) {
    // The message stays what it was: the pulse loader's own, or an earlier one when the loader set none.
    Recording wrongMagic = Base();
    wrongMagic.editPul = [](rw::Tree& tree) { tree.magic = 0x65657254; };
    const std::string path = Bundle("rec_with_a_long_name.dat", wrongMagic);
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(GetLastHEKAError(), 18);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Not a HEKA file or file from different operating system.");
    EXPECT_TRUE(HeldElsewhere(path));
    EXPECT_EQ(TextOf(GetRecFileName), "rec_with_a_lon");
    EXPECT_EQ(StimRecordsCount(), 0u) << "the \".pgf\" item after it is not read";
    EXPECT_EQ(CloseDATFile(), 1);

    Recording noGroups = Base();
    noGroups.pulse.groups.clear();
    EXPECT_EQ(GetGroup(7), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 4);
    const std::string empty = Bundle("nogroups.dat", noGroups);
    EXPECT_EQ(Open(empty), 0);
    EXPECT_EQ(GetLastHEKAError(), 18);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Group index out of range.");
    EXPECT_TRUE(HeldElsewhere(empty));
    EXPECT_EQ(TextOf(GetRecFileName), "nogroups.dat");
}

TEST_F(OpenDat, BundleAmplifierItemFailureIsCode12) {
    Recording rec = Base();
    rec.editAmp = [](rw::Tree& tree) { tree.root.children[1].childCountOverride = -1; };
    const std::string path = Bundle("badamp.dat", rec, Slots({Slot::dat(), Slot::amp(), Slot::pul(), Slot::pgf()}));
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(GetLastHEKAError(), 12);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Range check error");
    EXPECT_TRUE(HeldElsewhere(path));
    EXPECT_EQ(GroupsCount(), 0u);
}

#if !defined(_WIN32)  // the library's file is found through /proc
// The library's descriptor of the data file, found through /proc; -1 when it has none.
int DataFileDescriptor(const std::string& path) {
    const std::string target = std::filesystem::canonical(path).string();
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto link = std::filesystem::read_symlink(entry.path(), error);
        if (!error && link == target) found = std::stoi(entry.path().filename().string());
    }
    return found;
}

TEST_F(OpenDat, CloseWithoutDataFileSucceedsAndClosingFailureIsCode13) {
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);

    const std::string path = Bundle("rec.dat", Base());
    ASSERT_EQ(Open(path), 1);
    const int fd = DataFileDescriptor(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0);  // pulled away from under the library: its own close must now fail
    EXPECT_EQ(CloseDATFile(), 0);
    EXPECT_EQ(GetLastHEKAError(), 13);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Error closing .dat file. Was it opened?");
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
}
#endif

// ---- An earlier data file still open ------------------------------------------------------------------------

TEST_F(OpenDat, ASuccessfulOpenClosesTheEarlierDataFile) {
    const std::string first = Bundle("first.dat", Base());
    const std::string second = Bundle("second.dat", Other());
    ASSERT_EQ(Open(first), 1);
    EXPECT_EQ(Open(second), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_FALSE(HeldElsewhere(first)) << "the earlier data file was left open";
    EXPECT_TRUE(HeldElsewhere(second));
    EXPECT_EQ(GroupsCount(), 3u);
    // The earlier file can be opened again, by the library too.
    EXPECT_EQ(Open(first), 1);
    EXPECT_FALSE(HeldElsewhere(second));
    ExpectBaseTree();
    // A sibling-layout open closes it just the same.
    Base().sibling(Dir(), "sib");
    EXPECT_EQ(Open(Path("sib.dat")), 1);
    EXPECT_FALSE(HeldElsewhere(first));
    EXPECT_TRUE(HeldElsewhere(Path("sib.dat")));
}

TEST_F(OpenDat, AFailedOpenAfterTheFileWasOpenedClosesTheEarlierDataFileToo) {
    const std::string first = Bundle("first.dat", Base());
    // A bundle failing inside its items: it stays open, the earlier one does not.
    Recording badPul = Base();
    badPul.editPul = [](rw::Tree& tree) { tree.magic = 0; };
    const std::string bundle = Bundle("badpul.dat", badPul);
    ASSERT_EQ(Open(first), 1);
    DisposePulseTree();  // a wrong magic number leaves the tree loaded before, so release it
    EXPECT_EQ(Open(bundle), 0);
    EXPECT_EQ(GetLastHEKAError(), 18);
    EXPECT_FALSE(HeldElsewhere(first));
    EXPECT_TRUE(HeldElsewhere(bundle));
    // A sibling layout failing: neither stays open.
    Base().sibling(Dir(), "nopgf");
    std::filesystem::remove(Path("nopgf.pgf"));
    EXPECT_EQ(Open(first), 1);
    EXPECT_EQ(Open(Path("nopgf.dat")), 0);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_FALSE(HeldElsewhere(first));
    EXPECT_FALSE(HeldElsewhere(Path("nopgf.dat")));
    // Too short to hold a signature: neither stays open.
    EXPECT_EQ(Open(first), 1);
    EXPECT_EQ(Open(Write("short.dat", Bytes{'D', 'A'})), 0);
    EXPECT_EQ(GetLastHEKAError(), 11);
    EXPECT_FALSE(HeldElsewhere(first));
}

// ---- The same trees from a bundle and from standalone files -------------------------------------------------

// Everything a caller can see of the loaded pulse tree: counts, every record's stored bytes, and that every
// parent link leads back to its parent.
Bytes PulseSnapshot() {
    Bytes out;
    auto add = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const uint32_t groups = GroupsCount();
    add(&groups, 4);
    add(PulRootPTR(), 540);
    for (uint32_t g = 0; g < groups; ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        add(group, 132);  // contents and SeriesCount
        for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, s);
            EXPECT_EQ(Val(series->ParentGroup), group);
            add(series, 1416);  // contents, SweepsCount, TraceCount
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                EXPECT_EQ(Val(sweep->ParentSeries), series);
                add(sweep, 288);
                const int32_t traces = ArrayCount(sweep->Traces);
                add(&traces, 4);
                for (int32_t t = 0; t < traces; ++t) {
                    EXPECT_EQ(Val(sweep->Traces[t].ParentSweep), sweep);
                    add(&sweep->Traces[t], 408);
                }
            }
        }
    }
    return out;
}

// What a caller can see of the stimulus list through the pulse tree: every sweep's voltage and every trace's
// holding level, for every trace of interest.
std::vector<double> StimulusSnapshot() {
    std::vector<double> out{static_cast<double>(StimRecordsCount())};
    for (uint32_t g = 0; g < GroupsCount(); ++g)
        for (uint32_t s = 0; s < GetGroupSeriesCount(GetGroup(g)); ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(GetGroup(g), s);
            for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
                for (uint32_t t = 0; t < GetSweepTraceCount(sweep); ++t) {
                    SetTraceOfInterest(t);
                    out.push_back(GetSweepVoltage(sweep));
                    out.push_back(GetTraceVHold(&sweep->Traces[t]));
                }
            }
        }
    SetTraceOfInterest(0);
    return out;
}

Bytes AmpSnapshot(TpmAmpSeriesRecord* const* cell) {
    Bytes out;
    const TpmAmpSeriesRecord* series = *cell;
    for (int32_t s = 0; s < ArrayCount(series); ++s) {
        out.insert(out.end(), series[s].AmpSeriesContents, series[s].AmpSeriesContents + 16);
        const TpmAmpStateRecord* states = series[s].AmpStates;
        out.push_back(static_cast<uint8_t>(ArrayCount(states)));
        for (int32_t j = 0; j < ArrayCount(states); ++j) {
            EXPECT_EQ(Val(states[j].ParentAmpSeries), &series[s]);
            out.insert(out.end(), states[j].AmpStateContents, states[j].AmpStateContents + 561);
        }
    }
    return out;
}

TEST_F(OpenDat, BundleGivesTheSameTreesAsTheStandaloneFiles) {
    Recording rec;
    rec.pulse.levelSizes = {640, 144, 1408, 288, 424};
    rec.pulse.rootContents = Bytes(200, 0x5A);
    rec.pulse.groups.assign(2, rw::pm::GroupSpec{});
    rec.pulse.groups[1].label = "second";
    rec.pulse.groups[1].series.assign(2, rw::pm::SeriesSpec{});
    for (int s = 0; s < 2; ++s) {
        rw::pm::SeriesSpec& series = rec.pulse.groups[1].series[s];
        series.sweeps.assign(3, rw::pm::SweepSpec{});
        for (int w = 0; w < 3; ++w) {
            rw::pm::SweepSpec& sweep = series.sweeps[w];
            sweep.stimIndex = 2 + s;
            sweep.sweepNumber = w + 1;
            sweep.interleaveBlock = 4;
            sweep.traces = {rw::pm::TraceSpec{}, rw::pm::TraceSpec{}};
            sweep.traces[1].stimChannel = 2;
            sweep.traces[1].label = "Vmon";
        }
    }
    rec.stim.rootParams[0] = -0.09;
    rec.stim.stimulations.assign(3, rw::pm::StimulationSpec{});
    for (int s = 1; s < 3; ++s) {
        rw::pm::StimulationSpec& st = rec.stim.stimulations[s];
        st.sweepCount = 3;
        st.channels = {
            rw::pm::ChannelSpec{1, -0.05 * s, {rw::pm::SegmentSpec{static_cast<uint8_t>(s), -0.1, 0, 1, 0.01}}},
            rw::pm::ChannelSpec{2, 0.01 * s, {rw::pm::SegmentSpec{}, rw::pm::SegmentSpec{4, 0, 2, 1, 0.02}}}};
    }
    rw::pm::AmpSpec amp;
    amp.series = {rw::pm::AmpSeriesSpec{Bytes(16, 0x31), {Bytes(560, 0x41), Bytes(300, 0x42)}},
                  rw::pm::AmpSeriesSpec{Bytes(8, 0x32), {Bytes(560, 0x43)}}};
    rec.amp = amp;

    const Bytes bundle = rec.bundle(Slots({Slot::dat(), Slot::amp(), Slot::pgf(), Slot::pul()}));
    const std::string path = Write("bundle.dat", bundle);
    TpmAmpSeriesRecord** cell = AmpCell();
    ASSERT_EQ(Open(path), 1);
    ASSERT_EQ(GetLastHEKAError(), 0);
    const Bytes pulse = PulseSnapshot();
    const std::vector<double> stim = StimulusSnapshot();
    const Bytes amplifier = AmpSnapshot(cell);
    ASSERT_EQ(CloseDATFile(), 1);
    ResetLibrary();
    ASSERT_EQ(GroupsCount(), 0u);

    // The trees as files of their own, cut out of the bundle at the offsets of its item table.
    ASSERT_EQ(ItemAt(bundle, 1).extension, ".amp");
    ASSERT_EQ(ItemAt(bundle, 2).extension, ".pgf");
    ASSERT_EQ(ItemAt(bundle, 3).extension, ".pul");
    ASSERT_NE(Pul(Write("alone.pul", ItemBytes(bundle, 3))), nullptr);
    ASSERT_NE(Pgf(Write("alone.pgf", ItemBytes(bundle, 2))), nullptr);
    ASSERT_EQ(Amp(Write("alone.amp", ItemBytes(bundle, 1))), cell);
    ASSERT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(PulseSnapshot(), pulse);
    EXPECT_EQ(StimulusSnapshot(), stim);
    EXPECT_EQ(AmpSnapshot(cell), amplifier);
    EXPECT_EQ(GroupsCount(), 2u);
    EXPECT_EQ(StimRecordsCount(), 3u);
    EXPECT_EQ(stim.size(), 1u + 2 * 12 + 2);
}

}  // namespace
}  // namespace fwt
