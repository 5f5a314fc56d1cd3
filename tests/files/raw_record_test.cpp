/*
 * Checks the raw record primitives: header and whole-record validity with their checksums, text
 * extraction from text records, BCD conversion, and decoding of the clock kept in record headers.
 * Records are built by the fixtures or by hand, then single bytes are changed to show which check
 * each byte belongs to.
 */
#include "files/raw_record.h"
#include "files/record_time.h"

#include <gtest/gtest.h>

#include "files/byte_io.h"
#include "files/record_checksum.h"
#include "record_fixtures.h"

using namespace files;
using fixtures::Bytes;

TEST(RawRecord, HeaderAndRecordValidity) {
    const Bytes good = fixtures::rawRecord(0x16, {1, 2, 3, 4, 5}); // odd data length
    EXPECT_TRUE(IsValidHeader(good.data()));
    EXPECT_TRUE(IsValidRecord(good.data()));
    EXPECT_TRUE(IsValidRecord(good.data(), good.size()));
    EXPECT_FALSE(IsValidRecord(good.data(), good.size() - 1)); // does not fit
    // The odd last byte counts as the high byte of a word.
    EXPECT_EQ(readU16(good.data() + 6), static_cast<uint16_t>(0xB58C + 0x0201 + 0x0403 + 0x0500));

    // With no data the checksum is 0xB58C itself; for data 1..5 it is 0xB58C + 0x0201 + 0x0403 +
    // 0x0500 = 0xC090.
    const Bytes empty = fixtures::rawRecord(0x16, {});
    EXPECT_TRUE(IsValidRecord(empty.data()));
    EXPECT_EQ(readU16(empty.data() + 6), 0xB58C);

    struct Damage { const char* what; size_t at; uint8_t value; bool header; bool record; };
    // A data byte such as offset 12 breaks only the data checksum, while sync, size and identifier
    // bytes break the header.
    const Damage damages[] = {
        {"sync", 0, 0xA4, false, false},
        {"header size 11", 1, 11, false, false},
        {"identifier (header checksum)", 2, 0x17, false, false},
        {"data byte (data checksum)", 12, 0xFF, true, false},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes r = good;
        r[d.at] = d.value;
        EXPECT_EQ(IsValidHeader(r.data()), d.header);
        EXPECT_EQ(IsValidRecord(r.data()), d.record);
    }
    // A header with size byte 11 is not recognised even when its checksum is right.
    Bytes r = good;
    r[1] = 11;
    // The header checksum over the first 8 bytes is stored at offset 8, so this makes it match the
    // changed size byte.
    writeU16(r.data() + 8, RecordChecksum(r.data(), 8));
    EXPECT_FALSE(IsValidHeader(r.data()));
}

TEST(RawRecord, ExtractText) {
    struct Case { Bytes data; bool isText; std::string text; uint8_t id; };
    auto bytes = [](uint8_t id, const std::string& s) {
        Bytes b{id};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    Bytes withZero = bytes(0x10, "  ID,SN=123\r\n");
    withZero.push_back(0);
    withZero.push_back('X'); // after the zero: ignored
    // The first data byte is the text identifier: 0x10, 0x11 and 0x12 count as text, 0x13 and 0x03
    // do not. Leading spaces and trailing tabs, spaces and CR LF are trimmed, and a zero byte ends
    // the text.
    const Case cases[] = {
        {withZero, true, "ID,SN=123", 0x10},
        {bytes(0x11, "no terminator \t"), true, "no terminator", 0x11},
        {bytes(0x12, "A"), true, "A", 0x12},
        {bytes(0x12, ""), true, "", 0x12},   // one data byte: empty text
        {bytes(0x13, "text"), false, "", 0},
        {bytes(0x03, "text"), false, "", 0},
        {Bytes{}, false, "", 0},             // no data: not a text record
    };
    for (const auto& c : cases) {
        const Bytes rec = fixtures::rawRecord(0x33, c.data); // the identifier is not looked at
        std::string text = "unchanged";
        uint8_t id = 0;
        EXPECT_EQ(ExtractRecordText(rec.data(), text, &id), c.isText);
        if (c.isText) {
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST(RecordTime, DecodesBcdClock) {
    EXPECT_EQ(BcdDecode(0x59), 59u);
    EXPECT_EQ(BcdDecode(0xFF), 99u); // clamped to 0x99
    EXPECT_EQ(BcdEncode(125), 0x99);
    EXPECT_EQ(BcdEncode(7), 0x07);

    struct Case { uint8_t id; uint8_t clock[6]; uint16_t ms; CSystemTime expected; };
    // Clock bytes at offsets 4 to 9 are minute, second, day, hour, year and month in BCD; year 89
    // maps to 2089 and 90 to 1990. The 1500 milliseconds at offset 10 carry 23:59:59 on 2025-12-31
    // into the next year.
    const Case cases[] = {
        {0x2B, {0x30, 0x45, 0x01, 0x12, 0x26, 0x03}, 250, CSystemTime(2026, 3, 1, 12, 30, 45, 250)},
        {0x2B, {0x00, 0x00, 0x31, 0x23, 0x89, 0x12}, 0, CSystemTime(2089, 12, 31, 23)},
        {0x2B, {0x00, 0x00, 0x01, 0x00, 0x90, 0x01}, 0, CSystemTime(1990, 1, 1)},
        {0x2B, {0x59, 0x59, 0x31, 0x23, 0x25, 0x12}, 1500, CSystemTime(2026, 1, 1, 0, 0, 0, 500)}, // carries
        {0x05, {0x30, 0x45, 0x01, 0x12, 0x26, 0x03}, 250, CSystemTime(2026, 3, 1, 12, 30, 45, 0)}, // no ms
    };
    for (const auto& c : cases) {
        Bytes r(60, 0);
        r[0] = 0xA5;
        r[1] = c.id;
        writeU16(r.data() + 2, 30);
        std::copy(c.clock, c.clock + 6, r.begin() + 4);
        writeU16(r.data() + 10, c.ms);
        EXPECT_EQ(RecordTime(r.data()), c.expected);
        EXPECT_EQ(RecordTime(r.data(), r.size()), c.expected);
    }
    // A short record: bytes past its end count as zero and are never read.
    Bytes shortRec = {0xA5, 0x2B, 0x03, 0x00, 0x30, 0x45};
    // The size word 3 matches the 6 bytes given, so only minute and second are read and the month
    // stays 0.
    const CSystemTime t = RecordTime(shortRec.data(), shortRec.size());
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wSecond, 45);
    EXPECT_EQ(t.wMonth, 0);
}
