/*
 * Exercises two readers over bytes held in memory: quillmere::memorybuf as the source of an
 * std::istream, read through windows of several sizes, and CPdDataBuffer as a cursor that finds
 * records in a block. The cursor tests share one block holding a plan header, a text record,
 * broken candidates, a damaged copy and a record cut short. They check that forward and backward
 * walks, time lookups and seeks deliver only the four valid measurement records.
 */
#include "files/memory_buffer.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>

#include "files/plan_record.h"
#include "files/record_time.h"
#include "record_fixtures.h"

using namespace files;
using fixtures::Bytes;

TEST(MemoryBuf, ReadsSeeksAndPutsBackAcrossWindows) {
    const std::string text = "0123456789ABCDEFGHIJ";
    // Window 1 refills on every character, 7 does not divide the 20 bytes, 20 fits the text
    // exactly and 64 is larger than it, so reads meet window edges in different places.
    for (size_t window : {size_t(1), size_t(7), size_t(20), size_t(64)}) {
        SCOPED_TRACE(window);
        quillmere::memorybuf buf(text.data(), text.size(), window);
        std::istream in(&buf);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, text);

        in.clear();
        in.seekg(5);
        EXPECT_EQ(in.get(), '5');
        // Offset -3 from the end of 20 bytes is position 17, 'H'; from 18 one more step skips 'I'
        // and reads 'J' at 19, after which nothing is left.
        in.seekg(-3, std::ios::end);
        EXPECT_EQ(in.get(), 'H');
        in.seekg(1, std::ios::cur);
        EXPECT_EQ(in.get(), 'J');
        EXPECT_EQ(in.get(), std::char_traits<char>::eof());

        in.clear();
        in.seekg(7);
        EXPECT_EQ(in.get(), '7');
        in.unget();
        in.unget(); // crosses the start of the window for window 7
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.get(), '6');
        // After '6' is read the get position is 7, so 20 - 7 = 13 characters remain whatever the
        // window size.
        EXPECT_EQ(buf.in_avail(), 13);
        // putback of a character that differs from the one before the get position is refused, and
        // the stream records that as badbit.
        in.putback('X'); // not the character that is there
        EXPECT_TRUE(in.bad());

        in.clear();
        in.seekg(0);
        in.unget(); // nothing before the start
        EXPECT_FALSE(in.good());
        in.clear();
        char block[12] = {};
        in.seekg(4);
        in.read(block, 11);
        EXPECT_EQ(std::string(block, 11), "456789ABCDE");
        // Seeks are bounded to 0..20: one past the end and 21 before it both fail with -1, while
        // the end itself is accepted.
        EXPECT_EQ(buf.pubseekoff(1, std::ios::end), std::streampos(-1));
        EXPECT_EQ(buf.pubseekoff(-21, std::ios::end), std::streampos(-1));
        EXPECT_EQ(buf.pubseekoff(0, std::ios::end), std::streampos(20));
        // At the end no characters remain, and -1 is reported rather than 0.
        EXPECT_EQ(buf.in_avail(), -1);
    }
    // A null pointer with size 0 is an empty buffer: the first get already reports end of file.
    quillmere::memorybuf empty(nullptr, 0);
    std::istream in(&empty);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

namespace {

// The block together with the expected answers: the start offset and time of each valid
// measurement record, in file order.
struct CursorFile {
    Bytes bytes;
    std::vector<size_t> offsets; // of the valid measurement records
    std::vector<CSystemTime> times;
};

// Header, text record, damage and four valid measurement records, then one cut short.
CursorFile cursorFile() {
    CursorFile f;
    f.bytes = fixtures::planHeader();
    fixtures::append(f.bytes, fixtures::rawTextRecord("GETALL"));
    // Candidates with sizes 0 and 0xFFFF, and one whose size runs past the end of the block.
    fixtures::append(f.bytes, {0xA5, 0x2B, 0x00, 0x00, 0xA5, 0x2B, 0xFF, 0xFF, 0xA5, 0x2B, 0x00, 0x70, 1, 2});
    // Record i has minute i and 100 * i milliseconds, so neighbouring records are a minute apart
    // and lookups can be checked to the millisecond.
    for (int i = 0; i < 4; ++i) {
        const CSystemTime t(2026, 3, 1, 12, i, 0, 100 * i);
        Bytes m = fixtures::measurement(t, 4, 10, static_cast<uint32_t>(i + 1));
        if (i == 2) { // a damaged copy first: wrong checksum
            Bytes bad = m;
            bad[40] ^= 1;
            fixtures::append(f.bytes, bad);
        }
        // The offset is taken after the damaged copy is appended, so it points at the good record
        // that follows it.
        f.offsets.push_back(f.bytes.size());
        f.times.push_back(t);
        fixtures::append(f.bytes, m);
    }
    // Dropping the last 3 bytes leaves a record whose stated size runs past the end of the block.
    Bytes cut = fixtures::measurement(CSystemTime(2026, 3, 1, 13), 4, 10);
    cut.resize(cut.size() - 3);
    fixtures::append(f.bytes, cut);
    return f;
}

} // namespace

TEST(PdDataBuffer, WalksForwardAndBackward) {
    const CursorFile f = cursorFile();
    CPdDataBuffer cur(f.bytes.data(), f.bytes.size(), 1, 2, 3);
    EXPECT_EQ(cur.ownerValues[1], 2);
    EXPECT_EQ(cur.BlockStart(), f.bytes.data());

    // Both filters have to produce exactly the same offsets, so neither lets the configuration,
    // text or damaged records through.
    for (uint8_t filter : {uint8_t(0x2B), uint8_t(255)}) {
        std::vector<size_t> seen;
        for (auto r = cur.FirstRecord(filter); r; r = cur.NextRecord()) {
            seen.push_back(static_cast<size_t>(cur.CurrentRecordPosition()));
            EXPECT_EQ(r, f.bytes.data() + seen.back());
            EXPECT_EQ(cur.State(), 0);
            // While on a record the cursor's position is just past it: the record's start plus its
            // size.
            EXPECT_EQ(cur.position(), seen.back() + cur.CurrentRecordSize());
        }
        EXPECT_EQ(seen, f.offsets); // the cut-short record is never delivered
        EXPECT_EQ(cur.State(), CMemDataBuffer::kStatePassedEnd);
        EXPECT_EQ(cur.CurrentRecord(), nullptr);
        EXPECT_EQ(cur.NextRecord(), nullptr);

        // Walking backward and inserting each offset at the front rebuilds forward order, so the
        // result compares directly with the forward offsets.
        std::vector<size_t> back;
        for (auto r = cur.LastRecord(filter); r; r = cur.PreviousRecord())
            back.insert(back.begin(), static_cast<size_t>(r - f.bytes.data()));
        EXPECT_EQ(back, f.offsets);
        EXPECT_EQ(cur.State(), CMemDataBuffer::kStatePassedEnd);
    }
    // Other filters find the configuration records.
    EXPECT_EQ(cur.FirstRecord(kIdHardwareConfig), f.bytes.data());
    // The user configuration starts 272 bytes in, after the hardware and head records, and no
    // further record matches that filter.
    EXPECT_EQ(cur.FirstRecord(kIdUserConfig), f.bytes.data() + 272);
    EXPECT_EQ(cur.NextRecord(), nullptr);
}

TEST(PdDataBuffer, SeekAfterTimeAndRecordTimes) {
    const CursorFile f = cursorFile();
    CPdDataBuffer cur(f.bytes.data(), f.bytes.size());
    EXPECT_EQ(cur.FirstRecordTime(0x2B), f.times.front());
    EXPECT_EQ(cur.LastRecordTime(0x2B), f.times.back());
    EXPECT_EQ(cur.position(), 0u); // left as it was
    // An identifier with no records yields a null time rather than a failure.
    EXPECT_TRUE(cur.FirstRecordTime(0x6A).IsNull());

    // The record stamped exactly times[1] is skipped and the seek lands on offsets[2]: only a
    // strictly later time matches.
    ASSERT_TRUE(cur.SeekRecordAfter(0x2B, f.times[1]));
    EXPECT_EQ(static_cast<size_t>(cur.CurrentRecordPosition()), f.offsets[2]);
    // Milliseconds count: one millisecond before the record's time finds it.
    CSystemTime justBefore = f.times[3];
    ASSERT_TRUE(justBefore.AddMilliseconds(-1));
    ASSERT_TRUE(cur.SeekRecordAfter(0x2B, justBefore));
    EXPECT_EQ(static_cast<size_t>(cur.CurrentRecordPosition()), f.offsets[3]);
    // From the start nothing is later than the last record's time, so the seek fails, leaves the
    // cursor past the end and reports position -1.
    cur.setPosition(0);
    EXPECT_FALSE(cur.SeekRecordAfter(0x2B, f.times[3]));
    EXPECT_EQ(cur.State(), CMemDataBuffer::kStatePassedEnd);
    EXPECT_EQ(cur.CurrentRecordPosition(), -1);
}

TEST(PdDataBuffer, TinyAndEmptyBlocks) {
    CPdDataBuffer none(nullptr, 0);
    EXPECT_EQ(none.FirstRecord(255), nullptr);
    EXPECT_EQ(none.LastRecord(255), nullptr);
    EXPECT_TRUE(none.LastRecordTime(255).IsNull());
    // A record of 12 bytes at the very end: the forward walk needs more than 10 bytes left,
    // the backward one at least 10.
    Bytes rec(12, 0);
    fixtures::finishPlanRecord(rec, 0x2B);
    CPdDataBuffer small(rec.data(), rec.size());
    EXPECT_EQ(small.FirstRecord(255), rec.data());
    EXPECT_EQ(small.LastRecord(255), rec.data());
    // The only record sits at the block's start, so there is nothing before it.
    EXPECT_EQ(small.PreviousRecord(), nullptr);
}
