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

#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace fwt {

using rw::Bytes;

// A length-prefixed file name as OpenDATFile, LoadPul and LoadAmp take it.
class Name {
 public:
  explicit Name(const std::string& s) : bytes_(s.size() + 1) {
    bytes_[0] = static_cast<uint8_t>(s.size());
    std::memcpy(bytes_.data() + 1, s.data(), s.size());
  }
  operator const uint8_t*() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

// A field of a packed record by value: the assertion macros take references, which a field of a packed record
// may not be able to bind to at its alignment.
template <class T>
T Copy(T value) {
  return value;
}

inline uint8_t Open(const std::string& path) { return OpenDATFile(Name(path)); }
inline TpmGroupRecord** Pul(const std::string& path) { return LoadPul(Name(path)); }
inline TpmAmpSeriesRecord** Amp(const std::string& path) { return LoadAmp(Name(path)); }
inline TpmStimulationRecord* Pgf(const std::string& path) { return LoadPGF(path.c_str()); }

inline std::string Message() {
  uint8_t buffer[256] = {};
  GetHEKAErrorMessage(buffer);
  return std::string(reinterpret_cast<const char*>(buffer) + 1, buffer[0]);
}

inline std::string RecFileName() {
  uint8_t buffer[256] = {};
  GetRecFileName(buffer);
  return std::string(reinterpret_cast<const char*>(buffer) + 1, buffer[0]);
}

inline std::string OpenFailure(const std::string& path) { return "Unable to open file \"" + path + "\""; }

// Element count of an array whose first element is first: the 32-bit word before it plus one (0 for null).
inline int32_t ArrayCount(const void* first) {
  if (first == nullptr) return 0;
  int32_t last;
  std::memcpy(&last, static_cast<const uint8_t*>(first) - 4, 4);
  return last + 1;
}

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
