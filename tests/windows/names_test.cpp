// File names on Windows: Tiller takes UTF-8 (any name opens, also past the classic length limit), Fenwick the
// caller's bytes in the ANSI code page; a name that is no UTF-8 is an open failure of Tiller.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compat_exports.h"
#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"
#include "tiller.h"

namespace {

namespace fs = std::filesystem;

// A bundle written under a plain name, then given its real (wide) name.
void WriteBundleAs(const fs::path& path) {
    const fs::path plain = path.parent_path() / "plain.dat";
    rw::pm::Recording recording;
    recording.writeBundle(plain.string());
    fs::rename(plain, path);
}

std::string Utf8(const std::wstring& wide) {
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

bool TillerOpens(const std::string& name) {
    tiller_recording* recording = nullptr;
    const tiller_status status = tiller_open(name.c_str(), &recording);
    tiller_close(recording);
    return status == TILLER_OK;
}

class WindowsNames : public testing::Test {
protected:
    heka_test::ScratchDir scratch_{"names"};
    const fs::path dir_ = fs::absolute(scratch_.path());
};

TEST_F(WindowsNames, TillerOpensUtf8NamesOutsideTheAnsiCodePage) {
    const std::wstring wide = L"Zelle \u03b1\u03b2\u03b3 \u7d30\u80de \U0001F9EA.dat";
    WriteBundleAs(dir_ / wide);
    EXPECT_TRUE(TillerOpens(Utf8((dir_ / wide).wstring()))) << tiller_last_message();
}

TEST_F(WindowsNames, TillerOpensNamesPastTheClassicLengthLimit) {
    fs::path deep = dir_;
    while (deep.wstring().size() < MAX_PATH + 40) deep /= L"a_folder_of_thirty_characters_";
    fs::create_directories(deep);
    WriteBundleAs(deep / L"cell.dat");
    const std::string name = Utf8((deep / L"cell.dat").wstring());
    ASSERT_GT(name.size(), size_t{MAX_PATH});
    EXPECT_TRUE(TillerOpens(name)) << tiller_last_message();
}

TEST_F(WindowsNames, TillerRefusesBytesThatAreNoUtf8AsAnOpenFailure) {
    const std::string name = (dir_ / "cell").string() + "\xff\xfe.dat";
    tiller_recording* recording = nullptr;
    EXPECT_EQ(tiller_open(name.c_str(), &recording), TILLER_DATA_FILE_OPEN);
    EXPECT_EQ(recording, nullptr);
    EXPECT_EQ(std::string(tiller_last_message()), "\"" + name + "\" cannot be opened: there is no such file");
    EXPECT_EQ(tiller_last_cause(), TILLER_CAUSE_NOT_FOUND);
    EXPECT_EQ(std::string(tiller_last_file()), name);
}

// The same file by its ANSI bytes through Fenwick and by its UTF-8 bytes through Tiller.
TEST_F(WindowsNames, FenwickTakesTheAnsiCodePage) {
    const std::string ansi = "Messung \xe9\xe4";  // letters of the Western code pages
    wchar_t wide[64];
    const int n =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()), wide, 64);
    ASSERT_GT(n, 0) << "the ANSI code page " << ::GetACP() << " holds no such letters";
    const fs::path path = dir_ / (std::wstring(wide, static_cast<size_t>(n)) + L".dat");
    WriteBundleAs(path);

    const std::string bytes = dir_.string() + "\\" + ansi + ".dat";
    EXPECT_EQ(OpenDATFile(heka_test::LengthPrefixed(bytes)), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(CloseDATFile(), 1);
    DisposePulseTree();
    DisposeStimRecords();
    EXPECT_TRUE(TillerOpens(Utf8(path.wstring()))) << tiller_last_message();
}

}  // namespace
