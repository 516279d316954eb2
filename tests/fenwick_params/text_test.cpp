// Text exports: labels, units, sweep names, recording-mode names and the recording file name, each written as a
// length-prefixed text into the caller's 256-byte buffer with the rest of the buffer left alone.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "params_support.h"

namespace {

using namespace params;
using rw::pm::GroupSpec;
using rw::pm::PulseSpec;
using rw::pm::SeriesSpec;
using rw::pm::SweepSpec;
using rw::pm::TraceSpec;

const std::string kGroup32 = Filled('G', 32);
const std::string kSeries32 = Filled('S', 32);
const std::string kSweep32 = Filled('W', 32);
const std::string kTrace32 = Filled('T', 32);
const std::string kEmbeddedZero("ab\0cd", 5);

TraceSpec Trace(const std::string& label, const std::string& yUnit, const std::string& xUnit, uint8_t mode) {
    TraceSpec trace;
    trace.label = label;
    trace.yUnit = yUnit;
    trace.xUnit = xUnit;
    trace.recordingMode = mode;
    trace.yRange = 1e-9;     // its first stored byte is not zero: the byte after XUnit is not a terminator
    trace.xInterval = 5e-5;  // likewise for the byte after YUnit
    return trace;
}

SweepSpec Sweep(int32_t number, const std::string& label, std::vector<TraceSpec> traces) {
    SweepSpec sweep;
    sweep.sweepNumber = number;
    sweep.label = label;
    sweep.traces = std::move(traces);
    return sweep;
}

// Group 0: a 32-byte label; series "IV" with sweeps of every kind of number and label, two traces each (the
// second with a 32-byte label, a two-letter YUnit and an 8-byte XUnit); a series with a 32-byte label whose
// trace texts stop at zero bytes; a series with an empty label. Group 1 has an empty label, group 2 one
// with a zero byte inside.
PulseSpec TextTree() {
    const std::vector<TraceSpec> traces = {Trace("Imon-1", "A", "s", 3), Trace(kTrace32, "mV", "abcdefgh", 5)};
    std::vector<TraceSpec> second = traces;
    second[0].label = "Imon-2";

    SeriesSpec iv;
    iv.label = "IV";
    iv.sweeps = {Sweep(3, "", traces), Sweep(-5, kSweep32, second), Sweep(0, kEmbeddedZero, traces),
                 Sweep(INT32_MIN, "z", traces), Sweep(INT32_MAX, "", traces)};
    SeriesSpec full;
    full.label = kSeries32;
    full.sweeps = {
        Sweep(7, kSweep32, {Trace(std::string("Vm\0on", 5), std::string("V\0x", 3), std::string(8, '\0'), 4)})};
    SeriesSpec unnamed;
    unnamed.label = "";
    unnamed.sweeps = {Sweep(1, "", {Trace("I", "A", "s", 3)})};

    GroupSpec first;
    first.label = kGroup32;
    first.series = {iv, full, unnamed};
    GroupSpec empty;
    empty.label = "";
    empty.series = {};
    GroupSpec zeroInside;
    zeroInside.label = kEmbeddedZero;
    zeroInside.series = {};

    PulseSpec pulse;
    pulse.groups = {first, empty, zeroInside};
    return pulse;
}

struct TextCase {
    const char* what;
    uint32_t traceOfInterest;
    std::function<void(uint8_t*)> call;
    std::string expected;
    int32_t code;
};

void CheckTextCases(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetTraceOfInterest(c.traceOfInterest);
        const Outcome out = Textual(c.call);
        EXPECT_EQ(out.text.text, c.expected);
        EXPECT_TRUE(out.text.restUntouched);
        EXPECT_EQ(out.code, c.code);
    }
}

TEST(FenwickParamsText, FieldsAndSelectedTraceTexts) {
    rw::Tree tree = rw::pm::toTree(TextTree());
    MarkAfterLabels(tree);
    Loaded rec(tree);
    ASSERT_TRUE(rec.pulLoaded());
    ASSERT_EQ(rec.pulCode(), 0);

    TpmGroupRecord* g0 = rec.group(0);
    TpmSeriesRecord* iv = rec.series(0, 0);
    TpmSeriesRecord* full = rec.series(0, 1);
    TpmSweepRecord* w1 = rec.sweep(0, 0, 1);
    TpmTraceRecord* t0 = rec.trace(0, 0, 0, 0);
    TpmTraceRecord* t1 = rec.trace(0, 0, 0, 1);
    TpmTraceRecord* zeroed = rec.trace(0, 1, 0, 0);
    // Preconditions of the fixture: the bytes right after the full-width fields are not zero.
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(g0)[36], 'Z');
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(full)[36], 'Z');
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(t1)[36], 'Z');
    ASSERT_NE(reinterpret_cast<const uint8_t*>(t1)[128], 0);

    const uint32_t any = 7;  // beyond every TraceCount: the exports without a trace check ignore it
    CheckTextCases({
        {"GetGroupLabel, 32 bytes without a zero byte", any, [&](uint8_t* b) { GetGroupLabel(b, g0); }, kGroup32, 0},
        {"GetGroupLabel, empty", any, [&](uint8_t* b) { GetGroupLabel(b, rec.group(1)); }, "", 0},
        {"GetGroupLabel, up to the zero byte", any, [&](uint8_t* b) { GetGroupLabel(b, rec.group(2)); }, "ab", 0},
        {"GetSeriesName", any, [&](uint8_t* b) { GetSeriesName(b, iv); }, "IV", 0},
        {"GetSeriesName, 32 bytes", any, [&](uint8_t* b) { GetSeriesName(b, full); }, kSeries32, 0},
        {"GetSeriesName, empty", any, [&](uint8_t* b) { GetSeriesName(b, rec.series(0, 2)); }, "", 0},
        {"GetTraceName", any, [&](uint8_t* b) { GetTraceName(b, t0); }, "Imon-1", 0},
        {"GetTraceName, 32 bytes", any, [&](uint8_t* b) { GetTraceName(b, t1); }, kTrace32, 0},
        {"GetTraceName, up to the zero byte", any, [&](uint8_t* b) { GetTraceName(b, zeroed); }, "Vm", 0},
        {"GetTraceYUnit, one letter", any, [&](uint8_t* b) { GetTraceYUnit(b, t0); }, "A", 0},
        {"GetTraceYUnit, two letters", any, [&](uint8_t* b) { GetTraceYUnit(b, t1); }, "mV", 0},
        {"GetTraceYUnit, up to the zero byte", any, [&](uint8_t* b) { GetTraceYUnit(b, zeroed); }, "V", 0},
        {"GetTraceXUnit", any, [&](uint8_t* b) { GetTraceXUnit(b, t0); }, "s", 0},
        {"GetTraceXUnit, 8 bytes without a zero byte", any, [&](uint8_t* b) { GetTraceXUnit(b, t1); }, "abcdefgh", 0},
        {"GetTraceXUnit, all zero", any, [&](uint8_t* b) { GetTraceXUnit(b, zeroed); }, "", 0},
        {"GetRecFileName", any, [&](uint8_t* b) { GetRecFileName(b); }, "rec.pul", 0},

        {"GetSelTraceName, trace 0", 0, [&](uint8_t* b) { GetSelTraceName(b, w1); }, "Imon-2", 0},
        {"GetSelTraceName, trace 1", 1, [&](uint8_t* b) { GetSelTraceName(b, w1); }, kTrace32, 0},
        {"GetSelTraceName, trace 2 of 2", 2, [&](uint8_t* b) { GetSelTraceName(b, w1); }, "", 1},
        {"GetSeriesXUnit, trace 0", 0, [&](uint8_t* b) { GetSeriesXUnit(b, iv); }, "s", 0},
        {"GetSeriesXUnit, trace 1", 1, [&](uint8_t* b) { GetSeriesXUnit(b, iv); }, "abcdefgh", 0},
        {"GetSeriesXUnit, trace 2 of 2", 2, [&](uint8_t* b) { GetSeriesXUnit(b, iv); }, "", 1},
        {"GetSeriesYUnit, trace 0", 0, [&](uint8_t* b) { GetSeriesYUnit(b, iv); }, "A", 0},
        {"GetSeriesYUnit, trace 1", 1, [&](uint8_t* b) { GetSeriesYUnit(b, iv); }, "mV", 0},
        {"GetSeriesYUnit, trace 2 of 2", 2, [&](uint8_t* b) { GetSeriesYUnit(b, iv); }, "", 1},
        {"GetSeriesModeString, trace 0", 0, [&](uint8_t* b) { GetSeriesModeString(b, iv); }, "Whole-cell", 0},
        {"GetSeriesModeString, trace 1", 1, [&](uint8_t* b) { GetSeriesModeString(b, iv); }, "V-Clamp", 0},
        {"GetSeriesModeString, trace 2 of 2", 2, [&](uint8_t* b) { GetSeriesModeString(b, iv); }, "", 1},
    });
}

TEST(FenwickParamsText, SweepNames) {
    rw::Tree tree = rw::pm::toTree(TextTree());
    MarkAfterLabels(tree);
    Loaded rec(tree);
    ASSERT_EQ(rec.pulCode(), 0);

    CheckTextCases({
        {"number 3, empty label", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 0, 0)); }, "IV.Sweep3", 0},
        {"negative number, 32-byte label", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 0, 1)); },
         "IV.Sweep-5" + kSweep32, 0},
        {"number 0, label up to the zero byte", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 0, 2)); },
         "IV.Sweep0ab", 0},
        {"smallest number", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 0, 3)); }, "IV.Sweep-2147483648z", 0},
        {"largest number", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 0, 4)); }, "IV.Sweep2147483647", 0},
        {"32-byte series label and sweep label", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 1, 0)); },
         kSeries32 + ".Sweep7" + kSweep32, 0},
        {"empty series label", 7, [&](uint8_t* b) { GetSweepName(b, rec.sweep(0, 2, 0)); }, ".Sweep1", 0},
    });
}

// The mode name comes from the selected trace of the series' first sweep; modes above 8 have no name.
TEST(FenwickParamsText, RecordingModeNames) {
    const std::vector<std::pair<uint8_t, std::string>> modes = {
        {0, "Inside out"},
        {1, "Cell attached"},
        {2, "Outside-out"},
        {3, "Whole-cell"},
        {4, "C-Clamp"},
        {5, "V-Clamp"},
        {6, "No Rec"},
        {7, "Test Internal"},
        {8, "Test External"},
        {9, ""},
        {200, ""},
        {255, ""},
    };
    GroupSpec group;
    group.series.clear();
    for (const auto& [mode, name] : modes) {
        SeriesSpec series;
        TraceSpec first = Trace("I", "A", "s", mode);
        TraceSpec later = Trace("I", "A", "s", mode == 3 ? 5 : 3);  // a later sweep never decides the name
        series.sweeps = {Sweep(1, "", {first, later}), Sweep(2, "", {later, later})};
        group.series.push_back(series);
    }
    PulseSpec pulse;
    pulse.groups = {group};
    Loaded rec(pulse);
    ASSERT_EQ(rec.pulCode(), 0);

    for (size_t k = 0; k < modes.size(); ++k) {
        SCOPED_TRACE("RecordingMode " + std::to_string(modes[k].first));
        SetTraceOfInterest(0);
        const Outcome out =
            Textual([&](uint8_t* b) { GetSeriesModeString(b, rec.series(0, static_cast<uint32_t>(k))); });
        EXPECT_EQ(out.text.text, modes[k].second);
        EXPECT_TRUE(out.text.restUntouched);
        EXPECT_EQ(out.code, 0);
    }
    // Trace 1 of the first sweep selects its own mode.
    SetTraceOfInterest(1);
    EXPECT_EQ(Textual([&](uint8_t* b) { GetSeriesModeString(b, rec.series(0, 3)); }).text.text, "V-Clamp");
}

// The recording file name: the pulse file's name without its directory, at most its first 14 characters.
TEST(FenwickParamsText, RecordingFileName) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"rec.pul", "rec.pul"},
        {"abcdefghij.pul", "abcdefghij.pul"},        // exactly 14 characters: no zero byte in the field
        {"abcdefghijklmnop.pul", "abcdefghijklmn"},  // 20 characters: the first 14
    };
    for (const auto& [file, expected] : names) {
        SCOPED_TRACE(file);
        Loaded rec(rw::pm::toTree(PulseSpec{}), std::nullopt, file);
        ASSERT_EQ(rec.pulCode(), 0);
        const Outcome out = Textual([](uint8_t* b) { GetRecFileName(b); });
        EXPECT_EQ(out.text.text, expected);
        EXPECT_TRUE(out.text.restUntouched);
        EXPECT_EQ(out.code, 0);
    }
}

}  // namespace
