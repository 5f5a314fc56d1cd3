#pragma once
// The export commands of the workspace: the values the two export dialogs open with and the
// export run behind their "Export" button (wait cursor, progress pane, the options the
// workspace keeps, the raw or processed export).
#include <cstdint>
#include <string>

#include "files/system_time.h"

namespace app {

class CVeskerGUIApp;

inline constexpr const char* kExportingText = "Exporting data...  ";

// What a dialog starts with: the file's first and last measurement times (null when the file
// cannot be read), its folder and the file kind of its configuration.
struct ExportDialogSetup {
    std::string dataFile;              // the raw plan file or the processed file; empty = none
    files::CSystemTime from, to;
    std::string destination;           // folder of the data file, ending in a separator
    int planKind = -1;                 // files::kFileKindProfile, ... (unknown when unreadable)
};

// Sets the workspace's selection word and destination to their opening values and reads the
// time span and kind of the raw plan file (processed: the processed file).
ExportDialogSetup PrepareExportDialog(CVeskerGUIApp& app, bool processed);

struct ExportRequest {
    files::CSystemTime from, to;
    std::string destination;
    bool includeVelocityTime = false;
    bool profileInterpolation = false;
    bool rawPings = false;
    bool analogScaling = false;
    std::string delimiter = ";";
    uint32_t selection = 0;
    bool raw = false;                  // the raw export of the workspace's plan file
    bool processed = false;            // the processed export of its processed file
};

struct ExportOutcome {
    bool ok = false;
    std::string outputBase;
    int measurements = 0;
    int checksumErrors = 0;
};

// One export run. Stores the delimiter and the analog-scaling flag in the workspace, shows
// the wait cursor and "Exporting data...  " in the progress pane, runs the export and hides
// the pane again. The raw pings passed to the raw export are forced on with the configuration
// marker. False without a workspace, or when the run failed (its messages are shown by the
// export itself).
ExportOutcome ExportData(CVeskerGUIApp& app, const ExportRequest& request);

} // namespace app
