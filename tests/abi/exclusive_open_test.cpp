// Files are opened without sharing: a file that the library, another open of this process or another process
// holds cannot be opened, and such an open is an open failure of the export.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "file_locks.h"
#include "recwriter.h"
#include "scratch_dir.h"
#if defined(_WIN32)
#include "child_process.h"
#endif

namespace {

using heka_test::LengthPrefixed;
using heka_test::Lockable;
using heka_test::LockHolder;
using heka_test::OpenFailure;
using heka_test::TextOf;

// Tests how the library holds files it has opened, through one process-wide library state that the
// fixture clears around each test. A test writes a recording into a scratch folder, opens it
// through Open or Load, and checks the returned value, the error code and the message. Lockable
// then shows from outside whether the file is still held. LockHolder and OtherProcess play the
// opposite part: they take a lock first, in this process or another, and the library's own open
// must then be refused.
TpmGroupRecord** Load(const std::string& name) { return LoadPul(LengthPrefixed(name).data()); }
uint8_t Open(const std::string& name) { return OpenDATFile(LengthPrefixed(name).data()); }

#if defined(_WIN32)
// A child process that holds an exclusive lock on a file until it is stopped (hold_file).
class OtherProcess {
public:
    // Reading the "held" line makes the test wait until the lock is in place. The checks are
    // EXPECT_ because ASSERT_ returns from the function, which a constructor does not allow.
    explicit OtherProcess(const std::string& name) : child_(HOLD_FILE_EXE, {"lock-ex", name}) {
        EXPECT_TRUE(child_.started());
        EXPECT_EQ(child_.readLine(), "held");
    }

private:
    childtest::ChildProcess child_;
};
#else
// A child process that holds an exclusive lock on a file until it is stopped.
class OtherProcess {
public:
    // The child reports over a pipe once its lock attempt is over, so the constructor does not
    // return before the lock is taken.
    explicit OtherProcess(const std::string& name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(name.c_str(), O_RDONLY);
            // The result is sent on failure too, as 0, so the parent is told rather than left
            // waiting.
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so a child that dies before writing gives end
        // of file and a read of 0 instead of a hang.
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
    }
    // The kill ends the child's pause, and its lock goes with its descriptor. Waiting for the
    // child ensures that this has happened before the test opens the file again.
    ~OtherProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};
#endif

class ExclusiveOpen : public testing::Test {
protected:
    void SetUp() override {
        (void)GetLastHEKAError();
        SetTraceOfInterest(0);
        DisposePulseTree();
        DisposeStimRecords();
    }
    void TearDown() override {
        CloseDATFile();
        DisposePulseTree();
        DisposeStimRecords();
        (void)GetLastHEKAError();
    }
    std::string File(const std::string& name) const { return dir_.file(name); }

    heka_test::ScratchDir dir_{"abi_open"};
};

// Two groups tell this tree from the one of a default PulseSpec, which has one group.
rw::pm::Recording TwoGroups() {
    rw::pm::Recording recording;
    recording.pulse.groups = {rw::pm::GroupSpec{}, rw::pm::GroupSpec{}};
    return recording;
}

TEST_F(ExclusiveOpen, ADataFileTheLibraryHoldsCannotBeOpenedAgain) {
    const std::string bundle = File("bundle.dat");
    TwoGroups().writeBundle(bundle);
    ASSERT_EQ(Open(bundle), 1);
    ASSERT_EQ(GetLastHEKAError(), 0);
    ASSERT_EQ(GroupsCount(), 2u);
    EXPECT_FALSE(Lockable(bundle));

    EXPECT_EQ(Load(bundle), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(bundle));
    EXPECT_EQ(GroupsCount(), 2u) << "the refused open changed the tree";

    // The code names the role of the file that failed: 7 for the data file here, 6 for the tree
    // file that Load wanted above.
    EXPECT_EQ(Open(bundle), 0) << "a second OpenDATFile of the data file it holds";
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(bundle));

    // A result of 1 shows that the refused second open did not give up the first one.
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_TRUE(Lockable(bundle));
    // The pointer is not null although the content is wrong, so code 9 rather than 6 shows that
    // the open itself succeeded.
    EXPECT_NE(Load(bundle), nullptr) << "the file could not be opened once closed";
    EXPECT_EQ(GetLastHEKAError(), 9) << "a bundle is no tree file";
}

TEST_F(ExclusiveOpen, SiblingLayoutHoldsOnlyTheDataFile) {
    TwoGroups().sibling(dir_.path(), "cell");
    ASSERT_EQ(Open(File("cell.dat")), 1);
    ASSERT_EQ(GetLastHEKAError(), 0);
    EXPECT_FALSE(Lockable(File("cell.dat")));
    EXPECT_TRUE(Lockable(File("cell.pul"))) << "the pulse tree file stays held after loading";
    EXPECT_TRUE(Lockable(File("cell.pgf"))) << "the stimulus tree file stays held after loading";
    EXPECT_EQ(Load(File("cell.dat")), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_NE(Load(File("cell.pul")), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(ExclusiveOpen, FilesLockedByOthersCannotBeOpened) {
    const std::string pul = File("locked.pul");
    rw::writeFile(pul, rw::pm::toBytes(rw::pm::PulseSpec{}));
    const std::string bundle = File("locked.dat");
    TwoGroups().writeBundle(bundle);
    // This leaves a tree of one group in memory. The count of 1 below proves that the refused
    // opens kept it, as the bundle would have made it 2.
    ASSERT_NE(Load(pul), nullptr);
    ASSERT_EQ(GetLastHEKAError(), 0);
    // A shared lock conflicts only with an exclusive request, so a refusal under LOCK_SH shows
    // that the library does not settle for sharing.
    for (int operation : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(operation == LOCK_EX ? "exclusive lock" : "shared lock");
        {
            const LockHolder pulHolder(pul, operation);
            EXPECT_TRUE(pulHolder.locked());
            const LockHolder bundleHolder(bundle, operation);
            EXPECT_TRUE(bundleHolder.locked());
            EXPECT_EQ(Load(pul), nullptr);
            EXPECT_EQ(GetLastHEKAError(), 6);
            EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(pul));
            EXPECT_EQ(GroupsCount(), 1u);
            EXPECT_EQ(Open(bundle), 0);
            EXPECT_EQ(GetLastHEKAError(), 7);
            EXPECT_EQ(GroupsCount(), 1u);
        }
        // Both holders are gone here, so the same load succeeding ties the refusals to the locks.
        EXPECT_NE(Load(pul), nullptr);
        EXPECT_EQ(GetLastHEKAError(), 0);
    }
}

TEST_F(ExclusiveOpen, AFileHeldByAnotherProcessCannotBeOpened) {
    const std::string pul = File("other.pul");
    rw::writeFile(pul, rw::pm::toBytes(rw::pm::PulseSpec{}));
    {
        OtherProcess other(pul);
        EXPECT_EQ(Load(pul), nullptr);
        EXPECT_EQ(GetLastHEKAError(), 6);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(pul));
    }
    EXPECT_NE(Load(pul), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(ExclusiveOpen, FailedOpensLeaveNothingHeld) {
    const std::string shortFile = File("short.dat");
    rw::writeFile(shortFile, {'D', 'A', 'T'});
    EXPECT_EQ(Open(shortFile), 0);
    EXPECT_EQ(GetLastHEKAError(), 11);
    EXPECT_TRUE(Lockable(shortFile));
    // The eight bytes get past the check that stopped the three-byte file, and the open fails
    // later, with the code of the missing tree file. The data file was already open by then and
    // must still be released.
    const std::string noSiblings = File("alone.dat");
    rw::writeFile(noSiblings, {'D', 'A', 'T', 'A', 0, 0, 0, 0});
    EXPECT_EQ(Open(noSiblings), 0);
    EXPECT_EQ(GetLastHEKAError(), 6);
    EXPECT_TRUE(Lockable(noSiblings));
}

}  // namespace
