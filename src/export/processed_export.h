#pragma once
// Processed data export: the screened profiles of a processed file (".wpb": each 0x2B profile
// record followed by its 0x6A processed-profile record) written to "_p" data files and the
// header ".whr" with the quality-control settings of the processing run.
//
// The accumulators, line formats and file set are those of the raw export. A 0x6A record is
// taken only when it is the next valid record after its 0x2B record and carries the same clock
// and milliseconds; a missing or damaged one costs only that profile's processed values.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "export/current_data.h"
#include "export/header_text.h"
#include "export/nmea_sentences.h"
#include "export/raw_export.h"
#include "export/sensor_data.h"
#include "files/mem_map_file.h"
#include "files/system_time.h"
#include "platform/progress.h"
#include "processing/analog_input.h"

namespace exporting {

struct ProcessedExportOptions {
    std::filesystem::path processedPath;
    // Extension shown in the header's title line: that of the raw plan file, or (empty) that
    // of the processed file when there is no raw plan file.
    std::string titleExtension;
    files::CSystemTime from;              // null: open
    files::CSystemTime to;                // null: open
    std::filesystem::path destination;
    bool rawPings = false;
    bool analogScaling = false;
    std::string delimiter = ";";
    uint32_t selection = selection::kHeader | selection::kProcessedHeader;
    processing::CAnalogInput channel1;
    processing::CAnalogInput channel2;
    // The workspace's data span: the header's times while the recorded times are null.
    files::CSystemTime spanStart;
    files::CSystemTime spanEnd;
    platform::ProgressFn progress;
};

// The workspace's recorded measurement times: every accepted record sets the last time, the
// first time is set only while it is null. Kept by the caller between runs.
struct ProcessedExportTimes {
    files::CSystemTime first;
    files::CSystemTime last;
};

struct ProcessedExportResult {
    std::string outputBase;
    int measurements = 0;       // lines written; this export counts no checksum errors
    bool headerWritten = false;
    bool outOfMemory = false;
    int fileError = 0;          // errno of an output file that could not be written, 0 when none
    bool truncated = false;     // the processed file was cut short while it was read
};

class CProcessedExport {
public:
    CProcessedExport();
    ~CProcessedExport();
    CProcessedExport(const CProcessedExport&) = delete;
    CProcessedExport& operator=(const CProcessedExport&) = delete;

    // The whole run (see ExportProcessedCurrent).
    bool Run(const ProcessedExportOptions& options, ProcessedExportTimes& times, ProcessedExportResult& result);

    // Walks forward from the cursor to the next profile ready to be written: a measurement
    // record in the window added to both accumulators, followed either by its processed record
    // or, while averaging, by the closing of the open ensemble (the cursor then stays on the
    // record so that it opens the next ensemble). False at the end of the file.
    bool NextProcessedProfile();
    // Writes the current profile into the "_p" files.
    void WriteProcessedProfile(uint32_t selection, int a, long long b);

    const CCurrentData& Current() const { return current_; }
    const CSensorData& Sensor() const { return sensor_; }

private:
    struct FileHeader;
    // The steps of a run: the file's header, the output files, the mapped file, the profiles,
    // the header file.
    bool readHeader(FileHeader& header);
    bool openFiles(const std::string& base, uint32_t sel, int beams);
    bool mapProcessedFile(files::CMemMapFile& map, ProcessedExportResult& result);
    bool writeProfiles(ProcessedExportResult& result);
    void writeHeaderFile(const FileHeader& header, ProcessedExportTimes& times, ProcessedExportResult& result);
    size_t nextValidRecord(size_t from, size_t& bytes) const;
    void recordTime(const files::CSystemTime& t);

    ProcessedExportOptions options_;
    ProcessedExportTimes* times_ = nullptr;
    std::unique_ptr<ExportFileSet> files_;
    CCurrentData current_;
    CSensorData sensor_;
    std::string serialNumber_;
    InfoSentenceFields info_;
    const uint8_t* view_ = nullptr;
    size_t viewSize_ = 0;
    size_t cursor_ = 0;
    size_t closedAt_ = SIZE_MAX;
};

// The processed export of a processed file. Writes nothing (and returns true) when the
// selection holds no data file (mask 0x1380E). False, without a message, when the processed
// file cannot be read or an output file cannot be created; only exhausted memory shows the
// memory message. Never throws.
bool ExportProcessedCurrent(const ProcessedExportOptions& options, ProcessedExportTimes& times,
                            ProcessedExportResult* result = nullptr);

} // namespace exporting
