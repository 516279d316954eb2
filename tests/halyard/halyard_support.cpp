/*
 * Resets the library's module-wide state around each test and turns a data set into files that are
 * then loaded and opened. Write has to come first, because Load and Open only append their
 * extension to the stem path it returns; WriteLoadOpen runs the three in that order.
 */
#include "halyard_support.h"

namespace hy {

void WriteBytes(const std::string& path, const rw::Bytes& bytes) { rw::writeFile(path, bytes); }

void HalyardTest::SetUp() {
    GetLastHEKAError();
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    SetTimeBase(0);
    SetTraceOfInterest(0);
    // Reading the code a second time drops whatever the resets left, so a test starts with none
    // pending.
    GetLastHEKAError();
}

void HalyardTest::TearDown() {
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    SetTimeBase(0);
    SetTraceOfInterest(0);
    GetLastHEKAError();
}

std::string HalyardTest::Path(const std::string& name) const { return dir_.file(name); }

std::string HalyardTest::Write(const rw::pl::DataSet& set, const std::string& stem) {
    set.write(dir_.path(), stem);
    return Path(stem);
}

TGroupRecord** HalyardTest::Load(const std::string& stemPath) { return LoadPul(LengthPrefixed(stemPath + ".pul")); }

bool HalyardTest::Open(const std::string& stemPath) { return OpenDATFile(LengthPrefixed(stemPath + ".dat")) == 1; }

void HalyardTest::WriteLoadOpen(const rw::pl::DataSet& set, const std::string& stem) {
    const std::string path = Write(set, stem);
    ASSERT_NE(Load(path), nullptr) << TextOf(GetHEKAErrorMessage);
    ASSERT_TRUE(Open(path)) << TextOf(GetHEKAErrorMessage);
    ASSERT_EQ(GetLastHEKAError(), 0);
}

}  // namespace hy
