#pragma once
// NetCDF-4 / CF-1.8 export of a loaded profile document: the time-series store exactly as the
// document holds it (its span, averaging, gap display and profile axis), with the instrument
// configuration and, for a processed document, the quality code per cell and the screening
// parameters of the processing run.
//
// Layout: dimensions time, beam, cell; per-cell series on (time, cell), beam series on
// (time, beam, cell), sensor series on (time). Missing values (-99999) are the _FillValue.
// The netCDF library defines the file; the data chunks are then built (values, shuffle, deflate)
// on every core and stored directly, as the variables' filters would store them. The file is
// written under a temporary name beside the destination and renamed when complete, so a failed
// export leaves no partial file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/cont_ts_doc.h"
#include "deployment/deployment.h"
#include "platform/progress.h"
#include "platform/prompter.h"
#include "processing/prof_proc_param.h"

namespace exporting {

// Deflate level of every data variable (shuffle on), as the file records it; chosen by
// measurement in bench/. Levels 1 to 4 compress with ISA-L's levels 0 to 3.
constexpr int kNetCdfDeflateLevel = 2;

struct NetCdfExportOptions {
    int deflateLevel = kNetCdfDeflateLevel;   // 0 = no compression, 1..9 (5..9 compress as 4)
    // The `history` line of the file (the command or menu action that wrote it); the export
    // puts the time of writing in front of it.
    std::string history;
    // The data set's deployment record: station, position and the ACDD / IOOS attributes of
    // the file (an empty record: the file's own station, no position).
    deployment::Record deployment;
    // East/north velocities and directions turned to true north by the record's magnetic
    // declination (which must be known); otherwise they stay magnetic, as the instrument gave them.
    bool trueNorth = false;
};

// The declination the export turns east/north and directions by: the record's, with trueNorth.
std::optional<double> TrueNorthRotation(const NetCdfExportOptions& options);

// Writes the document's time-series store to `destination` (usually "*.nc"). Progress goes
// from 1 to 100. On failure shows one message through `prompter` (the destination path, "\r"
// and the reason, e.g. the system's error text) and returns false; no file is left behind.
bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter,
                  const NetCdfExportOptions& options = {});

// Builds the data chunks of an export while its document loads, so that the document's store
// never holds the values (for a season of data the store is larger than the file itself, and
// filling it costs about as much as building the chunks). Attach it to the document's store
// before the load, load, then export:
//
//     NetCdfStream stream(processed, options);
//     doc.TimeSeries().SetPointSink(&stream);
//     doc.Load(...);
//     ExportNetCdf(doc, destination, stream, progress, prompter);
//
// The file is the one ExportNetCdf(doc, ...) writes after a plain load, byte for byte but for
// the time of writing. The chunks are built on every core while the file is read.
class NetCdfStream final : public app::IPointSink {
public:
    explicit NetCdfStream(bool processed, const NetCdfExportOptions& options = {});
    ~NetCdfStream() override;
    NetCdfStream(const NetCdfStream&) = delete;
    NetCdfStream& operator=(const NetCdfStream&) = delete;

    void Points(const app::PointBlock& block) override;

    class State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Writes the chunks `stream` built while `doc` loaded (see NetCdfStream); otherwise as above.
bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination, NetCdfStream& stream,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter);

// The screening parameters a processed file records in its user configuration.
processing::CProfProcParam ProcessingParametersOf(const files::CPdConf& conf);

// One variable of the export (the variable table), in file order.
struct NetCdfVariable {
    const char* name;
    int seriesNumber;          // first store series (beam variables: beam 1); -1 = not a store series
    enum Shape { TimeCell, TimeBeamCell, Time } shape;
    const char* units;         // null: no units attribute
    const char* standardName;  // null: CF has none
    const char* longName;
};
const NetCdfVariable* NetCdfVariables(std::size_t& count);

} // namespace exporting
