#pragma once
// Texts of the export header files (".hdr" of the raw export, ".whr" of the processed export):
// the title and statistics, the instrument and deployment configuration, the column layout of
// every data file written, and the quality-control settings of a processing run.
//
// Every builder appends to `out` with "\n" line ends; the writers turn them into "\r\n".
#include <cstdint>
#include <string>
#include <string_view>

#include "files/kelpa_config.h"
#include "files/pd_conf.h"
#include "files/system_time.h"

namespace exporting {

// Bits of the data-file selection word.
namespace selection {
constexpr uint32_t kHeader = 0x1;
constexpr uint32_t kVelocity = 0x2;
constexpr uint32_t kAmplitude = 0x4;
constexpr uint32_t kSensors = 0x8;
constexpr uint32_t kDiagnostics = 0x10;
constexpr uint32_t kRange = 0x20;
constexpr uint32_t kWave = 0x40;
constexpr uint32_t kCorrelation = 0x800;
constexpr uint32_t kProfile = 0x1000;
constexpr uint32_t kCsv = 0x2000;
constexpr uint32_t kNmea = 0x10000;
constexpr uint32_t kProcessedHeader = 0x8000000;   // the ".whr" of the processed export
constexpr uint32_t kProcessedDataFiles = 0x1380E;  // any data file of the processed export
constexpr uint32_t kWaveBoxes = 0x7F00000;         // the processed dialog's seven wave boxes
} // namespace selection

// The 69-hyphen separator between two newlines.
inline constexpr std::string_view kSeparator =
    "\n---------------------------------------------------------------------\n";

// Counts and times of the "Number of ..." and "Time of ..." lines.
struct HeaderStatistics {
    uint32_t selection = 0;         // exactly kHeader: the counts read "N/A"
    int measurements = 0;           // lines written
    int checksumErrors = 0;
    files::CSystemTime firstTime;   // null: "N/A"
    files::CSystemTime lastTime;
};

// Which configuration block a header describes.
struct ConfigurationChoice {
    int plan = 0;        // 0 main, 1 alternate
    bool burst = false;  // burst or interleaved plan files show the burst block
};

// Plan and block of a plan or processed file from its plan-file flags.
ConfigurationChoice ConfigurationChoiceOf(const files::CPdConf& conf);

// Suffixes of the data files: the raw export appends the extension to the output base, the
// processed export puts "_p" before it.
enum class DataFileNaming { Raw, Processed };
std::string DataFileSuffix(DataFileNaming naming, std::string_view extension);

void StatisticsText(std::string& out, const HeaderStatistics& stats);
void ConfigurationText(std::string& out, const files::CKelpaConfig& config, const ConfigurationChoice& choice);
// "[" title "]", separator, statistics, configuration, "\n". `title` is the output base plus
// the extension of the exported file.
void HeaderText(std::string& out, std::string_view title, const HeaderStatistics& stats,
                const files::CKelpaConfig& config, const ConfigurationChoice& choice);

// Layout of the columns of every selected data file. `beams` (1..4) limits the beam sections;
// `zeroCell` selects the averaged descriptions that start with cell 0.
void DataFormatText(std::string& out, std::string_view base, uint32_t selection, bool rawPings, int beams,
                    bool zeroCell = false, DataFileNaming naming = DataFileNaming::Raw);

// "Current Data QC settings" from the processing parameters stored in a processed file's user
// configuration (words 344 to 362).
void QualityControlText(std::string& out, const files::CPdConf& conf, bool kelpa = true);

// "Deployment" section: the data set's deployment record (station, position, people) from the
// sidecar beside `dataFile`; nothing when there is none, the reason when it cannot be read.
void DeploymentText(std::string& out, const std::string& dataFile);

// Copies `text` to `out` with every "\n" written as "\r\n".
void AppendWithCrLf(std::string& out, std::string_view text);

} // namespace exporting
