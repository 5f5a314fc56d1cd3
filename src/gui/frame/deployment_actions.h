#pragma once
// The program's side of the deployment record: "Deployment..." of the File menu (the dialog,
// the sidecar beside the data set, the user's defaults) and the record's part in "Export
// NetCDF..." (the true-north question, the warning when IOOS fields are missing).
#include <QWidget>
#include <functional>
#include <string>

#include "netcdf/netcdf_export.h"

namespace gui {

class CDeploymentDlg;

// Shows the deployment dialog for the data set of `dataPath` and saves what is accepted.
// `run` runs the dialog (exec() unless a test drives it) and returns true when it was accepted.
// Returns true when a record was saved; failures are shown as messages.
bool EditDeployment(QWidget* parent, const std::string& dataPath, double compassOffset,
                    const std::function<bool(CDeploymentDlg&)>& run);

// The deployment part of "Export NetCDF..." of the data file `dataPath`: the record beside the
// data set and, when it has a magnetic declination, the question whether to turn directions to
// true north. False (after a message) when the record cannot be read.
bool PrepareNetCdfDeployment(const std::string& dataPath, exporting::NetCdfExportOptions& options);

// After an export: a warning naming what the file lacks for IOOS-1.2, if anything.
void WarnIfNotIoos(const exporting::NetCdfExportOptions& options, const std::string& destination);

} // namespace gui
