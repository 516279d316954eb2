// The error state of a caller: sticky codes, collecting, message storage and the caller's 256-byte buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "Boundary.h"
#include "ErrorState.h"
#include "HEKAGlobals.h"

namespace {

// The state these tests work on, and the reporting functions over it.
heka::ErrorState g_state;

// These wrappers bind the reporting functions to g_state, so a test names only the code and the
// message or failure. A test that needs a second state calls the heka functions directly.
void SetHEKAError(int32_t code, std::string_view message) { heka::SetHEKAError(g_state, code, message); }
void SetHEKAError(int32_t code, const heka::Failure& failure) { heka::SetHEKAError(g_state, code, failure); }
void SetHEKAErrorCode(int32_t code) { heka::SetHEKAErrorCode(g_state, code); }
// Collecting returns the pending code and sets it back to 0; the message stays.
int32_t CollectHEKAError() { return g_state.collect(); }
void CopyHEKAErrorMessage(uint8_t* buffer) { g_state.copyMessage(buffer); }

using Buffer = std::array<uint8_t, 256>;

Buffer FilledBuffer(uint8_t fill) {
    Buffer buffer;
    buffer.fill(fill);
    return buffer;
}

// The stored message as text, read through the caller's buffer.
std::string StoredMessage() {
    // The fill makes a copy that wrote nothing visible: the length byte would read 255 and the
    // result would be 255 bytes of 0xFF, not an empty string.
    Buffer buffer = FilledBuffer(0xFF);
    CopyHEKAErrorMessage(buffer.data());
    return std::string(reinterpret_cast<const char*>(buffer.data() + 1), buffer[0]);
}

// The tests share g_state, so it is reset on both sides of each one. Inside them the bare name
// ErrorState means this fixture, which is why the state type is written heka::ErrorState.
class ErrorState : public testing::Test {
protected:
    void SetUp() override { g_state.reset(); }
    void TearDown() override { g_state.reset(); }
};

TEST_F(ErrorState, StartsWithoutCodeAndWithEmptyMessage) {
    EXPECT_EQ(CollectHEKAError(), 0);
    Buffer buffer = FilledBuffer(0xFF);
    CopyHEKAErrorMessage(buffer.data());
    EXPECT_EQ(buffer[0], 0);
    // An empty message writes the length byte alone; the other 255 bytes keep the caller's
    // contents.
    for (size_t k = 1; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xFF) << "byte " << k;
}

// Code and message have different lifetimes: the first collect returns 9 and the second 0, while
// the text can still be read after both.
TEST_F(ErrorState, CollectingTakesTheCodeAndLeavesTheMessage) {
    SetHEKAError(9, "Stream read error");
    EXPECT_EQ(StoredMessage(), "Stream read error");
    EXPECT_EQ(CollectHEKAError(), 9);
    EXPECT_EQ(StoredMessage(), "Stream read error");
    EXPECT_EQ(CollectHEKAError(), 0);
    EXPECT_EQ(StoredMessage(), "Stream read error");
    EXPECT_EQ(StoredMessage(), "Stream read error");  // reading the message changes nothing
}

TEST_F(ErrorState, CodesAreStickyAndTheLatestFailureWins) {
    struct Step {
        const char* what;
        int32_t code;         // 0: a step that only collects
        const char* message;  // null: a code without message
        int32_t expectCode;   // collected after the step (-1: not collected)
        const char* expectText;
    };
    // The steps build on one another and their order matters. Codes 4 and 9 are set without
    // collecting between them, so the collect step sees only 9; code 21 then arrives without text
    // and leaves the message of 9 in place.
    const Step steps[] = {
        {"first failure", 4, "Group index out of range.", -1, "Group index out of range."},
        {"second failure overwrites code and message", 9, "Range check error", -1, "Range check error"},
        {"collect", 0, nullptr, 9, "Range check error"},
        {"code only keeps the message", 21, nullptr, -1, "Range check error"},
        {"collect code-only failure", 0, nullptr, 21, "Range check error"},
        {"collect again", 0, nullptr, 0, "Range check error"},
        {"code 18 after a message", 18, nullptr, 18, "Range check error"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.code != 0 && step.message != nullptr) SetHEKAError(step.code, step.message);
        if (step.code != 0 && step.message == nullptr) SetHEKAErrorCode(step.code);
        // A step marked -1 leaves its code pending, so that the next step meets an uncollected
        // error.
        if (step.expectCode >= 0) {
            EXPECT_EQ(CollectHEKAError(), step.expectCode);
        }
        EXPECT_EQ(StoredMessage(), step.expectText);
    }
}

TEST_F(ErrorState, CodeOnlyFailureWithNoEarlierMessageLeavesTheMessageEmpty) {
    SetHEKAErrorCode(21);
    EXPECT_EQ(StoredMessage(), "");
    EXPECT_EQ(CollectHEKAError(), 21);
}

TEST_F(ErrorState, MessagesAreCutTo255Bytes) {
    // The lengths surround the limit of the single length byte. An uncut 256 would wrap to 0
    // there, and an uncut 300 to 44.
    for (size_t length : {0u, 1u, 25u, 254u, 255u, 256u, 300u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text(length, '\0');
        // The 23-letter cycle shows which end was cut: 300 bytes must keep their start, 'A',
        // whereas the last 255 bytes would begin at index 45 with 'W'.
        for (size_t k = 0; k < length; ++k) text[k] = static_cast<char>('A' + k % 23);
        SetHEKAError(7, text);
        const std::string stored = StoredMessage();
        EXPECT_EQ(stored.size(), std::min<size_t>(length, 255));
        EXPECT_EQ(stored, text.substr(0, 255));
        EXPECT_EQ(CollectHEKAError(), 7);
    }
}

TEST_F(ErrorState, MessagesKeepEveryByteValue) {
    // The explicit count of 6 is needed because the constructor without it would stop at the zero
    // byte and keep only "a".
    const std::string text("a\0b\xFF\x80z", 6);
    SetHEKAError(9, text);
    EXPECT_EQ(StoredMessage(), text);
}

TEST_F(ErrorState, CopyWritesLengthAndTextAndNothingElse) {
    // A long message first, so that a shorter one later must not carry its tail into the caller's buffer.
    struct Case {
        size_t earlier;
        size_t length;
    };
    for (const Case c : {Case{0, 25}, Case{200, 10}, Case{255, 0}, Case{0, 255}, Case{300, 254}}) {
        SCOPED_TRACE(testing::Message() << "earlier " << c.earlier << ", length " << c.length);
        // The earlier message is stored only to leave bytes behind; the second call replaces both
        // it and code 1.
        SetHEKAError(1, std::string(c.earlier, 'e'));
        const std::string text(c.length, 'm');
        SetHEKAError(2, text);
        // Several fills are tried because one could hide a stray write: zero padding after the
        // text would go unnoticed over 0x00 but not over 0xFF or 0x5A.
        for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x5A}}) {
            Buffer buffer = FilledBuffer(fill);
            CopyHEKAErrorMessage(buffer.data());
            EXPECT_EQ(buffer[0], c.length);
            for (size_t k = 1; k <= c.length; ++k) ASSERT_EQ(buffer[k], 'm') << "text byte " << k;
            // At length 255 this loop has nothing to check, and at length 0 it covers all 255
            // bytes after the length.
            for (size_t k = c.length + 1; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], fill) << "byte " << k;
        }
    }
}

TEST_F(ErrorState, NullBufferReceivesNothing) {
    SetHEKAError(3, "Series index out of range.");
    // Both writers must accept null quietly, without reporting an error of their own: the code
    // collected afterwards is still 3.
    CopyHEKAErrorMessage(nullptr);
    heka::WriteText(nullptr, "text");
    EXPECT_EQ(CollectHEKAError(), 3);
}

TEST_F(ErrorState, IndexShorthandsStoreTheirCodeAndMessage) {
    struct Case {
        void (*report)(heka::ErrorState&);
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {heka::ReportTraceIndexError, 1, "Trace index out of range."},
        {heka::ReportSweepIndexError, 2, "Sweep index out of range."},
        {heka::ReportSeriesIndexError, 3, "Series index out of range."},
        {heka::ReportGroupIndexError, 4, "Group index out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Starting from another code and text exposes a shorthand that sets only one of the two.
        SetHEKAError(99, "earlier");
        c.report(g_state);
        EXPECT_EQ(CollectHEKAError(), c.code);
        EXPECT_EQ(StoredMessage(), c.message);
    }
}

TEST_F(ErrorState, FailureKindsCarryTheirMessages) {
    struct Case {
        // A plain function pointer is enough, since a lambda without captures converts to one; the
        // open error needs such a lambda to supply its file name.
        void (*raise)();
        heka::FailureKind kind;
        bool stream;
        const char* message;
    };
    const Case cases[] = {
        {heka::ThrowStreamError, heka::FailureKind::Stream, true, "Stream read error"},
        {[] { heka::ThrowOpenError("dir/cell 1.pul"); }, heka::FailureKind::Open, true,
         "Unable to open file \"dir/cell 1.pul\""},
        {heka::ThrowBadFileFormat, heka::FailureKind::BadFileFormat, false,
         "Not a HEKA file or file from different operating system."},
        {heka::ThrowRangeError, heka::FailureKind::Range, false, "Range check error"},
        {heka::ThrowAccessViolation, heka::FailureKind::AccessViolation, false, "Access violation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.raise();
            // This is reached only when the call returns normally. An exception of another type
            // passes the handler below and fails the test as well.
            ADD_FAILURE() << "nothing raised";
        } catch (const heka::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.isStreamFailure(), c.stream);
            EXPECT_EQ(failure.message(), c.message);
            // The stored code is the one the caller passes, 12 here, while the text comes from the
            // failure.
            SetHEKAError(12, failure);
            EXPECT_EQ(CollectHEKAError(), 12);
            EXPECT_EQ(StoredMessage(), c.message);
        }
    }
}

TEST_F(ErrorState, OpenFailureMessageIsCutWhenStored) {
    const std::string name(300, 'n');
    SetHEKAError(6, heka::OpenFailureMessage(name));
    const std::string stored = StoredMessage();
    ASSERT_EQ(stored.size(), 255u);
    // The opening words and quote take 21 bytes, which leaves room for 234 of the 300 name bytes.
    // The closing quote is cut off, so the expected text can omit it.
    EXPECT_EQ(stored, ("Unable to open file \"" + name).substr(0, 255));
}

TEST_F(ErrorState, GuardedExportsTurnEveryFailureIntoCodeAndFailureValue) {
    struct Case {
        const char* what;
        void (*raise)();
        const char* message;
    };
    const Case cases[] = {
        {"failure of the library", heka::ThrowRangeError, "Range check error"},
        {"refused memory", [] { throw std::bad_alloc(); }, heka::kOutOfMemoryMessage},
        {"any other exception", [] { throw std::runtime_error("x"); }, heka::kInternalFailureMessage},
        {"not even an exception", [] { throw 42; }, heka::kInternalFailureMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments are the state, the code to store on failure, the value to return on
        // failure and the body. Here -7 differs from the body's own 1, so the result shows which
        // path was taken.
        const int32_t result = heka::Guarded<int32_t>(g_state, 11, -7, [&]() -> int32_t {
            c.raise();
            return 1;
        });
        EXPECT_EQ(result, -7);
        EXPECT_EQ(CollectHEKAError(), 11);
        EXPECT_EQ(StoredMessage(), c.message);
        // With no return value to inspect, the flag proves that the body ran up to the throw
        // instead of being skipped.
        bool reached = false;
        heka::GuardedVoid(g_state, 13, [&] {
            reached = true;
            c.raise();
        });
        EXPECT_TRUE(reached);
        EXPECT_EQ(CollectHEKAError(), 13);
    }
}

TEST_F(ErrorState, StatesOfDifferentCallersAreIndependent) {
    heka::ErrorState other;
    SetHEKAError(9, "Stream read error");
    heka::SetHEKAError(other, 4, "Group index out of range.");
    EXPECT_EQ(CollectHEKAError(), 9);
    EXPECT_EQ(StoredMessage(), "Stream read error");
    // code() only looks at the pending code: collect() below still returns 4, and only after that
    // does failed() turn false.
    EXPECT_EQ(other.code(), 4);
    EXPECT_EQ(other.message(), "Group index out of range.");
    EXPECT_EQ(other.collect(), 4);
    EXPECT_FALSE(other.failed());
}

TEST_F(ErrorState, SuccessfulGuardedCallLeavesTheErrorStateAlone) {
    SetHEKAError(4, "Group index out of range.");
    // Success returns the body's 5 and neither stores code 11 nor clears the pending 4, so an
    // earlier failure survives later successful calls until it is collected.
    EXPECT_EQ(heka::Guarded<int32_t>(g_state, 11, 0, [] { return 5; }), 5);
    EXPECT_EQ(CollectHEKAError(), 4);
    EXPECT_EQ(StoredMessage(), "Group index out of range.");
}

}  // namespace
