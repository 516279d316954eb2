// Fenwick and Halyard in one process, both loaded with dlopen in either order, RTLD_LOCAL or RTLD_GLOBAL:
// each keeps its own error state, time base, trees and data file, and unloading one leaves the other alone.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "compat_exports.h"
#include "file_locks.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace {

using heka_test::LengthPrefixed;
using heka_test::Lockable;

// The exports both libraries have, called through one loaded library's own symbols.
struct Library {
    void* handle = nullptr;

    template <class F>
    F Fn(const char* name) const {
        void* symbol = dlsym(handle, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    int32_t LastError() const { return Fn<int32_t (*)()>("GetLastHEKAError")(); }
    std::string Message() const { return heka_test::TextOf(Fn<void (*)(uint8_t*)>("GetHEKAErrorMessage")); }
    void SetTimeBase(int32_t value) const { Fn<void (*)(int32_t)>("SetTimeBase")(value); }
    bool OpenDAT(const std::string& path) const {
        return Fn<uint8_t (*)(const uint8_t*)>("OpenDATFile")(LengthPrefixed(path).data()) == 1;
    }
    bool CloseDAT() const { return Fn<uint8_t (*)()>("CloseDATFile")() == 1; }
    void* LoadPul(const std::string& path) const {
        return Fn<void* (*)(const uint8_t*)>("LoadPul")(LengthPrefixed(path).data());
    }
    void DisposePulseTree() const { Fn<void (*)()>("DisposePulseTree")(); }
    void DisposeStimRecords() const { Fn<void (*)()>("DisposeStimRecords")(); }
    uint32_t GroupsCount() const { return Fn<uint32_t (*)()>("GroupsCount")(); }
    uint32_t StimRecordsCount() const { return Fn<uint32_t (*)()>("StimRecordsCount")(); }
    // Time of the first point of sweep `sweep` of the first series, trace 0.
    double FirstPointTime(uint32_t sweep) const {
        using Points = int32_t (*)(double**, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, double);
        std::vector<double> points(64, -1.0);
        double* cursor = points.data();
        EXPECT_GT(Fn<Points>("LoadSweepPoints")(&cursor, 0, 0, sweep, 0, 1, 1.0), 0) << Message();
        return points[0];
    }
};

constexpr char kPulseFile[] = "This is Pulse file. Use Halyard library.";
constexpr char kPatchMasterFile[] = "Unknown version (maybe, PatchMaster) of HEKA file. Use Fenwick library.";

// (Fenwick loaded first, Fenwick's dlopen flag, Halyard's dlopen flag)
using Setup = std::tuple<bool, int, int>;

class BothLibraries : public testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        const auto [fenwickFirst, fenwickFlag, halyardFlag] = GetParam();
        if (fenwickFirst) {
            fenwick_.handle = dlopen(HEKA_FENWICK_SO, RTLD_NOW | fenwickFlag);
            halyard_.handle = dlopen(HEKA_HALYARD_SO, RTLD_NOW | halyardFlag);
        } else {
            halyard_.handle = dlopen(HEKA_HALYARD_SO, RTLD_NOW | halyardFlag);
            fenwick_.handle = dlopen(HEKA_FENWICK_SO, RTLD_NOW | fenwickFlag);
        }
        ASSERT_NE(fenwick_.handle, nullptr) << dlerror();
        ASSERT_NE(halyard_.handle, nullptr) << dlerror();
        WriteRecordings();
    }
    void TearDown() override {
        for (Library* library : {&halyard_, &fenwick_}) {
            if (library->handle == nullptr) continue;
            library->CloseDAT();
            library->DisposePulseTree();
            library->DisposeStimRecords();
            dlclose(library->handle);
        }
    }

    // dir/pulse.* : a Pulse data set of one group; its series' second sweep starts 2 s after the first.
    // dir/pm.*    : a PatchMaster recording in the sibling layout, two groups, the second sweep likewise at 2 s.
    void WriteRecordings() {
        rw::pl::DataSet pulse;
        pulse.pulse.groups[0].series[0].sweeps.resize(2);
        pulse.pulse.groups[0].series[0].sweeps[1].sweepTime = 2.0;
        pulse.write(dir_.path(), "pulse");
        rw::pm::Recording pm;
        pm.pulse.groups.resize(2);
        pm.pulse.groups[0].series[0].sweeps.resize(2);
        pm.pulse.groups[0].series[0].sweeps[1].sweepTime = 2.0;
        pm.sibling(dir_.path(), "pm");
    }
    std::string Path(const std::string& name) const { return dir_.file(name); }

    heka_test::ScratchDir dir_{"both"};
    Library fenwick_, halyard_;
};

TEST_P(BothLibraries, EachKeepsItsOwnErrorsTreesTimeBaseAndDataFile) {
    // Halyard loads the Pulse data set; Fenwick refuses the same files as Pulse files.
    ASSERT_NE(halyard_.LoadPul(Path("pulse.pul")), nullptr) << halyard_.Message();
    EXPECT_EQ(halyard_.LastError(), 0);
    EXPECT_EQ(halyard_.GroupsCount(), 1u);
    // Fenwick still returns its group-list reference; the code tells the refusal.
    EXPECT_NE(fenwick_.LoadPul(Path("pulse.pul")), nullptr);
    EXPECT_EQ(fenwick_.LastError(), 14);
    EXPECT_EQ(fenwick_.Message(), kPulseFile);
    EXPECT_EQ(fenwick_.GroupsCount(), 0u);
    EXPECT_EQ(halyard_.LastError(), 0);
    EXPECT_EQ(halyard_.Message(), "");
    EXPECT_EQ(halyard_.GroupsCount(), 1u);
    const std::string pulsePgf = Path("pulse.pgf");
    EXPECT_EQ(fenwick_.Fn<void* (*)(const char*)>("LoadPGF")(pulsePgf.c_str()), nullptr);
    EXPECT_EQ(fenwick_.LastError(), 14);
    EXPECT_EQ(halyard_.StimRecordsCount(), 1u);

    // Halyard refuses the PatchMaster stimulus tree; Fenwick opens the PatchMaster recording.
    EXPECT_EQ(halyard_.Fn<void* (*)(const uint8_t*)>("LoadPGF")(LengthPrefixed(Path("pm.pgf")).data()), nullptr);
    EXPECT_EQ(halyard_.LastError(), 20);
    EXPECT_EQ(halyard_.Message(), kPatchMasterFile);
    EXPECT_EQ(fenwick_.LastError(), 0);
    EXPECT_EQ(fenwick_.Message(), kPulseFile);
    EXPECT_EQ(halyard_.StimRecordsCount(), 1u);
    ASSERT_TRUE(fenwick_.OpenDAT(Path("pm.dat"))) << fenwick_.Message();
    EXPECT_EQ(fenwick_.LastError(), 0);
    EXPECT_EQ(fenwick_.GroupsCount(), 2u);
    EXPECT_EQ(halyard_.GroupsCount(), 1u);

    // A failure in Halyard is not seen by Fenwick.
    EXPECT_FALSE(halyard_.OpenDAT(Path("missing.dat")));
    EXPECT_EQ(fenwick_.LastError(), 0);
    EXPECT_EQ(halyard_.LastError(), 7);

    // Each library's data file is its own, and a file one library holds is locked for the other.
    ASSERT_TRUE(halyard_.OpenDAT(Path("pulse.dat")));
    EXPECT_FALSE(fenwick_.OpenDAT(Path("pulse.dat")));
    EXPECT_EQ(fenwick_.LastError(), 7);
    EXPECT_EQ(halyard_.LastError(), 0);
    ASSERT_TRUE(fenwick_.OpenDAT(Path("pm.dat"))) << fenwick_.Message();

    // Time bases: Fenwick's setting does not move Halyard's points, nor the other way round.
    fenwick_.SetTimeBase(3);
    EXPECT_EQ(halyard_.FirstPointTime(1), 2.0);
    EXPECT_EQ(fenwick_.FirstPointTime(1), 0.0);
    halyard_.SetTimeBase(3);
    fenwick_.SetTimeBase(0);
    EXPECT_EQ(halyard_.FirstPointTime(1), 0.0);
    EXPECT_EQ(fenwick_.FirstPointTime(1), 2.0);

    // Releasing one library's trees leaves the other's.
    fenwick_.DisposePulseTree();
    EXPECT_EQ(fenwick_.GroupsCount(), 0u);
    EXPECT_EQ(halyard_.GroupsCount(), 1u);
    const uint32_t fenwickStims = fenwick_.StimRecordsCount();
    EXPECT_GT(fenwickStims, 0u);
    halyard_.DisposeStimRecords();
    EXPECT_EQ(halyard_.StimRecordsCount(), 0u);
    EXPECT_EQ(fenwick_.StimRecordsCount(), fenwickStims);
    EXPECT_TRUE(halyard_.CloseDAT());
    EXPECT_FALSE(Lockable(Path("pm.dat")));
    EXPECT_TRUE(Lockable(Path("pulse.dat")));
    EXPECT_EQ(halyard_.LastError(), 0);
    EXPECT_EQ(fenwick_.LastError(), 0);
}

// Unloading Halyard releases its state and closes its data file; loaded again it starts from the load-time
// state, and Fenwick, loaded all along, keeps its own.
TEST_P(BothLibraries, HalyardUnloadsAndReloadsWhileFenwickKeepsItsState) {
    ASSERT_NE(halyard_.LoadPul(Path("pulse.pul")), nullptr);
    ASSERT_TRUE(halyard_.OpenDAT(Path("pulse.dat")));
    halyard_.SetTimeBase(3);
    EXPECT_FALSE(halyard_.OpenDAT(Path("missing.dat")));  // code 7 left pending
    ASSERT_TRUE(fenwick_.OpenDAT(Path("pm.dat")));
    EXPECT_EQ(fenwick_.LastError(), 0);
    fenwick_.LoadPul(Path("pulse.pul"));  // refused as a Pulse file: code 14 left pending, the tree kept
    fenwick_.SetTimeBase(3);

    ASSERT_EQ(dlclose(halyard_.handle), 0);
    halyard_.handle = nullptr;
    EXPECT_EQ(dlopen(HEKA_HALYARD_SO, RTLD_NOW | RTLD_NOLOAD), nullptr) << "libhalyard.so stayed mapped";
    EXPECT_TRUE(Lockable(Path("pulse.dat")));

    halyard_.handle = dlopen(HEKA_HALYARD_SO, RTLD_NOW | std::get<2>(GetParam()));
    ASSERT_NE(halyard_.handle, nullptr) << dlerror();
    EXPECT_EQ(halyard_.LastError(), 0);
    EXPECT_EQ(halyard_.Message(), "");
    EXPECT_EQ(halyard_.GroupsCount(), 0u);
    EXPECT_EQ(halyard_.StimRecordsCount(), 0u);
    ASSERT_NE(halyard_.LoadPul(Path("pulse.pul")), nullptr);
    ASSERT_TRUE(halyard_.OpenDAT(Path("pulse.dat")));
    EXPECT_EQ(halyard_.FirstPointTime(1), 2.0);  // time base 0 again

    EXPECT_EQ(fenwick_.LastError(), 14);
    EXPECT_EQ(fenwick_.Message(), kPulseFile);
    EXPECT_EQ(fenwick_.GroupsCount(), 2u);
    EXPECT_EQ(fenwick_.FirstPointTime(1), 0.0);  // still time base 3
}

std::string SetupName(const testing::TestParamInfo<Setup>& info) {
    auto flag = [](int f) { return f == RTLD_GLOBAL ? std::string("Global") : std::string("Local"); };
    return std::string(std::get<0>(info.param) ? "FenwickFirst" : "HalyardFirst") + "_Fenwick" +
           flag(std::get<1>(info.param)) + "_Halyard" + flag(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Orders, BothLibraries,
                         testing::Combine(testing::Bool(), testing::Values(RTLD_LOCAL, RTLD_GLOBAL),
                                          testing::Values(RTLD_LOCAL, RTLD_GLOBAL)),
                         SetupName);

}  // namespace
