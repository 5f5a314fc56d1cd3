#pragma once
// The start-up dialog "Welcome to TidalisViewer".
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gui {

// "Welcome to TidalisViewer": open a data file or a workspace. Settings section "StartupDlg":
// "StartUp" is 0 when the dialog shows at start-up, 1 when not; "Selection" the last choice.
class CStartupDlg : public QDialog {
    Q_OBJECT
public:
    enum Selection { OpenDataFile = 0, OpenWorkspace = 1 };

    // `recentWorkspace` presets the workspace field (the newest entry of the recent list).
    explicit CStartupDlg(const QString& recentWorkspace = QString(), QWidget* parent = nullptr);

    // Read from the settings: the dialog is to be shown at start-up.
    static bool ShowAtStartup();
    static void SetShowAtStartup(bool show);

    int Selection() const;
    QString WorkspacePath() const;

    QRadioButton* DataFileRadio() const { return dataRadio_; }
    QRadioButton* WorkspaceRadio() const { return workspaceRadio_; }
    QLineEdit* WorkspaceEdit() const { return workspaceEdit_; }
    QCheckBox* ShowCheck() const { return showCheck_; }

public slots:
    void accept() override;   // stores "StartUp" and "Selection"
    void reject() override;   // stores "StartUp" only

private:
    void browse();
    void storeStartUp();

    QRadioButton* dataRadio_;
    QRadioButton* workspaceRadio_;
    QLineEdit* workspaceEdit_;
    QPushButton* browseButton_;
    QCheckBox* showCheck_;
};

} // namespace gui
