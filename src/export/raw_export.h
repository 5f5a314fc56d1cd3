#pragma once
// Raw data export: walks a plan file record by record and writes the ASCII data files (beam
// files ".v1".., ".a1".., ".c1".., ".sen", ".dat", ".csv", ".nmea") and the header file ".hdr".
//
// CRawExportState is the export's run state: options, open output files, the profile and
// sensor accumulators, counters and the position of the first backward time step. The walk,
// OpenExportFiles and WriteProfileOutput work on a plan-file reader (files::CPdFile) that the
// caller opened; ExportRawFiles does the whole run from a plan-file path.
//
// All output is text with "\r\n" line ends, written through one large buffer per file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export/current_data.h"
#include "export/header_text.h"
#include "export/nmea_sentences.h"
#include "export/sensor_data.h"
#include "files/pd_file.h"
#include "files/writeback.h"
#include "files/system_time.h"
#include "platform/progress.h"
#include "processing/analog_input.h"

namespace exporting {

// A text output file written through a large buffer: lines are appended to `buffer()` and
// flushed in big chunks. Write errors are kept (errno value) and reported by the caller.
// The file is written under a temporary name beside its final name and renamed over it only
// when everything was written, so a failed run leaves an earlier file as it was and nothing
// cut short under the final name. The text is on the disk before the rename (writeback starts
// as the file grows), so a system crash after an export cannot leave a file cut short under its
// final name either, and a write error the system reports only when syncing is not taken for
// success.
class ExportTextFile {
public:
    static constexpr size_t kFlushThreshold = size_t(1) << 20;

    ExportTextFile() = default;
    // Removes a file that was neither closed nor committed.
    ~ExportTextFile();
    ExportTextFile(const ExportTextFile&) = delete;
    ExportTextFile& operator=(const ExportTextFile&) = delete;

    // Creates the file (read/write when `readWrite`). False with errno kept.
    bool Create(const std::string& path, bool readWrite = false);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    std::string& buffer() { return buffer_; }
    // Writes the buffer out when it has grown past the threshold.
    void MaybeFlush() {
        if (buffer_.size() >= kFlushThreshold) Flush();
    }
    // Writes the whole buffer; false (error kept) on a write failure.
    bool Flush();
    // Flushes and starts writing everything written so far to the disk, without waiting.
    void StartWriteback();
    // Flushes, syncs and closes, keeping the file under its temporary name; false (and the file
    // removed) when a write or the close failed.
    bool Finish();
    // Gives a finished file its final name; false (and the file removed) when that fails.
    bool Commit();
    // Finish and Commit: false when a write, the close or the rename failed.
    bool Close();
    // Closes and removes the file without giving it its name.
    void Discard();
    // errno of the first failure, 0 when none.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    std::filesystem::path temporary_;
    std::string buffer_;
    int error_ = 0;
    files::ProgressiveWriteback writeback_;
};

// The files of one export run: header, beam files 1..4, sensors, profile, CSV and sentences.
struct ExportFileSet {
    ExportTextFile header;
    ExportTextFile velocity[kMaxProfileBeams];
    ExportTextFile amplitude[kMaxProfileBeams];
    ExportTextFile correlation[kMaxProfileBeams];
    ExportTextFile sensors;
    ExportTextFile profile;
    ExportTextFile csv;
    ExportTextFile nmea;

    template <typename F>
    void forEach(F f) {
        f(header);
        for (auto& x : velocity) f(x);
        for (auto& x : amplitude) f(x);
        for (auto& x : correlation) f(x);
        f(sensors);
        f(profile);
        f(csv);
        f(nmea);
    }
    // errno of the first file that failed, 0 when none.
    int FirstError();
    // Flushes every file; false when a write failed.
    bool FlushAll();
    // Closes every file (synced) and gives them their names; false when a write, a close or a rename
    // failed, and then no file of the set gets its name.
    bool CloseAll();
    // Closes and removes every file of the set.
    void DiscardAll();
};

// What the lines of one profile are built from.
struct ProfileOutputContext {
    const CCurrentData& current;
    const CSensorData& sensor;
    const processing::CAnalogInput& channel1;
    const processing::CAnalogInput& channel2;
    bool analogScaling;
    std::string_view delimiter;
    const InfoSentenceFields& info;
};

// Appends the lines of the current profile to every open data file of `files` selected by
// `sel`: beam lines for beams 1..B of the profile, the sensor line, the profile block behind
// its header line, the CSV line and the sentences. Counters print when a >= 0 and b > 0.
void WriteProfileLines(ExportFileSet& files, const ProfileOutputContext& ctx, uint32_t sel, int a, long long b);

// Record kind that opens the header file in OpenExportFiles.
constexpr uint8_t kExportHeaderKind = 0xFF;

// Options of one CPdFile::Export run.
struct RawExportParams {
    std::string outputBase;
    files::CSystemTime from;        // null: from the first record
    files::CSystemTime to;          // null: to the last record
    uint32_t selection = 0;
    bool verifyChecksums = true;
    bool includeVelocityTime = false;
    bool rawPings = false;
    bool analogScaling = false;
    std::string delimiter = ";";
    platform::ProgressFn progress;
};

class CRawExportState {
public:
    CRawExportState();
    ~CRawExportState();
    CRawExportState(const CRawExportState&) = delete;
    CRawExportState& operator=(const CRawExportState&) = delete;

    void SetAnalogScalings(const processing::CAnalogInput& channel1, const processing::CAnalogInput& channel2);

    // Walks the plan file of `reader` (open) and writes the data files. False when nothing can
    // be exported (no open file, selection 0) or a file error stopped the run; the messages of
    // the failure go through the prompter while `reader` has messages enabled.
    bool Export(files::CPdFile& reader, const RawExportParams& params);

    // Opens, once per run, the files a record kind feeds: the header for kExportHeaderKind,
    // the data files for files::kIdMeasurement. False with `errorText` set when one cannot be
    // created.
    bool OpenExportFiles(uint8_t recordKind, uint32_t selection, int beams, const std::string& outputBase,
                         std::string& errorText);
    // Appends the lines of the current profile to every open data file. Counters are printed
    // when a >= 0 and b > 0.
    void WriteProfileOutput(uint32_t selection, int a, long long b);

    int Measurements() const { return measurements_; }
    int ChecksumErrors() const { return checksumErrors_; }
    // Times of the first and last record accepted in the window (null when none).
    const files::CSystemTime& FirstAccepted() const { return firstAccepted_; }
    const files::CSystemTime& LastAccepted() const { return lastAccepted_; }
    // File position at which the truncated copy ends: 4 bytes before the end of the first
    // record whose time ran backwards.
    std::optional<uint64_t> BackwardPosition() const { return backwardPosition_; }
    // Path of the truncated copy made after the run, empty when none.
    const std::filesystem::path& TruncatedCopy() const { return truncatedCopy_; }
    // Beams the beam files were laid out for (1..4).
    int Beams() const { return current_.numberOfBeams(); }

    const CCurrentData& Current() const { return current_; }
    const CSensorData& Sensor() const { return sensor_; }

private:

    void setUpAccumulators(const files::CPdFile& reader);
    class Walk;   // one walk over the file (raw_export.cpp)
    bool walk(files::CPdFile& reader);
    void reportWriteFailure(const files::CPdFile& reader) const;
    void offerTruncatedCopy(files::CPdFile& reader);

    RawExportParams params_;
    processing::CAnalogInput channel1_;
    processing::CAnalogInput channel2_;
    std::unique_ptr<ExportFileSet> files_;
    CCurrentData current_;
    CSensorData sensor_;
    std::string serialNumber_;
    InfoSentenceFields info_;
    int measurements_ = 0;
    int checksumErrors_ = 0;
    files::CSystemTime latestTime_;
    files::CSystemTime firstAccepted_;
    files::CSystemTime lastAccepted_;
    std::optional<uint64_t> backwardPosition_;
    std::filesystem::path truncatedCopy_;
    bool headerOpened_ = false;
    bool dataOpened_ = false;
};

// Options of the raw export run (the workspace's values and the dialog's choices).
struct RawExportOptions {
    files::CSystemTime from;              // null: open
    files::CSystemTime to;                // null: open
    std::filesystem::path destination;
    bool includeVelocityTime = false;
    bool profileInterpolation = false;
    bool rawPings = false;
    bool analogScaling = false;
    std::string delimiter = ";";
    uint32_t selection = selection::kHeader | selection::kCsv;
    processing::CAnalogInput channel1;
    processing::CAnalogInput channel2;
    // The workspace's data span: the header's measurement times when no record was accepted.
    files::CSystemTime spanStart;
    files::CSystemTime spanEnd;
    platform::ProgressFn progress;
};

struct RawExportResult {
    std::string outputBase;
    int measurements = 0;
    int checksumErrors = 0;
    bool rawPings = false;                // raw pings as used (forced by the configuration marker)
    files::CSystemTime firstTime;         // as shown in the header
    files::CSystemTime lastTime;
    bool headerWritten = false;
    int headerError = 0;                  // errno when the header file could not be written
    std::filesystem::path truncatedCopy;  // empty when none was made
};

// The raw export of a plan file: opens a fresh reader, runs the walk, then writes the header
// file when bit 0x1 is set. False when the plan file cannot be opened (the reader's message),
// the walk failed (its message; no header file) or the header file cannot be created (no
// message). Never throws.
bool ExportRawFiles(const std::filesystem::path& planPath, const RawExportOptions& options,
                    RawExportResult* result = nullptr);

// Reads the configuration text of a plan or processed file (the copy after its header) into
// `config`; false when the file's header does not hold it.
bool ReadFileConfiguration(files::CPdFile& reader, files::CKelpaConfig& config);

} // namespace exporting
