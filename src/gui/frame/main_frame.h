#pragma once
// The main window: menus, the "Standard" and "Data" toolbars, the status bar with its
// progress pane, the "Properties" and "Help" panes and the tabbed document area. It is the
// application's host: the flows of the application model report progress, ask for saving and
// create document windows through it.
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/application.h"
#include "gui/frame/qt_prompter.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QTextBrowser;
class QToolBar;

namespace gui {

class CChildFrame;
class CDeploymentDlg;
class CTextProgressCtrl;
class CProcSettingsPsh;
class CLoadDataDlg;
class CPropertyGrid;
class WorkspaceWindows;

class CMainFrame : public QMainWindow, public app::IApplicationHost {
    Q_OBJECT
public:
    static constexpr int kRecentFiles = 4;
    static constexpr const char* kCompanyPaneText = "Quillmere AS";
    static constexpr const char* kWorkspaceFilter = "Workspaces (*.qpw)";
    static constexpr const char* kOpenDataTitle = "Select data file to open";
    static constexpr const char* kDataFilter = "Data files (*.prf *.kelpa)";
    static constexpr const char* kAllFilesFilter = "All Files (*)";
    static constexpr const char* kHelpStartPage = "CrestlyIndex.htm";
    static constexpr const char* kHomePage = "https://www.quillmere.example/";
    static constexpr const char* kFaqPage = "https://www.quillmere.example/faq";
    static constexpr const char* kSupportPage = "https://www.quillmere.example/support";
    static constexpr const char* kSupportMailbox = "support@quillmere.example";

    explicit CMainFrame(app::CVeskerGUIApp& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    app::CVeskerGUIApp& App() { return app_; }

    // Start-up after the window is shown: a workspace on the command line, the two hidden
    // settings sheets, the startup dialog when it is enabled.
    void CreateSettingsSheets();
    void RunStartupDialog();
    // Restores the window placement and the layouts saved at the last exit.
    void RestoreLayout();
    void SaveLayout();

    // Commands.
    QAction* Action(int id) const;
    // Runs a command as its menu item or button does (when enabled).
    void Execute(int id);
    // Enables, disables and checks every command for the current state.
    void UpdateCommandUI();

    // Flows with a path already chosen.
    bool OpenWorkspaceFile(const QString& path);
    bool SaveWorkspaceTo(const QString& path);
    // Save; Save As when the workspace has no file yet. False when cancelled or failed.
    bool SaveWorkspace();
    bool SaveWorkspaceAs();
    app::CVeskerGUIApp::OpenResult OpenDataFile(const QString& path);

    // Recent workspaces, newest first.
    QStringList RecentFiles() const;
    void AddRecentFile(const QString& path);

    // Document windows.
    QMdiArea* MdiArea() const { return mdi_; }
    CChildFrame* ActiveChild() const;
    std::vector<CChildFrame*> ChildFrames() const;
    // Windows of a document in the order they were opened.
    std::vector<CChildFrame*> FramesOf(const app::CContTSDoc* doc) const;
    // A new window on `doc` (first window or "New Window").
    CChildFrame* CreateChildFrame(app::CContTSDoc& doc);
    // A window is closing: the document closes with its last window.
    void ChildFrameClosing(CChildFrame* frame);

    // Panes and status bar.
    QDockWidget* PropertiesPane() const { return propertiesDock_; }
    QDockWidget* HelpPane() const { return helpDock_; }
    CTextProgressCtrl* ProgressPane() const { return progress_; }
    QLabel* CompanyPane() const { return companyPane_; }
    CProcSettingsPsh* ProcessingSheet() const { return procSheet_; }
    CProcSettingsPsh* ViewSettingsSheet() const { return viewSheet_; }
    CLoadDataDlg* LoadDialog() const { return loadDlg_; }

    // Tab area.
    bool TabsShown() const { return tabsShown_; }
    void SetTabsShown(bool shown);
    QTabWidget::TabPosition TabPosition() const;
    void SetTabPosition(QTabWidget::TabPosition position);
    // The tab menu of a right click on tab `index`.
    QMenu* TabMenu() const { return tabMenu_; }
    void ShowTabMenu(int index, const QPoint& globalPos);

    // Theme: 33082 "Office 2000", 33083 "Office 2003", 33084 "Native XP".
    int Theme() const { return theme_; }
    void SetTheme(int themeCommand);

    // Folder of the help pages (next to the program) and of the tips file.
    static QString HelpFolder();
    void OpenHelp(const QString& page = QString());
    // True while a long step runs (playback ticks wait).
    bool Busy() const { return busy_ > 0; }

    // IApplicationHost
    void ShowProgress(const std::string& text) override;
    void HideProgress() override;
    void SetProgress(int value) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void UpdateTitle(const std::string& title) override;
    bool SaveModifiedWorkspace(app::CVeskerGUIDoc& workspace) override;
    bool OnDocumentCreated(app::CContTSDoc& doc) override;
    void OnDocumentClosing(app::CContTSDoc& doc) override;
    void PointProcessingSheet(app::CContTSDoc& doc, int pageSet) override;
    void PointViewSettingsSheet(app::CContTSDoc& doc, int pageSet) override;
    void ActivateFirstProcessingPage() override;
    void ShowProperties(app::CContTSDoc& doc) override;
    void MaximiseActiveWindow() override;
    void RepaintMainFrame() override;

    // The question asked before a modified workspace is replaced or the program ends:
    // Yes saves, No discards, Cancel keeps it. Tests may replace it.
    enum class SaveAnswer { Yes, No, Cancel };
    std::function<SaveAnswer(const QString& title)> askSaveChanges;
    // File dialogs; tests may replace them. An empty result is Cancel.
    std::function<QString()> chooseDataFile;
    std::function<QString()> chooseWorkspaceToOpen;
    std::function<QString(const QString& suggested)> chooseWorkspaceToSave;
    // Destination of "Export NetCDF..."; empty = cancelled.
    std::function<QString(const QString& suggested)> chooseNetCdfFile;
    // Runs the "Deployment" dialog; true = accepted. Tests may replace it.
    std::function<bool(CDeploymentDlg& dlg)> runDeploymentDialog;

signals:
    // The active document window changed (null when none is active).
    void activeChildChanged(CChildFrame* child);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void createActions();
    void createMenus();
    void createToolbars();
    void createStatusBar();
    void createPanes();
    void setupTabBar();
    void onCommand(int id);
    void onSubWindowActivated(QMdiSubWindow* w);
    void updateDocumentMenus(bool documentActive);
    void rebuildRecentMenu();
    void rebuildWindowMenu();
    void applyTitle();

    // Command handlers.
    void onNewWorkspace();
    void onOpenWorkspace();
    void onOpenDataFile();
    void onLoadPlan();
    void onDataValidation();
    void onExportGraph();
    void onExportRaw();
    void onExportProcessed();
    void onExportNetCdf();
    void onDeployment();
    void onPrintSetup();
    void onPrint();
    void onProcessingSettings();
    void onProcessingStart();
    void onViewSettings();
    void onStartupDialog();
    void onReleaseNotes();
    void onTipOfTheDay();
    void onTechnicalSupport();
    void onAbout();
    void onMoreWindows();
    void onCustomize();
    void onAutoHideAll();
    void onNewWindow();

    app::CVeskerGUIApp& app_;
    QtPrompter prompter_;
    platform::IPrompter* previousPrompter_ = nullptr;
    std::unique_ptr<WorkspaceWindows> workspaceWindows_;
    QHash<int, QAction*> actions_;
    QMenu* fileMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* processingMenu_ = nullptr;
    QMenu* dataMenu_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* tabMenu_ = nullptr;
    QList<QAction*> documentOnlyActions_;   // file-menu items of the document menu
    QToolBar* standardBar_ = nullptr;
    QToolBar* dataBar_ = nullptr;
    QLabel* companyPane_ = nullptr;
    CTextProgressCtrl* progress_ = nullptr;
    QDockWidget* propertiesDock_ = nullptr;
    QDockWidget* helpDock_ = nullptr;
    QTextBrowser* helpBrowser_ = nullptr;
    CPropertyGrid* propertyGrid_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    QPointer<QTabBar> tabBar_;
    int tabMenuIndex_ = -1;
    bool tabsShown_ = true;
    int theme_ = 0;
    QString nativeStyle_;
    CProcSettingsPsh* procSheet_ = nullptr;
    CProcSettingsPsh* viewSheet_ = nullptr;
    CLoadDataDlg* loadDlg_ = nullptr;
    std::map<const app::CContTSDoc*, std::vector<QPointer<CChildFrame>>> frames_;
    const app::CContTSDoc* closingDoc_ = nullptr;
    QString title_;
    int busy_ = 0;
    int waitCursor_ = 0;
};

} // namespace gui
