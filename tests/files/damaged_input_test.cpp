// Random, truncated and corrupted inputs: nothing may crash, hang or read outside its block.
// Run under the sanitizer build to catch out-of-bounds reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "files/byte_io.h"
#include "files/measurement_conversion.h"
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/pd_file.h"
#include "files/raw_record.h"
#include "files/raw_walk.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "platform/prompter.h"
#include "record_fixtures.h"
#include "support/temp_dir.h"

using namespace files;
using fixtures::Bytes;

namespace {

// Walks a block both ways and checks every record found lies inside it with a valid checksum.
std::pair<size_t, size_t> walkBothWays(const uint8_t* block, size_t size) {
    // Exact-size copy so that any read past the end is caught by the sanitizer.
    std::vector<uint8_t> copy(block, block + size);
    // The cursor walks the copy, not the caller's block, so every record pointer it returns can be
    // measured against copy.data().
    CPdDataBuffer cur(copy.data(), copy.size());
    size_t forward = 0;
    // Counts the records the forward walk returns; truncation tests compare this count with the
    // expected number of complete records.
    for (auto r = cur.FirstRecord(255); r; r = cur.NextRecord()) {
        const size_t at = static_cast<size_t>(r - copy.data());
        const size_t bytes = cur.CurrentRecordSize();
        EXPECT_LE(at + bytes, copy.size());
        // The stored checksum is the last word of the record and covers the bytes / 2 - 1 words
        // before it.
        EXPECT_EQ(RecordChecksumWords(r, bytes / 2 - 1), readU16(r + bytes - 2));
        (void)RecordTime(r);
        ++forward;
    }
    size_t backward = 0;
    // The backward walk is counted separately, and callers expect both directions to find the same
    // records.
    for (auto r = cur.LastRecord(255); r; r = cur.PreviousRecord()) {
        EXPECT_LE(static_cast<size_t>(r - copy.data()) + cur.CurrentRecordSize(), copy.size());
        ++backward;
    }
    // The cursor is rewound before seeking, and the loop runs until SeekRecordAfter returns false;
    // it checks only that seeking ends and stays in bounds.
    cur.setPosition(0);
    while (cur.SeekRecordAfter(255, CSystemTime(2026, 3, 1, 12, 1, 0))) {
    }
    (void)cur.FirstRecordTime(0x2B);
    (void)cur.LastRecordTime(0x2B);
    return {forward, backward};
}

// Raw-file consumer that checks each record WalkRawFile passes on. It converts every data record
// and counts text and data records together.
struct Checker : IRawRecordConsumer {
    PlanRecordBuffer out;
    size_t count = 0;
    RawWalkAction OnTextRecord(const uint8_t* r, size_t n, uint8_t, const std::string&) override {
        EXPECT_TRUE(IsValidRecord(r, n));
        ++count;
        return RawWalkAction::Continue;
    }
    RawWalkAction OnRecord(const uint8_t* r, size_t n) override {
        EXPECT_TRUE(IsValidRecord(r, n));
        // Convert from an exact-size copy: the conversion must stay inside the record.
        std::vector<uint8_t> copy(r, r + n);
        int plan = 0;
        uint8_t id = 0;
        // A failed conversion is acceptable, but any record it does produce must carry a checksum
        // that matches its own words.
        if (ConvertMeasurementRecord(copy.data(), {4, 4, 1}, out, plan, id)) {
            EXPECT_EQ(RecordChecksumWords(out.data(), out.size() / 2 - 1), readU16(out.data() + out.size() - 2));
        }
        ++count;
        return RawWalkAction::Written;
    }
};

// Builds a plan file with a header, one text record and twelve measurement records, one minute
// apart from 12:00. Beams cycle through 3 to 5, and record i has 1 + 3i cells.
Bytes validPlanFile(size_t& records) {
    Bytes f = fixtures::planHeader();
    fixtures::append(f, fixtures::rawTextRecord("GETALL"));
    records = 0;
    for (int i = 0; i < 12; ++i, ++records) {
        CSystemTime t(2026, 3, 1, 12, i, 0);
        fixtures::append(f, fixtures::measurement(t, 3 + i % 3, 1 + i * 3));
    }
    return f;
}

} // namespace

TEST(DamagedInput, RandomBytesEverywhere) {
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    std::mt19937 rng(42);
    // Sixty buffers, each of 0 to 3999 bytes.
    for (int round = 0; round < 60; ++round) {
        Bytes b(rng() % 4000);
        // Bias towards sync bytes and plan identifiers to reach the deeper checks.
        for (auto& x : b) {
            const unsigned k = rng() % 8;
            // Three bytes in eight are forced to 0xA5, 0x2B or 0x0A (one in eight each), so that
            // record starts appear often enough to reach the checks behind them; the rest are
            // random.
            x = static_cast<uint8_t>(k == 0 ? 0xA5 : k == 1 ? 0x2B : k == 2 ? 0x0A : rng());
        }
        walkBothWays(b.data(), b.size());

        // The same bytes are then read through CPdFile, a memory map and the raw walker.
        const auto prf = dir / "random_A0.prf";
        fixtures::writeFile(prf, b);
        CPdFile file;
        file.Open(prf);
        CMemMapFile map;
        // The view is walked only when mapping succeeds; a failed mapping is not an error here.
        if (map.MapFile(prf)) {
            const uint8_t* view = map.Lock();
            ASSERT_NE(view, nullptr);
            walkBothWays(view, map.GetViewSize());
            map.Close();
        }

        const auto raw = dir / "random.kelpa";
        fixtures::writeFile(raw, b);
        Checker checker;
        // Even pure noise must let the raw walk run to its end.
        EXPECT_EQ(WalkRawFile(raw, {}, checker), RawWalkResult::Completed);
    }
}

TEST(DamagedInput, TruncatedAndCorruptedPlanFiles) {
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    size_t records = 0;
    const Bytes full = validPlanFile(records);
    std::vector<size_t> ends; // end offset of each measurement record
    {
        CPdDataBuffer cur(full.data(), full.size());
        for (auto r = cur.FirstRecord(0x2B); r; r = cur.NextRecord())
            ends.push_back(static_cast<size_t>(cur.CurrentRecordPosition()) + cur.CurrentRecordSize());
    }
    ASSERT_EQ(ends.size(), records);

    const auto path = dir / "cut_A0.prf";
    // The step grows with len % 17, giving lengths 0, 1, 3, 7, 15, 31, 46 and so on, which covers
    // the start finely and the rest sparsely.
    for (size_t len = 0; len <= full.size(); len += 1 + len % 17) {
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
        // A record counts as complete only if its last byte lies within the cut.
        const size_t complete = static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= len; }));
        EXPECT_EQ(walkBothWays(cut.data(), cut.size()), std::make_pair(complete, complete)) << len;
        fixtures::writeFile(path, cut);
        CPdFile file;
        file.EnableMessages(false);
        const bool ok = file.Open(path);
        // Opening must succeed for every non-empty cut and fail only for an empty file.
        EXPECT_EQ(ok, len > 0);
        if (ok && complete > 0) {
            // Record i is stamped 12:i, so the last complete record shows minute complete - 1.
            EXPECT_EQ(file.LastTime(), CSystemTime(2026, 3, 1, 12, static_cast<int>(complete - 1), 0));
        }
    }

    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = full;
        // Between one and eight bytes are overwritten, and then up to 199 bytes are cut from the
        // end.
        for (int flips = 1 + rng() % 8; flips > 0; --flips) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        damaged.resize(damaged.size() - rng() % 200);
        walkBothWays(damaged.data(), damaged.size());
        fixtures::writeFile(path, damaged);
        CPdFile file;
        file.EnableMessages(false);
        // Damage must not stop the file from opening, and the reported cell count must not be
        // negative.
        EXPECT_TRUE(file.Open(path));
        EXPECT_GE(file.Cells(), 0);
    }
}

TEST(DamagedInput, TruncatedAndCorruptedRawFiles) {
    testsupport::TempDir dir;
    Bytes full = fixtures::rawTextRecord("GETALL");
    for (int i = 0; i < 20; ++i) {
        fixtures::KelpaFields f;
        // Beams cycle from 1 to 5 and cells grow by 7 per record, from 0 to 133, while the
        // identifier alternates between 0x15 and 0x16.
        f.beams = 1 + i % 5;
        f.cells = static_cast<unsigned>(i * 7);
        fixtures::append(full, fixtures::rawRecord(i % 2 ? 0x16 : 0x15, fixtures::kelpaData(f)));
    }
    // Records whose beams/cells word claims more profile data than they carry.
    for (unsigned beams : {4u, 15u}) {
        fixtures::KelpaFields f;
        f.beams = beams;
        f.cells = 1;
        Bytes d = fixtures::kelpaData(f);
        // The low 10 bits, 0x3FF, claim 1023 cells, and the top 4 bits carry the beam count,
        // giving 0x43FF for 4 beams and 0xF3FF for 15, while the data holds profile data for only
        // one cell.
        writeU16(d.data() + 30, static_cast<uint16_t>(0x3FF | (beams << 12)));
        fixtures::append(full, fixtures::rawRecord(0x16, d));
    }
    // A record with only a version byte tests reads of fields that the record does not contain.
    fixtures::append(full, fixtures::rawRecord(0x16, {3})); // version byte only
    const auto path = dir / "damaged.kelpa";
    std::mt19937 rng(99);
    for (int round = 0; round < 150; ++round) {
        Bytes damaged = full;
        for (int flips = rng() % 6; flips > 0; --flips) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        // rng() % size is always less than size, so the cut removes up to size - 1 bytes and at
        // least one byte always remains.
        damaged.resize(damaged.size() - rng() % damaged.size());
        fixtures::writeFile(path, damaged);
        Checker checker;
        EXPECT_EQ(WalkRawFile(path, {}, checker), RawWalkResult::Completed);
    }
}
