// Real PatchMaster bundles from two laboratories (tests/data/recordings, README there): each opens with
// OpenDATFile without an error code, and its tree, stimulus list and amplifier tree are what is known of it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "file_locks.h"
#include "real_recordings.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace {

using heka_test::ArrayCount;
using heka_test::HeldElsewhere;
using heka_test::LengthPrefixed;
using heka_test::TextOf;
using heka_test::Val;

struct Facts {
    const char* file;
    uint32_t series;
    uint32_t sweeps;  // over all series
    std::vector<std::string> labels;
    std::vector<std::string> units;
    double samplingRate;
    int32_t firstSweepSamples;
    bool hasAmplifier;
    uint64_t bytes;
};

void PrintTo(const Facts& facts, std::ostream* os) { *os << facts.file; }

const Facts kRecordings[] = {
    {"ehp-1.dat", 4, 34, {"I-mon", "V-mon"}, {"A", "V"}, 20000.0, 7900, false, 1296896},
    {"pv-test_singleFP.dat", 1, 50, {"Vmon-1"}, {"V"}, 25000.0, 25000, true, 2553264},
    {"pv-190604s1c2r1.dat",
     3,
     12,
     {"Vmon-1", "Vmon-2", "Vmon-3", "Vmon-4", "Vmon-5", "Vmon-6", "Vmon-7", "Vmon-8"},
     {"V", "V", "V", "V", "V", "V", "V", "V"},
     25000.0,
     15050,
     true,
     3398824},
};

class RealRecording : public ::testing::TestWithParam<Facts> {
protected:
    void SetUp() override {
        GetLastHEKAError();
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        SetTraceOfInterest(0);
        GetLastHEKAError();
        // The library opens files exclusively: each test opens a copy of its own, so that tests running at the
        // same time never compete for one file.
        path_ = heka_test::CopyInto(dir_, heka_test::RealRecordingPath(GetParam().file));
    }
    void TearDown() override {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        GetLastHEKAError();
    }
    // The module-wide amplifier cell, learnt from LoadAmp of an amplifier file without series.
    TpmAmpSeriesRecord** AmpCell() {
        rw::pm::AmpSpec empty;
        empty.series.clear();
        const std::string amp = dir_.write("cell.amp", rw::pm::toBytes(empty));
        TpmAmpSeriesRecord** cell = LoadAmp(LengthPrefixed(amp));
        EXPECT_NE(cell, nullptr);
        EXPECT_EQ(GetLastHEKAError(), 0);
        return cell;
    }
    heka_test::ScratchDir dir_{"fenwick_real"};
    std::string path_;
};

TEST_P(RealRecording, OpensWithItsKnownTree) {
    const Facts& facts = GetParam();
    ASSERT_EQ(std::filesystem::file_size(path_), facts.bytes);
    TpmAmpSeriesRecord** cell = AmpCell();
    ASSERT_EQ(OpenDATFile(LengthPrefixed(path_)), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_TRUE(HeldElsewhere(path_));
    EXPECT_EQ(TextOf(GetRecFileName), std::string(facts.file).substr(0, 14));

    ASSERT_EQ(GroupsCount(), 1u);
    const TpmGroupRecord* group = GetGroup(0);
    ASSERT_EQ(GetGroupSeriesCount(group), facts.series);
    const uint32_t traces = static_cast<uint32_t>(facts.labels.size());
    uint32_t sweeps = 0;
    for (uint32_t s = 0; s < facts.series; ++s) {
        SCOPED_TRACE("series " + std::to_string(s));
        const TpmSeriesRecord* series = GetGroupSeries(group, s);
        ASSERT_NE(series, nullptr);
        EXPECT_EQ(Val(series->ParentGroup), group);
        EXPECT_DOUBLE_EQ(GetSeriesSamplingRate(series), facts.samplingRate);
        for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w, ++sweeps) {
            const TpmSweepRecord* sweep = GetSeriesSweep(series, w);
            ASSERT_NE(sweep, nullptr);
            EXPECT_EQ(Val(sweep->ParentSeries), series);
            ASSERT_EQ(GetSweepTraceCount(sweep), traces);
            ASSERT_EQ(ArrayCount(sweep->Traces), static_cast<int32_t>(traces));
            for (uint32_t t = 0; t < traces; ++t) {
                const TpmTraceRecord* trace = &sweep->Traces[t];
                EXPECT_EQ(Val(trace->ParentSweep), sweep);
                EXPECT_EQ(TextOf(GetTraceName, trace), facts.labels[t]);
                EXPECT_EQ(TextOf(GetTraceYUnit, trace), facts.units[t]);
                EXPECT_EQ(trace->DataFormat, 0);  // 16-bit samples
                // Every trace's samples lie inside the file.
                ASSERT_GT(trace->PointCount, 0);
                EXPECT_LE(static_cast<uint64_t>(trace->DataOffset) + 2 * static_cast<uint64_t>(trace->PointCount),
                          facts.bytes);
            }
        }
    }
    EXPECT_EQ(sweeps, facts.sweeps);
    const TpmSweepRecord* first = GetSeriesSweep(GetGroupSeries(group, 0), 0);
    for (uint32_t t = 0; t < traces; ++t) {
        SetTraceOfInterest(t);
        EXPECT_EQ(GetSweepLength(first), facts.firstSweepSamples);
    }
    SetTraceOfInterest(0);
    EXPECT_EQ(GetLastHEKAError(), 0);

    // The stimulus list is loaded, and every series names one of its records.
    const uint32_t stimulations = StimRecordsCount();
    EXPECT_GT(stimulations, 0u);
    for (uint32_t s = 0; s < facts.series; ++s) {
        const int32_t index = GetSeriesSweep(GetGroupSeries(group, s), 0)->StimIndex;
        EXPECT_GE(index, 1);
        EXPECT_LE(static_cast<uint32_t>(index), stimulations);
    }

    // The amplifier tree, where the bundle has one.
    if (facts.hasAmplifier) {
        const TpmAmpSeriesRecord* series = *cell;
        ASSERT_NE(series, nullptr);
        EXPECT_GT(ArrayCount(series), 0);
        for (int32_t s = 0; s < ArrayCount(series); ++s)
            for (int32_t j = 0; j < ArrayCount(series[s].AmpStates); ++j) {
                EXPECT_EQ(Val(series[s].AmpStates[j].ParentAmpSeries), &series[s]);
                EXPECT_EQ(series[s].AmpStates[j].ZeroByte, 0);
            }
    } else {
        EXPECT_EQ(*cell, nullptr);
    }

    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_FALSE(HeldElsewhere(path_));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Every sample of every trace loads without an error code, and the values are physiological: currents of a
// few nA at most, voltages within 0.2 V.
TEST_P(RealRecording, EverySweepLoadsInRange) {
    const Facts& facts = GetParam();
    ASSERT_EQ(OpenDATFile(LengthPrefixed(path_)), 1);
    const TpmGroupRecord* group = GetGroup(0);
    std::vector<double> values;
    for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
        const TpmSeriesRecord* series = GetGroupSeries(group, s);
        for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w)
            for (uint32_t t = 0; t < GetSweepTraceCount(GetSeriesSweep(series, w)); ++t) {
                const int32_t count = GetSeriesSweep(series, w)->Traces[t].PointCount;
                values.assign(static_cast<size_t>(count), 0.0);
                double* cursor = values.data();
                ASSERT_EQ(LoadSweepTrace(&cursor, 0, s, w, t, 1, 1.0), count);
                ASSERT_EQ(GetLastHEKAError(), 0);
                const double limit = facts.units[t] == "A" ? 5e-9 : 0.2;
                for (double v : values)
                    ASSERT_LE(std::abs(v), limit) << "series " << s << " sweep " << w << " trace " << t;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealRecording, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<Facts>& info) {
                             return heka_test::RecordingTestName(info.param.file);
                         });

// The recording named 190604... was made on 2019-06-04: its time stamps, beyond the 32-bit range of whole
// seconds, show that day only when the count wraps around as the time conversion does.
TEST(RealRecordingDay, FileNamedAfterItsDayShowsThatDay) {
    const heka_test::ScratchDir dir("fenwick_day");
    const std::string copy =
        heka_test::CopyInto(dir, heka_test::RealRecordingPath("pv-190604s1c2r1.dat"), "190604s1c2r1.dat");
    GetLastHEKAError();
    ASSERT_EQ(OpenDATFile(LengthPrefixed(copy)), 1);
    const double recording = GetRecTime();
    const double group = GetGroupTime(0);
    EXPECT_EQ(std::floor(HEKATimeToDateTime(&recording)), 43620.0);  // 2019-06-04: days since 1899-12-30
    EXPECT_EQ(std::floor(HEKATimeToDateTime(&group)), 43620.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
}

}  // namespace
