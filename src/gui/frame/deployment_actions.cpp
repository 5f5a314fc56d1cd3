/*
 * Connects the deployment record to the File menu and to NetCDF export. The record is kept in a
 * sidecar file whose path is derived from the data file's path. EditDeployment loads the sidecar,
 * or the user's defaults when there is no sidecar yet, shows the dialog and saves both the sidecar
 * and new defaults. PrepareNetCdfDeployment loads the same sidecar into the export options before
 * the export starts. WarnIfNotIoos reports afterwards what the record lacks.
 */
#include "gui/frame/deployment_actions.h"

#include <cstdio>
#include <filesystem>

#include "deployment/deployment.h"
#include "gui/dialogs/deployment_dlg.h"
#include "platform/prompter.h"

namespace gui {

bool EditDeployment(QWidget* parent, const std::string& dataPath, double compassOffset,
                    const std::function<bool(CDeploymentDlg&)>& run) {
    // Both the dialog and PrepareNetCdfDeployment derive the sidecar path from the data path the
    // same way, so the file the dialog saves is the one the export reads.
    const std::filesystem::path sidecar = deployment::SidecarPath(dataPath);
    deployment::Record record;
    // A load error stops here, before any dialog, and returns false, so a sidecar that cannot be
    // read is never overwritten by a save.
    if (const std::string error = deployment::LoadFile(sidecar, record); !error.empty()) {
        // A damaged file is not replaced behind the user's back.
        platform::prompter().message(error, platform::MessageIcon::Error);
        return false;
    }
    // The error_code overload of exists does not throw. If the check itself fails it reports
    // false, and the record then gets the defaults.
    std::error_code ec;
    if (!std::filesystem::exists(sidecar, ec)) {
        // Defaults are filled in only when no sidecar exists yet. A failure here only warns, and
        // the dialog still opens with what the record holds.
        if (const std::string error = deployment::ApplyDefaults(record); !error.empty())
            platform::prompter().message(error, platform::MessageIcon::Warning);
    }
    CDeploymentDlg dlg(record, compassOffset, QString::fromStdString(sidecar.filename().string()), parent);
    // The `run` callback decides acceptance when it is given; otherwise a modal exec() must return
    // Accepted. Either way, a refusal returns false with nothing written.
    if (!(run ? run(dlg) : dlg.exec() == QDialog::Accepted)) return false;
    if (const std::string error = deployment::SaveFile(sidecar, dlg.Record()); !error.empty()) {
        platform::prompter().message(error, platform::MessageIcon::Error);
        return false;
    }
    // By this point the sidecar is saved, so a failure to store the defaults only warns and the
    // result stays true.
    if (const std::string error = deployment::SaveDefaults(dlg.Record()); !error.empty())
        platform::prompter().message(error, platform::MessageIcon::Warning);
    return true;
}

// The record is loaded straight into options.deployment, which the export and WarnIfNotIoos read
// later.
bool PrepareNetCdfDeployment(const std::string& dataPath, exporting::NetCdfExportOptions& options) {
    if (const std::string error = deployment::LoadFile(deployment::SidecarPath(dataPath), options.deployment);
        !error.empty()) {
        platform::prompter().message(error, platform::MessageIcon::Error);
        return false;
    }
    // The question is asked only when the record holds a "magnetic_declination" number. Without
    // one, options.trueNorth keeps whatever value it already had.
    if (const auto declination = options.deployment.Number("magnetic_declination")) {
        char text[256];
        // %g prints the declination compactly, for example 12.5 becomes "12.5°". The 256-byte
        // buffer holds the whole sentence, and snprintf would cut off any text past it. "\r"
        // separates the lines of the message, as in the program's other messages.
        std::snprintf(text, sizeof text,
                      "Turn east/north velocities and directions to true north by the magnetic declination of "
                      "%g\u00B0 (east positive)?\rNo keeps them magnetic, as the instrument gave them.",
                      *declination);
        options.trueNorth = platform::prompter().askYesNo(text, platform::MessageIcon::Question);
    }
    return true;
}

// Does nothing when nothing is missing. Otherwise the missing names are joined with ", ": {"a",
// "b"} becomes "a, b".
void WarnIfNotIoos(const exporting::NetCdfExportOptions& options, const std::string& destination) {
    const auto missing = options.deployment.MissingForIoos();
    if (missing.empty()) return;
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    platform::prompter().message(destination + "\rThe file claims CF-1.8 and ACDD-1.3 only: IOOS-1.2 also needs " +
                                     list + " (File > Deployment...).",
                                 platform::MessageIcon::Warning);
}

} // namespace gui
