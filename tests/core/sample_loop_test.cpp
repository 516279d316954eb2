// The sample loop's working memory and reading: a workspace of a fixed, modest size, and a load of many runs one
// after another that reads the data file in far fewer calls than it has runs, with the values of loading each run
// with a reader of its own.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "ErrorState.h"
#include "FileReader.h"
#include "SampleLoop.h"
#include "core_test_util.h"

namespace {

TEST(SampleLoop, AWorkspaceStaysModest) {
    // One workspace serves each load running at a time, whatever the size of its runs.
    EXPECT_LE(sizeof(heka::Workspace), size_t{1} << 20);
}

TEST(SampleLoop, ConsecutiveRunsShareReads) {
    coretest::ScratchDir dir;
    const rw::Bytes bytes = coretest::PatternBytes(300000);
    const std::string path = dir.write("runs.dat", bytes);
    heka::LockedFile file = heka::LockedFile::Open(path);
    // 1,000 runs of 60 16-bit samples, 240 bytes apart (the gap holds another trace's samples).
    std::vector<heka::SampleRun> runs(1000);
    for (size_t k = 0; k < runs.size(); ++k) {
        runs[k].file = file.file();
        runs[k].firstSample = 100 + 240 * k;
        runs[k].pointCount = 60;
        runs[k].scale = 0x1.19799812dea11p-44;
    }
    auto workspace = std::make_unique<heka::Workspace>();
    std::vector<double> alone(60 * runs.size()), together(60 * runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        heka::SampleReader reader(*workspace);
        ASSERT_EQ(heka::LoadSamples(reader, runs[k], 1, nullptr, alone.data() + 60 * k).written, 60u);
    }
#if !defined(_WIN32)
    const uint64_t before = coretest::ReadSyscalls();
#endif
    heka::SampleReader reader(*workspace, true);
    for (size_t k = 0; k < runs.size(); ++k) {
        const heka::LoadResult result = heka::LoadSamples(reader, runs[k], 1, nullptr, together.data() + 60 * k);
        ASSERT_EQ(result.written, 60u);
        ASSERT_FALSE(result.failed);
    }
#if !defined(_WIN32)
    EXPECT_LE(coretest::ReadSyscalls() - before, 4u);  // 240 kB in reads of a 256 kB window (Linux counts them)
#endif
    for (size_t k = 0; k < alone.size(); ++k)
        ASSERT_EQ(std::bit_cast<uint64_t>(alone[k]), std::bit_cast<uint64_t>(together[k])) << k;
}

}  // namespace
