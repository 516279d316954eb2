// Opening through Tiller: the layout found by itself, a tree file's name leading to its data file, names of any
// length, the records and trees behind the handle, and the statuses and messages of recordings that cannot open.
#include <cstring>
#include <fstream>
#include <string>

#include "bad_recordings.h"
#include "file_locks.h"
#include "tiller_support.h"

namespace {

using namespace tillertest;

// Googletest builds a new fixture object for each test, so SetUp writes the recordings anew and a
// test may lock them or add files beside them. files_ holds only paths into dir_.
class TillerOpen : public ::testing::Test {
protected:
    void SetUp() override { files_ = WriteAll(dir_); }
    ScratchDir dir_;
    Written files_;
};

// Uses EXPECT because ASSERT macros compile only in functions that return void; a failed getter is
// recorded and the caller carries on.
tiller_format FormatOf(const tiller_recording* r) {
    tiller_recording_info info;
    EXPECT_EQ(tiller_get_recording_info(r, &info), TILLER_OK);
    return static_cast<tiller_format>(info.format);
}

TEST_F(TillerOpen, FindsTheLayoutByItself) {
    // The paths from WriteAll end in ".dat", so cutting 4 characters leaves the stem that the tree
    // file names are built on.
    const std::string stem = files_.sibling.substr(0, files_.sibling.size() - 4);
    const std::string pulseStem = files_.pulse.substr(0, files_.pulse.size() - 4);
    struct Case {
        std::string path;
        tiller_format format;
    };
    const Case cases[] = {
        {files_.bundle, TILLER_FORMAT_PATCHMASTER_BUNDLE},
        {files_.sibling, TILLER_FORMAT_PATCHMASTER_FILES},
        {stem + ".pul", TILLER_FORMAT_PATCHMASTER_FILES},
        {stem + ".pgf", TILLER_FORMAT_PATCHMASTER_FILES},
        {files_.pulse, TILLER_FORMAT_PULSE},
        {pulseStem + ".pul", TILLER_FORMAT_PULSE},
        {pulseStem + ".pgf", TILLER_FORMAT_PULSE},
    };
    // Group 0, series 1, sweep 1, trace 0 lies in the one sweep Varied() interleaves. The bundle
    // and the sibling files are written from equal Varied() recordings, so this load is the
    // reference for both layouts, whichever file name opened them.
    const std::vector<double> pmFirst = Load(Open(files_.bundle).get(), Request(0, 1, 1, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Handle h = Open(c.path);
        ASSERT_TRUE(h);
        EXPECT_EQ(FormatOf(h.get()), c.format);
        // PulseSet() holds different samples, so its values have no counterpart in pmFirst.
        if (c.format != TILLER_FORMAT_PULSE) {
            EXPECT_TRUE(SameBits(Load(h.get(), Request(0, 1, 1, 0)), pmFirst));
        }
    }
    for (const std::string& path : RealRecordings(dir_)) {
        Handle h = Open(path);
        ASSERT_TRUE(h) << path;
        // The real recordings carry no expected format of their own; a path containing
        // "pulse_demo" marks the Pulse ones, and the rest must be bundles.
        EXPECT_EQ(FormatOf(h.get()), path.find("pulse_demo") != std::string::npos ? TILLER_FORMAT_PULSE
                                                                                  : TILLER_FORMAT_PATCHMASTER_BUNDLE);
    }
}

TEST_F(TillerOpen, NamesOfAnyLengthOpen) {
    // Directory names of 200 bytes, nested until the path is far beyond the 255 bytes of a length-prefixed name.
    fs::path deep = dir_.path();
    while (deep.string().size() < 700) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const rw::pm::Recording rec = Varied();
    rec.writeBundle((deep / "bundle.dat").string());
    rec.sibling(deep.string(), "files");
    rw::pl::DataSet set = PulseSet();
    set.write(deep.string(), "pulse");
    for (const char* name : {"bundle.dat", "files.dat", "pulse.dat", "files.pul"}) {
        SCOPED_TRACE(name);
        Handle h = Open((deep / name).string());
        ASSERT_TRUE(h);
        // Starts at 0 so that a call which reports success without writing a count fails the check
        // below.
        uint32_t groups = 0;
        EXPECT_EQ(tiller_group_count(h.get(), &groups), TILLER_OK);
        EXPECT_GT(groups, 0u);
    }
}

TEST_F(TillerOpen, TreeViewAndItemGettersAgree) {
    for (const std::string& path : {files_.bundle, files_.pulse}) {
        Handle h = Open(path);
        ASSERT_TRUE(h);
        const tiller_tree* tree = nullptr;
        ASSERT_EQ(tiller_get_tree(h.get(), &tree), TILLER_OK);
        const tiller_tree* again = nullptr;
        ASSERT_EQ(tiller_get_tree(h.get(), &again), TILLER_OK);
        // The view belongs to the handle: asking twice must give the same pointer, not a second
        // copy.
        EXPECT_EQ(tree, again);
        tiller_recording_info info;
        ASSERT_EQ(tiller_get_recording_info(h.get(), &info), TILLER_OK);
        EXPECT_EQ(info.group_count, tree->group_count);
        EXPECT_EQ(info.series_count, tree->series_count);
        EXPECT_EQ(info.sweep_count, tree->sweep_count);
        EXPECT_EQ(info.trace_count, tree->trace_count);
        // Running positions in the tree's flat arrays. They are never reset between parents,
        // because the arrays hold the children of all parents one after another; the getters, by
        // contrast, take indices that restart at 0 within each parent.
        uint32_t series = 0, sweeps = 0, traces = 0;
        for (uint32_t g = 0; g < tree->group_count; ++g) {
            tiller_group_info gi;
            ASSERT_EQ(tiller_get_group_info(h.get(), g, &gi), TILLER_OK);
            // memcmp takes in padding bytes as well as fields, so the getter has to hand out the
            // same bytes as the view's element, not just equal members.
            EXPECT_EQ(std::memcmp(&gi, &tree->groups[g], sizeof gi), 0);
            EXPECT_EQ(gi.first_series, series);
            for (uint32_t s = 0; s < gi.series_count; ++s, ++series) {
                tiller_series_info si;
                ASSERT_EQ(tiller_get_series_info(h.get(), g, s, &si), TILLER_OK);
                EXPECT_EQ(std::memcmp(&si, &tree->series[series], sizeof si), 0);
                // Holds for a series without sweeps too. In the bundle, group 1's series 2 is
                // empty and comes after 4 series of 3 sweeps, so its first_sweep must be 12, which
                // is also the total sweep count.
                EXPECT_EQ(si.first_sweep, sweeps);
                for (uint32_t w = 0; w < si.sweep_count; ++w, ++sweeps) {
                    tiller_sweep_info wi;
                    ASSERT_EQ(tiller_get_sweep_info(h.get(), g, s, w, &wi), TILLER_OK);
                    EXPECT_EQ(std::memcmp(&wi, &tree->sweeps[sweeps], sizeof wi), 0);
                    EXPECT_EQ(wi.first_trace, traces);
                    for (uint32_t t = 0; t < wi.trace_count; ++t, ++traces) {
                        tiller_trace_info ti;
                        ASSERT_EQ(tiller_get_trace_info(h.get(), g, s, w, t, &ti), TILLER_OK);
                        EXPECT_EQ(std::memcmp(&ti, &tree->traces[traces], sizeof ti), 0);
                    }
                }
            }
        }
        // Shows that the walk reached the end of the flat array. For the bundle, each group
        // contributes 7 + 9 traces, 32 in all.
        EXPECT_EQ(traces, tree->trace_count);
    }
}

TEST_F(TillerOpen, TraceInfoGivesTheStoredLayout) {
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    // Group 0, series 1, sweep 1 is interleaved in blocks of 64 bytes among its 3 traces.
    tiller_trace_info t;
    ASSERT_EQ(tiller_get_trace_info(h.get(), 0, 1, 1, 2, &t), TILLER_OK);
    EXPECT_EQ(t.interleave_size, 64);
    // The skip runs from the start of one block to the start of the same trace's next block: 3
    // traces of 64 bytes make 192.
    EXPECT_EQ(t.interleave_skip, 192);
    // Varied() gives an x start only to trace 2, which is why that trace is the one examined here.
    EXPECT_EQ(t.x_start, 0.0125);
    EXPECT_EQ(t.x_interval, 1e-4);
    EXPECT_STREQ(t.label, "T2");
    // Varied() makes 700 + 37 * t + 11 * w points, so trace 2 of sweep 1 has 785. The differing
    // lengths expose a mix-up of trace or sweep indices.
    EXPECT_EQ(t.point_count, 700u + 74 + 11);
    const rw::pm::Recording rec = Varied();
    // The expected offset comes from the writer's own tree, built again from an equal recording;
    // the child indices below follow the same group, series, sweep and trace as the call above.
    const rw::Tree pul = rec.pulseTree(256);
    const rw::Record& stored = pul.root.children[0].children[1].children[1].children[2];
    EXPECT_EQ(t.data_offset, static_cast<uint64_t>(rw::i32At(stored.bytes, 40)));
    EXPECT_EQ(t.format, (0 + 1 + 2 + 1) % 4);
    EXPECT_EQ(t.sample_width, 2);
    EXPECT_EQ(t.big_endian, 1);  // (t + w) % 2 != 0: stored big-endian
}

TEST_F(TillerOpen, RecordsAndTreesAreTheLibrariesPackedRecords) {
    Handle pm = Open(files_.bundle), pl = Open(files_.pulse);
    ASSERT_TRUE(pm && pl);
    const void* record = nullptr;
    ASSERT_EQ(tiller_record(pm.get(), TILLER_LEVEL_GROUP, 1, 0, 0, 0, &record), TILLER_OK);
    EXPECT_STREQ(static_cast<const char*>(record) + 4, "Group2");  // TpmGroupRecord.Label at 4
    ASSERT_EQ(tiller_record(pm.get(), TILLER_LEVEL_TRACE, 0, 0, 0, 1, &record), TILLER_OK);
    EXPECT_STREQ(static_cast<const char*>(record) + 4, "T1");  // TpmTraceRecord.Label at 4
    ASSERT_EQ(tiller_record(pl.get(), TILLER_LEVEL_GROUP, 0, 0, 0, 0, &record), TILLER_OK);
    EXPECT_STREQ(static_cast<const char*>(record), "Group1");  // TGroupRecord.Label at 0
    // A Pulse recording has no trace records to hand out, so even valid indices are refused, with
    // a status distinct from the one for an unknown level below.
    EXPECT_EQ(tiller_record(pl.get(), TILLER_LEVEL_TRACE, 0, 0, 0, 0, &record), TILLER_NOT_SUPPORTED);
    EXPECT_EQ(tiller_record(pm.get(), 7, 0, 0, 0, 0, &record), TILLER_INVALID_ARGUMENT);
    // The sweeps of that series number 3, so index 9 is out of range, and the status names the
    // level whose index was wrong.
    EXPECT_EQ(tiller_record(pm.get(), TILLER_LEVEL_SWEEP, 0, 0, 9, 0, &record), TILLER_SWEEP_INDEX);

    const void* first = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(tiller_tree_list(pm.get(), TILLER_TREE_PULSE, &first, &count), TILLER_OK);
    // The list holds the records directly below the root: two groups here, and one stimulation for
    // the stimulus tree.
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(tiller_tree_list(pm.get(), TILLER_TREE_STIMULUS, &first, &count), TILLER_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tiller_tree_list(pm.get(), TILLER_TREE_AMPLIFIER, &first, &count), TILLER_NOT_SUPPORTED);
    EXPECT_EQ(tiller_tree_list(pl.get(), TILLER_TREE_AMPLIFIER, &first, &count), TILLER_NOT_SUPPORTED);
    const void* root = nullptr;
    size_t size = 0;
    ASSERT_EQ(tiller_tree_root(pl.get(), TILLER_TREE_PULSE, &root, &size), TILLER_OK);
    EXPECT_EQ(size, 436u);
    EXPECT_EQ(tiller_tree_root(pl.get(), TILLER_TREE_STIMULUS, &root, &size), TILLER_NOT_SUPPORTED);

    // A bundle with an amplifier item has its tree.
    rw::pm::Recording withAmp = Varied();
    withAmp.amp = rw::pm::AmpSpec{};
    // A default AmpSpec already has one series, so this push makes the two that are counted below.
    withAmp.amp->series.push_back(rw::pm::AmpSeriesSpec{});
    const std::string path = dir_.file("amp.dat");
    withAmp.writeBundle(path);
    Handle amp = Open(path);
    ASSERT_TRUE(amp);
    ASSERT_EQ(tiller_tree_list(amp.get(), TILLER_TREE_AMPLIFIER, &first, &count), TILLER_OK);
    EXPECT_EQ(count, 2u);
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(amp.get(), &info), TILLER_OK);
    EXPECT_EQ(info.amplifier_series_count, 2);
    ASSERT_EQ(tiller_tree_root(amp.get(), TILLER_TREE_AMPLIFIER, &root, &size), TILLER_OK);
    EXPECT_EQ(size, 76u);
}

// Every kind of file that does not open: its status, cause, file and words; and the handle stays null.
TEST_F(TillerOpen, RecordingsThatCannotOpenSayWhy) {
    const std::vector<heka_test::BadRecording> cases = heka_test::WriteBadRecordings(dir_);
    for (const heka_test::BadRecording& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.path);
        // Starts as a non-null junk pointer, so the null check below passes only if the failing
        // call itself cleared the handle.
        tiller_recording* r = reinterpret_cast<tiller_recording*>(&r);
        EXPECT_EQ(tiller_open(c.path.c_str(), &r), c.status) << tiller_last_message();
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(tiller_last_cause(), c.cause);
        EXPECT_EQ(std::string(tiller_last_file()), c.file);
        const std::string message = tiller_last_message();
        for (const std::string& words : c.words) EXPECT_NE(message.find(words), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    // Held by another reader (as Fenwick and Halyard hold their files), and free again.
    {
        // The lock lasts until the end of this block; the Open that follows needs it released.
        heka_test::LockHolder fenwickLike(files_.bundle, LOCK_EX);
        ASSERT_TRUE(fenwickLike.locked());
        tiller_recording* r = nullptr;
        EXPECT_EQ(tiller_open(files_.bundle.c_str(), &r), TILLER_DATA_FILE_OPEN);
        EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_LOCKED);
        EXPECT_EQ(std::string(tiller_last_file()), files_.bundle);
    }
    // A call that succeeds, and a failure about no file, leave no cause and no file.
    Handle h = Open(files_.bundle);
    ASSERT_TRUE(h);
    // The last failure was the locked file, so an empty cause and file here show that a successful
    // call resets both.
    EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_NONE);
    EXPECT_STREQ(tiller_last_file(), "");
    uint32_t count = 0;
    EXPECT_EQ(tiller_series_count(h.get(), 9, &count), TILLER_GROUP_INDEX);
    EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_NONE);
    EXPECT_STREQ(tiller_last_file(), "");
}

// Every code has a text and a name of its own; the names are the enum's (the header's own table).
TEST(TillerStatus, EveryCodeHasItsTextAndName) {
    const std::string header = heka_test::ReadText(std::string(HEKA_SOURCE_DIR) + "/include/tiller.h");
    const size_t begin = header.find("typedef enum tiller_status {"), end = header.find("} tiller_status;");
    ASSERT_NE(begin, std::string::npos);
    const std::string body = header.substr(begin, end - begin);
    std::vector<std::pair<int32_t, std::string>> listed;
    // Turns an entry such as "TILLER_X = 5," into the pair 5 and "X": 7 skips the prefix, and stoi
    // stops at the comma. Setting at to equals resumes the search after the name. Comments inside
    // the enum must not contain the prefix, or they would be taken for entries.
    for (size_t at = body.find("TILLER_"); at != std::string::npos; at = body.find("TILLER_", at + 1)) {
        const size_t equals = body.find(" = ", at);
        listed.emplace_back(std::stoi(body.substr(equals + 3)), body.substr(at + 7, equals - at - 7));
        at = equals;
    }
    // Guards against a parse that misses entries; adding a status to the header means raising this
    // number.
    EXPECT_EQ(listed.size(), 29u);
    std::vector<std::string> seen;
    for (const auto& [status, name] : listed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tiller_status_name(status), name);
        const std::string text = tiller_status_text(status);
        EXPECT_FALSE(text.empty());
        // This is the fallback text for unlisted numbers, so getting it here would mean a code was
        // left out of the text table.
        EXPECT_NE(text, "Unknown status.");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << "two codes share " << text;
        seen.push_back(text);
    }
    EXPECT_STREQ(tiller_status_text(TILLER_NOT_A_RECORDING), "The file is not a PatchMaster or Pulse recording.");
    // Numbers the enum does not use, below, between and above its codes. A new status that takes
    // one of them has to be removed from this list.
    for (int32_t status : {-1, 15, 19, 22, 99, 109, INT32_MAX}) {
        EXPECT_STREQ(tiller_status_text(status), "Unknown status.");
        EXPECT_STREQ(tiller_status_name(status), "UNKNOWN");
    }
    // The header's numbers are the project's version (tests/version checks them against CMakeLists.txt).
    EXPECT_EQ(std::string(tiller_version()), std::to_string(TILLER_VERSION_MAJOR) + "." +
                                                 std::to_string(TILLER_VERSION_MINOR) + "." +
                                                 std::to_string(TILLER_VERSION_PATCH));
}

}  // namespace
