// Helpers of the opening tests: a fresh directory per test, file names as the exports take them, the error
// state, the exclusive-lock probe, and the library's module-wide state reset around each test.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace fwt {

using rw::Bytes;

using heka_test::ArrayCount;
using heka_test::LengthPrefixed;
using heka_test::OpenFailure;
using heka_test::TextOf;
using heka_test::Val;

inline uint8_t Open(const std::string& path) { return OpenDATFile(LengthPrefixed(path)); }
inline TpmGroupRecord** Pul(const std::string& path) { return LoadPul(LengthPrefixed(path)); }
inline TpmAmpSeriesRecord** Amp(const std::string& path) { return LoadAmp(LengthPrefixed(path)); }
inline TpmStimulationRecord* Pgf(const std::string& path) { return LoadPGF(path.c_str()); }

// True when an exclusive lock on path is refused, i.e. someone (the library) holds the file locked.
inline bool HeldElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return refused;
}

// Holds path locked the way another program would, for as long as it lives.
class Holder {
 public:
  explicit Holder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~Holder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// Returns the library to a known state: no pending code, no data file, no trees, trace of interest 0.
inline void ResetLibrary() {
  CloseDATFile();
  DisposePulseTree();
  DisposeStimRecords();
  SetTraceOfInterest(0);
  SetTimeBase(0);
  GetLastHEKAError();
}

// Base fixture: a fresh directory of the test's own, and the library reset before and after.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibrary(); }
  void TearDown() override { ResetLibrary(); }
  std::string Path(const std::string& name) const { return dir_.file(name); }
  std::string Write(const std::string& name, const Bytes& bytes) const { return dir_.write(name, bytes); }
  const std::string& Dir() const { return dir_.path(); }

 private:
  heka_test::ScratchDir dir_{"fenwick_open"};
};

// Offsets of one bundle item, read from the item table by its literal offsets.
struct Item {
  int32_t start;
  uint32_t length;
  std::string extension;
};
inline Item ItemAt(const Bytes& bundle, size_t slot) {
  const size_t at = 64 + 16 * slot;
  std::string ext(bundle.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  bundle.begin() + static_cast<std::ptrdiff_t>(at + 16));
  return {rw::i32At(bundle, at), rw::u32At(bundle, at + 4), ext.substr(0, ext.find('\0'))};
}
inline Bytes ItemBytes(const Bytes& bundle, size_t slot) {
  const Item item = ItemAt(bundle, slot);
  const auto begin = bundle.begin() + item.start;
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(item.length));
}

}  // namespace fwt
