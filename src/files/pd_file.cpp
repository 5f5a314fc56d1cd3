/*
 * Reads plan and processed files through a raw descriptor by absolute offset, so Read is driven by
 * position_ and not by the descriptor's own offset. Open resets the header state, checks the file
 * type, then runs ScanHeader and ScanTimeSpan in that order. The first scan fills the
 * configuration records and found flags. The second finds the first and last record times and can
 * overwrite the cell count and the user record. Open then derives the file kind, header length and
 * geometry from what the scans left. Both scans share one scratch buffer.
 */
#include "files/pd_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "files/byte_io.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "platform/prompter.h"

namespace files {

namespace {

constexpr size_t kHeadExpectedAt = kHardwareConfigSize;
constexpr size_t kUserExpectedAt = kHardwareConfigSize + kHeadConfigSize;

// Lowercases a copy so that extension matching ignores case.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Size in bytes of a measurement record at `p` lying wholly inside [0, len), or 0.
size_t measurementAt(const uint8_t* b, size_t len, size_t p, bool checkChecksum) {
    // The p + 4 test keeps the size field within reach, and it also guarantees that len - p below
    // cannot underflow. Example: a record of 100 words needs 200 bytes from p, or it is rejected.
    if (p + 4 > len || b[p] != kSyncByte || !CPdDataBuffer::IsMeasurementId(b[p + 1])) return 0;
    const uint16_t words = readU16(b + p + 2);
    if (words == 0 || words == 0xFFFF) return 0;
    const size_t bytes = static_cast<size_t>(words) * 2;
    if (bytes > len - p) return 0;
    if (checkChecksum && RecordChecksumWords(b + p, words - 1u) != readU16(b + p + bytes - 2)) return 0;
    return bytes;
}

} // namespace

CPdFile::CPdFile() = default;

uint8_t* CPdFile::scanBlock(uint64_t length) {
    // One block at most, and no more than the file holds.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanBlockSize, length));
    // The buffer only grows, so the two scans of one Open reuse the same storage.
    if (scanBuffer_.size() < want) scanBuffer_.resize(want);
    return scanBuffer_.data();
}

CPdFile::~CPdFile() { Close(); }

// Header results survive Close; only Open clears them, through resetHeader.
void CPdFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    position_ = 0;
}

void CPdFile::resetHeader() {
    fileKind_ = kFileKindUnknown;
    conf_.Clear();
    hardwareFound_ = headFound_ = userFound_ = userLoaded_ = misplaced_ = false;
    headerLength_ = 0;
    firstTime_ = lastTime_ = CSystemTime();
    firstTimeOle_ = lastTimeOle_ = 0.0;
    beams_ = kDefaultBeams;
    cells_ = kDefaultCells;
    velocityScale_ = 0.001;
    cellSizeVertical_ = blankingVertical_ = 0.0;
    collectedMessage_.clear();
}

void CPdFile::report(const std::string& text) const {
    if (messagesEnabled_) platform::prompter().message(text, platform::MessageIcon::Error);
}

uint64_t CPdFile::GetLength() const {
    struct stat st{};
    // Returns 0 both when the file is closed and when fstat fails.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool CPdFile::Seek(uint64_t position) {
    if (fd_ < 0) return false;
    // Only stores the offset, with no check against the length; a Read past the end then returns
    // 0.
    position_ = position;
    return true;
}

bool CPdFile::readAt(uint64_t offset, uint8_t* buffer, size_t count, size_t& got) const {
    got = 0;
    while (got < count) {
        // pread leaves the descriptor offset untouched. Short reads loop, EINTR retries, and a
        // zero return ends the loop at end of file with true and a partial count.
        const ssize_t n = ::pread(fd_, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

size_t CPdFile::Read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    size_t got = 0;
    // On an error, bytes already read are dropped: the call returns 0 and the position stays put,
    // the same as at the end.
    if (!readAt(position_, static_cast<uint8_t*>(buffer), count, got)) return 0;
    position_ += got;
    return got;
}

bool CPdFile::Open(const std::filesystem::path& path, unsigned openFlags, bool checkChecksums, bool collectMessages,
                   bool repairPrompt, PdFileError* error) {
    Close();
    resetHeader();
    path_ = path;
    checkChecksums_ = checkChecksums;
    // Closes the file and stores the cause. The text is reported when it is non-empty or when the
    // cause is Generic.
    auto fail = [&](PdFileError cause, const std::string& text) {
        Close();
        if (error) *error = cause;
        if (!text.empty() || cause == PdFileError::Generic) report(text);
        return false;
    };
    if (error) *error = PdFileError::None;

    const int mode = (openFlags & kModeReadWrite) ? O_RDWR : (openFlags & kModeWrite) ? O_WRONLY : O_RDONLY;
    fd_ = ::open(path.c_str(), mode | O_CLOEXEC);
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(PdFileError::FileNotFound, path.string() + "\rFile not found.");

    const std::string lowerPath = lower(path.string());
    // Matches substrings anywhere in the lowercased path, so "DATA.PRF" counts as a plan file. A
    // path holding both substrings takes the plan branch.
    const bool isPlan = lowerPath.find(".prf") != std::string::npos;
    const bool isProcessed = !isPlan && lowerPath.find(".wpb") != std::string::npos;
    if (!isPlan && !isProcessed) return fail(PdFileError::InvalidFileType, path.string() + "\rInvalid file type.");
    int extensionKind = isPlan ? kFileKindProfile : kFileKindUnknown;

    if (st.st_size == 0) return fail(PdFileError::InvalidFileType, path.string() + "\rInvalid file type.");
    if (!ScanHeader()) return fail(PdFileError::InvalidFileType, path.string() + "\rInvalid file type.");
    // beams_ must be set before ScanTimeSpan, which writes it into the user record when it
    // corrects the cell count.
    beams_ = userFound_ ? static_cast<int>(conf_.Beams()) : kDefaultBeams;
    cells_ = userFound_ ? static_cast<int>(conf_.Cells()) : kDefaultCells;
    if (!ScanTimeSpan()) return fail(PdFileError::Generic, path.string() + "\r" + std::strerror(errno));

    const std::string fileName = path.filename().string();
    if (collectMessages) {
        collectedMessage_ = fileName;
        if (!hardwareFound_) collectedMessage_ += "\r\rInvalid or missing hardware configuration.";
        if (!headFound_) collectedMessage_ += "\rInvalid or missing head configuration.";
        if (!userFound_) collectedMessage_ += "\rInvalid or missing user configuration.";
        // When ScanTimeSpan cleared userFound_ over a cell-count mismatch, the user configuration
        // is listed here as missing.
        if (repairPrompt && (!hardwareFound_ || !headFound_ || !userFound_) && messagesEnabled_)
            platform::prompter().message(collectedMessage_, platform::MessageIcon::Warning);
    }

    // Example: hardware and head found gives 48 + 224 = 272. A user record that ScanTimeSpan
    // disowned is not counted, so reading begins at its first byte.
    headerLength_ = 0;
    if (hardwareFound_) headerLength_ += kHardwareConfigSize;
    if (headFound_) headerLength_ += kHeadConfigSize;
    if (userFound_) headerLength_ += kUserConfigSize;

    if (hardwareFound_) {
        fileKind_ = conf_.FileKind();
        // For processed files the expected kind is taken from the hardware record itself, so the
        // mismatch report can fire only for plan files. It warns, but Open still succeeds.
        if (isProcessed) extensionKind = fileKind_;
        if (fileKind_ != kFileKindUnknown && fileKind_ != extensionKind) report(fileName + "\r\rInvalid file type.");
    } else {
        // Without a hardware record, plan files become profile and processed files stay unknown.
        fileKind_ = extensionKind;
    }

    // Profile geometry from the configuration records that are present.
    if (userLoaded_) {
        // userLoaded_ stays true when userFound_ was cleared, so beams and velocity scale come
        // from the rewritten record.
        beams_ = static_cast<int>(conf_.Beams());
        velocityScale_ = conf_.VelocityScale();
        if (headFound_) {
            cellSizeVertical_ = conf_.CellSizeVertical();
            blankingVertical_ = conf_.BlankingVertical();
        }
    }

    position_ = headerLength_;
    return true;
}

bool CPdFile::ScanHeader() {
    if (fd_ < 0) return false;
    size_t len = 0;
    const uint64_t length = GetLength();
    uint8_t* const b = scanBlock(length);
    // Only the first block is searched; a file shorter than a block is read whole. The found flags
    // are not cleared here and rely on Open having called resetHeader.
    if (!readAt(0, b, std::min<size_t>(scanBuffer_.size(), length), len) || len == 0) return false;
    // p + 1 < len keeps the identifier byte in range. Only the first valid record of each kind is
    // kept. misplaced_ is set when a record is found anywhere other than offset 0, 48 or 272.
    for (size_t p = 0; p + 1 < len && !(hardwareFound_ && headFound_ && userFound_); ++p) {
        if (b[p] != kSyncByte) continue;
        switch (b[p + 1]) {
        case kIdHardwareConfig:
            if (!hardwareFound_ &&
                CPdConf::IsValidConfigRecord(b + p, len - p, kIdHardwareConfig, kHardwareConfigSize)) {
                std::memcpy(conf_.Hardware().data(), b + p, kHardwareConfigSize);
                hardwareFound_ = true;
                if (p != 0) misplaced_ = true;
            }
            break;
        case kIdHeadConfig:
            if (!headFound_ && CPdConf::IsValidConfigRecord(b + p, len - p, kIdHeadConfig, kHeadConfigSize)) {
                std::memcpy(conf_.Head().data(), b + p, kHeadConfigSize);
                headFound_ = true;
                if (p != kHeadExpectedAt) misplaced_ = true;
            }
            break;
        case kIdUserConfig:
            if (!userFound_ && CPdConf::IsValidConfigRecord(b + p, len - p, kIdUserConfig, kUserConfigSize)) {
                std::memcpy(conf_.User().data(), b + p, kUserConfigSize);
                userFound_ = userLoaded_ = true;
                if (p != kUserExpectedAt) misplaced_ = true;
            }
            break;
        default:
            break;
        }
    }
    // Returns true even when no record was found; the flags tell what was.
    return true;
}

bool CPdFile::ScanTimeSpan() {
    if (fd_ < 0) return false;
    const uint64_t length = GetLength();
    uint8_t* b = scanBlock(length);
    size_t len = 0;

    // Forward, block by block, to the first measurement record: its time, and the cell count its
    // size implies. A record without cells (sensor data only) cannot tell the count; then the
    // first record that has cells does, and only a file of such records has none.
    bool found = false;
    int impliedCells = -1;
    for (uint64_t offset = 0; offset < length && !found;) {
        if (!readAt(offset, b, static_cast<size_t>(std::min<uint64_t>(kScanBlockSize, length - offset)), len))
            return false;
        if (len == 0) break;
        const bool lastBlock = offset + len >= length;
        uint64_t next = offset + len;
        for (size_t p = 0; p + 1 < len; ++p) {
            // A record may run past the block: the next block starts where it could.
            if (!lastBlock && p + kMaxMeasurementSize > len) {
                next = offset + p;
                break;
            }
            const size_t bytes = measurementAt(b, len, p, checkChecksums_);
            if (bytes == 0) continue;
            const uint8_t* r = b + p;
            // firstTime_ is updated only while no cell count is known, so it keeps the time of the
            // first valid record.
            if (impliedCells < 0) firstTime_ = WholeSeconds(RecordTime(r, bytes));
            // The record's own beam field sizes its blocks.
            const unsigned recordBeams = bytes > m2b::kBeams ? r[m2b::kBeams] : 0;
            if (bytes < kMeasurementOverhead || recordBeams == 0) {
                // Only a first record can end the search this way; later records without beams are
                // skipped.
                found = impliedCells < 0;  // the first record tells nothing: the configuration stands
                if (found) break;
                // With the loop's ++p, this lands just past the record, so sync bytes inside its
                // data are never taken for records.
                p += bytes - 1;
                continue;
            }
            // Example: 480 bytes past the overhead with 3 beams gives 480 / (4 × 3) = 40 cells.
            const int cells = static_cast<int>((bytes - kMeasurementOverhead) / (4 * recordBeams));
            if (impliedCells < 0 || cells > 0) impliedCells = cells;
            if (cells > 0) {
                found = true;
                break;
            }
            p += bytes - 1;
        }
        offset = next;
    }
    // If every record had zero cells, cells_ becomes 0.
    if (impliedCells >= 0) {
        if (!userFound_) {
            cells_ = impliedCells;
        } else if (impliedCells != static_cast<int>(conf_.Cells())) {
            cells_ = impliedCells;
            userFound_ = false;
            // The record is rewritten with beams_ and the implied count. Clearing userFound_ makes
            // Open report it as missing and leave it out of the header length.
            conf_.SetUserBeamsAndCells(static_cast<unsigned>(beams_), static_cast<unsigned>(cells_));
        }
    }

    // Backward, block by block from the end, to the last measurement record.
    found = false;
    for (uint64_t end = length; end > 0 && !found;) {
        // Blocks are adjacent and do not overlap.
        const uint64_t start = end > kScanBlockSize ? end - kScanBlockSize : 0;
        if (!readAt(start, b, static_cast<size_t>(end - start), len)) return false;
        // Counts down from len - 1, so the first valid record met is the one that starts latest in
        // the block.
        for (size_t p = len; p-- > 0;) {
            const size_t bytes = measurementAt(b, len, p, checkChecksums_);
            if (bytes == 0) continue;
            lastTime_ = WholeSeconds(RecordTime(b + p, bytes));
            found = true;
            break;
        }
        end = start;
    }

    // A null time or a failed conversion leaves the OLE value at 0.0.
    if (firstTime_.IsNull() || !firstTime_.GetOleDate(firstTimeOle_)) firstTimeOle_ = 0.0;
    if (lastTime_.IsNull() || !lastTime_.GetOleDate(lastTimeOle_)) lastTimeOle_ = 0.0;
    return true;
}

} // namespace files
