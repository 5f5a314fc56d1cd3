#pragma once
// The logic of the two export dialogs that needs no window: the selection word from the file
// check boxes, the time-window check, the output base and the "&View file:" list of files
// that exist. The dialogs (and the command line) are thin shells over these functions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/header_text.h"
#include "files/system_time.h"

namespace exporting {

// Selection words the dialogs start with every time they open.
constexpr uint32_t kRawDialogSelection = selection::kHeader | selection::kCsv;       // 0x2001
constexpr uint32_t kProcessedDialogSelection = 0x8100001;                             // wave bit cleared on init

inline constexpr std::string_view kInvalidTimeSpanText = "Please enter a valid time span.";

// The data-file check boxes.
struct ExportFileChoices {
    bool header = false;       // "Configuration && &Info"
    bool velocity = false;
    bool amplitude = false;
    bool correlation = false;
    bool sensors = false;
    bool profile = false;      // ".dat"
    bool csv = false;
    bool nmea = false;
    bool diagnostics = false;  // raw dialog only; disabled for KELPA data
    bool range = false;        // raw dialog only; disabled for KELPA data
    bool wave = false;         // raw dialog only; no file on KELPA data
};

// Selection word of the raw export dialog.
uint32_t RawSelectionWord(const ExportFileChoices& c);
// Selection word of the processed export dialog: the header box sets 0x1 and 0x8000000; the
// raw dialog's diagnostics, range and wave boxes do not exist there.
uint32_t ProcessedSelectionWord(const ExportFileChoices& c);
// Check boxes from a selection word (dialog initialisation). The processed dialog checks the
// header box when 0x1 or 0x8000000 is set.
ExportFileChoices ChoicesFromSelection(uint32_t word, bool processed);
// Clears the boxes that KELPA data disable: diagnostics and range (and wave, which has no file).
void ApplyKelpaRestrictions(ExportFileChoices& c);

// Parses the command line's comma-separated file names (hdr, v, a, c, sen, dat, csv, nmea).
// False, with `bad` set to the offending name, on an unknown name.
bool ParseFileList(std::string_view list, ExportFileChoices& out, std::string& bad);

// Two times closer than half a second count as equal. Null or out-of-range times are invalid.
// Earlier / later with that tolerance; false when either time is invalid.
bool TimeEarlier(const files::CSystemTime& a, const files::CSystemTime& b);
bool TimeLater(const files::CSystemTime& a, const files::CSystemTime& b);
// A time field is disabled when its time is valid and lies within half a second of time zero
// (1899-12-30 00:00:00): no start or end is known.
bool TimeFieldEnabled(const files::CSystemTime& t);

// The window is valid when From is earlier than To, From is not earlier than the lower limit
// and To is not later than the upper limit; comparisons with an invalid time pass.
bool IsValidTimeWindow(const files::CSystemTime& from, const files::CSystemTime& to,
                       const files::CSystemTime& limitFrom, const files::CSystemTime& limitTo);
// Checks the window; on failure shows "Please enter a valid time span." (error icon), puts
// the limits back into `from` and `to` and returns false.
bool CheckTimeWindow(files::CSystemTime& from, files::CSystemTime& to, const files::CSystemTime& limitFrom,
                     const files::CSystemTime& limitTo);

// With the configuration marker ("A" as the seventh character of the instrument name) every
// record is a complete ensemble, so the raw export always writes single pings.
bool EffectiveRawPings(bool rawPings, char configMarker);

// Destination folder + separator (when the folder does not already end in one) + the file
// title (name without extension) of `dataFile`.
std::string OutputBase(const std::filesystem::path& destination, const std::filesystem::path& dataFile);
// The folder of a data file: the dialogs' initial destination.
std::filesystem::path DestinationFolderOf(const std::filesystem::path& dataFile);

// One row of the "&View file:" list: the name shown and what is appended to the output base.
struct ViewFileRow {
    std::string name;
    std::string suffix;
};
// Every row of the raw (".hdr", ".dat", ...) or processed (".whr", "_p.dat", ...) table, in order.
const std::vector<ViewFileRow>& ViewFileRows(bool processed);
// The rows whose file base + suffix exists, in table order.
std::vector<ViewFileRow> ExistingViewFiles(const std::string& base, bool processed);
// The extension an entry name shows: the text between its last "." and its last ")", with the
// dot ("Velocity (.dat)" gives ".dat"). Empty when the name has no such part.
std::string ViewFileExtension(std::string_view name);

} // namespace exporting
