// The amplifier tree through LoadAmp: array references with the count before the first element, parent links,
// level sizes larger and smaller than the capacities, and the failures 8 and 12.
#include "open_support.h"

namespace fwt {
namespace {

using rw::pm::AmpSeriesSpec;
using rw::pm::AmpSpec;

// Recognisable contents: byte k of series s is s*16 + k + 1; byte k of state j of series s is (s*7 + j*3 + k) % 251.
Bytes SeriesBytes(size_t s, size_t n = 16) {
    // For s up to 14 a 16-byte record holds no zero, since its largest byte is 14*16 + 15 + 1 =
    // 240. A byte that was wrongly cleared or wrongly kept therefore shows in the comparison.
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(s * 16 + k + 1);
    return b;
}
Bytes StateBytes(size_t s, size_t j, size_t n = 560) {
    Bytes b(n);
    // The prime modulus keeps the pattern from repeating on a power of two: k = 0 and k = 256 of
    // the same state differ by 5. Neighbouring states are shifted by 3, so swapped records are
    // noticed.
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>((s * 7 + j * 3 + k) % 251);
    return b;
}

// Each entry makes one series and its value is the number of states in it: {3, 1} gives two series
// with three states and one state, {0, 2} a first series with none.
AmpSpec Amplifier(std::vector<size_t> statesPerSeries) {
    AmpSpec spec;
    // Drops whatever series a fresh AmpSpec may bring, so that an empty argument really gives a
    // root without children.
    spec.series.clear();
    for (size_t s = 0; s < statesPerSeries.size(); ++s) {
        AmpSeriesSpec series{SeriesBytes(s), {}};
        for (size_t j = 0; j < statesPerSeries[s]; ++j) series.states.push_back(StateBytes(s, j));
        spec.series.push_back(series);
    }
    return spec;
}

// Checks the loaded tree against Amplifier(statesPerSeries), comparing the first `seriesKept` and `stateKept`
// bytes of each record and expecting zero after them.
void ExpectAmplifier(TpmAmpSeriesRecord** ref, const std::vector<size_t>& statesPerSeries, size_t seriesKept = 16,
                     size_t stateKept = 560) {
    // The ASSERT macros return from this helper only; the calling test runs on after a failure
    // here.
    ASSERT_NE(ref, nullptr);
    const TpmAmpSeriesRecord* series = *ref;
    // A null array fails here, so a tree without any series has to be checked by the test itself.
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(ArrayCount(series), static_cast<int32_t>(statesPerSeries.size()));
    for (size_t s = 0; s < statesPerSeries.size(); ++s) {
        SCOPED_TRACE("series " + std::to_string(s));
        const Bytes expected = SeriesBytes(s);
        // All 16 bytes are compared whatever seriesKept is. With seriesKept = 10, bytes 10 to 15
        // must read zero although the generator gives them other values.
        for (size_t k = 0; k < 16; ++k)
            ASSERT_EQ(series[s].AmpSeriesContents[k], k < seriesKept ? expected[k] : 0) << "byte " << k;
        const TpmAmpStateRecord* states = series[s].AmpStates;
        // With an expected count of 0 this relies on ArrayCount giving 0 for the null list of such
        // a series.
        ASSERT_EQ(ArrayCount(states), static_cast<int32_t>(statesPerSeries[s]));
        for (size_t j = 0; j < statesPerSeries[s]; ++j) {
            const Bytes state = StateBytes(s, j);
            for (size_t k = 0; k < 560; ++k)
                ASSERT_EQ(states[j].AmpStateContents[k], k < stateKept ? state[k] : 0)
                    << "state " << j << " byte " << k;
            EXPECT_EQ(states[j].ZeroByte, 0);
            // Compares addresses, so the link must lead to the element inside this array; a copy
            // with equal contents would fail.
            EXPECT_EQ(Val(states[j].ParentAmpSeries), &series[s]);
        }
    }
}

// Adds nothing to LibraryTest; it only gives these tests their own suite name.
class AmpTree : public LibraryTest {};

TEST_F(AmpTree, ArrayHeadersHoldTheCountMinusOne) {
    TpmAmpSeriesRecord** ref = Amp(Write("two.amp", rw::pm::toBytes(Amplifier({3, 1}))));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ASSERT_NE(ref, nullptr);
    ASSERT_NE(*ref, nullptr);
    int32_t word;
    // The count word lies in the 4 bytes before the first element. Copying it out avoids reading
    // an int32_t through a pointer to another type.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(*ref) - 4, 4);
    EXPECT_EQ(word, 1);
    std::memcpy(&word, reinterpret_cast<const uint8_t*>((*ref)[0].AmpStates) - 4, 4);
    EXPECT_EQ(word, 2);
    // One state is stored as 0, so a zero word means one element; an empty list has no array at
    // all and is a null pointer.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>((*ref)[1].AmpStates) - 4, 4);
    EXPECT_EQ(word, 0);
    ExpectAmplifier(ref, {3, 1});
}

TEST_F(AmpTree, SeriesWithoutStatesHasANullList) {
    TpmAmpSeriesRecord** ref = Amp(Write("none.amp", rw::pm::toBytes(Amplifier({0, 2}))));
    ExpectAmplifier(ref, {0, 2});
    EXPECT_EQ(Val((*ref)[0].AmpStates), nullptr);
}

TEST_F(AmpTree, RootWithoutChildrenLeavesTheReferenceNull) {
    // Fills the cell first, so that the null below shows that the second load cleared it.
    ASSERT_NE(Amp(Write("two.amp", rw::pm::toBytes(Amplifier({1, 1})))), nullptr);
    TpmAmpSeriesRecord** ref = Amp(Write("empty.amp", rw::pm::toBytes(Amplifier({}))));
    EXPECT_EQ(GetLastHEKAError(), 0);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*ref, nullptr);
}

TEST_F(AmpTree, TheReferenceIsOneModuleWideCell) {
    TpmAmpSeriesRecord** first = Amp(Write("a.amp", rw::pm::toBytes(Amplifier({1}))));
    TpmAmpSeriesRecord** second = Amp(Write("b.amp", rw::pm::toBytes(Amplifier({2, 2}))));
    // As both calls return the same cell, a reference kept from the first load now leads to the
    // second tree.
    EXPECT_EQ(first, second);
    ExpectAmplifier(second, {2, 2});
}

// Larger records: the surplus of each series and state, and the child count after each state whatever it
// holds, are stepped over.
TEST_F(AmpTree, LargerLevelSizesSkipTheSurplus) {
    AmpSpec spec = Amplifier({3, 1});
    // Sizes of root, series and state records: a series has 24 - 16 = 8 surplus bytes and a state
    // 600 - 560 = 40.
    spec.levelSizes = {120, 24, 600};
    spec.rootContents = Bytes(116, 0xEE);
    for (auto& series : spec.series) {
        // resize keeps the 16 known bytes and pads with a nonzero value, so a surplus that is not
        // skipped would spoil the records after it.
        series.contents.resize(24, 0xEE);
        for (Bytes& state : series.states) state.resize(600, 0xEE);
    }
    rw::Tree tree = rw::pm::toTree(spec);
    for (rw::Record& series : tree.root.children)
        for (rw::Record& state : series.children) state.childCountOverride = 0x7FFFFFFF;
    ExpectAmplifier(Amp(Write("large.amp", tree.serialize())), {3, 1});
    EXPECT_EQ(GetLastHEKAError(), 0);
}

// Smaller records after a full-sized tree: only the stored bytes are kept, the rest of each record reads zero.
TEST_F(AmpTree, SmallerLevelSizesLeaveTheRestZero) {
    // Loads longer records first, so that bytes left over from them would show up in the zero part
    // of the smaller ones.
    ASSERT_NE(Amp(Write("full.amp", rw::pm::toBytes(Amplifier({2, 2, 2})))), nullptr);
    AmpSpec spec = Amplifier({2, 1});
    spec.levelSizes = {20, 10, 100};
    ExpectAmplifier(Amp(Write("small.amp", rw::pm::toBytes(spec))), {2, 1}, 10, 100);
    EXPECT_EQ(GetLastHEKAError(), 0);
}

TEST_F(AmpTree, OpenFailureIsCode8AndLeavesTheTree) {
    TpmAmpSeriesRecord** ref = Amp(Write("two.amp", rw::pm::toBytes(Amplifier({3, 1}))));
    ASSERT_NE(ref, nullptr);
    // Keeps the array's address, since the failing call returns null while the cell must still
    // point to this very array.
    const TpmAmpSeriesRecord* before = *ref;
    EXPECT_EQ(Amp(Path("missing.amp")), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 8);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(Path("missing.amp")));
    EXPECT_EQ(*ref, before);
    ExpectAmplifier(ref, {3, 1});

    const std::string locked = Write("locked.amp", rw::pm::toBytes(Amplifier({1})));
    LockHolder other(locked);
    // Makes sure that the lock is held, as otherwise the load below could succeed; unlike the case
    // above, this file exists and is well formed.
    ASSERT_TRUE(other.locked());
    EXPECT_EQ(Amp(locked), nullptr);
    EXPECT_EQ(GetLastHEKAError(), 8);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), OpenFailure(locked));
    ExpectAmplifier(ref, {3, 1});
}

TEST_F(AmpTree, ReadFailuresAreCode12AndEmptyTheTree) {
    const Bytes good = rw::pm::toBytes(Amplifier({3, 1}));
    Bytes wrongMagic = good;
    std::memcpy(wrongMagic.data(), "Tree", 4);
    rw::Tree negativeRoot = rw::pm::toTree(Amplifier({3, 1}));
    negativeRoot.root.childCountOverride = -1;
    rw::Tree negativeSeries = rw::pm::toTree(Amplifier({3, 1}));
    // The bad count sits in the second series, after a valid first one, so the series already read
    // must not stay visible in the cell.
    negativeSeries.root.children[1].childCountOverride = -2;
    // The "ends early" case drops the last 300 bytes: the final 4-byte child count and 296 of the
    // last state's 560 bytes, which leaves 264 of them.
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"wrong magic", wrongMagic, "Not a HEKA file or file from different operating system."},
        {"other byte order", rw::byteSwapped32Header(good), "Not a HEKA file or file from different operating system."},
        {"ends early", rw::truncated(good, good.size() - 300), "Stream read error"},
        {"negative series count", negativeRoot.serialize(), "Range check error"},
        {"negative state count", negativeSeries.serialize(), "Range check error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloads a good tree for each case; without it the null checked below could be left from
        // the case before.
        ASSERT_NE(Amp(Write("good.amp", good)), nullptr);
        TpmAmpSeriesRecord** ref = Amp(Write("bad.amp", c.bytes));
        EXPECT_EQ(GetLastHEKAError(), 12);
        EXPECT_EQ(TextOf(GetHEKAErrorMessage), c.message);
        // Unlike an open failure, which returns null and keeps the old tree, a read failure
        // returns the cell and empties it.
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(*ref, nullptr);
        EXPECT_FALSE(HeldElsewhere(Path("bad.amp"))) << "LoadAmp closes its file";
    }
}

}  // namespace
}  // namespace fwt
