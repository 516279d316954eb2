// Loading and unloading the libraries with dlopen: load-time state, a real unload, state kept per library.
#include <dlfcn.h>
#if defined(_WIN32)
// windows.h before psapi.h, which builds on its types.
#include <windows.h>

#include <psapi.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "file_locks.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace abitest {
namespace {

// A library opened with dlopen; its functions are looked up by their plain names.
class Loaded {
public:
    // A failed dlopen is recorded as a test failure, yet the object is still constructed with a
    // null handle. Callers must therefore check open() before they call fn().
    Loaded(const char* path, int flags) : path_(path), handle_(::dlopen(path, flags)) {
        if (handle_ == nullptr) ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
    }
    // Leaving a test early through a fatal assertion still unloads the library here. After an
    // explicit close() this does nothing, because the handle is already null.
    ~Loaded() { close(); }
    // Copying is ruled out because two owners of one handle would each call dlclose on it.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    bool open() const { return handle_ != nullptr; }
    void close() {
        if (handle_ != nullptr) {
            // The handle is cleared below even when dlclose reports an error, so the destructor
            // does not try a second time.
            EXPECT_EQ(::dlclose(handle_), 0) << ::dlerror();
        }
        handle_ = nullptr;
    }
    // F is a plain function type, not a pointer type, so the result is declared as F*. A missing
    // export throws, which ends the test with the export's name instead of a call through null.
    // The returned pointer is valid only while the library stays loaded, so it must not be kept
    // past close().
    template <class F>
    F* fn(const char* name) const {
        auto* f = reinterpret_cast<F*>(::dlsym(handle_, name));
        if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
        return f;
    }

private:
    std::string path_;
    void* handle_;
};

// The signature comes from the header through decltype, which does not evaluate the name and so
// needs no link against the library. FENWICK(lib, GroupsCount)() becomes
// lib.fn<decltype(::GroupsCount)>("GroupsCount")().
#define FENWICK(lib, name) (lib).fn<decltype(::name)>(#name)

#if defined(_WIN32)
// Whether a module of the process was loaded from a file of that name.
bool Mapped(const char* path) {
    HMODULE modules[1024];
    DWORD bytes = 0;
    // When the modules cannot be listed the answer is "mapped", so a check for a real unload fails
    // rather than passing without proof.
    if (!::EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &bytes)) return true;
    const std::string wanted = std::filesystem::path(path).filename().string();
    for (DWORD k = 0; k < bytes / sizeof(HMODULE); ++k) {
        char name[MAX_PATH * 4];
        const DWORD n = ::GetModuleFileNameA(modules[k], name, sizeof name);
        // Only the file name is compared, without regard to case; the directory plays no part.
        if (n > 0 &&
            ::_stricmp(std::filesystem::path(std::string(name, n)).filename().string().c_str(), wanted.c_str()) == 0)
            return true;
    }
    return false;
}
#else
// Whether any part of the file at path is mapped into the process.
bool Mapped(const char* path) {
    // The kernel lists mappings under resolved paths, so symbolic links and relative parts have to
    // be removed before comparing.
    const std::string real = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The path stands at the end of a maps line, after addresses and permissions, so the
    // comparison is made against the line's tail.
    while (std::getline(maps, line))
        if (line.size() >= real.size() && line.compare(line.size() - real.size(), real.size(), real) == 0) return true;
    return false;
}
#endif

bool StillLoaded(const char* path) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle adds a
    // reference. Without the dlclose below, the probe itself would keep the library in the
    // process.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

using heka_test::LengthPrefixed;
using heka_test::Lockable;

using heka_test::ScratchDir;

// S0 starts at 100 s; S1 starts at 200 s and its sweep at 250 s with sweep marker 0 at 1 s and traces of 10 and
// 20 points. Marker 0 of that sweep is 151 under time base 0, 51 under time base 2.
rw::pm::PulseSpec MarkerTree() {
    // The four start times all differ, so a marker value shows which one was subtracted: 250 + 1 -
    // 100 = 151 and 250 + 1 - 200 = 51.
    rw::pm::SeriesSpec s0;
    s0.seriesTime = 100.0;
    s0.sweeps[0].sweepTime = 110.0;
    rw::pm::SeriesSpec s1;
    s1.seriesTime = 200.0;
    s1.sweeps[0].sweepTime = 250.0;
    s1.sweeps[0].markers[0] = 1.0;
    // Unequal trace lengths let the sweep length reveal which trace is selected: 10 for the first,
    // 20 for the second.
    rw::pm::TraceSpec t10, t20;
    t10.samples = rw::Samples::generated(10, [](size_t i) { return static_cast<double>(i); });
    t20.samples = rw::Samples::generated(20, [](size_t i) { return static_cast<double>(i); });
    s1.sweeps[0].traces = {t10, t20};
    rw::pm::PulseSpec desc;
    desc.groups[0].series = {s0, s1};
    return desc;
}

struct FenwickState {
    int32_t code;
    std::string message;
    uint32_t groups;
    bool groupList, root;
    uint32_t stimulations;
    std::string recFileName;
};

// Taking this snapshot is not neutral: GetLastHEKAError hands over the pending code and clears it.
// A test that needs an error pending afterwards must cause a new one.
FenwickState StateOf(const Loaded& lib) {
    // Byte 0 holds the length and the text follows, up to 255 bytes. The buffer serves two calls,
    // so the message is copied into a string before the file name overwrites it.
    std::array<uint8_t, 256> buffer{};
    FENWICK(lib, GetHEKAErrorMessage)(buffer.data());
    const std::string message(reinterpret_cast<const char*>(buffer.data() + 1), buffer[0]);
    FENWICK(lib, GetRecFileName)(buffer.data());
    const std::string rec(reinterpret_cast<const char*>(buffer.data() + 1), buffer[0]);
    // Braced initializers run from left to right, so the code is collected before the count and
    // pointer exports are called and cannot come from one of them.
    return {FENWICK(lib, GetLastHEKAError)(),
            message,
            FENWICK(lib, GroupsCount)(),
            FENWICK(lib, GroupsPTR)() != nullptr,
            FENWICK(lib, PulRootPTR)() != nullptr,
            FENWICK(lib, StimRecordsCount)(),
            rec};
}

void ExpectLoadTimeState(const Loaded& lib) {
    const FenwickState s = StateOf(lib);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.message, "");
    EXPECT_EQ(s.groups, 0u);
    EXPECT_FALSE(s.groupList);
    EXPECT_FALSE(s.root);
    EXPECT_EQ(s.stimulations, 0u);
    EXPECT_EQ(s.recFileName, "");
}

// Marker 0 of the S1 sweep and its length, which show the time base and the trace of interest.
std::pair<double, int32_t> MarkerAndLength(const Loaded& lib) {
    // The calls are chained without null checks, so a tree shaped like MarkerTree() must be
    // loaded. Group 0, series 1 is S1.
    TpmSeriesRecord* series = FENWICK(lib, GetGroupSeries)(FENWICK(lib, GetGroup)(0), 1);
    TpmSweepRecord* sweep = FENWICK(lib, GetSeriesSweep)(series, 0);
    return {FENWICK(lib, GetSweepMarker)(sweep, 0), FENWICK(lib, GetSweepLength)(sweep)};
}

TEST(Unload, FenwickStartsEmptyAndReloadsToItsLoadTimeState) {
    ScratchDir dir;
    rw::pm::Recording recording;
    recording.pulse = MarkerTree();
    const std::string bundle = dir.file("recording.dat");
    recording.writeBundle(bundle);
    const std::string pul = dir.file("tree.pul");
    rw::writeFile(pul, rw::pm::toBytes(MarkerTree()));

    // A library linked into the program would stay loaded after dlclose, and every later check on
    // unloading would mean nothing, so this is fatal.
    ASSERT_FALSE(StillLoaded(HEKA_FENWICK_SO)) << "the test program must not link the library";
    {
        Loaded lib(HEKA_FENWICK_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(lib.open());
        ExpectLoadTimeState(lib);

        // Change every kind of state: a data file held open, trees, time base, trace of interest, an error.
        const auto name = LengthPrefixed(bundle);
        ASSERT_EQ(FENWICK(lib, OpenDATFile)(name.data()), 1);
        ASSERT_EQ(FENWICK(lib, GetLastHEKAError)(), 0);
        // Both settings move away from their load-time values: time base 2 gives 250 + 1 - 200 =
        // 51, and trace 1 has 20 points.
        FENWICK(lib, SetTimeBase)(2);
        FENWICK(lib, SetTraceOfInterest)(1);
        EXPECT_EQ(MarkerAndLength(lib), std::make_pair(51.0, 20));
        EXPECT_EQ(FENWICK(lib, GetGroup)(99), nullptr);
        const FenwickState changed = StateOf(lib);
        // These are fatal because comparing the reloaded library with its load-time state proves
        // something only if the state had really changed.
        ASSERT_EQ(changed.code, 4);
        ASSERT_EQ(changed.groups, 1u);
        ASSERT_EQ(changed.recFileName, "recording.dat");
        ASSERT_GT(changed.stimulations, 0u);
        // StateOf() above collected the first error, so the bad index is used again to leave a
        // code behind.
        EXPECT_EQ(FENWICK(lib, GetGroup)(99), nullptr);  // an error left pending at unload
        ASSERT_FALSE(Lockable(bundle)) << "the open data file is not held";
        // Neither the data file is closed nor the trees disposed of first; unloading alone has to
        // release them.
        lib.close();
    }
    // The loader and the operating system are asked separately: the first check looks for a loaded
    // library, the second for its file among the process's mappings.
    EXPECT_FALSE(StillLoaded(HEKA_FENWICK_SO)) << "dlclose did not unload the library";
    EXPECT_FALSE(Mapped(HEKA_FENWICK_SO)) << "the library is still mapped after dlclose";
    EXPECT_TRUE(Lockable(bundle)) << "unloading did not close the data file";

    Loaded again(HEKA_FENWICK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(again.open());
    ExpectLoadTimeState(again);
    const auto name = LengthPrefixed(pul);
    ASSERT_NE(FENWICK(again, LoadPul)(name.data()), nullptr);
    ASSERT_EQ(FENWICK(again, GetLastHEKAError)(), 0);
    // The defaults give 250 + 1 - 100 = 151 and the 10 points of the first trace; settings
    // surviving from the first load would give 51 and 20.
    EXPECT_EQ(MarkerAndLength(again), std::make_pair(151.0, 10)) << "time base 0 and trace of interest 0 again";
    FENWICK(again, DisposePulseTree)();
}

TEST(Unload, RepeatedLoadAndUnload) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Loaded lib(HEKA_FENWICK_SO, round % 2 ? RTLD_LAZY | RTLD_GLOBAL : RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(lib.open());
        ExpectLoadTimeState(lib);
        // Whatever this call and the next leave behind must be gone when the following round runs
        // ExpectLoadTimeState().
        FENWICK(lib, SetTimeBase)(round);
        (void)FENWICK(lib, GetGroup)(round);
        lib.close();
        ASSERT_FALSE(StillLoaded(HEKA_FENWICK_SO));
    }
}

#ifdef HEKA_HALYARD_SO
// Halyard's exports are looked up with their own types, written out here: its header and Fenwick's declare the
// same names differently and cannot be included together.
using HalyardCode = int32_t();
using HalyardMessage = void(uint8_t*);
using HalyardCount = uint32_t();
using HalyardLoad = void*(const uint8_t*);
using HalyardSetter = void(int32_t);

TEST(Unload, HalyardReloadsToItsLoadTimeState) {
    ScratchDir dir;
    {
        Loaded lib(HEKA_HALYARD_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(lib.open());
        EXPECT_EQ(lib.fn<HalyardCode>("GetLastHEKAError")(), 0);
        const auto name = LengthPrefixed(dir.file("missing.pul"));
        EXPECT_EQ(lib.fn<HalyardLoad>("LoadPul")(name.data()), nullptr);
        // Reading the code also clears it, which is why the failing load is repeated on the next
        // line.
        EXPECT_NE(lib.fn<HalyardCode>("GetLastHEKAError")(), 0);
        (void)lib.fn<HalyardLoad>("LoadPul")(name.data());  // left pending
        lib.fn<HalyardSetter>("SetTimeBase")(3);
        lib.close();
    }
    EXPECT_FALSE(StillLoaded(HEKA_HALYARD_SO));
    EXPECT_FALSE(Mapped(HEKA_HALYARD_SO));
    Loaded again(HEKA_HALYARD_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.fn<HalyardCode>("GetLastHEKAError")(), 0);
    std::array<uint8_t, 256> buffer;
    // With a nonzero fill, a zero length byte can only have been written by the library.
    buffer.fill(0xEE);
    again.fn<HalyardMessage>("GetHEKAErrorMessage")(buffer.data());
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(again.fn<HalyardCount>("GroupsCount")(), 0u);
    EXPECT_EQ(again.fn<HalyardCount>("StimRecordsCount")(), 0u);
}

// Both libraries in one process, in either order and with either visibility: each keeps its own error state and
// time base, whatever the other one does.
TEST(Unload, BothLibrariesKeepTheirOwnState) {
    ScratchDir dir;
    const std::string pul = dir.file("tree.pul");
    rw::writeFile(pul, rw::pm::toBytes(MarkerTree()));
    struct Case {
        bool fenwickFirst;
        int fenwickFlags, halyardFlags;
    };
    const Case cases[] = {
        {true, RTLD_NOW | RTLD_GLOBAL, RTLD_NOW | RTLD_GLOBAL},
        {false, RTLD_NOW | RTLD_GLOBAL, RTLD_NOW | RTLD_GLOBAL},
        {true, RTLD_NOW | RTLD_LOCAL, RTLD_NOW | RTLD_LOCAL},
        {false, RTLD_LAZY | RTLD_LOCAL, RTLD_LAZY | RTLD_GLOBAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fenwickFirst ? "Fenwick" : "Halyard") << " first, flags "
                                        << c.fenwickFlags << "/" << c.halyardFlags);
        // Pointers let the load order be chosen at run time, which Loaded objects declared in a
        // fixed order could not do.
        std::unique_ptr<Loaded> fenwick, halyard;
        if (c.fenwickFirst) fenwick = std::make_unique<Loaded>(HEKA_FENWICK_SO, c.fenwickFlags);
        halyard = std::make_unique<Loaded>(HEKA_HALYARD_SO, c.halyardFlags);
        if (!c.fenwickFirst) fenwick = std::make_unique<Loaded>(HEKA_FENWICK_SO, c.fenwickFlags);
        ASSERT_TRUE(fenwick->open() && halyard->open());

        const auto name = LengthPrefixed(pul);
        ASSERT_NE(FENWICK(*fenwick, LoadPul)(name.data()), nullptr);
        ASSERT_EQ(FENWICK(*fenwick, GetLastHEKAError)(), 0);
        // The code from this bad index is left uncollected until Halyard has failed too, so a
        // shared error state would show.
        EXPECT_EQ(FENWICK(*fenwick, GetGroup)(5), nullptr);
        EXPECT_EQ(halyard->fn<HalyardCode>("GetLastHEKAError")(), 0) << "Halyard saw Fenwick's error";
        EXPECT_EQ(halyard->fn<HalyardCount>("GroupsCount")(), 0u) << "Halyard saw Fenwick's tree";

        const auto missing = LengthPrefixed(dir.file("missing.pul"));
        EXPECT_EQ(halyard->fn<HalyardLoad>("LoadPul")(missing.data()), nullptr);
        // If this setting reached Fenwick, its marker would read 51 instead of 151.
        halyard->fn<HalyardSetter>("SetTimeBase")(2);
        EXPECT_EQ(FENWICK(*fenwick, GetLastHEKAError)(), 4) << "Fenwick's code was changed by Halyard";
        std::array<uint8_t, 256> buffer{};
        FENWICK(*fenwick, GetHEKAErrorMessage)(buffer.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 1), buffer[0]),
                  "Group index out of range.");
        EXPECT_EQ(MarkerAndLength(*fenwick).first, 151.0) << "Fenwick's time base was changed by Halyard";
        // Halyard's code is collected last, which shows that Fenwick's own collecting did not take
        // it.
        EXPECT_NE(halyard->fn<HalyardCode>("GetLastHEKAError")(), 0);

        FENWICK(*fenwick, DisposePulseTree)();
        fenwick.reset();
        halyard.reset();
        // Both must be gone before the next case, since dlopen on a library still loaded returns
        // the existing one and the case's order would not be tested.
        EXPECT_FALSE(StillLoaded(HEKA_FENWICK_SO));
        EXPECT_FALSE(StillLoaded(HEKA_HALYARD_SO));
    }
}
#endif

}  // namespace
}  // namespace abitest
