// OpenDATFile and CloseDATFile: the data file is opened without sharing and nothing is read from it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "halyard_support.h"

namespace {

using namespace hy;
using rw::pl::DataSet;

using HalyardDatFileTest = HalyardTest;

// One sweep of four samples; the values show which data file the loaders read.
DataSet FourSamples(double first) {
    // A new DataSet already has one group, one series and one sweep, so index 0 can be written
    // without resizing anything. FourSamples(10) gives 10, 11, 12, 13.
    DataSet set;
    set.pulse.groups[0].series[0].sweeps[0].dataScale = 1.0;
    set.pulse.groups[0].series[0].sweeps[0].trace0 = {first, first + 1, first + 2, first + 3};
    return set;
}

// Needs both a loaded tree and an open data file. The buffer starts zeroed, so a load that writes
// nothing returns 0.0, which matches neither the 10.0 nor the 20.0 the tests expect. EXPECT is
// used because gtest's ASSERT macros cannot stand in a function that returns a value.
double FirstValue() {
    double values[4] = {};
    double* cursor = values;
    EXPECT_EQ(LoadSweepTrace(&cursor, 0, 0, 0, 0, 1, 1.0), 4) << TextOf(GetHEKAErrorMessage);
    return values[0];
}

TEST_F(HalyardDatFileTest, CloseWithoutADataFileSucceedsWithoutAnError) {
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardDatFileTest, MissingFileFailsWithCode7NamingThePath) {
    const std::string path = Path("missing.dat");
    EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(path));
}

TEST_F(HalyardDatFileTest, MessageOfALongPathIsCutTo255Bytes) {
    // The length of the directory cancels out: a directory of 20 bytes gets 230 letters, and with
    // the separator that makes 251. Only four of the 255 message bytes are then left for the words
    // around the path, so the text has to be cut.
    const std::string path = Path(std::string(250 - dir_.path().size(), 'n'));
    ASSERT_EQ(path.size(), 251u);
    EXPECT_EQ(OpenDATFile(LengthPrefixed(path).data()), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    const std::string expected = OpenFailure(path).substr(0, 255);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), expected);
}

TEST_F(HalyardDatFileTest, AnyExistingFileOpensWhateverItHolds) {
    struct Case {
        const char* name;
        rw::Bytes contents;
    };
    for (const Case& c : {Case{"empty.dat", {}}, Case{"text.dat", {'h', 'e', 'l', 'l', 'o'}},
                          Case{"tree.dat", rw::pl::toBytes(rw::pl::StimSpec{})}}) {
        WriteBytes(Path(c.name), c.contents);
        EXPECT_EQ(OpenDATFile(LengthPrefixed(Path(c.name)).data()), 1) << c.name << ": " << TextOf(GetHEKAErrorMessage);
        EXPECT_EQ(GetLastHEKAError(), 0) << c.name;
        // Closing inside the loop lets each case start with no data file open.
        EXPECT_EQ(CloseDATFile(), 1);
    }
}

TEST_F(HalyardDatFileTest, NamesArePassedAsBytesUnchanged) {
#if defined(_WIN32)  // bytes of the ANSI code page, which Windows names can hold
    const std::string name = Path(std::string("a b\xe9\xc4.dat"));
#else
    // The byte 0xff cannot occur in UTF-8, so an open that decoded or converted the name would
    // miss this file.
    const std::string name = Path(std::string("a b\xff\xfe\x01.dat"));
#endif
    WriteBytes(name, {1, 2});
    EXPECT_EQ(OpenDATFile(LengthPrefixed(name).data()), 1) << TextOf(GetHEKAErrorMessage);
    // The file just written under these exact bytes is the one being held, so the open did not end
    // up at some other name.
    EXPECT_FALSE(Lockable(name));
}

TEST_F(HalyardDatFileTest, NobodyElseCanOpenTheDataFileUntilItIsClosed) {
    const std::string stem = Write(FourSamples(10));
    ASSERT_TRUE(Open(stem));
    EXPECT_FALSE(Lockable(stem + ".dat"));
    EXPECT_EQ(CloseDATFile(), 1);
    EXPECT_TRUE(Lockable(stem + ".dat"));
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardDatFileTest, AFileLockedElsewhereCannotBeOpened) {
    const std::string stem = Write(FourSamples(10));
    {
        // The inner braces matter: the holder has to be destroyed before the last Open, which is
        // expected to succeed on the same file.
        const LockHolder other(stem + ".dat");
        ASSERT_TRUE(other.locked());
        EXPECT_EQ(OpenDATFile(LengthPrefixed(stem + ".dat").data()), 0);
        EXPECT_EQ(GetLastHEKAError(), 7);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(stem + ".dat"));
    }
    EXPECT_TRUE(Open(stem));
}

TEST_F(HalyardDatFileTest, SecondOpenOfTheSamePathFailsAndTheFirstStaysTheDataFile) {
    const std::string stem = Write(FourSamples(10));
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    // The first open still holds the file, so a second one fails just as it does against a lock
    // held elsewhere. Code 7 must then be gone once a trace has loaded.
    EXPECT_FALSE(Open(stem));
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(stem + ".dat"));
    EXPECT_EQ(FirstValue(), 10.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(HalyardDatFileTest, FailedOpenKeepsTheDataFile) {
    const std::string stem = Write(FourSamples(10));
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    EXPECT_EQ(OpenDATFile(LengthPrefixed(Path("none.dat")).data()), 0);
    EXPECT_EQ(GetLastHEKAError(), 7);
    EXPECT_EQ(FirstValue(), 10.0);
}

// Opening another file while one is open: only the new one is kept, and the earlier one is closed.
TEST_F(HalyardDatFileTest, OpeningAnotherFileReplacesAndClosesTheDataFile) {
    const std::string a = Write(FourSamples(10), "a");
    const std::string b = Write(FourSamples(20), "b");
    // The tree of a serves for both data files, since both sets have the same shape. Only the
    // sample values, 10 or 20, tell which file was read.
    ASSERT_NE(Load(a), nullptr);
    ASSERT_TRUE(Open(a));
    ASSERT_TRUE(Open(b));
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(FirstValue(), 20.0);
    EXPECT_TRUE(Lockable(a + ".dat"));
    EXPECT_FALSE(Lockable(b + ".dat"));
}

TEST_F(HalyardDatFileTest, OpenAndLoadPulInEitherOrder) {
    const std::string stem = Write(FourSamples(10));
    ASSERT_TRUE(Open(stem));
    ASSERT_NE(Load(stem), nullptr);
    EXPECT_EQ(FirstValue(), 10.0);
    // Both the data file and the tree are dropped here, so the second half starts from nothing and
    // runs the two calls in the reverse order.
    EXPECT_EQ(CloseDATFile(), 1);
    DisposePulseTree();
    ASSERT_NE(Load(stem), nullptr);
    ASSERT_TRUE(Open(stem));
    EXPECT_EQ(FirstValue(), 10.0);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

}  // namespace
