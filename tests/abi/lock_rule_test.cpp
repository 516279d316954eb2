// The rule for holding files, through the shipped libraries, within one process and across two: while Fenwick
// holds a file, no other open of it by Fenwick or Tiller succeeds; any number of Tiller handles share a file that
// Fenwick then cannot open; other programs still read every byte of a held file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "compat_exports.h"
#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"
#include "tiller.h"

namespace {

enum class Opener { Fenwick, Tiller };

const char* NameOf(Opener opener) { return opener == Opener::Fenwick ? "Fenwick" : "Tiller"; }

using heka_test::LengthPrefixed;

// An open of the file by one library in this process, closed at the end of its scope.
class Open {
public:
    Open(Opener opener, const std::string& path) : opener_(opener) {
        if (opener == Opener::Fenwick) {
            held_ = OpenDATFile(LengthPrefixed(path).data()) == 1;
            code_ = GetLastHEKAError();
            held_ = held_ && code_ == 0;
        } else {
            code_ = tiller_open(path.c_str(), &recording_);
            held_ = code_ == TILLER_OK;
        }
    }
    ~Open() {
        if (opener_ == Opener::Fenwick && held_) CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        (void)GetLastHEKAError();
        tiller_close(recording_);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    bool held() const { return held_; }
    int32_t code() const { return code_; }

private:
    Opener opener_;
    bool held_ = false;
    int32_t code_ = 0;
    tiller_recording* recording_ = nullptr;
};

// The same open in a process of its own (hold_file), held until the object ends.
class OtherProcess {
public:
    OtherProcess(Opener opener, const std::string& path)
        : child_(HOLD_FILE_EXE, {opener == Opener::Fenwick ? "fenwick" : "tiller", path}) {
        held_ = child_.started() && child_.readLine() == "held";
    }
    bool held() const { return held_; }

private:
    childtest::ChildProcess child_;
    bool held_ = false;
};

class LockRule : public testing::Test {
protected:
    void SetUp() override {
        rw::pm::Recording recording;
        recording.writeBundle(path_);
        bytes_ = heka_test::ReadText(path_);
        ASSERT_GT(bytes_.size(), 0u);
    }
    heka_test::ScratchDir dir_{"lock_rule"};
    std::string path_ = dir_.file("cell.dat");
    std::string bytes_;
};

struct Case {
    Opener holder;
    Opener second;
    bool opens;  // whether the second open succeeds while the first holds the file
};

constexpr Case kCases[] = {
    {Opener::Fenwick, Opener::Fenwick, false},
    {Opener::Fenwick, Opener::Tiller, false},
    {Opener::Tiller, Opener::Fenwick, false},
    {Opener::Tiller, Opener::Tiller, true},
};

// What the second open gives: held, or refused as an open failure of the data file (code 7 of both libraries).
void ExpectSecondOpen(const Case& c, const std::string& path) {
    Open second(c.second, path);
    EXPECT_EQ(second.held(), c.opens);
    if (!c.opens) {
        EXPECT_EQ(second.code(), c.second == Opener::Fenwick ? 7 : TILLER_DATA_FILE_OPEN);
    }
}

// Every case, the first open made by First: Open in this process, OtherProcess in another.
template <class First>
void ExpectTheRule(const std::string& path, const std::string& bytes, const char* where) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.holder) << " holds " << where << ", " << NameOf(c.second)
                                        << " opens");
        {
            First first(c.holder, path);
            ASSERT_TRUE(first.held());
            ExpectSecondOpen(c, path);
            EXPECT_EQ(heka_test::ReadText(path), bytes) << "another program could not read the held file";
        }
        Open after(c.second, path);
        EXPECT_TRUE(after.held()) << "the file stayed held after it was given up";
    }
}

TEST_F(LockRule, WithinOneProcess) { ExpectTheRule<Open>(path_, bytes_, "in this process"); }

TEST_F(LockRule, AcrossTwoProcesses) { ExpectTheRule<OtherProcess>(path_, bytes_, "in another process"); }

TEST_F(LockRule, AnotherProcessCannotTakeWhatThisOneHolds) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.holder) << " holds here, " << NameOf(c.second)
                                        << " opens in another process");
        Open first(c.holder, path_);
        ASSERT_TRUE(first.held()) << first.code();
        OtherProcess second(c.second, path_);
        EXPECT_EQ(second.held(), c.opens);
    }
}

}  // namespace
