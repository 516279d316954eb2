// The shared exports of the library: the error state as a caller sees it, time stamps and gains.
#include <array>
#include <bit>
#include <string>

#include "tree_fixture.h"

namespace ft {
namespace {

using SharedExports = PulseTreeTest;

// Reading the code resets it to 0, while the text stays readable before and after. SetUp has
// emptied the tree, so index 5 is out of range.
TEST_F(SharedExports, ErrorCodeIsCollectedOnceAndTheMessageStays) {
    EXPECT_EQ(GetGroup(5), nullptr);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), kGroupIndexMessage);
    EXPECT_EQ(GetLastHEKAError(), 4);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), kGroupIndexMessage);
    EXPECT_EQ(GetLastHEKAError(), 0);
    EXPECT_EQ(TextOf(GetHEKAErrorMessage), kGroupIndexMessage);
}

// A success does not reset a pending code: 4 survives GroupsCount. In the second half the failed
// Load replaces the uncollected 4 with 6, and the text with it.
TEST_F(SharedExports, CodesStayUntilCollectedAndTheLastFailureWins) {
    EXPECT_EQ(GetGroup(0), nullptr);
    EXPECT_EQ(GroupsCount(), 0u);  // a successful call
    EXPECT_EQ(GetLastHEKAError(), 4);

    EXPECT_EQ(GetGroup(0), nullptr);
    const std::string missing = dir() + "/none.pul";
    EXPECT_EQ(Load(missing), nullptr);
    EXPECT_EQ(Collect(), (Error{6, OpenFailure(missing)}));
}

// Byte 0 holds the length and bytes 1 to 25 the text; the 0xFF fill shows that bytes 26 to 255 are
// left alone, with no terminator.
TEST_F(SharedExports, MessageBufferGetsLengthAndTextOnly) {
    EXPECT_EQ(GetGroup(0), nullptr);
    std::array<uint8_t, 256> buffer;
    buffer.fill(0xFF);
    GetHEKAErrorMessage(buffer.data());
    ASSERT_EQ(buffer[0], 25);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + 1), 25), kGroupIndexMessage);
    for (size_t k = 26; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xFF) << "byte " << k;
    // A null buffer is accepted and leaves the pending code 4 in place.
    GetHEKAErrorMessage(nullptr);
    EXPECT_EQ(GetLastHEKAError(), 4);
}

TEST_F(SharedExports, FindGainOnEveryCode) {
    struct Case {
        int32_t code;
        float gain;
    };
    const Case cases[] = {
        {0, 0.005f}, {256, 0.01f},  {512, 0.02f},  {768, 0.05f},  {1024, 0.1f},    {1280, 0.2f},
        {1, 0.5f},   {257, 1.0f},   {513, 2.0f},   {769, 5.0f},   {1025, 10.0f},   {1281, 20.0f},
        {2, 50.0f},  {258, 100.0f}, {514, 200.0f}, {770, 500.0f}, {1026, 1000.0f}, {1282, 2000.0f},
    };
    for (const Case& c : cases) {
        // The high 16 bits must not matter: 1281 | 0x10000 is 66817 and still gives 20.0.
        for (int32_t high : {0, 0x10000, 0x7FFF0000, static_cast<int32_t>(0xFFFF0000u), INT32_MIN}) {
            SCOPED_TRACE(testing::Message() << "code " << (c.code | high));
            EXPECT_EQ(std::bit_cast<uint32_t>(FindGain(c.code | high)), std::bit_cast<uint32_t>(c.gain));
        }
    }
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

TEST_F(SharedExports, HEKATimeToDateTime) {
    struct Case {
        double heka;
        double days;
    };
    // Zero lies at 631152000 / 86400 + 25569 = 32874 days. Halves round to the even second, so 0.5
    // counts as 0 and 1.5 as 2. The step from 368848000 to 368848001 adds 23296 seconds besides
    // the one that passed.
    const Case cases[] = {
        {0.0, 32874.0},
        {0.5, 32874.0},
        {2.0, static_cast<double>(631152002.0L / 86400.0L + 25569.0L)},
        {1.5, static_cast<double>(631152002.0L / 86400.0L + 25569.0L)},
        {368848000.0, static_cast<double>(1000000000.0L / 86400.0L + 25569.0L)},
        {368848001.0, static_cast<double>((1000000001.0L + 23296.0L) / 86400.0L + 25569.0L)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heka);
        EXPECT_EQ(HEKATimeToDateTime(&c.heka), c.days);
    }
    EXPECT_EQ(HEKATimeToDateTime(nullptr), 0.0);
    EXPECT_EQ(Collect(), (Error{0, ""}));
}

}  // namespace
}  // namespace ft
