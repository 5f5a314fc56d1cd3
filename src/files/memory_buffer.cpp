/*
 * Gives read-only std::streambuf access to a memory block through a sliding get window of at most
 * kMaxWindow bytes, and adds plan-file record scanning on top. memorybuf moves the window with
 * placeWindow whenever reads, put-backs or seeks leave it, and the stream position is its only
 * cursor. CPdDataBuffer uses that position as its scan cursor. Forward scans look for sync bytes,
 * check length and checksum, set the current record and leave the position after it. Backward
 * scans leave the position at the record start. FirstRecordTime and LastRecordTime save and
 * restore all of this state.
 */
#include "files/memory_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"

namespace quillmere {

memorybuf::memorybuf(const char* start, size_t size, size_t window)
    : start_(start), size_(start ? size : 0), window_(window == 0 ? 1 : std::min(window, kMaxWindow)) {
    placeWindow(0);
}

void memorybuf::placeWindow(size_t pos) {
    char* base = const_cast<char*>(start_);
    if (!base) {
        setg(nullptr, nullptr, nullptr);
        return;
    }
    // Windows are aligned to multiples of window_: window 64 at pos 130 gives [128,192), clipped
    // to the size. At the very end, with size 128 and pos 128, begin would be 128 and the window
    // empty, so it becomes [64,128) and put-back still works.
    size_t begin = pos - pos % window_;
    if (begin == size_ && begin > 0) begin = size_ - std::min(size_, window_); // keep put-back possible at the end
    const size_t end = std::min(size_, begin + window_);
    setg(base + begin, base + pos, base + end);
}

bool memorybuf::setPosition(size_t pos) {
    // Positions up to and including the size are allowed; the size itself is end of data.
    if (pos > size_) return false;
    // A position inside the current window only moves gptr; anything else repositions the window.
    if (start_ && eback() && start_ + pos >= eback() && start_ + pos <= egptr())
        setg(eback(), const_cast<char*>(start_) + pos, egptr());
    else
        placeWindow(pos);
    return true;
}

memorybuf::int_type memorybuf::underflow() {
    // Reached when gptr hits egptr; the window is moved to the current position, and the size is
    // end of file.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const size_t pos = position();
    if (pos >= size_) return traits_type::eof();
    placeWindow(pos);
    return traits_type::to_int_type(*gptr());
}

memorybuf::int_type memorybuf::pbackfail(int_type c) {
    const size_t pos = position();
    // A put-back of eof just steps back one character; any other character must equal the previous
    // one.
    if (pos == 0) return traits_type::eof();
    const char prev = start_[pos - 1];
    if (!traits_type::eq_int_type(c, traits_type::eof()) && traits_type::to_char_type(c) != prev)
        return traits_type::eof();
    // Move the window back so that the previous character is inside it.
    const size_t begin = (pos - 1) - (pos - 1) % window_;
    const size_t end = std::min(size_, begin + window_);
    char* base = const_cast<char*>(start_);
    setg(base + begin, base + pos - 1, base + end);
    return traits_type::to_int_type(prev);
}

// -1 tells the stream that no more characters can come.
std::streamsize memorybuf::showmanyc() {
    const size_t left = remaining();
    return left > 0 ? static_cast<std::streamsize>(left) : -1;
}

std::streamsize memorybuf::xsgetn(char* s, std::streamsize n) {
    if (n <= 0) return 0;
    // Copies straight from the block, bypassing the window, and returns a short count near the
    // end.
    const size_t count = std::min(static_cast<size_t>(n), remaining());
    const size_t pos = position();
    if (count > 0) std::memcpy(s, start_ + pos, count);
    setPosition(pos + count);
    return static_cast<std::streamsize>(count);
}

memorybuf::pos_type memorybuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
    // Only the input side is seekable, and the target must fall in [0, size].
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base;
    if (dir == std::ios_base::beg) base = 0;
    else if (dir == std::ios_base::cur) base = static_cast<off_type>(position());
    else if (dir == std::ios_base::end) base = static_cast<off_type>(size_);
    else return pos_type(off_type(-1));
    // Guard the addition against overflow before range-checking.
    if ((off > 0 && base > std::numeric_limits<off_type>::max() - off)) return pos_type(off_type(-1));
    const off_type target = base + off;
    if (target < 0 || static_cast<uint64_t>(target) > size_) return pos_type(off_type(-1));
    setPosition(static_cast<size_t>(target));
    return pos_type(target);
}

memorybuf::pos_type memorybuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

} // namespace quillmere

namespace files {

CMemDataBuffer::CMemDataBuffer(const uint8_t* block, size_t size, int value1, int value2, int value3, size_t window)
    : memorybuf(reinterpret_cast<const char*>(block), size, window), ownerValues{value1, value2, value3} {}

CPdDataBuffer::CPdDataBuffer(const uint8_t* block, size_t size, int value1, int value2, int value3, size_t window)
    : CMemDataBuffer(block, size, value1, value2, value3, window) {}

bool CPdDataBuffer::IsMeasurementId(uint8_t id) { return id == kIdMeasurement; }

bool CPdDataBuffer::PassesFilter(uint8_t id, uint8_t filter) {
    // kAnyMeasurement accepts any measurement identifier; any other filter must match exactly.
    return filter == kAnyMeasurement ? IsMeasurementId(id) : id == filter;
}

// Returns the record length in bytes, or 0 when the record does not fit. A record needs its 4-byte
// header, the sync byte and an identifier that passes the filter. Its word count may not be 0 or
// 0xFFFF and must fit the block. The checksum of all words but the last must equal that last word.
// Example: 3 words mean 6 bytes, with a checksum of 2 words compared with bytes 4-5.
size_t CPdDataBuffer::validRecordAt(size_t p) const {
    const uint8_t* b = BlockStart();
    const size_t n = BlockSize();
    if (p + 4 > n || b[p] != kSyncByte || !PassesFilter(b[p + 1], filter_)) return 0;
    const uint16_t words = readU16(b + p + 2);
    if (words == 0 || words == 0xFFFF) return 0;
    const size_t bytes = static_cast<size_t>(words) * 2;
    if (bytes > n - p) return 0; // runs past the end of the block
    if (RecordChecksumWords(b + p, words - 1u) != readU16(b + p + bytes - 2)) return 0;
    return bytes;
}

size_t CPdDataBuffer::CurrentRecordSize() const { return current_ ? recordSizeBytes(current_) : 0; }

// Searches for sync bytes only up to 10 bytes before the end. An invalid candidate advances by one
// byte, and with `after`, valid records at or before that time are skipped whole. A hit becomes
// the current record and leaves the position after it. No hit sets kStatePassedEnd and moves to
// the end.
const uint8_t* CPdDataBuffer::scanForward(size_t p, const CSystemTime* after) {
    const uint8_t* b = BlockStart();
    const size_t n = BlockSize();
    // A candidate needs more than 10 bytes before the end of the block.
    while (n > 10 && p < n - 10) {
        const void* hit = std::memchr(b + p, kSyncByte, (n - 10) - p);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
        const size_t bytes = validRecordAt(p);
        if (bytes == 0) {
            ++p;
            continue;
        }
        if (after && RecordTime(b + p, bytes) <= *after) {
            p += bytes;
            continue;
        }
        current_ = b + p;
        currentPos_ = static_cast<int64_t>(p);
        state_ = 0;
        setPosition(p + bytes);
        return current_;
    }
    current_ = nullptr;
    currentPos_ = -1;
    state_ = kStatePassedEnd;
    setPosition(n);
    return nullptr;
}

const uint8_t* CPdDataBuffer::FirstRecord(uint8_t filter) {
    filter_ = filter;
    setPosition(0);
    return NextRecord();
}

// Continues from the position, which a forward scan leaves just after the current record.
const uint8_t* CPdDataBuffer::NextRecord() { return scanForward(position(), nullptr); }

const uint8_t* CPdDataBuffer::LastRecord(uint8_t filter) {
    filter_ = filter;
    setPosition(BlockSize());
    return PreviousRecord();
}

// memrchr searches [0,p), which leaves out the record starting at the current position and each
// rejected candidate. A hit leaves the position at the record's start, so the next call finds the
// one before it.
const uint8_t* CPdDataBuffer::PreviousRecord() {
    const uint8_t* b = BlockStart();
    const size_t n = BlockSize();
    size_t p = position();
    while (p > 0) {
        const void* hit = memrchr(b, kSyncByte, p);
        if (!hit) break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
        // Candidates that start less than 10 bytes before the end are skipped.
        const size_t bytes = (n - p >= 10) ? validRecordAt(p) : 0;
        if (bytes != 0) {
            current_ = b + p;
            currentPos_ = static_cast<int64_t>(p);
            state_ = 0;
            setPosition(p);
            return current_;
        }
    }
    current_ = nullptr;
    currentPos_ = -1;
    state_ = kStatePassedEnd;
    setPosition(0);
    return nullptr;
}

bool CPdDataBuffer::SeekRecordAfter(uint8_t filter, const CSystemTime& time) {
    filter_ = filter;
    // The search starts at the current position, not at the block start.
    return scanForward(position(), &time) != nullptr;
}

CSystemTime CPdDataBuffer::FirstRecordTime(uint8_t filter) {
    // Every piece of scan state is saved and restored, so a peek never disturbs an iteration in
    // progress.
    const auto saved = std::make_tuple(position(), current_, currentPos_, state_, filter_);
    CSystemTime t;
    if (const uint8_t* r = FirstRecord(filter)) t = RecordTime(r);
    std::tie(std::ignore, current_, currentPos_, state_, filter_) = saved;
    setPosition(std::get<0>(saved));
    return t;
}

CSystemTime CPdDataBuffer::LastRecordTime(uint8_t filter) {
    const auto saved = std::make_tuple(position(), current_, currentPos_, state_, filter_);
    CSystemTime t;
    if (const uint8_t* r = LastRecord(filter)) t = RecordTime(r);
    std::tie(std::ignore, current_, currentPos_, state_, filter_) = saved;
    setPosition(std::get<0>(saved));
    return t;
}

} // namespace files
