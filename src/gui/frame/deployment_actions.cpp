#include "gui/frame/deployment_actions.h"

#include <filesystem>

#include "deployment/deployment.h"
#include "gui/dialogs/deployment_dlg.h"
#include "platform/prompter.h"

namespace gui {

bool EditDeployment(QWidget* parent, const std::string& dataPath, double compassOffset,
                    const std::function<bool(CDeploymentDlg&)>& run) {
    const std::filesystem::path sidecar = deployment::SidecarPath(dataPath);
    deployment::Record record;
    if (const std::string error = deployment::LoadFile(sidecar, record); !error.empty()) {
        // A damaged file is not replaced behind the user's back.
        platform::prompter().message(error, platform::MessageIcon::Error);
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(sidecar, ec)) {
        if (const std::string error = deployment::ApplyDefaults(record); !error.empty())
            platform::prompter().message(error, platform::MessageIcon::Warning);
    }
    CDeploymentDlg dlg(record, compassOffset, QString::fromStdString(sidecar.filename().string()), parent);
    if (!(run ? run(dlg) : dlg.exec() == QDialog::Accepted)) return false;
    if (const std::string error = deployment::SaveFile(sidecar, dlg.Record()); !error.empty()) {
        platform::prompter().message(error, platform::MessageIcon::Error);
        return false;
    }
    if (const std::string error = deployment::SaveDefaults(dlg.Record()); !error.empty())
        platform::prompter().message(error, platform::MessageIcon::Warning);
    return true;
}

} // namespace gui
