/*
 * Builds small pulse trees for the tests, loads them through the library and checks the result.
 * The builders nest from trace to pulse; the fixture writes such a description to its own
 * directory and hands the file name to LoadPul. The library keeps its tree, error code, time base
 * and trace of interest between calls, so the fixture resets them around each test. Collect
 * empties the pending code, so a test can call it once per failure.
 */
#include "tree_fixture.h"

#include <ostream>
#include <stdexcept>

namespace ft {

std::ostream& operator<<(std::ostream& out, const Error& e) {
    return out << "code " << e.code << " \"" << e.message << "\"";
}

Error Collect() {
    const int32_t code = GetLastHEKAError();
    // The library keeps the last text after its code is collected, so for code 0 an old message is
    // dropped here; otherwise a comparison with Error{0, ""} would fail after an earlier error.
    return {code, code == 0 ? std::string() : TextOf(GetHEKAErrorMessage)};
}

Error Expected(int32_t code) {
    switch (code) {
        case 1: return {1, kTraceIndexMessage};
        case 2: return {2, kSweepIndexMessage};
        case 3: return {3, kSeriesIndexMessage};
        case 4: return {4, kGroupIndexMessage};
        default: return {code, ""};
    }
}

rw::pm::TraceSpec Trace(int32_t pointCount, int dataFormat) {
    rw::pm::TraceSpec t;
    // The samples are replaced by a default object, and the point count in the file comes from the
    // override, so lengths can be tested without matching data.
    t.samples = rw::Samples{};
    t.pointCountOverride = pointCount;
    t.dataFormat = dataFormat;
    return t;
}

rw::pm::SweepSpec Sweep(const std::vector<int32_t>& pointCounts) {
    rw::pm::SweepSpec w;
    // A new SweepSpec already holds a trace; without clearing it, Sweep({5, 7}) would describe
    // more than two traces.
    w.traces.clear();
    for (int32_t n : pointCounts) w.traces.push_back(Trace(n));
    return w;
}

rw::pm::SeriesSpec Series(const std::vector<std::vector<int32_t>>& sweeps, const std::string& label) {
    rw::pm::SeriesSpec s;
    s.label = label;
    s.sweeps.clear();
    for (const auto& w : sweeps) s.sweeps.push_back(Sweep(w));
    return s;
}

rw::pm::GroupSpec Group(const std::vector<rw::pm::SeriesSpec>& series, const std::string& label) {
    rw::pm::GroupSpec g;
    g.label = label;
    g.series = series;
    return g;
}

rw::pm::PulseSpec Pulse(const std::vector<rw::pm::GroupSpec>& groups) {
    rw::pm::PulseSpec p;
    p.groups = groups;
    return p;
}

// The ASSERT macros return from this function at the first fatal failure, so a count found wrong
// is not used to index a list; the trace of interest may then stay changed until TearDown.
void ExpectConsistentTree() {
    const uint32_t groups = GroupsCount();
    TpmGroupRecord** cell = GroupsPTR();
    if (groups == 0) {
        EXPECT_EQ(cell, nullptr);
        return;
    }
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(*cell, nullptr);
    // The count may be smaller than the list, as after a load that stopped halfway, but not
    // larger.
    ASSERT_LE(groups, static_cast<uint32_t>(ListCount(*cell)));
    for (uint32_t g = 0; g < groups; ++g) {
        const TpmGroupRecord* group = GetGroup(g);
        // The export must return the element in place: group 2 lies 280 bytes after the first.
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(group), reinterpret_cast<const uint8_t*>(*cell) + g * kGroupSize);
        const int32_t seriesCount = Field<int32_t>(group, kGroupSeriesCount);
        const void* seriesList = Link(group, kGroupSeriesList);
        ASSERT_GE(seriesCount, 0);
        if (seriesList == nullptr)
            ASSERT_EQ(seriesCount, 0) << "group " << g;
        else
            ASSERT_LE(seriesCount, ListCount(seriesList)) << "group " << g;
        for (int32_t s = 0; s < seriesCount; ++s) {
            const TpmSeriesRecord* series = GetGroupSeries(group, static_cast<uint32_t>(s));
            ASSERT_NE(series, nullptr);
            const int32_t sweeps = Field<int32_t>(series, kSeriesSweepsCount);
            const void* sweepList = Link(series, kSeriesSweeps);
            const void* parent = Link(series, kSeriesParentGroup);
            ASSERT_TRUE(parent == nullptr || parent == group);
            ASSERT_GE(sweeps, 0);
            if (sweepList == nullptr)
                ASSERT_EQ(sweeps, 0);
            else
                ASSERT_LE(sweeps, ListCount(sweepList));
            for (int32_t w = 0; w < sweeps; ++w) {
                const TpmSweepRecord* sweep = GetSeriesSweep(series, static_cast<uint32_t>(w));
                ASSERT_NE(sweep, nullptr);
                const void* up = Link(sweep, kSweepParentSeries);
                ASSERT_TRUE(up == nullptr || up == series);
                const void* traces = Link(sweep, kSweepTraces);
                // The number of traces is taken from the sweep's own list, because the series'
                // trace count need not match it.
                const int32_t own = traces ? ListCount(traces) : 0;
                for (int32_t t = 0; t < own; ++t) {
                    const void* trace = static_cast<const uint8_t*>(traces) + t * kTraceSize;
                    const void* back = Link(trace, kTraceParentSweep);
                    ASSERT_TRUE(back == nullptr || back == sweep);
                    (void)Field<int32_t>(trace, 44);
                }
                // Every export over the sweep stays inside its own traces.
                for (uint32_t t = 0; t < 4; ++t) {
                    // Both calls below take no trace index and use this setting. Values 0 to 3 are
                    // tried even when the sweep has fewer traces.
                    SetTraceOfInterest(t);
                    (void)GetSweepLength(sweep);
                    (void)DataFormat(sweep);
                }
                SetTraceOfInterest(0);
            }
            (void)SeriesPtrTraceLength(series, 0);
            (void)SeriesPtrTraceLength(series, 3);
        }
        (void)GroupPtrTraceLength(group, 0);
        (void)GroupTraceLength(g, 1);
    }
    (void)GetLastHEKAError();
}

void PulseTreeTest::SetUp() {
    (void)GetLastHEKAError();
    SetTraceOfInterest(0);
    SetTimeBase(0);
    DisposePulseTree();
}

// The fixture's directory member is destroyed after TearDown, so the data file is closed while its
// directory still exists.
void PulseTreeTest::TearDown() {
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    SetTraceOfInterest(0);
    (void)GetLastHEKAError();
}

std::string PulseTreeTest::Write(const std::string& name, const rw::Bytes& bytes) {
    // LoadOk puts this counter in its file names, so two loads in one test give ok0.pul and
    // ok1.pul instead of overwriting one file.
    ++files_;
    return dir_.write(name, bytes);
}

TpmGroupRecord** PulseTreeTest::Load(const std::string& name) { return LoadPul(LengthPrefixed(name)); }

// A failed ASSERT here leaves only LoadOk; the calling test goes on unless it checks for a fatal
// failure.
void PulseTreeTest::LoadOk(const rw::pm::PulseSpec& desc) {
    const std::string name = Write("ok" + std::to_string(files_) + ".pul", desc);
    ASSERT_NE(Load(name), nullptr);
    ASSERT_EQ(Collect(), (Error{0, ""})) << "loading " << name;
}

}  // namespace ft
