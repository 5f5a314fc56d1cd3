/*
 * Tests CArchive, a byte buffer that is written in save mode or read from given bytes or a file in
 * load mode. Scalars are little-endian, and texts and counts carry escaped length prefixes. A
 * failed read returns zero or empty and stays failed for the rest of the archive. saveToFile
 * reports errors through an error_code and writes through a ".tmp" sibling so a failed save leaves
 * the earlier file in place.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/temp_dir.h"

using platform::CArchive;

namespace {

// Narrows each int literal to uint8_t so byte tables can be written inline.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Clamps n to the buffer size, so a buffer shorter than expected compares unequal instead of
// reading past its end.
std::vector<uint8_t> prefixOf(const CArchive& ar, size_t n) {
    const auto& b = ar.buffer();
    return std::vector<uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

} // namespace

TEST(Archive, ScalarsAreLittleEndianAndRoundTrip) {
    CArchive out;
    out.writeInt32(-2);
    out.writeDouble(1.0);
    out.writeBool(true);
    out.writeUInt16(0x1234);
    out.writeByte(0xAB);
    ASSERT_TRUE(out.ok());
    // The expected bytes show that a bool is stored in four bytes (1, 0, 0, 0) and that 0x1234
    // becomes 0x34 0x12.
    EXPECT_EQ(out.buffer(), bytes({0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 0x34, 0x12, 0xAB}));

    CArchive in(out.buffer());
    EXPECT_EQ(in.readInt32(), -2);
    EXPECT_EQ(in.readDouble(), 1.0);
    EXPECT_TRUE(in.readBool());
    EXPECT_EQ(in.readUInt16(), 0x1234);
    EXPECT_EQ(in.readByte(), 0xAB);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);

    CArchive extreme;
    extreme.writeDouble(-0.0);
    extreme.writeDouble(std::numeric_limits<double>::max());
    extreme.writeInt32(std::numeric_limits<int32_t>::min());
    CArchive back(extreme.buffer());
    const double negZero = back.readDouble();
    // signbit is used because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_EQ(back.readDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(back.readInt32(), std::numeric_limits<int32_t>::min());
}

TEST(Archive, TextPrefixForms) {
    struct Case { size_t length; std::vector<uint8_t> prefix; };
    // Lengths up to 254 take one byte. From 255 to 0xFFFD they take 0xFF plus a 16-bit value; for
    // example, 300 is 0x012C and is written as FF 2C 01. From 0xFFFE upward they take FF FF FF
    // plus a 32-bit value, because 0xFFFF and 0xFFFE are escapes in the 16-bit slot.
    const Case cases[] = {
        {0, bytes({0x00})},
        {254, bytes({0xFE})},
        {255, bytes({0xFF, 0xFF, 0x00})},
        {300, bytes({0xFF, 0x2C, 0x01})},
        {0xFFFD, bytes({0xFF, 0xFD, 0xFF})},
        {0xFFFE, bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        // A different last byte makes any shifted or truncated copy fail the comparison.
        if (c.length) text.back() = 'y';
        CArchive out;
        out.writeString(text);
        // The trailing 7 checks that readString consumes exactly the text and no more.
        out.writeInt32(7);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out.buffer().size(), c.prefix.size() + c.length + 4);
        EXPECT_EQ(prefixOf(out, c.prefix.size()), c.prefix);

        CArchive in(out.buffer());
        EXPECT_EQ(in.readString(), text);
        EXPECT_EQ(in.readInt32(), 7);
        EXPECT_TRUE(in.ok());
    }
}

TEST(Archive, Utf8TextIsWrittenByteForByte) {
    const std::string text = "Stra\xC3\x9F" "e";  // 7 bytes of UTF-8
    CArchive out;
    out.writeString(text);
    // The prefix counts bytes, not characters: "Straße" has 6 characters but 7 bytes.
    EXPECT_EQ(out.buffer()[0], 7);
    CArchive in(out.buffer());
    EXPECT_EQ(in.readString(), text);
}

TEST(Archive, ReadsSixteenBitTexts) {
    // 0xFF 0xFFFE announces 16-bit characters; a second prefix gives the character count.
    CArchive shortForm(bytes({0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 0xE9, 0x00, 0x3D, 0xD8, 0x0C, 0xDE, 0x05, 0, 0, 0}));
    // 'a', U+00E9, then a surrogate pair U+1F60C would need 4 units; the count is 3, so the
    // pair is cut: its high half is unpaired.
    EXPECT_EQ(shortForm.readString(), "a\xC3\xA9\xEF\xBF\xBD");
    // The cut low half stays in the stream and is read as the next 16-bit value; the four bytes
    // after it are left unread.
    EXPECT_EQ(shortForm.readUInt16(), 0xDE0C);

    CArchive pair(bytes({0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x0C, 0xDE}));
    // A complete surrogate pair becomes one four-byte UTF-8 sequence.
    EXPECT_EQ(pair.readString(), "\xF0\x9F\x98\x8C");
    EXPECT_TRUE(pair.ok());

    // Long second prefix: 300 characters.
    std::vector<uint8_t> longForm = bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01});
    for (int i = 0; i < 300; ++i) { longForm.push_back('z'); longForm.push_back(0); }
    CArchive in(longForm);
    EXPECT_EQ(in.readString(), std::string(300, 'z'));
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(Archive, ListCounts) {
    struct Case { size_t count; std::vector<uint8_t> encoded; };
    // Counts use a 16-bit field, where 0xFFFF escapes to a following 32-bit value. 0xFFFE still
    // fits the short form.
    const Case cases[] = {
        {3, bytes({0x03, 0x00})},
        {0xFFFE, bytes({0xFE, 0xFF})},
        {0xFFFF, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
        {70000, bytes({0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        CArchive out;
        out.writeCount(c.count);
        EXPECT_EQ(out.buffer(), c.encoded);
        CArchive in(c.encoded);
        EXPECT_EQ(in.readCount(), c.count);
        EXPECT_TRUE(in.ok());
    }
}

TEST(Archive, TruncatedOrMalformedInputFailsCleanly) {
    {
        CArchive in(bytes({1, 2, 3}));
        EXPECT_EQ(in.readInt32(), 0);
        EXPECT_TRUE(in.failed());
        // Sticky: later reads fail too, even where bytes would remain.
        EXPECT_EQ(in.readByte(), 0);
        EXPECT_TRUE(in.failed());
    }
    {
        CArchive in(bytes({10, 'a', 'b', 'c'}));  // text announces 10, holds 3
        // A failed text read returns empty, even though three characters are present.
        EXPECT_EQ(in.readString(), "");
        EXPECT_TRUE(in.failed());
    }
    {
        // A 32-bit length of ~4 GB in a tiny archive must fail without trying to allocate it.
        CArchive in(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}));
        // The 0xFF escape, then the FF FF 32-bit escape, announces a length far beyond the eight
        // bytes held.
        EXPECT_EQ(in.readString(), "");
        EXPECT_TRUE(in.failed());
    }
    {
        CArchive in(bytes({0xFF, 0xFE, 0xFF, 0x04, 'a', 0}));  // 4 wide characters, 1 present
        EXPECT_EQ(in.readString(), "");
        EXPECT_TRUE(in.failed());
    }
    {
        CArchive in(bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x00}));  // wide marker twice
        // A second wide marker where the character count belongs is rejected rather than nested.
        EXPECT_EQ(in.readString(), "");
        EXPECT_TRUE(in.failed());
    }
    {
        CArchive in(bytes({0xFF, 0xFF, 0x10}));  // count escape without its 32-bit value
        EXPECT_EQ(in.readCount(), 0u);
        EXPECT_TRUE(in.failed());
    }
    {
        CArchive in(bytes({}));
        EXPECT_EQ(in.readDouble(), 0.0);
        EXPECT_TRUE(in.failed());
        uint8_t buf[4] = {9, 9, 9, 9};
        // readBytes reports failure through its result; the test does not check what is left in
        // buf.
        EXPECT_FALSE(in.readBytes(buf, 4));
    }
    {
        CArchive in(bytes({1, 2}));
        // A loading archive refuses writes: it becomes failed and its buffer keeps its 2 bytes.
        in.writeInt32(5);  // writing to a loading archive
        EXPECT_TRUE(in.failed());
        EXPECT_EQ(in.buffer().size(), 2u);
    }
}

TEST(Archive, FileRoundTripAndMissingFile) {
    testsupport::TempDir dir;
    CArchive out;
    out.writeInt32(110);
    out.writeString("path/to/data.prf");
    std::error_code ec;
    ASSERT_TRUE(out.saveToFile(dir / "w.qpw", ec)) << ec.message();

    // loadFile returns the archive in load mode; the error_code distinguishes a missing file from
    // an empty one.
    CArchive in = CArchive::loadFile(dir / "w.qpw", ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(in.IsLoading());
    EXPECT_EQ(in.readInt32(), 110);
    EXPECT_EQ(in.readString(), "path/to/data.prf");
    EXPECT_TRUE(in.ok());

    CArchive missing = CArchive::loadFile(dir / "nope.qpw", ec);
    EXPECT_TRUE(ec);
    EXPECT_TRUE(missing.failed());

    // A missing parent directory makes the save return false with ec set.
    EXPECT_FALSE(out.saveToFile(dir / "no-such-dir" / "w.qpw", ec));
    EXPECT_TRUE(ec);
}

// A save that cannot be completed leaves the earlier file untouched and no temporary behind.
TEST(Archive, FailedSaveKeepsEarlierFile) {
    testsupport::TempDir dir;
    const auto target = dir / "w.qpw";
    CArchive first;
    first.writeInt32(110);
    std::error_code ec;
    ASSERT_TRUE(first.saveToFile(target, ec)) << ec.message();

    // The temporary name is taken by a folder: the write cannot start.
    std::filesystem::create_directory(dir / "w.qpw.tmp");
    CArchive second;
    second.writeInt32(999);
    second.writeString("never written");
    EXPECT_FALSE(second.saveToFile(target, ec));
    EXPECT_TRUE(ec);
    // The folder is removed so the later successful save can use the temporary name.
    std::filesystem::remove(dir / "w.qpw.tmp");

    CArchive in = CArchive::loadFile(target, ec);
    ASSERT_FALSE(ec);
    // A size of 4 shows that none of the 999 or the text reached the target.
    EXPECT_EQ(in.buffer().size(), 4u);
    EXPECT_EQ(in.readInt32(), 110);

    // A successful save replaces the file and leaves no temporary.
    ASSERT_TRUE(second.saveToFile(target, ec)) << ec.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "w.qpw.tmp"));
    CArchive again = CArchive::loadFile(target, ec);
    EXPECT_EQ(again.readInt32(), 999);
}
