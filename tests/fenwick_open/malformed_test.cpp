// Malformed stimulus, amplifier and bundle files: every truncation point, wrong magic numbers, negative and huge
// counts and level sizes, negative SweepCount, item offsets outside the file. Each gives its loader's code and
// never a crash, a read outside the file's bytes (the sanitizer build) or a memory blow-up.
#include <sys/stat.h>

#include <climits>

#include "open_support.h"

namespace fwt {
namespace {

using rw::pm::Recording;
using rw::pm::Slot;

rw::pm::StimSpec Stim() {
    rw::pm::StimSpec spec;
    spec.stimulations.assign(2, rw::pm::StimulationSpec{});
    spec.stimulations[0].sweepCount = 3;
    spec.stimulations[1].channels = {rw::pm::ChannelSpec{}, rw::pm::ChannelSpec{}};
    spec.stimulations[1].channels[1].segments.assign(2, rw::pm::SegmentSpec{});
    return spec;
}

rw::pm::AmpSpec Amplifier() {
    rw::pm::AmpSpec spec;
    spec.series = {rw::pm::AmpSeriesSpec{Bytes(16, 1), {Bytes(560, 2), Bytes(560, 3)}},
                   rw::pm::AmpSeriesSpec{Bytes(16, 4), {Bytes(560, 5)}}};
    return spec;
}

Recording Full() {
    Recording rec;
    rec.pulse.groups[0].series[0].sweeps.assign(2, rw::pm::SweepSpec{});
    rec.stim = Stim();
    rec.amp = Amplifier();
    return rec;
}

// The bytes with level size `level` of the tree header replaced; the records stay as they were written.
Bytes WithLevelSize(Bytes bytes, size_t level, uint32_t size) {
    std::memcpy(bytes.data() + 8 + 4 * level, &size, 4);
    return bytes;
}

class Malformed : public LibraryTest {
protected:
    // Writes bytes once and calls check(n) with the file cut to n bytes, for every n from size - 1 down to 0.
    void ForEveryCut(const std::string& name, const Bytes& bytes, const std::function<void(size_t)>& check) {
        const std::string path = Write(name, bytes);
        for (size_t n = bytes.size(); n-- > 0;) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(n)), 0);
            check(n);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "first failure at a cut to " << n << " of " << bytes.size() << " bytes";
                return;
            }
        }
    }
};

// Every cut gives code 10; only the last 4 bytes (the last segment's child count, never read) may go missing.
TEST_F(Malformed, StimulusFileCutAnywhere) {
    const Bytes bytes = rw::pm::toBytes(Stim());
    const std::string path = Path("cut.pgf");
    ForEveryCut("cut.pgf", bytes, [&](size_t n) {
        const TpmStimulationRecord* list = Pgf(path);
        const int32_t code = GetLastHEKAError();
        if (n + 4 >= bytes.size()) {
            EXPECT_NE(list, nullptr);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(StimRecordsCount(), 2u);
        } else {
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(code, 10);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
            EXPECT_LE(StimRecordsCount(), 2u);
        }
        DisposeStimRecords();
    });
}

TEST_F(Malformed, AmplifierFileCutAnywhere) {
    const Bytes bytes = rw::pm::toBytes(Amplifier());
    const std::string path = Path("cut.amp");
    ForEveryCut("cut.amp", bytes, [&](size_t n) {
        TpmAmpSeriesRecord** ref = Amp(path);
        const int32_t code = GetLastHEKAError();
        ASSERT_NE(ref, nullptr);
        if (n + 4 >= bytes.size()) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(ArrayCount(*ref), 2);
        } else {
            EXPECT_EQ(code, 12);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
            EXPECT_EQ(*ref, nullptr);
        }
    });
}

// A bundle cut anywhere: the code says which item the cut lies in. Items in the order .dat, .pul, .pgf, .amp.
TEST_F(Malformed, BundleCutAnywhere) {
    const Bytes bytes = Full().bundle();
    const Item pul = ItemAt(bytes, 1), pgf = ItemAt(bytes, 2), amp = ItemAt(bytes, 3);
    ASSERT_EQ(pul.extension, ".pul");
    ASSERT_EQ(pgf.extension, ".pgf");
    ASSERT_EQ(amp.extension, ".amp");
    ASSERT_EQ(amp.start + amp.length, bytes.size());
    // Bytes up to the root's child count of each tree, and then 4 bytes for each child that the count announces.
    const size_t pulCounted = pul.start + 8 + 4 * 5 + 544 + 4 + 4;
    const size_t pgfCounted = pgf.start + 8 + 4 * 4 + 448 + 4 + 4 * 2;  // two stimulations
    const std::string path = Path("cut.dat");
    ForEveryCut("cut.dat", bytes, [&](size_t n) {
        const uint8_t result = Open(path);
        const int32_t code = GetLastHEKAError();
        int32_t expected;
        if (n < 4) {
            expected = 11;
            EXPECT_FALSE(HeldElsewhere(path));
        } else if (n < 256) {
            expected = code == 0 ? -1 : code;  // any code, as long as there is one
        } else if (n < pulCounted) {
            expected = 18;  // no group read
        } else if (n <= static_cast<size_t>(pgf.start)) {
            expected = 10;  // a partial pulse tree, then no stimulus tree at all
        } else if (n < pgfCounted) {
            expected = 10;  // no stimulation read
        } else if (n + 4 < bytes.size()) {
            expected = 12;  // a partial stimulus list, then the amplifier tree fails
        } else {
            expected = 0;  // only the last state's child count is missing, and it is never read
        }
        EXPECT_EQ(code, expected);
        EXPECT_EQ(result, expected == 0 ? 1 : 0);
        ResetLibrary();
    });
}

TEST_F(Malformed, StimulusCountsLevelsAndSweepCounts) {
    auto edited = [](const std::function<void(rw::Tree&)>& edit) {
        rw::Tree tree = rw::pm::toTree(Stim());
        edit(tree);
        return tree.serialize();
    };
    const Bytes plain = rw::pm::toBytes(Stim());
    const char* range = "Range check error";
    const char* stream = "Stream read error";
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;  // null: any message
        uint32_t count;       // StimRecordsCount afterwards
    } cases[] = {
        {"negative stimulation count", edited([](rw::Tree& t) { t.root.childCountOverride = -1; }), range, 0},
        {"INT_MIN stimulation count", edited([](rw::Tree& t) { t.root.childCountOverride = INT_MIN; }), range, 0},
        {"huge stimulation count", edited([](rw::Tree& t) { t.root.childCountOverride = INT_MAX; }), stream, 0},
        {"negative channel count", edited([](rw::Tree& t) { t.root.children[1].childCountOverride = -3; }), range, 2},
        {"huge channel count", edited([](rw::Tree& t) { t.root.children[1].childCountOverride = 1 << 30; }), stream, 2},
        {"negative segment count", edited([](rw::Tree& t) { t.root.children[1].children[1].childCountOverride = -1; }),
         range, 2},
        {"huge segment count", edited([](rw::Tree& t) { t.root.children[0].children[0].childCountOverride = INT_MAX; }),
         stream, 2},
        {"negative SweepCount", edited([](rw::Tree& t) { t.root.children[1].i32(144, -1); }), range, 2},
        {"INT_MIN SweepCount", edited([](rw::Tree& t) { t.root.children[0].i32(144, INT_MIN); }), range, 2},
        {"huge SweepCount", edited([](rw::Tree& t) { t.root.children[1].i32(144, INT_MAX); }), nullptr, 2},
        {"negative level count", edited([](rw::Tree& t) { t.levelCountOverride = -1; }), range, 0},
        {"huge level count", edited([](rw::Tree& t) { t.levelCountOverride = INT_MAX; }), stream, 0},
        {"three levels", edited([](rw::Tree& t) { t.levelSizes.pop_back(); }), nullptr, 0},
        {"no levels", edited([](rw::Tree& t) { t.levelSizes.clear(); }), nullptr, 0},
        {"root size 0", WithLevelSize(plain, 0, 0), nullptr, 0},
        {"root size 2", WithLevelSize(plain, 0, 2), nullptr, 0},
        {"root size past the end", WithLevelSize(plain, 0, INT_MAX), stream, 0},
        {"channel size past the end", WithLevelSize(plain, 2, INT_MAX), stream, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pgf(Write("bad.pgf", c.bytes)), nullptr);
        EXPECT_EQ(GetLastHEKAError(), 10);
        if (c.message != nullptr) {
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
        }
        EXPECT_EQ(StimRecordsCount(), c.count);
        DisposeStimRecords();
    }
}

// Sizes that cannot be real but can be read: a level size of 2^32 - 1 keeps the capacity and steps over nothing
// (its excess is negative as a 32-bit number); a segment size of 0 stores nothing. No crash, no code beyond 10.
TEST_F(Malformed, StimulusLevelSizesAtTheLimits) {
    for (uint32_t size : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        for (size_t level = 1; level < 4; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + " size " + std::to_string(size));
            Pgf(Write("limits.pgf", WithLevelSize(rw::pm::toBytes(Stim()), level, size)));
            const int32_t code = GetLastHEKAError();
            EXPECT_TRUE(code == 0 || code == 10) << code;
            EXPECT_LE(StimRecordsCount(), 2u);
            DisposeStimRecords();
        }
    }
}

TEST_F(Malformed, ModerateSweepCountLoads) {
    rw::pm::StimSpec spec = Stim();
    spec.stimulations[0].sweepCount = 200000;
    spec.stimulations[0].channels[0].segments[0] = rw::pm::SegmentSpec{1, 0.0, 0, 1.0, 1.0};
    const TpmStimulationRecord* list = Pgf(Write("many.pgf", rw::pm::toBytes(spec)));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
    const double* out = list[0].Channels[0].Segments[0].SweepVoltages;
    ASSERT_EQ(ArrayCount(out), 200000);
    EXPECT_EQ(out[0], 199999.0);
    EXPECT_EQ(out[199999], 0.0);
}

TEST_F(Malformed, AmplifierCountsAndLevels) {
    auto edited = [](const std::function<void(rw::Tree&)>& edit) {
        rw::Tree tree = rw::pm::toTree(Amplifier());
        edit(tree);
        return tree.serialize();
    };
    const Bytes plain = rw::pm::toBytes(Amplifier());
    const char* range = "Range check error";
    const char* stream = "Stream read error";
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"INT_MIN series count", edited([](rw::Tree& t) { t.root.childCountOverride = INT_MIN; }), range},
        {"huge series count", edited([](rw::Tree& t) { t.root.childCountOverride = INT_MAX; }), stream},
        {"huge state count", edited([](rw::Tree& t) { t.root.children[0].childCountOverride = 1 << 28; }), stream},
        {"negative level count", edited([](rw::Tree& t) { t.levelCountOverride = -5; }), range},
        {"huge level count", edited([](rw::Tree& t) { t.levelCountOverride = INT_MAX; }), stream},
        {"two levels", edited([](rw::Tree& t) { t.levelSizes.pop_back(); }), nullptr},
        {"root size 3", WithLevelSize(plain, 0, 3), nullptr},
        {"series size past the end", WithLevelSize(plain, 1, INT_MAX), stream},
        {"state size past the end", WithLevelSize(plain, 2, INT_MAX), stream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TpmAmpSeriesRecord** ref = Amp(Write("bad.amp", c.bytes));
        EXPECT_EQ(GetLastHEKAError(), 12);
        if (c.message != nullptr) {
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
        }
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(*ref, nullptr);
    }
}

// Item offsets outside the file, negative, or at another item: the item's loader fails with its code, the data
// file stays open, and nothing is read from outside the file.
TEST_F(Malformed, BundleItemOffsets) {
    const Recording rec = Full();
    const int32_t size = static_cast<int32_t>(rec.bundle().size());
    const struct {
        Slot::Kind kind;
        int32_t code;
    } kinds[] = {{Slot::Kind::Pul, 18}, {Slot::Kind::Pgf, 10}, {Slot::Kind::Amp, 12}};
    for (const auto& k : kinds) {
        for (int32_t start : {size, size + 1, size + 100000, INT_MAX, -1, -256, INT_MIN, 0, 100}) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(k.kind)) + " start " + std::to_string(start));
            std::vector<Slot> slots{Slot::dat(), Slot::pul(), Slot::pgf(), Slot::amp()};
            for (Slot& slot : slots)
                if (slot.kind == k.kind) slot.startOverride = start;
            rw::pm::BundleOptions opt;
            opt.slots = slots;
            const std::string path = Write("offsets.dat", rec.bundle(opt));
            EXPECT_EQ(Open(path), 0);
            EXPECT_EQ(GetLastHEKAError(), k.code);
            EXPECT_TRUE(HeldElsewhere(path));
            ResetLibrary();
        }
    }
}

// An item offset that points at another tree reads that tree as its own kind: whatever comes of it, nothing
// crashes and nothing outside the file is read.
TEST_F(Malformed, BundleItemPointingAtAnotherTree) {
    const Recording rec = Full();
    const Bytes plain = rec.bundle();
    const int32_t starts[] = {ItemAt(plain, 1).start, ItemAt(plain, 2).start, ItemAt(plain, 3).start};
    for (int target = 0; target < 3; ++target)
        for (int slotIndex = 1; slotIndex < 4; ++slotIndex) {
            SCOPED_TRACE("slot " + std::to_string(slotIndex) + " at tree " + std::to_string(target));
            rw::pm::BundleOptions opt;
            opt.slots = {Slot::dat(), Slot::pul(), Slot::pgf(), Slot::amp()};
            opt.slots[slotIndex].startOverride = starts[target];
            Open(Write("cross.dat", rec.bundle(opt)));
            GetLastHEKAError();
            ResetLibrary();
        }
}

TEST_F(Malformed, BundleTreesWithWrongMagicOrPulseVersion) {
    const struct {
        const char* name;
        std::function<void(Recording&)> edit;
        int32_t code;
        const char* message;
    } cases[] = {
        {"pulse tree magic", [](Recording& r) { r.editPul = [](rw::Tree& t) { t.magic = 0x54726565u + 1; }; }, 18,
         "Not a HEKA file or file from different operating system."},
        {"pulse tree Pulse version", [](Recording& r) { r.pulse.rootVersion = 8; }, 18,
         "This is Pulse file. Use Halyard library."},
        {"pulse tree negative group count",
         [](Recording& r) { r.editPul = [](rw::Tree& t) { t.root.childCountOverride = -1; }; }, 18,
         "Range check error"},
        {"stimulus tree magic", [](Recording& r) { r.editPgf = [](rw::Tree& t) { t.magic = 0x65657254; }; }, 10,
         "Not a HEKA file or file from different operating system."},
        {"stimulus tree Pulse version", [](Recording& r) { r.stim.rootVersion = 2; }, 14,
         "This is Pulse file. Use Halyard library."},
        {"amplifier tree magic", [](Recording& r) { r.editAmp = [](rw::Tree& t) { t.magic = 0; }; }, 12,
         "Not a HEKA file or file from different operating system."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording rec = Full();
        c.edit(rec);
        const std::string path = Write("magic.dat", rec.bundle());
        EXPECT_EQ(Open(path), 0);
        EXPECT_EQ(GetLastHEKAError(), c.code);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
        EXPECT_TRUE(HeldElsewhere(path));
        ResetLibrary();
    }
}

}  // namespace
}  // namespace fwt
