// The stimulus tree loader through LoadPGF: records, links and counts; level sizes larger and smaller than the
// record capacities; what each failure leaves of the list; a second, smaller file replacing the first.
#include <functional>

#include "open_support.h"

namespace fwt {
namespace {

using rw::pm::ChannelSpec;
using rw::pm::SegmentSpec;
using rw::pm::StimSpec;
using rw::pm::StimulationSpec;

// Calls fn on every record of the given level (1 = stimulation, 2 = channel, 3 = segment).
void ForLevel(rw::Record& record, int level, const std::function<void(rw::Record&)>& fn, int at = 0) {
    if (at == level) {
        fn(record);
        return;
    }
    for (rw::Record& child : record.children) ForLevel(child, level, fn, at + 1);
}

// Fills bytes [from, to) of a record with a marker, keeping the bytes before.
void Fill(rw::Record& record, size_t from, size_t to, uint8_t marker) {
    record.bytes.resize(std::max(record.bytes.size(), to), 0);
    std::fill(record.bytes.begin() + static_cast<std::ptrdiff_t>(from),
              record.bytes.begin() + static_cast<std::ptrdiff_t>(to), marker);
}

// A stimulus tree of `stims` stimulations of `channels` channels of `segments` segments each. Stimulation s has
// SweepCount s + 2; channel c of it has VoltageSegment c + 1 and HoldingLevel -(s*10 + c); segment g has
// Voltage s*100 + c*10 + g, VoltageIncrement 1.
StimSpec Grid(int stims, int channels, int segments) {
    StimSpec spec;
    spec.stimulations.clear();
    for (int s = 0; s < stims; ++s) {
        StimulationSpec st;
        st.sweepCount = s + 2;
        st.channels.clear();
        for (int c = 0; c < channels; ++c) {
            ChannelSpec ch;
            ch.voltageSegment = c + 1;
            ch.holdingLevel = -(s * 10.0 + c);
            ch.segments.clear();
            for (int g = 0; g < segments; ++g) {
                SegmentSpec seg;
                seg.voltage = s * 100.0 + c * 10.0 + g;
                seg.voltageIncrement = 1.0;
                ch.segments.push_back(seg);
            }
            st.channels.push_back(ch);
        }
        spec.stimulations.push_back(st);
    }
    return spec;
}

// Checks that the loaded list is exactly the grid: counts, array headers, links and stored fields.
void ExpectGrid(const TpmStimulationRecord* list, int stims, int channels, int segments) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(StimRecordsCount(), static_cast<uint32_t>(stims));
    EXPECT_EQ(ArrayCount(list), stims);
    for (int s = 0; s < stims; ++s) {
        SCOPED_TRACE("stimulation " + std::to_string(s));
        const TpmStimulationRecord& st = list[s];
        EXPECT_EQ(Val(st.SweepCount), s + 2);
        ASSERT_EQ(Val(st.ChannelCount), channels);
        ASSERT_EQ(ArrayCount(st.Channels), channels);
        for (int c = 0; c < channels; ++c) {
            const TpmChannelRecord& ch = st.Channels[c];
            EXPECT_EQ(Val(ch.Stimulation), &st);
            EXPECT_EQ(Val(ch.VoltageSegment), c + 1);
            EXPECT_EQ(Val(ch.HoldingLevel), -(s * 10.0 + c));
            for (uint8_t zero : ch.ZeroBytes) EXPECT_EQ(zero, 0);
            ASSERT_EQ(Val(ch.SegmentCount), segments);
            ASSERT_EQ(ArrayCount(ch.Segments), segments);
            for (int g = 0; g < segments; ++g) {
                const TpmStimSegmentRecord& seg = ch.Segments[g];
                EXPECT_EQ(Val(seg.Channel), &ch);
                EXPECT_EQ(Val(seg.Voltage), s * 100.0 + c * 10.0 + g);
                EXPECT_EQ(Val(seg.VoltageIncrement), 1.0);
                EXPECT_EQ(Val(seg.VoltageFactor), 1.0);
                ASSERT_EQ(ArrayCount(seg.SweepVoltages), s + 2);
                for (int k = 0; k < s + 2; ++k) EXPECT_EQ(seg.SweepVoltages[k], seg.Voltage + k);
            }
        }
    }
}

class StimTree : public LibraryTest {};

TEST_F(StimTree, LoadsRecordsLinksAndCounts) {
    const std::string path = Write("grid.pgf", rw::pm::toBytes(Grid(3, 2, 3)));
    const TpmStimulationRecord* list = Pgf(path);
    EXPECT_EQ(GetLastHEKAError(), 0);
    ExpectGrid(list, 3, 2, 3);
    EXPECT_FALSE(HeldElsewhere(path)) << "LoadPGF closes its file";
}

TEST_F(StimTree, LargerLevelSizesSkipTheSurplusAndZeroTheChannelTail) {
    StimSpec spec = Grid(2, 2, 2);
    spec.levelSizes = {600, 400, 520, 120};
    spec.rootParams[0] = 7.5;
    spec.stimulations[1].channels[0].segments[1].voltageSource = 2;  // takes RootParams[0]
    rw::Tree tree = rw::pm::toTree(spec);
    Fill(tree.root, 448, 600, 0xEE);
    ForLevel(tree.root, 1, [](rw::Record& r) { Fill(r, 280, 400, 0xEE); });
    ForLevel(tree.root, 2, [](rw::Record& r) { Fill(r, 400, 520, 0xFF); });  // 400..404 must still read as zero
    ForLevel(tree.root, 3, [](rw::Record& r) { Fill(r, 80, 120, 0xEE); });
    const TpmStimulationRecord* list = Pgf(Write("large.pgf", tree.serialize()));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ASSERT_NE(list, nullptr);
    const TpmStimSegmentRecord& fromRoot = list[1].Channels[0].Segments[1];
    EXPECT_EQ(fromRoot.SweepVoltages[0], 7.5);
    EXPECT_EQ(fromRoot.SweepVoltages[2], 9.5);
    // Everything else is the plain grid.
    spec.stimulations[1].channels[0].segments[1].voltageSource = 0;
    tree = rw::pm::toTree(spec);
    ForLevel(tree.root, 2, [](rw::Record& r) { Fill(r, 400, 520, 0xFF); });
    ExpectGrid(Pgf(Write("large2.pgf", tree.serialize())), 2, 2, 2);
}

TEST_F(StimTree, SmallerLevelSizesLeaveTheRestOfEachRecordZero) {
    StimSpec spec = Grid(2, 1, 2);
    spec.levelSizes = {100, 148, 56, 36};  // still hold SweepCount, HoldingLevel and the segment fields
    const TpmStimulationRecord* list = Pgf(Write("small.pgf", rw::pm::toBytes(spec)));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ExpectGrid(list, 2, 1, 2);
    ASSERT_NE(list, nullptr);
    const auto* stim = reinterpret_cast<const uint8_t*>(&list[0]);
    for (size_t k = 148; k < 280; ++k) ASSERT_EQ(stim[k], 0) << "stimulation byte " << k;
    const auto* channel = reinterpret_cast<const uint8_t*>(&list[0].Channels[0]);
    for (size_t k = 56; k < 405; ++k) ASSERT_EQ(channel[k], 0) << "channel byte " << k;
    const auto* segment = reinterpret_cast<const uint8_t*>(&list[0].Channels[0].Segments[0]);
    for (size_t k = 36; k < 80; ++k) ASSERT_EQ(segment[k], 0) << "segment byte " << k;
}

TEST_F(StimTree, SecondSmallerFileLeavesNothingOfTheFirst) {
    // First a large tree whose every stored byte that the second file does not reach is marked.
    rw::Tree first = rw::pm::toTree(Grid(3, 2, 3));
    ForLevel(first.root, 1, [](rw::Record& r) { Fill(r, 148, 280, 0xEE); });
    ForLevel(first.root, 2, [](rw::Record& r) { Fill(r, 56, 400, 0xEE); });
    ForLevel(first.root, 3, [](rw::Record& r) { Fill(r, 36, 80, 0xEE); });
    ASSERT_NE(Pgf(Write("first.pgf", first.serialize())), nullptr);
    ASSERT_EQ(StimRecordsCount(), 3u);

    StimSpec second = Grid(1, 1, 1);
    second.levelSizes = {100, 148, 56, 36};
    const TpmStimulationRecord* list = Pgf(Write("second.pgf", rw::pm::toBytes(second)));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ExpectGrid(list, 1, 1, 1);
    const auto* stim = reinterpret_cast<const uint8_t*>(&list[0]);
    for (size_t k = 148; k < 280; ++k) ASSERT_EQ(stim[k], 0) << "stimulation byte " << k;
    const auto* channel = reinterpret_cast<const uint8_t*>(&list[0].Channels[0]);
    for (size_t k = 56; k < 405; ++k) ASSERT_EQ(channel[k], 0) << "channel byte " << k;
    const auto* segment = reinterpret_cast<const uint8_t*>(&list[0].Channels[0].Segments[0]);
    for (size_t k = 36; k < 80; ++k) ASSERT_EQ(segment[k], 0) << "segment byte " << k;
}

TEST_F(StimTree, EmptyTreeGivesNullWithoutCode) {
    ASSERT_NE(Pgf(Write("grid.pgf", rw::pm::toBytes(Grid(2, 1, 1)))), nullptr);
    StimSpec empty;
    empty.stimulations.clear();
    EXPECT_EQ(Pgf(Write("empty.pgf", rw::pm::toBytes(empty))), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(StimRecordsCount(), 0u);
}

TEST_F(StimTree, DisposeEmptiesTheListAndMayBeRepeated) {
    ASSERT_NE(Pgf(Write("grid.pgf", rw::pm::toBytes(Grid(2, 1, 1)))), nullptr);
    DisposeStimRecords();
    EXPECT_EQ(StimRecordsCount(), 0u);
    DisposeStimRecords();
    EXPECT_EQ(StimRecordsCount(), 0u);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Code 14, a wrong magic number and an open failure leave the earlier list where it was: the pointer that the
// earlier load returned still leads to its records (the sanitizer build would see it freed).
TEST_F(StimTree, FailuresBeforeTheRecordsKeepTheEarlierList) {
    const TpmStimulationRecord* list = Pgf(Write("grid.pgf", rw::pm::toBytes(Grid(2, 2, 1))));
    ASSERT_NE(list, nullptr);

    StimSpec pulse = Grid(1, 1, 1);
    pulse.rootVersion = 8;
    const Bytes grid = rw::pm::toBytes(Grid(1, 1, 1));
    Bytes wrongMagic = grid;
    std::memcpy(wrongMagic.data(), "Tree", 4);
    struct Case {
        const char* name;
        std::string path;
        int32_t code;
        std::string message;
    } cases[] = {
        {"pulse version", Write("pulse.pgf", rw::pm::toBytes(pulse)), 14, "This is Pulse file. Use Halyard library."},
        {"wrong magic", Write("magic.pgf", wrongMagic), 10, "Not a HEKA file or file from different operating system."},
        {"other byte order", Write("swapped.pgf", rw::byteSwapped32Header(grid)), 10,
         "Not a HEKA file or file from different operating system."},
        {"missing", Path("missing.pgf"), 6, OpenFailure(Path("missing.pgf"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pgf(c.path), nullptr);
        EXPECT_EQ(GetLastHEKAError(), c.code);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
        EXPECT_EQ(StimRecordsCount(), 2u);
        EXPECT_EQ(Val(list[1].SweepCount), 3);
        ASSERT_EQ(ArrayCount(list[1].Channels), 2);
        EXPECT_EQ(Val(list[1].Channels[1].HoldingLevel), -11.0);
        EXPECT_EQ(list[1].Channels[1].Segments[0].SweepVoltages[2], 112.0);
    }
}

TEST_F(StimTree, LockedFileIsAnOpenFailure) {
    const std::string path = Write("grid.pgf", rw::pm::toBytes(Grid(1, 1, 1)));
    LockHolder other(path);
    ASSERT_TRUE(other.locked());
    EXPECT_EQ(Pgf(path), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(path));
}

// A file cut in the middle of a channel: code 10, the count that the file gave, the records before the break
// complete, the ones after it zero. The list is reached the way a caller reaches it: through the sweeps.
TEST_F(StimTree, CutInsideAChannelKeepsThePartialListAndTheCount) {
    // Three series, each driven by one stimulation; series 1 has one trace on each of its two channels.
    rw::pm::Recording rec;
    rec.pulse.groups[0].series.clear();
    for (int s = 1; s <= 3; ++s) {
        rw::pm::SeriesSpec series;
        series.sweeps[0].stimIndex = s;
        series.sweeps[0].sweepNumber = 2;
        series.sweeps[0].traces = {rw::pm::TraceSpec{}, rw::pm::TraceSpec{}};
        series.sweeps[0].traces[1].stimChannel = 2;
        rec.pulse.groups[0].series.push_back(series);
    }
    rec.stim = Grid(3, 2, 2);
    rec.sibling(Dir(), "rec");
    ASSERT_NE(Pul(Path("rec.pul")), nullptr);
    ASSERT_EQ(GroupsCount(), 1u);

    // The break lies 200 bytes into the second channel of the second stimulation.
    StimSpec upToBreak = Grid(2, 2, 2);
    upToBreak.stimulations[1].channels.pop_back();
    const size_t cut = rw::pm::toTree(upToBreak).serializedSize() + 200;
    EXPECT_EQ(Pgf(Write("cut.pgf", rw::truncated(rw::pm::toBytes(rec.stim), cut))), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 10);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), "Stream read error");
    EXPECT_EQ(StimRecordsCount(), 3u);

    const TpmGroupRecord* group = GetGroup(0);
    auto voltage = [&](uint32_t series, uint32_t trace) {
        SetTraceOfInterest(trace);
        return GetSweepVoltage(GetSeriesSweep(GetGroupSeries(group, series), 0));
    };
    EXPECT_EQ(voltage(0, 0), 1.0);    // stimulation 1, channel 1, segment 1, sweep 2
    EXPECT_EQ(voltage(0, 1), 12.0);   // stimulation 1, channel 2, segment 2
    EXPECT_EQ(voltage(1, 0), 101.0);  // stimulation 2, channel 1: read before the break
    EXPECT_EQ(voltage(1, 1), 0.0);    // stimulation 2, channel 2: cut
    EXPECT_EQ(voltage(2, 0), 0.0);    // stimulation 3: never reached
    SetTraceOfInterest(0);
    EXPECT_FLOAT_EQ(GetSeriesVHold(GetGroupSeries(group, 1)), -10.0f);  // holding level of that channel
}

}  // namespace
}  // namespace fwt
