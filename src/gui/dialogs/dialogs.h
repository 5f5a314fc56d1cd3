#pragma once
// Public entry points of the program's dialogs, settings sheets and the properties grid.
// The main frame creates these; everything the dialogs decide without a window lives in the
// core (export selection, property rows, processing parameters, view settings).
//
// Persistent settings use the default QSettings() of the program: main() sets organisation
// "Quillmere" and application "TidalisViewer" (tests set their own names).
#include <QDialog>
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "files/data_file.h"
#include "files/file_info.h"
#include "files/system_time.h"
#include "graphs/export_dlg.h"
#include "graphs/pe_graph.h"
#include "graphs/scaling_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QDateTimeEdit;
class QGroupBox;
class QKeyEvent;
class QResizeEvent;

namespace app {
class CContTSDoc;
}

namespace gui {

// ---------------------------------------------------------------------------------------------
// Date and time texts in the user's locale: the date in the locale's short form with a
// four-digit year, the time with seconds, ".zzz" when the milliseconds are not zero. Parse()
// accepts every text Format() makes (with or without milliseconds).
QString FormatLocaleDateTime(const files::CSystemTime& t);
// The format FormatLocaleDateTime uses (QLocale/QDateTime format text).
QString LocaleDateTimeFormat(bool milliseconds = false);
std::optional<files::CSystemTime> ParseLocaleDateTime(const QString& text);

// "\r" of the program's message texts as line breaks.
QString MessageText(const std::string& text);

// The help pages installed with the program (folder "help" beside the executable, else
// "../share/tidalis-viewer/help"); `page` such as "index.html". Empty when not found.
QString HelpPagePath(const QString& page = QStringLiteral("index.html"));
// Opens a help page in the desktop's browser; a message names the page when it is missing.
void OpenHelp(const QString& page = QStringLiteral("index.html"));

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// "Depth cell": a cell number with arrows and the distance of that cell.
class CDepthCellDlg : public QDialog {
    Q_OBJECT
public:
    // `cell` is the number shown at first (clamped into the range); `depth` > 0 shows the
    // distance below the surface (depth − distance) instead of the distance from the head.
    CDepthCellDlg(int numberOfCells, bool firstCellAtBlanking, double cellSize, double blanking, double depth = 0.0,
                  int cell = 1, QWidget* parent = nullptr);

    // The 0-based cell index for the entered number (see CellIndexFor).
    int CellIndex() const;
    // Runs the dialog modally: the 0-based cell index on OK, −1 on Cancel.
    int Run();
    // The entered number and the distance shown.
    int CellNumber() const;
    double Distance() const;
    QSpinBox* CellEdit() const { return cellEdit_; }
    QLineEdit* DistanceEdit() const { return distEdit_; }

    // Entered number → 0-based index: the number itself when the first cell lies at the
    // blanking distance, else number − 1; limited to 0 … numberOfCells.
    static int CellIndexFor(int number, int numberOfCells, bool firstCellAtBlanking);
    // number × cell size + blanking; depth − that when depth > 0.
    static double DistanceFor(int number, double cellSize, double blanking, double depth);

private:
    void updateDistance();

    int cells_;
    bool firstAtBlanking_;
    double cellSize_, blanking_, depth_;
    QSpinBox* cellEdit_;
    QLineEdit* distEdit_;
};

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
// About box: "TidalisViewer v1.01.17 (x64)", the description and two links.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebAddress = "https://www.quillmere.example/";
    static constexpr const char* kSupportMail = "support@quillmere.example";

    explicit CAboutDlg(QWidget* parent = nullptr);
    // "TidalisViewer v1.01.17 (x64)"
    static QString VersionLine();
};

// ---------------------------------------------------------------------------------------------
// Tip of the day over a tips file (one tip per line, empty lines skipped).
class CTipDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTipsFileName = "RollisTips.txt";

    explicit CTipDlg(const QString& tipsFile, QWidget* parent = nullptr);

    // Creates the tips file with "Tip #1" … "Tip #4" when it does not exist; a file error is
    // skipped silently. Returns the path.
    static QString EnsureTipsFile(const QString& folder);

    const QStringList& Tips() const { return tips_; }
    QString CurrentTip() const;

public slots:
    void nextTip();

private:
    QStringList tips_;
    int index_ = 0;
    QLabel* tipLabel_;
};

// ---------------------------------------------------------------------------------------------
// "Data validation": the application's four warning levels (the SNR field is hidden).
class CDataValidationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDataValidationDlg(app::CVeskerGUIApp& app, QWidget* parent = nullptr);

    QSpinBox* ChecksumEdit() const { return checksum_; }
    QSpinBox* SynchEdit() const { return synch_; }
    QSpinBox* TimeGapEdit() const { return timeGap_; }
    QSpinBox* SnrEdit() const { return snr_; }

public slots:
    void accept() override;   // copies the four values back

private:
    app::CVeskerGUIApp& app_;
    QSpinBox* checksum_;
    QSpinBox* synch_;
    QSpinBox* timeGap_;
    QSpinBox* snr_;
};

// ---------------------------------------------------------------------------------------------
// Settings sheets. One class for both: the processing sheet (page set 4) and the view-settings
// sheet (page set 51 = averaging 1, analog inputs 2, playback 0x10, profile 0x20). Modeless;
// created hidden at start-up and kept for the life of the program.
class CPropertyPage;
class CProcAvgPpg;
class CProcAnalogInPpg;
class CProcCurrentPpg;
class CProcPlaybackPpg;
class CProcMountingPpg;

class CProcSettingsPsh : public QDialog {
    Q_OBJECT
public:
    enum PageFlag { Averaging = 1, AnalogInputs = 2, CurrentQC = 4, Playback = 0x10, Profile = 0x20 };

    // `flags` is the first page set (4 or 1); the pages appear with the first Reconfigure.
    CProcSettingsPsh(app::CVeskerGUIApp& app, int flags, QWidget* owner = nullptr);
    ~CProcSettingsPsh() override;

    // Rebuilds the pages for `target` with a page set (4: processing, 51: view settings) and
    // retitles the sheet. Does not show it.
    void Reconfigure(app::CContTSDoc& target, int flags);
    // The target is about to be destroyed: forget it and hide the sheet.
    void DocumentClosing(app::CContTSDoc* doc);
    // Makes the first page current.
    void ActivateFirstPage();

    app::CContTSDoc* Target() const { return target_; }
    int Flags() const { return flags_; }
    QTabWidget* Pages() const { return tabs_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* HelpButton() const { return helpButton_; }
    CProcAvgPpg* AveragingPage() const { return avg_; }
    CProcAnalogInPpg* AnalogPage() const { return analog_; }
    CProcCurrentPpg* CurrentPage() const { return current_; }
    CProcPlaybackPpg* PlaybackPage() const { return playback_; }
    CProcMountingPpg* ProfilePage() const { return mounting_; }
    const processing::CProfProcParam& ParamCopy() const { return param_; }
    const app::CViewSettings& ViewSettingsCopy() const { return viewSettings_; }

    // Apply ("Process" with the quality-control page), OK and Cancel as the buttons do.
    // False when a page refused its values (it is then current and has shown its message).
    bool Apply(bool process);

signals:
    // The sheet applied its pages; `processed` when a processing run was started.
    void Applied(bool processed);
    // "&Help" or F1.
    void HelpRequested();

private:
    void clearPages();
    void addPage(CPropertyPage* page);
    void onOk();
    void onTabChanged(int index);

    app::CVeskerGUIApp& app_;
    int flags_;
    app::CContTSDoc* target_ = nullptr;
    processing::CProfProcParam param_;
    app::CViewSettings viewSettings_;
    QTabWidget* tabs_;
    int currentTab_ = -1;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* applyButton_;
    QPushButton* helpButton_;
    CProcAvgPpg* avg_ = nullptr;
    CProcAnalogInPpg* analog_ = nullptr;
    CProcCurrentPpg* current_ = nullptr;
    CProcPlaybackPpg* playback_ = nullptr;
    CProcMountingPpg* mounting_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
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
    void build();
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

// Shorter names for the two export dialogs.
using CExportRawDlg = CRawDataExportDlg;
using CExportProcessedDlg = CProcDataExportDlg;

// The commands: show the dialog for the workspace's raw plan file / processed file and return
// when the user presses "Done". Nothing happens without a workspace file of that kind.
void OnExportRawData(app::CVeskerGUIApp& app, QWidget* parent);
void OnExportProcessedData(app::CVeskerGUIApp& app, QWidget* parent);

// ---------------------------------------------------------------------------------------------
// Content of the "Properties" dock: two columns ("Property", "Value"), categories with rows.
// "Data File Statistics" keeps its expanded state across reloads.
class CPropertyGrid : public QTreeWidget {
    Q_OBJECT
public:
    // The value column keeps at least this much while the names are fitted.
    static constexpr int kMinValueWidth = 48;

    explicit CPropertyGrid(QWidget* parent = nullptr);
    // The one grid of the program (created on first use, parentless).
    static CPropertyGrid& Instance();

    // Rebuilds the rows from a document's file information.
    void ShowDataFileInfo(const files::CFileInfo& info);
    QTreeWidgetItem* Category(const QString& name) const;
    // The width the name column needs to show every name whole.
    int NameColumnWidth() const;
    // Whether the user has moved the divider (the grid then leaves it alone).
    bool DividerMoved() const { return dividerMoved_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Sizes the name column to its longest name, as far as the pane allows, until the user
    // moves the divider.
    void fitNameColumn();
    bool dividerMoved_ = false;
    bool fitting_ = false;
};

// ---------------------------------------------------------------------------------------------
// "Scaling" of one band of a graph (or of a graph without bands): left y axis, right y or z
// axis ("N/A" and disabled without one), x axis. Modeless: the view keeps one open and
// activates it on a second request; it must close it before the graph goes away.
class CScalingDlg : public QDialog {
    Q_OBJECT
public:
    CScalingDlg(graphs::CPEGraph& graph, int band, const std::string& xCaption, QWidget* parent = nullptr);

    struct GroupControls {
        QGroupBox* box;
        QRadioButton* control[4];   // "Auto", "Min", "Max", "Min / Max"
        QRadioButton* type[3];      // "Auto", "Linear", "Log"
        QLineEdit* minimum;
        QLineEdit* maximum;
    };
    const GroupControls& Group(int index) const { return groups_[index]; }
    const graphs::CScalingDlgLogic& Logic() const { return logic_; }
    QPushButton* ApplyButton() const { return applyButton_; }

    // "Apply": false (after the conversion message) when a value is not a number.
    bool Apply();

signals:
    // The graph was rescaled and refreshed.
    void Applied();

private:
    graphs::CPEGraph& graph_;
    graphs::CScalingDlgLogic logic_;
    GroupControls groups_[3];
    QPushButton* applyButton_;
};

// The contour view's export dialog over the graph-export logic: format, destination, size
// (shown, never used), file name and DPI. Exec() returns Accepted on "&Export" / "&Print...";
// the caller then performs graphs::ExportActionFor(logic).
class CGraphExportDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGraphExportDlg(graphs::CPEExportDlg& logic, QWidget* parent = nullptr);

    // The widget of one control of the logic.
    QWidget* Control(graphs::CPEExportDlg::Control c) const { return widgets_[c]; }
    graphs::CPEExportDlg& Logic() { return logic_; }

private:
    void sync();
    void browse();

    graphs::CPEExportDlg& logic_;
    QWidget* widgets_[graphs::CPEExportDlg::ControlCount] = {};
    bool syncing_ = false;
};

} // namespace gui
