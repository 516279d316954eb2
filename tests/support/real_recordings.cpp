/*
 * Names the recordings and demo files and copies them into a scratch directory. Both lists are
 * built on first use, and their order is the order of the copies returned. CopyAll turns each name
 * into a source path with the function it is given and leaves the rest to CopyInto.
 */
#include "real_recordings.h"

#include <cctype>
#include <filesystem>

namespace heka_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> CopyAll(const ScratchDir& dir, const std::vector<std::string>& names,
                                 std::string (*pathOf)(const std::string&)) {
    std::vector<std::string> copies;
    for (const std::string& name : names) copies.push_back(CopyInto(dir, pathOf(name)));
    return copies;
}

}  // namespace

const std::vector<std::string>& RealRecordings() {
    static const std::vector<std::string> names{"ehp-1.dat", "pv-test_singleFP.dat", "pv-190604s1c2r1.dat"};
    return names;
}

const std::vector<std::string>& DemoFiles() {
    static const std::vector<std::string> names{"demo.dat", "pulse_demo.dat", "pulse_demo.pul", "pulse_demo.pgf"};
    return names;
}

std::string RealRecordingPath(const std::string& name) {
    return (fs::path(HEKA_TEST_DATA) / "recordings" / name).string();
}

std::string DemoPath(const std::string& name) { return (fs::path(HEKA_EXAMPLES) / name).string(); }

std::string RecordingTestName(const std::string& file) {
    // Without a '.', find gives npos and the whole name is taken. "pv-test_singleFP.dat" becomes
    // "pv_test_singleFP".
    std::string name = file.substr(0, file.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string CopyInto(const ScratchDir& dir, const std::string& source, const std::string& name) {
    const std::string copy = dir.file(name.empty() ? fs::path(source).filename().string() : name);
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    // copy_file may carry the source's permissions over, so a read-only original would otherwise
    // give a copy that cannot be opened for writing.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    return copy;
}

std::vector<std::string> CopyRealRecordings(const ScratchDir& dir) {
    return CopyAll(dir, RealRecordings(), RealRecordingPath);
}

std::vector<std::string> CopyDemoFiles(const ScratchDir& dir) { return CopyAll(dir, DemoFiles(), DemoPath); }

}  // namespace heka_test
