#pragma once
// The "Load Measurement Plan File" dialog, also the application's load chooser.
#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "app/application.h"
#include "files/data_file.h"

class QTreeWidget;

namespace gui {

// "Load Measurement Plan File": one group per plan file with "File name", "Type", "Start time"
// and "Stop time"; the user picks a group and edits the span. Also the application's load
// chooser (SetLoadChooser(&dlg)).
class CLoadDataDlg : public QDialog, public app::ILoadChooser {
    Q_OBJECT
public:
    static constexpr const char* kInvalidDateText = "Please enter a valid date and/or time.";
    static constexpr const char* kInvalidSpanText = "Please enter a valid time span.";

    explicit CLoadDataDlg(QWidget* parent = nullptr);

    // Fills the grid and runs the dialog modally; nullopt on Cancel.
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override;

    // Fills the grid without running (ChooseLoad uses it; tests drive the dialog after it).
    void SetPlanFiles(const files::CDataFileList& list, const std::string& preselect);
    // The outputs of the last successful OK.
    const app::LoadChoice& Choice() const { return choice_; }
    QTreeWidget* Grid() const { return grid_; }

    // "Current profile - averaged", "Burst - vertical beam", ... with " - Alternate" or
    // " - Merged" from the base name.
    static QString TypeText(const files::CDataFile& entry);

public slots:
    // OK: checks the chosen group and span; stays open with a message when they are refused.
    void accept() override;

private:
    QTreeWidget* grid_;
    files::CDataFileList entries_;
    app::LoadChoice choice_;
};

} // namespace gui
