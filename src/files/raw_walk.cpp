#include "files/raw_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/raw_record.h"
#include "files/record_checksum.h"
#include "platform/prompter.h"

namespace files {

namespace {

// Large blocks keep the walk close to the speed of a plain copy; any record fits.
constexpr size_t kBlockSize = 1 << 20;
static_assert(kBlockSize > kRawHeaderSize + 0xFFFF, "a whole record must fit in one block");

void reportOpenError(const std::filesystem::path& path, int err) {
    std::string text = std::strerror(err);
    if (text.size() > 255) text.resize(255);
    platform::prompter().message(path.string() + "\r" + text, platform::MessageIcon::Error);
}

class BlockReader {
public:
    // `sizeHint` is the file's length when known (0 when not): a small file gets a block of
    // its own size, which grows to the full block when more is needed (a file still growing).
    BlockReader(int fd, uint64_t sizeHint)
        : fd_(fd), buf_(sizeHint > 0 && sizeHint < kBlockSize ? static_cast<size_t>(sizeHint) : kBlockSize) {}

    // Makes at least `n` bytes available from the current index; false at the end of the file.
    bool ensure(size_t n) {
        if (len_ - pos_ >= n) return true;
        if (eof_) return false;
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
            base_ += pos_;
            len_ -= pos_;
            pos_ = 0;
        }
        if (n > buf_.size()) {
            // The block of a small file holds all of it: a longer record can only be complete if
            // the file has grown since it was opened. A size word pointing past the end would
            // otherwise cost a whole block of memory for nothing.
            struct stat st{};
            if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < base_ + n) return false;
            buf_.resize(kBlockSize);
        }
        while (len_ < buf_.size() && !eof_) {
            const ssize_t got = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // A read error ends the data like the end of the file.
                eof_ = true;
                break;
            }
            len_ += static_cast<size_t>(got);
        }
        return len_ - pos_ >= n;
    }

    const uint8_t* at() const { return buf_.data() + pos_; }
    size_t available() const { return len_ - pos_; }
    uint64_t fileOffset() const { return base_ + pos_; }
    void advance(size_t n) { pos_ += n; }

private:
    int fd_;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0; // file offset of buf_[0]
    size_t len_ = 0;
    size_t pos_ = 0;
    bool eof_ = false;
};

} // namespace

RawWalkResult WalkRawFile(const std::filesystem::path& path, const platform::ProgressFn& progress,
                          IRawRecordConsumer& consumer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reportOpenError(path, errno);
        return RawWalkResult::OpenFailed;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        reportOpenError(path, err);
        return RawWalkResult::OpenFailed;
    }
    const uint64_t fileLength = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    if (progress) progress(0);
    int lastPercent = 0;
    BlockReader in(fd, fileLength);
    RawWalkResult result = RawWalkResult::Completed;
    std::string text;

    while (in.ensure(kRawHeaderSize)) {
        // Skip to the next sync byte in memory.
        const void* sync = std::memchr(in.at(), kSyncByte, in.available());
        if (!sync) {
            in.advance(in.available());
            continue;
        }
        in.advance(static_cast<size_t>(static_cast<const uint8_t*>(sync) - in.at()));
        if (!in.ensure(kRawHeaderSize)) break;
        if (!IsValidHeader(in.at())) {
            in.advance(1);
            continue;
        }
        const size_t recordBytes = kRawHeaderSize + static_cast<size_t>(readU16(in.at() + 4));
        if (!in.ensure(recordBytes)) break; // cut short by the end of the file
        const uint8_t* record = in.at();
        if (RecordChecksum(record + kRawHeaderSize, recordBytes - kRawHeaderSize) != readU16(record + 6)) {
            in.advance(1);
            continue;
        }
        const uint64_t recordOffset = in.fileOffset();
        uint8_t textId = 0;
        RawWalkAction action;
        if (ExtractRecordText(record, text, &textId))
            action = consumer.OnTextRecord(record, recordBytes, textId, text);
        else
            action = consumer.OnRecord(record, recordBytes);
        if (action == RawWalkAction::Stop) {
            result = RawWalkResult::Stopped;
            break;
        }
        if (action == RawWalkAction::Written && progress && fileLength > 0) {
            // A file that grows while it is walked must not push the bar past its end.
            const int percent = static_cast<int>(std::min<uint64_t>(99, recordOffset * 100 / fileLength));
            if (percent > lastPercent) {
                lastPercent = percent;
                progress(percent);
            }
        }
        in.advance(recordBytes);
    }
    ::close(fd);
    if (result == RawWalkResult::Completed && progress) progress(100);
    return result;
}

} // namespace files
