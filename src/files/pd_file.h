#pragma once
// Reader of plan files: opens the file, finds its three configuration records, the times of
// its first and last measurement records, and derives the profile geometry.
// Large; create it on the heap for one operation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/pd_conf.h"
#include "files/system_time.h"

namespace exporting {
class CRawExportState;
struct RawExportParams;
} // namespace exporting

namespace files {

enum class PdFileError { None, FileNotFound, InvalidFileType, Generic };

class CPdFile {
public:
    // Open flags (values of the framework's file class).
    static constexpr unsigned kModeRead = 0x0000;
    static constexpr unsigned kModeWrite = 0x0001;
    static constexpr unsigned kModeReadWrite = 0x0002;
    static constexpr unsigned kTypeBinary = 0x8000;
    static constexpr size_t kScanBlockSize = 100000;
    static constexpr int kDefaultBeams = 3;
    static constexpr int kDefaultCells = 1;

    CPdFile();
    virtual ~CPdFile();
    CPdFile(const CPdFile&) = delete;
    CPdFile& operator=(const CPdFile&) = delete;

    // Opens a plan (".prf") or processed (".wpb") file and reads its header and time span;
    // positioned after the header on success. Failures show "<path>\rFile not found." or
    // "<path>\rInvalid file type." when messages are enabled, close the file and return false.
    bool Open(const std::filesystem::path& path, unsigned openFlags = kModeRead | kTypeBinary,
              bool checkChecksums = true, bool collectMessages = true, bool repairPrompt = false,
              PdFileError* error = nullptr);
    void Close();

    // Raw data export: walks the file and writes the data files of `state`.
    bool Export(exporting::CRawExportState& state, const exporting::RawExportParams& params);
    bool IsOpen() const { return fd_ >= 0; }

    // Plain file access on the open file.
    uint64_t GetLength() const;
    uint64_t GetPosition() const { return position_; }
    bool Seek(uint64_t position);
    // Reads up to `count` bytes at the current position; returns the bytes read (0 at the end
    // or on an error).
    size_t Read(void* buffer, size_t count);
    const std::filesystem::path& GetFilePath() const { return path_; }

    // Searches the first 100,000 bytes for the three configuration records. False only when
    // the file cannot be read.
    bool ScanHeader();
    // Finds the first and last measurement records (whole seconds) and the number of cells the
    // first one implies. False only when the file cannot be read.
    bool ScanTimeSpan();

    void EnableMessages(bool on) { messagesEnabled_ = on; }
    bool MessagesEnabled() const { return messagesEnabled_; }

    int FileKind() const { return fileKind_; }
    const CPdConf& Conf() const { return conf_; }
    bool HardwareFound() const { return hardwareFound_; }
    bool HeadFound() const { return headFound_; }
    bool UserFound() const { return userFound_; }
    bool ConfigMisplaced() const { return misplaced_; }
    size_t HeaderLength() const { return headerLength_; }
    // Times of the first and last measurement record; null / 0.0 when there is none.
    const CSystemTime& FirstTime() const { return firstTime_; }
    const CSystemTime& LastTime() const { return lastTime_; }
    double FirstTimeOle() const { return firstTimeOle_; }
    double LastTimeOle() const { return lastTimeOle_; }
    int Beams() const { return beams_; }
    int Cells() const { return cells_; }
    double VelocityScale() const { return velocityScale_; }
    double CellSizeVertical() const { return cellSizeVertical_; }
    double BlankingVertical() const { return blankingVertical_; }
    // The collected message: file name and one line per missing configuration record.
    const std::string& CollectedMessage() const { return collectedMessage_; }

protected:
    bool readAt(uint64_t offset, uint8_t* buffer, size_t count, size_t& got) const;
    void resetHeader();
    void report(const std::string& text) const;

    int fd_ = -1;
    std::filesystem::path path_;
    uint64_t position_ = 0;
    bool checkChecksums_ = true;
    int fileKind_ = kFileKindUnknown;
    // Scratch of the header and time-span scans, sized by the file (kScanBlockSize at most).
    uint8_t* scanBlock(uint64_t length);
    std::vector<uint8_t> scanBuffer_;
    CPdConf conf_;
    bool hardwareFound_ = false;
    bool headFound_ = false;
    bool userFound_ = false;
    bool userLoaded_ = false; // the user record's bytes are present (even when not counted as found)
    bool misplaced_ = false;
    size_t headerLength_ = 0;
    CSystemTime firstTime_;
    CSystemTime lastTime_;
    double firstTimeOle_ = 0.0;
    double lastTimeOle_ = 0.0;
    int beams_ = kDefaultBeams;
    int cells_ = kDefaultCells;
    double velocityScale_ = 0.001;
    double cellSizeVertical_ = 0.0;
    double blankingVertical_ = 0.0;
    bool messagesEnabled_ = true;
    std::string collectedMessage_;
};

} // namespace files
