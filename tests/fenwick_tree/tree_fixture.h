// Fixture of the pulse tree tests: a private directory, pulse tree files made by the recording writer, the
// library's state reset around every test, and record fields read at their literal offsets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compat_exports.h"
#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace ft {

using heka_test::LengthPrefixed;
using heka_test::OpenFailure;
using heka_test::TextOf;

// The record sizes and link offsets of the 64-bit build, written out here rather than taken from the header.
inline constexpr size_t kGroupSize = 140, kSeriesSize = 1434, kSweepSize = 304, kTraceSize = 416;
inline constexpr size_t kGroupSeriesCount = 128, kGroupSeriesList = 132;
inline constexpr size_t kSeriesSweepsCount = 1408, kSeriesTraceCount = 1412, kSeriesSweeps = 1416,
                        kSeriesParentGroup = 1424, kSeriesCompression = 1432;
inline constexpr size_t kSweepTraces = 288, kSweepParentSeries = 296;
inline constexpr size_t kTraceParentSweep = 408;

inline constexpr char kTraceIndexMessage[] = "Trace index out of range.";
inline constexpr char kSweepIndexMessage[] = "Sweep index out of range.";
inline constexpr char kSeriesIndexMessage[] = "Series index out of range.";
inline constexpr char kGroupIndexMessage[] = "Group index out of range.";
inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kRangeCheckError[] = "Range check error";
inline constexpr char kBadFormat[] = "Not a HEKA file or file from different operating system.";
inline constexpr char kPulseFile[] = "This is Pulse file. Use Halyard library.";

struct Error {
    int32_t code;
    std::string message;
    bool operator==(const Error&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Error& e);

// The pending code (collected) with the stored message.
Error Collect();
// The message that goes with an index or trace code (the empty message for code 0).
Error Expected(int32_t code);

template <class T>
T Field(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}
inline const void* Link(const void* record, size_t offset) { return Field<const void*>(record, offset); }
// The element count that the list whose first element is first holds in front of it.
inline int32_t ListCount(const void* first) { return Field<int32_t>(static_cast<const uint8_t*>(first) - 4, 0) + 1; }
inline std::string Text(const void* record, size_t offset, size_t width) {
    std::string text(static_cast<const char*>(record) + offset, width);
    return text.substr(0, text.find('\0'));
}

// Writer shorthands: a trace with a given PointCount, sweeps of such traces, series of such sweeps.
rw::pm::TraceSpec Trace(int32_t pointCount, int dataFormat = 0);
rw::pm::SweepSpec Sweep(const std::vector<int32_t>& pointCounts);
rw::pm::SeriesSpec Series(const std::vector<std::vector<int32_t>>& sweeps, const std::string& label = "Series");
rw::pm::GroupSpec Group(const std::vector<rw::pm::SeriesSpec>& series, const std::string& label = "Group");
rw::pm::PulseSpec Pulse(const std::vector<rw::pm::GroupSpec>& groups);

// Walks the loaded tree through the exports and checks that no count leads outside its list and that the
// parent links point back; used after every partial load.
void ExpectConsistentTree();

class PulseTreeTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes as a file of the test's directory and returns its full name.
    std::string Write(const std::string& name, const rw::Bytes& bytes);
    std::string Write(const std::string& name, const rw::pm::PulseSpec& desc) {
        return Write(name, rw::pm::toBytes(desc));
    }
    TpmGroupRecord** Load(const std::string& name);
    // Writes and loads a tree, expecting no error.
    void LoadOk(const rw::pm::PulseSpec& desc);
    const std::string& dir() const { return dir_.path(); }

private:
    heka_test::ScratchDir dir_{"fenwick_tree"};
    int files_ = 0;
};

}  // namespace ft
