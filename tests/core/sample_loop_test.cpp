// The sample loop's working memory and reading: a workspace of a fixed, modest size, and a load of many runs one
// after another that reads the data file in far fewer calls than it has runs, with the values of loading each run
// with a reader of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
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

// SamplesInFile counts what the loop itself reads before the file ends, for every layout: contiguous, in
// interleave blocks with gaps, in blocks that overlap, repeat or move backwards, starting inside the file, at its
// end or past it; and never more samples than the file holds bytes for.
TEST(SampleLoop, SamplesInFileAreThoseTheLoopReads) {
    coretest::ScratchDir dir;
    const rw::Bytes bytes = coretest::PatternBytes(3000);
    auto workspace = std::make_unique<heka::Workspace>();
    std::vector<uint8_t> out(8 * 4000);
    size_t cut = 0, whole = 0;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{37}, size_t{1000}, size_t{2999}}) {
        const std::string path = dir.write("size" + std::to_string(size) + ".dat", rw::truncated(bytes, size));
        heka::LockedFile file = heka::LockedFile::Open(path);
        for (const heka::SampleFormat format :
             {heka::SampleFormat::Int16, heka::SampleFormat::Int32, heka::SampleFormat::Float64})
            for (const uint64_t first : {uint64_t{0}, uint64_t{30}, uint64_t{998}, uint64_t{2999}, uint64_t{5000}})
                for (const uint32_t perBlock : {0u, 1u, 3u, 16u})
                    for (const int64_t move :
                         {int64_t{0}, int64_t{6}, int64_t{100}, int64_t{-4}, int64_t{-48}, int64_t{-200}})
                        for (const uint32_t count : {5u, 1500u}) {
                            heka::SampleRun run;
                            run.file = file.file();
                            run.format = format;
                            run.firstSample = first;
                            run.pointCount = count;
                            run.samplesPerBlock = perBlock;
                            run.blockMove = perBlock == 0 ? 0 : move;
                            heka::SampleReader reader(*workspace);
                            const heka::LoadResult loaded = heka::LoadStoredSamples(reader, run, out.data());
                            const uint64_t most = size / heka::SampleWidth(format);
                            const uint64_t expected = std::min<uint64_t>(loaded.written, most);
                            ASSERT_EQ(heka::SamplesInFile(run, size), expected)
                                << "size " << size << ", format " << static_cast<int>(format) << ", first " << first
                                << ", " << perBlock << " per block, move " << move;
                            ++(loaded.failed ? cut : whole);
                        }
        // A format that stores nothing: one sample a byte at most.
        heka::SampleRun none;
        none.format = heka::SampleFormat::None;
        none.pointCount = 2000;
        EXPECT_EQ(heka::SamplesInFile(none, size), std::min<uint64_t>(size, 2000));
    }
    EXPECT_GT(cut, 100u);
    EXPECT_GT(whole, 100u);
    // A count that no file of this size can hold, in blocks that never leave the first one.
    heka::SampleRun repeating;
    repeating.pointCount = UINT32_MAX;
    repeating.samplesPerBlock = 4;
    repeating.blockMove = -8;
    EXPECT_EQ(heka::SamplesInFile(repeating, 2128), 1064u);
}

}  // namespace
