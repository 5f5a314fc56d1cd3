/*
 * Tests WalkRawFile, which scans a file on disk for raw records and passes each valid one to an
 * IRawRecordConsumer, returning Completed, Stopped or OpenFailed. Recorder collects what is
 * delivered and decides what each callback returns. walk writes a byte vector to a temporary file
 * and runs WalkRawFile on it. referenceWalk repeats the scan in memory one byte at a time, so the
 * large random test can require the block-wise reader to deliver exactly the same records. The
 * cases cover resynchronising after garbage and bad checksums, truncated tails, progress
 * reporting, stopping early and unopenable paths.
 */
#include "files/raw_walk.h"

#include <gtest/gtest.h>

#include <random>

#include "files/byte_io.h"
#include "files/raw_record.h"
#include "files/record_checksum.h"
#include "platform/prompter.h"
#include "record_fixtures.h"
#include "support/temp_dir.h"

using namespace files;
using fixtures::Bytes;

namespace {

// Consumer for every walk here: a test sets recordAction and stopAfter before the walk and reads
// the collected vectors afterwards.
struct Recorder : IRawRecordConsumer {
    std::vector<Bytes> records;   // every delivered record, in order
    // texts and textIds get one entry per text record and stay parallel to each other, but not to
    // records, which also holds plain records.
    std::vector<std::string> texts;
    std::vector<uint8_t> textIds;
    // Returned by OnRecord for plain records; ProgressAndStop shows that only records answered
    // with Written advance the progress bar.
    RawWalkAction recordAction = RawWalkAction::Written;
    // Both callbacks return Stop once records holds this many entries; the default is never
    // reached in practice.
    size_t stopAfter = SIZE_MAX;

    // Text records are answered only with Continue or Stop, never with recordAction.
    RawWalkAction OnTextRecord(const uint8_t* r, size_t n, uint8_t id, const std::string& text) override {
        records.emplace_back(r, r + n);
        texts.push_back(text);
        textIds.push_back(id);
        return records.size() >= stopAfter ? RawWalkAction::Stop : RawWalkAction::Continue;
    }
    RawWalkAction OnRecord(const uint8_t* r, size_t n) override {
        records.emplace_back(r, r + n);
        return records.size() >= stopAfter ? RawWalkAction::Stop : recordAction;
    }
};

// The walk done the slow way, byte by byte over the whole file in memory.
std::vector<Bytes> referenceWalk(const Bytes& b) {
    std::vector<Bytes> out;
    size_t p = 0;
    // A header needs 10 bytes, so fewer remaining bytes end the scan.
    while (p + 10 <= b.size()) {
        // An invalid header at p moves the search on by a single byte.
        if (!IsValidHeader(b.data() + p)) { ++p; continue; }
        // Record length is the 10-byte header plus the data length stored at offset 4; a 40-byte
        // data part gives 50.
        const size_t total = 10 + readU16(b.data() + p + 4);
        // A record running past the end stops the scan instead of resuming one byte later, which
        // is what TruncatedLastRecordEndsTheWalk expects of the real walker.
        if (p + total > b.size()) break;
        // A data checksum mismatch against the value at offset 6 also resumes one byte on, so a
        // record nested inside damaged data is still found.
        if (RecordChecksum(b.data() + p + 10, total - 10) != readU16(b.data() + p + 6)) { ++p; continue; }
        out.emplace_back(b.begin() + p, b.begin() + p + total);
        // After a good record the scan jumps past it, so bytes inside its data are never tested as
        // headers.
        p += total;
    }
    return out;
}

std::vector<Bytes> walk(const testsupport::TempDir& dir, const Bytes& file, Recorder& rec,
                        std::vector<int>* progress = nullptr) {
    // Every call rewrites the same file name in the given directory.
    const auto path = dir / "walk.kelpa";
    fixtures::writeFile(path, file);
    // An empty ProgressFn is passed when no vector is given.
    platform::ProgressFn fn;
    if (progress) fn = [progress](int p) { progress->push_back(p); };
    // EXPECT rather than ASSERT, so the records are still returned when the result differs.
    EXPECT_EQ(WalkRawFile(path, fn, rec), RawWalkResult::Completed);
    return rec.records;
}

} // namespace

TEST(RawWalk, ResynchronisesByteByByte) {
    testsupport::TempDir dir;
    const Bytes text = fixtures::rawTextRecord("  GETALL\r\n", 0x12);
    const Bytes a = fixtures::rawRecord(0x16, {3, 0, 1, 2, 3});
    const Bytes inner = fixtures::rawRecord(0x15, {3, 9, 9});
    // An outer record whose data checksum is wrong but whose data holds a valid record.
    Bytes outerData(3, 0x55);
    fixtures::append(outerData, inner);
    outerData.push_back(0x77);
    Bytes outer = fixtures::rawRecord(0x16, outerData);
    // Flipping a bit of the stored data checksum makes the outer data fail its check; recomputing
    // the header checksum over bytes 0 to 7 keeps the header valid, so only the data test rejects
    // it and the walker resynchronises into inner, 13 bytes into outer.
    outer[6] ^= 0x01;
    writeU16(outer.data() + 8, RecordChecksum(outer.data(), 8));
    // A header whose header-size byte is 11.
    Bytes wrongSize = fixtures::rawRecord(0x16, {3, 1});
    // The header checksum is recomputed after this change, so the size byte alone disqualifies the
    // header.
    wrongSize[1] = 11;
    writeU16(wrongSize.data() + 8, RecordChecksum(wrongSize.data(), 8));

    Bytes file = {0xA5, 0xA5, 0x00, 0x13, 0xA5, 0x0A}; // garbage, including sync bytes
    fixtures::append(file, text);
    fixtures::append(file, wrongSize);
    fixtures::append(file, outer);
    fixtures::append(file, a);
    Recorder rec;
    const auto got = walk(dir, file, rec);
    // wrongSize and outer yield nothing; the nested record is found between the text record and a.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], text);
    EXPECT_EQ(got[1], inner);
    EXPECT_EQ(got[2], a);
    ASSERT_EQ(rec.texts.size(), 1u);
    // The text arrives without the leading spaces and trailing CR LF of the stored bytes, and its
    // identifier comes from the first data byte.
    EXPECT_EQ(rec.texts[0], "GETALL");
    EXPECT_EQ(rec.textIds[0], 0x12);
}

TEST(RawWalk, TruncatedLastRecordEndsTheWalk) {
    testsupport::TempDir dir;
    const Bytes a = fixtures::rawRecord(0x16, Bytes(40, 3));
    const Bytes b = fixtures::rawRecord(0x15, Bytes(40, 3));
    // b is 50 bytes, so the cuts are 1, 8, ..., 43; at 43 only 7 bytes of b remain, too few even
    // for a header.
    for (size_t cut = 1; cut < b.size(); cut += 7) {
        Bytes file = a;
        fixtures::append(file, b);
        file.resize(file.size() - cut);
        Recorder rec;
        const auto got = walk(dir, file, rec);
        ASSERT_EQ(got.size(), 1u) << cut;
        EXPECT_EQ(got[0], a);
    }
    // An empty file walks to its end with nothing delivered.
    Recorder rec;
    // Even an empty file must report Completed.
    EXPECT_TRUE(walk(dir, {}, rec).empty());
}

TEST(RawWalk, ProgressAndStop) {
    testsupport::TempDir dir;
    Bytes file;
    // Fifty records of 10 + 90 = 100 bytes make a 5000-byte file; each data part repeats its
    // index.
    for (int i = 0; i < 50; ++i) fixtures::append(file, fixtures::rawRecord(0x16, Bytes(90, static_cast<uint8_t>(i))));
    std::vector<int> progress;
    Recorder rec;
    walk(dir, file, rec, &progress);
    // At least the opening 0, one intermediate value and the final 100.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    // Values between the first and the last must strictly increase, so no percentage is reported
    // twice.
    for (size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    // Record 49 starts at 49 * 100 bytes of 5000: the last percentage reported before 100 is 98.
    EXPECT_EQ(progress[progress.size() - 2], 98);

    // Records not written out do not move the bar.
    progress.clear();
    Recorder quiet;
    // Continue instead of Written: only the opening 0 and the final 100 remain.
    quiet.recordAction = RawWalkAction::Continue;
    walk(dir, file, quiet, &progress);
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));

    Recorder stopper;
    stopper.stopAfter = 3;
    const auto path = dir / "stop.kelpa";
    fixtures::writeFile(path, file);
    // An empty ProgressFn is accepted, and Stop from the third callback ends the walk with no
    // further records delivered.
    EXPECT_EQ(WalkRawFile(path, {}, stopper), RawWalkResult::Stopped);
    EXPECT_EQ(stopper.records.size(), 3u);
}

TEST(RawWalk, UnopenableFileIsReported) {
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompter;
    // ScopedPrompter sends messages to the scripted prompter for the rest of this test, which
    // records each one.
    platform::ScopedPrompter scope(prompter);
    Recorder rec;
    const auto missing = dir / "missing.kelpa";
    EXPECT_EQ(WalkRawFile(missing, {}, rec), RawWalkResult::OpenFailed);
    EXPECT_EQ(WalkRawFile(dir.path(), {}, rec), RawWalkResult::OpenFailed);
    // Each failed open adds exactly one message: the path, a carriage return, then the system's
    // error text.
    ASSERT_EQ(prompter.entries().size(), 2u);
    EXPECT_EQ(prompter.entries()[0].text, missing.string() + "\rNo such file or directory");
    EXPECT_EQ(prompter.entries()[1].text, dir.path().string() + "\rIs a directory");
}

TEST(RawWalk, MatchesByteWiseWalkAcrossBlockBoundaries) {
    // Several MiB of records of all sizes mixed with damage, so that records straddle the
    // reader's blocks; the result must equal the plain byte-wise walk.
    testsupport::TempDir dir;
    // Fixed seed, so the file and the expected record count are the same on every run.
    std::mt19937 rng(1234);
    Bytes file;
    while (file.size() < 5u * 1024 * 1024) {
        // One draw in ten makes a run of up to 39 garbage bytes, two thirds of them the sync value
        // 0xA5, so false header starts are common.
        const unsigned kind = rng() % 10;
        if (kind == 0) {
            for (unsigned i = rng() % 40; i > 0; --i) file.push_back(static_cast<uint8_t>(rng() % 3 ? 0xA5 : rng()));
        } else {
            // Kind 1 makes records of 60000 to 64999 data bytes, under the 16-bit limit rawRecord
            // enforces and long enough to span reader blocks; the rest hold up to 2999 bytes.
            const size_t size = kind == 1 ? 60000 + rng() % 5000 : rng() % 3000;
            Bytes data(size);
            for (auto& x : data) x = static_cast<uint8_t>(rng());
            Bytes r = fixtures::rawRecord(static_cast<uint8_t>(0x15 + rng() % 4), data);
            // Flipping one bit changes the word sum, so the data checksum fails and the walker
            // must resynchronise inside this record.
            if (kind == 2 && size > 0) r[10 + rng() % size] ^= 0x40; // bad data checksum
            fixtures::append(file, r);
        }
    }
    fixtures::append(file, fixtures::rawRecord(0x16, Bytes(500, 1)));
    // The last record keeps 410 of its 510 bytes, so both walks end before it.
    file.resize(file.size() - 100); // truncated last record
    Recorder rec;
    const auto got = walk(dir, file, rec);
    const auto expected = referenceWalk(file);
    // Makes sure the generated file holds enough good records for the comparison to mean
    // something.
    ASSERT_GT(expected.size(), 300u);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}
