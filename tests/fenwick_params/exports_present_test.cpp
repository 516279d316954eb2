// Every one of Fenwick's 74 exports can be found by its plain name in the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kExports = {
    // Error state
    "GetLastHEKAError",
    "GetHEKAErrorMessage",
    // Time, time base, gains
    "HEKATimeToDateTime",
    "SetTimeBase",
    "FindGain",
    // Data file
    "OpenDATFile",
    "CloseDATFile",
    // Pulse tree
    "LoadPul",
    "DisposePulseTree",
    "DataFormat",
    // Tree navigation and lengths
    "GroupsCount",
    "GroupsPTR",
    "PulRootPTR",
    "GetGroup",
    "GetGroupSeriesCount",
    "GetGroupSeries",
    "GetSeriesSweepsCount",
    "GetSeriesSweep",
    "GetSweepTraceCount",
    "GetSweepLength",
    "GroupLength",
    "GroupPtrLength",
    "GroupTraceLength",
    "GroupPtrTraceLength",
    "SeriesLength",
    "SeriesPtrLength",
    "SeriesTraceLength",
    "SeriesPtrTraceLength",
    // Record parameters
    "GetRecFileName",
    "GetRecTime",
    "GetGroupLabel",
    "GetGroupTime",
    "GetSeriesName",
    "GetSeriesBandWidth",
    "GetSeriesClipping",
    "GetSeriesGain",
    "GetSeriesModeString",
    "GetSeriesOffset",
    "GetSeriesRs",
    "GetSeriesSamplingRate",
    "GetSeriesTemperature",
    "GetSeriesVHold",
    "GetSeriesXUnit",
    "GetSeriesYUnit",
    "GetSweepName",
    "GetSweepTime",
    "GetSweepCSlow",
    "GetSweepRange",
    "GetSweepResolution",
    "GetSweepMarker",
    "GetTraceName",
    "GetSelTraceName",
    "GetTraceRange",
    "GetTraceResolution",
    "GetTraceVHold",
    "GetTraceXUnit",
    "GetTraceYUnit",
    "GetTraceMarker",
    "GetIntTraceMarker",
    // Trace of interest and compression setting
    "SetTraceOfInterest",
    "SetSeriesCompression",
    "GetSeriesCompression",
    // Trace loading
    "LoadSweepTrace",
    "LoadSeriesTrace",
    "LoadGroupTrace",
    // Point loading
    "LoadSweepPoints",
    "LoadSeriesPoints",
    "LoadGroupPoints",
    // Stimulus tree
    "LoadPGF",
    "DisposeStimRecords",
    "StimRecordsCount",
    // Values from the stimulus
    "GetSweepVoltage",
    "GetSweepZeroCurrent",
    // Amplifier file
    "LoadAmp",
};

TEST(FenwickParamsExports, All74Present) {
    ASSERT_EQ(kExports.size(), 74u);
    ASSERT_EQ(std::set<std::string>(kExports.begin(), kExports.end()).size(), 74u);

    void* library = dlopen(HEKA_FENWICK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        dlerror();
        void* symbol = dlsym(library, name.c_str());
        EXPECT_NE(symbol, nullptr) << name << ": " << (symbol ? "" : dlerror());
    }
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
