#pragma once
// The program's side of the deployment record: "Deployment..." of the File menu (the dialog,
// the sidecar beside the data set, the user's defaults).
#include <QWidget>
#include <functional>
#include <string>

namespace gui {

class CDeploymentDlg;

// Shows the deployment dialog for the data set of `dataPath` and saves what is accepted.
// `run` runs the dialog (exec() unless a test drives it) and returns true when it was accepted.
// Returns true when a record was saved; failures are shown as messages.
bool EditDeployment(QWidget* parent, const std::string& dataPath, double compassOffset,
                    const std::function<bool(CDeploymentDlg&)>& run);

} // namespace gui
