#pragma once
// The "Export Raw Data" and "Export Processed Data" dialogs and their commands.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "files/system_time.h"

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QComboBox;
class QDateTimeEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class CVeskerGUIApp;
}

namespace gui {

// "Export Raw Data" and "Export Processed Data" over the workspace of the application.
// Modal; "Export" runs one export and keeps the dialog open, "Done" closes it; "&View file:"
// opens a written file with the desktop's text editor.
class CDataExportDlg : public QDialog {
    Q_OBJECT
public:
    // A check box of the "Data files" or "Options" group by its label ("Velocit&y", ...).
    QCheckBox* Box(const QString& label) const;
    QDateTimeEdit* FromEdit() const { return fromEdit_; }
    QDateTimeEdit* ToEdit() const { return toEdit_; }
    QLineEdit* DelimiterEdit() const { return delimiterEdit_; }
    QLineEdit* DestinationEdit() const { return destinationEdit_; }
    QComboBox* ViewFileList() const { return viewList_; }
    QPushButton* ExportButton() const { return exportButton_; }
    QPushButton* DoneButton() const { return doneButton_; }
    bool Processed() const { return processed_; }

    // The selection word of the check boxes.
    uint32_t SelectionWord() const;
    // "Export": checks the window and the folder, runs the export, refills "&View file:".
    // False when nothing ran (message shown) or the run failed.
    bool Export();
    // The output base of the "&View file:" list.
    std::string ViewBase() const;

signals:
    // A file of the "&View file:" list is to be opened (the default opens it with
    // QDesktopServices).
    void ViewFileRequested(const QString& path);

protected:
    CDataExportDlg(app::CVeskerGUIApp& app, bool processed, QWidget* parent);
    // The dialog in steps, top to bottom: the time fields, the "Data files" and "Options"
    // groups side by side, the destination, the buttons with the "&View file:" list.
    void build();
    void addTimeFields(QVBoxLayout* layout);
    void addFileBoxes(QHBoxLayout* middle);
    void addOptions(QHBoxLayout* middle);
    void addDestination(QVBoxLayout* layout);
    void addButtons(QVBoxLayout* layout);
    void initialise();
    void browse();
    void refillViewList();
    void viewSelected(int index);
    void keyPressEvent(QKeyEvent* e) override;

    app::CVeskerGUIApp& app_;
    bool processed_;
    files::CSystemTime limitFrom_, limitTo_;
    int planKind_ = 0;
    QDateTimeEdit* fromEdit_ = nullptr;
    QDateTimeEdit* toEdit_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    std::vector<QCheckBox*> boxes_;
    QLineEdit* delimiterEdit_ = nullptr;
    QLineEdit* destinationEdit_ = nullptr;
    QComboBox* viewList_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    bool filling_ = false;
};

// "Export Raw Data" of the workspace's raw plan file.
class CRawDataExportDlg : public CDataExportDlg {
    Q_OBJECT
public:
    explicit CRawDataExportDlg(app::CVeskerGUIApp& app, QWidget* parent = nullptr);
};

// "Export Processed Data" of the workspace's processed file.
class CProcDataExportDlg : public CDataExportDlg {
    Q_OBJECT
public:
    explicit CProcDataExportDlg(app::CVeskerGUIApp& app, QWidget* parent = nullptr);
};

// The commands: show the dialog for the workspace's raw plan file / processed file and return
// when the user presses "Done". Nothing happens without a workspace file of that kind.
void OnExportRawData(app::CVeskerGUIApp& app, QWidget* parent);
void OnExportProcessedData(app::CVeskerGUIApp& app, QWidget* parent);

} // namespace gui
