// The dynamic symbol tables of the shipped libraries: exactly their exports under plain names, nothing else.
#include <dlfcn.h>
#if !defined(_WIN32)
#include <elf.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include "elf_symbols.h"
#endif
#include "export_names.h"

namespace abitest {
namespace {

const std::set<std::string>& kFenwickExports = heka_test::FenwickExportNames();
const std::set<std::string>& kHalyardExports = heka_test::HalyardExportNames();

const std::set<std::string> kTillerExports = {
    "tiller_status_text",
    "tiller_last_message",
    "tiller_status_name",
    "tiller_last_cause",
    "tiller_last_file",
    "tiller_version",
    "tiller_open",
    "tiller_close",
    "tiller_group_count",
    "tiller_series_count",
    "tiller_sweep_count",
    "tiller_trace_count",
    "tiller_get_recording_info",
    "tiller_get_group_info",
    "tiller_get_series_info",
    "tiller_get_sweep_info",
    "tiller_get_trace_info",
    "tiller_get_tree",
    "tiller_sweep_marker_times",
    "tiller_trace_marker_times",
    "tiller_date_time",
    "tiller_find_gain",
    "tiller_record",
    "tiller_tree_list",
    "tiller_tree_root",
    "tiller_value_count",
    "tiller_load_values",
    "tiller_load_points",
    "tiller_load_stored",
    "tiller_stimulus_channel_count",
    "tiller_get_stimulus_channel_info",
    "tiller_trace_stimulus_channel",
    "tiller_stimulus_segments",
    "tiller_stimulus_command",
};

// The expected count stands beside the export set because the set cannot show a name that the
// library defines twice.
struct Library {
    const char* name;
    const char* path;
    const std::set<std::string>* exports;
    size_t count;
    const char* soname;
};

// Halyard joins only in builds that define its path, so each test looping over this list covers
// two or three libraries.
std::vector<Library> Libraries() {
    std::vector<Library> libraries{{"fenwick", HEKA_FENWICK_SO, &kFenwickExports, 74, "libfenwick.so.1"}};
#ifdef HEKA_HALYARD_SO
    libraries.push_back({"halyard", HEKA_HALYARD_SO, &kHalyardExports, 57, "libhalyard.so.1"});
#endif
    libraries.push_back({"tiller", HEKA_TILLER_SO, &kTillerExports, kTillerExports.size(), "libtiller.so.1"});
    return libraries;
}

// A std::set keeps one of equal names, so these fixed sizes notice a name lost from a list as well
// as one added. Both lists are checked even where Halyard itself is not built.
TEST(Symbols, TheListsHoldEveryExportOnce) {
    EXPECT_EQ(kFenwickExports.size(), 74u);
    EXPECT_EQ(kHalyardExports.size(), 57u);
}

// The ELF tables; on Windows tests/windows checks the DLLs' export and import tables.
#if !defined(_WIN32)
std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += " " + n;
    return text;
}

TEST(Symbols, DynamicTableHoldsExactlyTheExports) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        const ElfDynamicInfo info = ReadElfDynamicInfo(lib.path);
        const std::set<std::string> names = Names(info.defined);
        // The difference is taken in both directions so that a failure names the symbols instead
        // of only saying that two sets differ.
        std::set<std::string> extra, missing;
        for (const std::string& n : names)
            if (!lib.exports->count(n)) extra.insert(n);
        for (const std::string& n : *lib.exports)
            if (!names.count(n)) missing.insert(n);
        EXPECT_TRUE(extra.empty()) << "symbols that are no export:" << Listed(extra);
        EXPECT_TRUE(missing.empty()) << "exports missing:" << Listed(missing);
        // Counts table entries, not distinct names: one name defined twice leaves both differences
        // empty but makes the vector one longer than the count.
        EXPECT_EQ(info.defined.size(), lib.count) << "a name defined more than once";
        for (const DynamicSymbol& s : info.defined) {
            EXPECT_EQ(s.type, unsigned{STT_FUNC}) << s.name << " is not a function";
            EXPECT_EQ(s.binding, unsigned{STB_GLOBAL}) << s.name << " is not a plain global symbol";
        }
    }
}

TEST(Symbols, SonameAndSymbolicBinding) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        const ElfDynamicInfo info = ReadElfDynamicInfo(lib.path);
        EXPECT_EQ(info.soname, lib.soname);
        // With symbolic binding the library looks up its own definitions first, which matters when
        // several libraries that share export names are loaded in one process.
        EXPECT_TRUE(info.symbolic) << "internal calls could bind to another library's symbol of the same name";
        EXPECT_FALSE(info.nodelete) << "the library could never be unloaded";
    }
}

// The same list as the system's own tool shows it.
TEST(Symbols, NmShowsExactlyTheExports) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        // The quotes keep a path with spaces in one piece for the shell, and nm's error text is
        // dropped so that only symbol lines reach the parser.
        const std::string command = std::string("nm -D --defined-only '") + lib.path + "' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char chunk[4096];
        // Reads until the pipe is empty before pclose, so nm cannot block on a full pipe while
        // this process waits for it to end.
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        const int status = ::pclose(pipe);
        // Only a failure without output counts as a missing tool; a failure after some output goes
        // on to the comparison. The skip leaves the whole test, not just this library.
        if (status != 0 && output.empty()) GTEST_SKIP() << "nm is not available";
        std::set<std::string> names;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string address, kind, name;
            // A usual line has three fields, such as "0000000000001130 T tiller_open". With two
            // fields the name lands in kind and is moved over below, and the check for "T" then
            // reports that line.
            fields >> address >> kind >> name;
            if (name.empty()) name = kind;  // a symbol without address
            names.insert(name);
            EXPECT_EQ(kind, "T") << line;
        }
        EXPECT_EQ(names, *lib.exports);
    }
}

#endif

TEST(Symbols, EveryExportResolvesByItsPlainName) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
        // RTLD_LOCAL keeps these exports out of the lookups of libraries loaded later.
        void* handle = ::dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        for (const std::string& name : *lib.exports) EXPECT_NE(::dlsym(handle, name.c_str()), nullptr) << name;
        // Names that must stay hidden. The lookup through a handle also covers the library's
        // dependencies, so none of those may export them either.
        for (const char* internal : {"ReadTreeHeader", "SetHEKAError", "FindRange", "ScaleInt16", "ScaleDouble",
                                     "FindGainValue", "HEKATimeToDays"})
            EXPECT_EQ(::dlsym(handle, internal), nullptr) << internal << " is visible";
        EXPECT_EQ(::dlclose(handle), 0);
    }
}

}  // namespace
}  // namespace abitest
