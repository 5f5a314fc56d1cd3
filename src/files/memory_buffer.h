#pragma once
// Read-only stream buffer over a block of memory (a mapped plan file) and the record cursor
// that documents walk plan files with.
#include <array>
#include <cstddef>
#include <cstdint>
#include <streambuf>

#include "files/system_time.h"

namespace quillmere {

// A std::streambuf over [start, start + size). The get area is a window of at most `window`
// bytes (2^30 by default) that moves with the read position. Seeks relative to the start,
// the current position and the end; one character can be put back (only the character that
// is there: the block is never written).
class memorybuf : public std::streambuf {
public:
    static constexpr size_t kMaxWindow = size_t(1) << 30;

    memorybuf(const char* start, size_t size, size_t window = kMaxWindow);

    const char* start() const { return start_; }
    size_t size() const { return size_; }
    // Absolute read position, 0..size.
    size_t position() const { return static_cast<size_t>(gptr() - start_); }
    // False (unchanged) for a position outside 0..size.
    bool setPosition(size_t pos);
    // Characters left after the read position.
    size_t remaining() const { return size_ - position(); }

protected:
    int_type underflow() override;
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    void placeWindow(size_t pos);

    const char* start_;
    size_t size_;
    size_t window_;
};

} // namespace quillmere

namespace files {

// A memory buffer with the bookkeeping of a record cursor.
class CMemDataBuffer : public quillmere::memorybuf {
public:
    static constexpr int kStatePassedEnd = 2; // the end (or the start) of the block was passed

    CMemDataBuffer(const uint8_t* block, size_t size, int value1 = 0, int value2 = 0, int value3 = 0,
                   size_t window = kMaxWindow);

    const uint8_t* BlockStart() const { return reinterpret_cast<const uint8_t*>(start()); }
    size_t BlockSize() const { return size(); }
    const uint8_t* CurrentRecord() const { return current_; }
    // Stream position of the current record, -1 when there is none.
    int64_t CurrentRecordPosition() const { return currentPos_; }
    int State() const { return state_; }
    uint8_t Filter() const { return filter_; }

    // Kept for the owner; the cursor does not use them.
    std::array<CSystemTime, 3> ownerTimes{};
    std::array<int, 3> ownerValues{};

protected:
    const uint8_t* current_ = nullptr;
    int64_t currentPos_ = -1;
    int state_ = 0;
    uint8_t filter_ = 255;
};

// Walks the valid plan-file records of a block. A record is valid when it starts with 0xA5,
// its identifier passes the filter (the filter value, or any measurement identifier for 255),
// its size field is neither 0 nor 0xFFFF, it lies wholly inside the block and its checksum
// matches. Records are never read outside the block.
class CPdDataBuffer : public CMemDataBuffer {
public:
    static constexpr uint8_t kAnyMeasurement = 255;

    CPdDataBuffer(const uint8_t* block, size_t size, int value1 = 0, int value2 = 0, int value3 = 0,
                  size_t window = kMaxWindow);

    static bool IsMeasurementId(uint8_t id);
    static bool PassesFilter(uint8_t id, uint8_t filter);

    // Each returns the record (also kept as the current record) or null; after a forward find
    // the position is just after the record, after a backward find at the record's start.
    const uint8_t* FirstRecord(uint8_t filter);
    const uint8_t* NextRecord();
    const uint8_t* LastRecord(uint8_t filter);
    const uint8_t* PreviousRecord();
    // Advances to the first valid record whose time is later than `time`.
    bool SeekRecordAfter(uint8_t filter, const CSystemTime& time);
    // Time of the first / last record passing the filter; null when there is none. The cursor
    // is left as it was.
    CSystemTime FirstRecordTime(uint8_t filter);
    CSystemTime LastRecordTime(uint8_t filter);

    // Size in bytes of the current record (0 when none).
    size_t CurrentRecordSize() const;

private:
    // Size of a valid record starting at `p`, or 0.
    size_t validRecordAt(size_t p) const;
    // Next valid record at or after `from`; sets the cursor. Null at the end.
    const uint8_t* scanForward(size_t from, const CSystemTime* after);
};

} // namespace files
