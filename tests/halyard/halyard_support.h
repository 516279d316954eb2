// What Halyard's behaviour tests share: a fresh directory per test, the module-wide state reset around each
// test, and text results checked for what the export left past them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "file_locks.h"
#include "halyard.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace hy {

using heka_test::LengthPrefixed;
using heka_test::Lockable;
using heka_test::LockHolder;
using heka_test::OpenFailure;
using heka_test::TextOf;
using heka_test::Val;

// Calls a text export with a 256-byte buffer pre-filled with 0xFF and returns the text; fails the test when a
// byte past the text was touched.
template <class Fill>
std::string OnlyText(Fill&& fill) {
    uint8_t buffer[256];
    std::fill(buffer, buffer + 256, uint8_t{0xFF});
    fill(buffer);
    const size_t length = buffer[0];
    for (size_t k = length + 1; k < 256; ++k) {
        EXPECT_EQ(buffer[k], 0xFF) << "byte " << k << " past the text was written";
        if (buffer[k] != 0xFF) break;
    }
    return std::string(reinterpret_cast<const char*>(buffer + 1), length);
}

// Writes bytes to path (replacing it).
void WriteBytes(const std::string& path, const rw::Bytes& bytes);

// Base of every Halyard test: each test gets its own directory and starts and ends with no trees, no data file,
// no pending error, time base 0 and trace of interest 0.
class HalyardTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // dir/name
    std::string Path(const std::string& name) const;
    // Writes the data set as dir/stem.dat, .pul and .pgf and returns dir/stem.
    std::string Write(const rw::pl::DataSet& set, const std::string& stem = "rec");
    // LoadPul(stemPath + ".pul").
    TGroupRecord** Load(const std::string& stemPath);
    // OpenDATFile(stemPath + ".dat").
    bool Open(const std::string& stemPath);
    // Write, LoadPul and OpenDATFile, asserting that both succeed without an error code.
    void WriteLoadOpen(const rw::pl::DataSet& set, const std::string& stem = "rec");

    heka_test::ScratchDir dir_{"halyard"};
};

}  // namespace hy
