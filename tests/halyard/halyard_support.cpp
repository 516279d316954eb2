#include "halyard_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

namespace hy {

std::vector<uint8_t> Pascal(const std::string& name) {
    std::vector<uint8_t> out(name.size() + 1);
    out[0] = static_cast<uint8_t>(name.size());
    std::memcpy(out.data() + 1, name.data(), name.size());
    return out;
}

std::string LastMessage() {
    uint8_t buffer[256] = {};
    GetHEKAErrorMessage(buffer);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

bool Lockable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

void WriteBytes(const std::string& path, const rw::Bytes& bytes) { rw::writeFile(path, bytes); }

void HalyardTest::SetUp() {
    GetLastHEKAError();
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    SetTimeBase(0);
    SetTraceOfInterest(0);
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

TGroupRecord** HalyardTest::Load(const std::string& stemPath) { return LoadPul(Pascal(stemPath + ".pul").data()); }

bool HalyardTest::Open(const std::string& stemPath) { return OpenDATFile(Pascal(stemPath + ".dat").data()) == 1; }

void HalyardTest::WriteLoadOpen(const rw::pl::DataSet& set, const std::string& stem) {
    const std::string path = Write(set, stem);
    ASSERT_NE(Load(path), nullptr) << LastMessage();
    ASSERT_TRUE(Open(path)) << LastMessage();
    ASSERT_EQ(GetLastHEKAError(), 0);
}

}  // namespace hy
