// Text at the boundary: length-prefixed names, fixed-width text fields, sibling names and names without directory.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "HEKAGlobals.h"

namespace {

// The name begins after whichever of slash, backslash and colon comes last, even when they are
// mixed: both a\b/c:d.pul and a:b\c/d.pul give d.pul. A name that ends in a separator gives an
// empty text.
TEST(Names, WithoutDirectory) {
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {"cell1.dat", "cell1.dat"},
        {"/data/exp/cell1.pul", "cell1.pul"},
        {"C:\\exp\\cell1.dat", "cell1.dat"},
        {"Macintosh HD:Data:cell1.dat", "cell1.dat"},
        {"a\\b/c:d.pul", "d.pul"},
        {"a:b\\c/d.pul", "d.pul"},
        {"dir/", ""},
        {"C:", ""},
        {"", ""},
        {"./x", "x"},
        {"dir.v2/file", "file"},
    };
    for (const Case& c : cases) EXPECT_EQ(heka::WithoutDirectory(c.name), c.expected) << c.name;
}

// Only a dot after the last separator begins an extension, so the dot in exp.old stays and cell1
// gains .pgf. Of several extensions only the last is replaced, and a name that is nothing but an
// extension is replaced whole.
TEST(Names, WithExtension) {
    struct Case {
        std::string name, extension, expected;
    };
    const Case cases[] = {
        {"C:\\exp\\cell1.dat", ".pgf", "C:\\exp\\cell1.pgf"},
        {"C:\\exp.old\\cell1", ".pgf", "C:\\exp.old\\cell1.pgf"},
        {"/data/cell1.dat", ".pul", "/data/cell1.pul"},
        {"/data.2019/cell1", ".pul", "/data.2019/cell1.pul"},
        {"HD:run.3:cell", ".pul", "HD:run.3:cell.pul"},
        {"cell1", ".pul", "cell1.pul"},
        {"a.b.dat", ".pul", "a.b.pul"},
        {"cell.", ".pgf", "cell.pgf"},
        {"x.DAT", ".pul", "x.pul"},
        {"x.longextension", ".amp", "x.amp"},
        {"", ".pgf", ".pgf"},
        {"dir/.dat", ".pgf", "dir/.pgf"},
    };
    for (const Case& c : cases) EXPECT_EQ(heka::WithExtension(c.name, c.extension), c.expected) << c.name;
}

TEST(Names, SiblingNamesAreCutTo255Bytes) {
    const std::string stem(253, 's');
    // 253 + 4 bytes would be 257, so the last two bytes of the extension are lost.
    EXPECT_EQ(heka::WithExtension(stem, ".pgf"), stem + ".p");
    // The old extension goes before the cut is made, so the result is the same as without it.
    EXPECT_EQ(heka::WithExtension(stem + ".d", ".pgf"), stem + ".p");
    const std::string name251(251, 'n');
    EXPECT_EQ(heka::WithExtension(name251 + ".dat", ".pgf"), name251 + ".pgf");
    EXPECT_EQ(heka::WithExtension(name251 + ".dat", ".pgf").size(), 255u);
}

// The first byte is the length and alone decides where the name ends: zero bytes inside it are
// kept, bytes after it are ignored, and bytes above 0x7F pass unchanged.
TEST(Names, LengthPrefixedNamesTakeExactlyTheirLength) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    const Case cases[] = {
        {{0}, ""},
        {{0, 'x', 'y'}, ""},
        {{3, 'a', 'b', 'c', 'd'}, "abc"},
        {{3, 'a', 0, 'c'}, std::string("a\0c", 3)},
        {{2, 0xE4, 0xFF}, "\xE4\xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(heka::FromLengthPrefixed(c.bytes.data()), c.expected);
    // One length byte and 255 bytes of text, the longest name a single byte can announce.
    std::vector<uint8_t> longest(256, 'q');
    longest[0] = 255;
    EXPECT_EQ(heka::FromLengthPrefixed(longest.data()), std::string(255, 'q'));
    EXPECT_EQ(heka::FromLengthPrefixed(nullptr), "");
}

TEST(Text, FieldsRunToTheirFirstZeroByteOrTheirWidth) {
    struct Case {
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {std::string("Imon\0\0\0\0", 8), "Imon"},
        {std::string("ABCDEFGH", 8), "ABCDEFGH"},
        {std::string("\0BCDEFGH", 8), ""},
        {std::string("A\0C\0\0\0\0\0", 8), "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(heka::FieldText(c.field.data(), 8), c.expected);
    // No zero byte ends the field, so only the width of 14 keeps E and F out of the result.
    const char record[] = "0123456789ABCDEF";  // a field of 14 bytes followed by other fields
    EXPECT_EQ(heka::FieldText(record, 14), "0123456789ABCD");
}

TEST(Text, ResultsGoIntoTheCallersBufferAsLengthAndText) {
    for (size_t length : {0u, 1u, 14u, 255u, 256u, 400u}) {
        SCOPED_TRACE(length);
        std::array<uint8_t, 256> buffer;
        // A fill value that is not the text's letter, so that any byte written past the text shows
        // up below.
        buffer.fill(0xEE);
        const std::string text(length, 't');
        heka::WriteText(buffer.data(), text);
        // The length must fit into one byte: 256 and 400 characters are both stored as 255, which
        // fills the buffer exactly.
        const size_t stored = std::min<size_t>(length, 255);
        EXPECT_EQ(buffer[0], stored);
        for (size_t k = 1; k <= stored; ++k) ASSERT_EQ(buffer[k], 't');
        // Bytes behind the text keep their old content, and no terminating zero is written.
        for (size_t k = stored + 1; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << "byte " << k;
    }
}

}  // namespace
