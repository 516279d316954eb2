// Helpers of the opening tests: the opening exports on plain paths, the library's module-wide state reset around
// each test in a fresh directory, and the offsets of a bundle's items.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "file_locks.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace fwt {

using rw::Bytes;

using heka_test::ArrayCount;
using heka_test::HeldElsewhere;
using heka_test::LengthPrefixed;
using heka_test::LockHolder;
using heka_test::OpenFailure;
using heka_test::TextOf;
using heka_test::Val;

inline uint8_t Open(const std::string& path) { return OpenDATFile(LengthPrefixed(path)); }
inline TpmGroupRecord** Pul(const std::string& path) { return LoadPul(LengthPrefixed(path)); }
inline TpmAmpSeriesRecord** Amp(const std::string& path) { return LoadAmp(LengthPrefixed(path)); }
inline TpmStimulationRecord* Pgf(const std::string& path) { return LoadPGF(path.c_str()); }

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
