// Paths that the tree may lack: an empty tree, a group without series, a series without sweeps, a marker
// reference series that does not exist, a time base outside 0 to 3; and null record pointers and null text
// buffers. Every call returns normally with 0 or empty text and reads nothing outside the trees.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "params_support.h"

namespace {

using namespace params;
using rw::pm::GroupSpec;
using rw::pm::PulseSpec;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;

SeriesSpec SeriesAt(double seriesTime, double sweepTime) {
    SweepSpec sweep;
    sweep.sweepTime = sweepTime;
    sweep.temperature = 33.0;
    sweep.markers[0] = 0.5;
    sweep.traces[0].markers[0] = 0.75;
    SeriesSpec series;
    series.seriesTime = seriesTime;
    series.sweeps = {sweep};
    return series;
}

TEST(FenwickParamsMissing, EmptyTree) {
    PulseSpec pulse;
    pulse.groups = {};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    ASSERT_EQ(GroupsCount(), 0u);
    EXPECT_EQ(GetRecTime(), 0.0);
    const Outcome out = Numeric([] { return GetGroupTime(0); });
    EXPECT_EQ(out.value, 0.0);
    EXPECT_EQ(out.code, 4);
}

// Group 0 has no series; group 1 has one. The recording time and time base 0 need group 0's first series.
TEST(FenwickParamsMissing, FirstGroupWithoutSeries) {
    GroupSpec bare;
    bare.series = {};
    GroupSpec full;
    full.series = {SeriesAt(4.0, 5.0)};
    PulseSpec pulse;
    pulse.groups = {bare, full};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    ASSERT_EQ(GetGroupSeriesCount(rec.group(0)), 0u);

    EXPECT_EQ(GetRecTime(), 0.0);
    EXPECT_EQ(GetGroupTime(0), 0.0);
    EXPECT_EQ(GetGroupTime(1), 5.0);

    TpmSweepRecord* w = rec.sweep(1, 0, 0);
    TpmTraceRecord* t = rec.trace(1, 0, 0, 0);
    const std::vector<std::pair<int32_t, std::pair<double, double>>> byBase = {
        {0, {0.0, 0.0}},  // the reference series does not exist: no time
        {1, {1.5, 1.75}},
        {2, {1.5, 1.75}},
        {3, {0.5, 0.75}},
    };
    for (const auto& [base, expected] : byBase) {
        SCOPED_TRACE("time base " + std::to_string(base));
        SetTimeBase(base);
        EXPECT_EQ(GetSweepMarker(w, 0), expected.first);
        EXPECT_EQ(GetTraceMarker(t, 0), expected.second);
        EXPECT_EQ(GetIntTraceMarker(w, 0), expected.second);
    }
}

// The first series of group 0 has no sweeps (and so a TraceCount of 0); the second has one.
TEST(FenwickParamsMissing, FirstSeriesWithoutSweeps) {
    SeriesSpec bare;
    bare.sweeps = {};
    GroupSpec group;
    group.series = {bare, SeriesAt(6.0, 7.0)};
    PulseSpec pulse;
    pulse.groups = {group};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    TpmSeriesRecord* s = rec.series(0, 0);
    ASSERT_EQ(GetSeriesSweepsCount(s), 0u);

    EXPECT_EQ(GetRecTime(), 0.0);
    EXPECT_EQ(GetGroupTime(0), 0.0);
    EXPECT_EQ(GetSeriesTemperature(s), 0.0);
    EXPECT_EQ(GetSeriesTemperature(rec.series(0, 1)), 33.0);
    EXPECT_EQ(GetSweepTime(rec.sweep(0, 1, 0)), 7.0);

    // The selected-trace exports find no trace below a TraceCount of 0.
    const std::vector<std::pair<const char*, std::function<double()>>> numeric = {
        {"GetSeriesBandWidth", [&] { return GetSeriesBandWidth(s); }},
        {"GetSeriesSamplingRate", [&] { return GetSeriesSamplingRate(s); }},
        {"GetSeriesVHold", [&] { return double(GetSeriesVHold(s)); }},
    };
    for (const auto& [what, call] : numeric) {
        SCOPED_TRACE(what);
        const Outcome out = Numeric(call);
        EXPECT_EQ(out.value, 0.0);
        EXPECT_EQ(out.code, 1);
    }
    const std::vector<std::pair<const char*, std::function<void(uint8_t*)>>> text = {
        {"GetSeriesXUnit", [&](uint8_t* b) { GetSeriesXUnit(b, s); }},
        {"GetSeriesYUnit", [&](uint8_t* b) { GetSeriesYUnit(b, s); }},
        {"GetSeriesModeString", [&](uint8_t* b) { GetSeriesModeString(b, s); }},
    };
    for (const auto& [what, call] : text) {
        SCOPED_TRACE(what);
        const Outcome out = Textual(call);
        EXPECT_EQ(out.text.text, "");
        EXPECT_TRUE(out.text.restUntouched);
        EXPECT_EQ(out.code, 1);
    }
}

// Marker times under a time base outside 0 to 3 return normally.
TEST(FenwickParamsMissing, TimeBaseOutsideRange) {
    PulseSpec pulse;
    pulse.groups[0].series = {SeriesAt(4.0, 5.0)};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);
    for (const int32_t base : {4, -1, 1000}) {
        SCOPED_TRACE(base);
        SetTimeBase(base);
        GetSweepMarker(rec.sweep(0, 0, 0), 0);
        GetTraceMarker(rec.trace(0, 0, 0, 0), 0);
        EXPECT_EQ(GetSweepMarker(rec.sweep(0, 0, 0), 1), 0.0);  // an unset marker stays 0
    }
}

// A null record pointer is answered with the export's failure value and never followed.
TEST(FenwickParamsMissing, NullRecordPointers) {
    Loaded rec(PulseSpec{});
    ASSERT_EQ(rec.pulCode(), 0);
    SetTimeBase(0);
    const std::vector<std::pair<const char*, std::function<double()>>> numeric = {
        {"GetSweepTime", [] { return GetSweepTime(nullptr); }},
        {"GetTraceRange", [] { return GetTraceRange(nullptr); }},
        {"GetTraceResolution", [] { return GetTraceResolution(nullptr); }},
        {"GetSeriesOffset", [] { return GetSeriesOffset(nullptr); }},
        {"GetSeriesClipping", [] { return double(GetSeriesClipping(nullptr)); }},
        {"GetSeriesGain", [] { return double(GetSeriesGain(nullptr)); }},
        {"GetSeriesRs", [] { return GetSeriesRs(nullptr); }},
        {"GetSeriesTemperature", [] { return GetSeriesTemperature(nullptr); }},
        {"GetTraceVHold", [] { return double(GetTraceVHold(nullptr)); }},
        {"GetSweepRange", [] { return GetSweepRange(nullptr); }},
        {"GetSweepResolution", [] { return GetSweepResolution(nullptr); }},
        {"GetSeriesBandWidth", [] { return GetSeriesBandWidth(nullptr); }},
        {"GetSeriesSamplingRate", [] { return GetSeriesSamplingRate(nullptr); }},
        {"GetSeriesVHold", [] { return double(GetSeriesVHold(nullptr)); }},
        {"GetSweepCSlow", [] { return GetSweepCSlow(nullptr); }},
        {"GetSweepMarker", [] { return GetSweepMarker(nullptr, 0); }},
        {"GetTraceMarker", [] { return GetTraceMarker(nullptr, 0); }},
        {"GetIntTraceMarker", [] { return GetIntTraceMarker(nullptr, 0); }},
    };
    for (const auto& [what, call] : numeric) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Numeric(call).value, 0.0);
    }
    const std::vector<std::pair<const char*, std::function<void(uint8_t*)>>> text = {
        {"GetGroupLabel", [](uint8_t* b) { GetGroupLabel(b, nullptr); }},
        {"GetSeriesName", [](uint8_t* b) { GetSeriesName(b, nullptr); }},
        {"GetTraceName", [](uint8_t* b) { GetTraceName(b, nullptr); }},
        {"GetTraceYUnit", [](uint8_t* b) { GetTraceYUnit(b, nullptr); }},
        {"GetTraceXUnit", [](uint8_t* b) { GetTraceXUnit(b, nullptr); }},
        {"GetSweepName", [](uint8_t* b) { GetSweepName(b, nullptr); }},
        {"GetSelTraceName", [](uint8_t* b) { GetSelTraceName(b, nullptr); }},
        {"GetSeriesXUnit", [](uint8_t* b) { GetSeriesXUnit(b, nullptr); }},
        {"GetSeriesYUnit", [](uint8_t* b) { GetSeriesYUnit(b, nullptr); }},
        {"GetSeriesModeString", [](uint8_t* b) { GetSeriesModeString(b, nullptr); }},
    };
    for (const auto& [what, call] : text) {
        SCOPED_TRACE(what);
        const TextOut out = Textual(call).text;
        EXPECT_EQ(out.text, "");
        EXPECT_TRUE(out.restUntouched);
    }
}

// A null text buffer receives nothing, whatever the record.
TEST(FenwickParamsMissing, NullTextBuffer) {
    Loaded rec(PulseSpec{});
    ASSERT_EQ(rec.pulCode(), 0);
    TpmGroupRecord* g = rec.group(0);
    TpmSeriesRecord* s = rec.series(0, 0);
    TpmSweepRecord* w = rec.sweep(0, 0, 0);
    TpmTraceRecord* t = rec.trace(0, 0, 0, 0);
    GetRecFileName(nullptr);
    GetGroupLabel(nullptr, g);
    GetSeriesName(nullptr, s);
    GetTraceName(nullptr, t);
    GetTraceYUnit(nullptr, t);
    GetTraceXUnit(nullptr, t);
    GetSweepName(nullptr, w);
    GetSelTraceName(nullptr, w);
    GetSeriesXUnit(nullptr, s);
    GetSeriesYUnit(nullptr, s);
    GetSeriesModeString(nullptr, s);
    // The records are still readable afterwards.
    EXPECT_EQ(Textual([&](uint8_t* b) { GetSeriesName(b, s); }).text.text, "Series1");
}

}  // namespace
