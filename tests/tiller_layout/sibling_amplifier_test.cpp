// The sibling layout through tiller_open: a ".amp" file of the data file's name is the recording's amplifier tree,
// a recording without one has none, and one that is there but cannot be opened or read refuses the open.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "fenwick.h"
#include "file_locks.h"
#include "recwriter.h"
#include "scratch_dir.h"
#include "tiller.h"

namespace {

class SiblingAmplifier : public ::testing::Test {
protected:
    // A sibling-layout recording named stem, with an amplifier file of `ampSeries` series when that is not negative.
    std::string write(const std::string& stem, int ampSeries) const {
        rw::pm::Recording rec;
        if (ampSeries >= 0) {
            rec.amp = rw::pm::AmpSpec{};
            rec.amp->series.clear();
            for (int s = 0; s < ampSeries; ++s) {
                rw::pm::AmpSeriesSpec series;
                series.contents = rw::Bytes(16, static_cast<uint8_t>(s + 1));
                rec.amp->series.push_back(series);
            }
        }
        rec.sibling(dir_.path(), stem);
        return path(stem + ".dat");
    }
    std::string path(const std::string& name) const { return dir_.file(name); }

    heka_test::ScratchDir dir_{"tiller_layout"};
};

TEST_F(SiblingAmplifier, IsTheRecordingsAmplifierTree) {
    const std::string dat = write("cell", 3);
    tiller_recording* rec = nullptr;
    ASSERT_EQ(tiller_open(dat.c_str(), &rec), TILLER_OK) << tiller_last_message();
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(rec, &info), TILLER_OK);
    EXPECT_EQ(info.format, TILLER_FORMAT_PATCHMASTER_FILES);
    EXPECT_EQ(info.amplifier_series_count, 3);
    const void* first = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(tiller_tree_list(rec, TILLER_TREE_AMPLIFIER, &first, &count), TILLER_OK);
    ASSERT_EQ(count, 3u);
    const auto* series = static_cast<const TpmAmpSeriesRecord*>(first);
    for (uint32_t s = 0; s < count; ++s) EXPECT_EQ(series[s].AmpSeriesContents[0], s + 1) << "series " << s;
    const void* root = nullptr;
    size_t size = 0;
    EXPECT_EQ(tiller_tree_root(rec, TILLER_TREE_AMPLIFIER, &root, &size), TILLER_OK);
    EXPECT_GT(size, 0u);
    tiller_close(rec);
}

TEST_F(SiblingAmplifier, ARecordingWithoutOneHasNone) {
    const std::string dat = write("plain", -1);
    tiller_recording* rec = nullptr;
    ASSERT_EQ(tiller_open(dat.c_str(), &rec), TILLER_OK) << tiller_last_message();
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(rec, &info), TILLER_OK);
    EXPECT_EQ(info.amplifier_series_count, -1);
    const void* first = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(tiller_tree_list(rec, TILLER_TREE_AMPLIFIER, &first, &count), TILLER_NOT_SUPPORTED);
    tiller_close(rec);
}

// Any name of the recording's files opens it, the amplifier file's too, with the same amplifier tree.
TEST_F(SiblingAmplifier, ItsOwnNameOpensTheRecording) {
    write("cell", 2);
    tiller_recording* rec = nullptr;
    ASSERT_EQ(tiller_open(path("cell.amp").c_str(), &rec), TILLER_OK) << tiller_last_message();
    tiller_recording_info info;
    ASSERT_EQ(tiller_get_recording_info(rec, &info), TILLER_OK);
    EXPECT_EQ(info.amplifier_series_count, 2);
    tiller_close(rec);
}

TEST_F(SiblingAmplifier, OneThatCannotBeOpenedOrReadRefusesTheOpen) {
    struct Case {
        const char* what;
        const char* contents;  // written over the amplifier file; null keeps the valid one
        bool heldExclusively;
        tiller_status status;
    } cases[] = {
        {"not a tree", "not a tree", false, TILLER_AMPLIFIER_TREE_READ},
        {"empty", "", false, TILLER_AMPLIFIER_TREE_READ},
        {"held by another program", nullptr, true, TILLER_AMPLIFIER_FILE_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dat = write("cell", 1);
        if (c.contents != nullptr) std::ofstream(path("cell.amp"), std::ios::binary | std::ios::trunc) << c.contents;
        std::optional<heka_test::LockHolder> holder;
        if (c.heldExclusively) {
            holder.emplace(path("cell.amp"));
            ASSERT_TRUE(holder->locked());
        }
        tiller_recording* rec = reinterpret_cast<tiller_recording*>(&holder);
        EXPECT_EQ(tiller_open(dat.c_str(), &rec), c.status);
        EXPECT_EQ(rec, nullptr);
        EXPECT_STRNE(tiller_last_message(), "");
        tiller_close(rec);
    }
}

}  // namespace
