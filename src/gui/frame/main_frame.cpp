#include "gui/frame/main_frame.h"

#include <filesystem>

#include "netcdf/netcdf_export.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/chart/chart_export.h"
#include "gui/dialogs/dialog_helpers.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/startup_dlg.h"
#include "gui/dialogs/about_dlg.h"
#include "gui/dialogs/tip_dlg.h"
#include "gui/dialogs/data_validation_dlg.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/data_export_dlg.h"
#include "gui/dialogs/property_grid.h"
#include "gui/frame/app_services.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/commands.h"
#include "gui/frame/deployment_actions.h"
#include "gui/frame/icons.h"
#include "gui/frame/text_progress_ctrl.h"
#include "gui/frame/workspace_windows.h"
// Tidal analysis dialog (Processing menu).
#include "gui/dialogs/tidal_analysis_dlg.h"

namespace gui {

namespace {

constexpr int kLayoutVersion = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "Version 1.01.17" -> "v1.01.17"
QString shortVersion() {
    QString v = qs(app::CVeskerGUIApp::VersionText());
    v.replace(QLatin1String("Version "), QLatin1String("v"));
    return v;
}

} // namespace

CMainFrame::CMainFrame(app::CVeskerGUIApp& app, QWidget* parent)
    : QMainWindow(parent), app_(app), prompter_(this), workspaceWindows_(std::make_unique<WorkspaceWindows>(*this)) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(CommandIcon(QStringLiteral("app")));
    previousPrompter_ = &platform::prompter();
    platform::setPrompter(&prompter_);
    app_.SetHost(this);
    nativeStyle_ = QApplication::style() ? QApplication::style()->name() : QString();

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("DocumentArea"));
    mdi_->setViewMode(QMdiArea::TabbedView);
    mdi_->setTabPosition(QTabWidget::South);
    mdi_->setTabsClosable(true);
    mdi_->setTabsMovable(true);
    mdi_->setDocumentMode(true);
    setCentralWidget(mdi_);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &CMainFrame::onSubWindowActivated);

    createActions();
    createMenus();
    createToolbars();
    createStatusBar();
    createPanes();
    setupTabBar();

    loadDlg_ = new CLoadDataDlg(this);
    app_.SetLoadChooser(loadDlg_);

    askSaveChanges = [this](const QString& title) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                        tr("Save changes to %1?").arg(title), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        this);
        switch (box.exec()) {
        case QMessageBox::Yes: return SaveAnswer::Yes;
        case QMessageBox::No: return SaveAnswer::No;
        default: return SaveAnswer::Cancel;
        }
    };
    chooseDataFile = [this]() {
        return QFileDialog::getOpenFileName(this, QString::fromLatin1(kOpenDataTitle), QString(),
                                            QString::fromLatin1(kDataFilter) + QStringLiteral(";;") +
                                                QString::fromLatin1(kAllFilesFilter));
    };
    chooseWorkspaceToOpen = [this]() {
        return QFileDialog::getOpenFileName(this, tr("Open Workspace"), QString(),
                                            QString::fromLatin1(kWorkspaceFilter) + QStringLiteral(";;") +
                                                QString::fromLatin1(kAllFilesFilter));
    };
    chooseWorkspaceToSave = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, tr("Save Workspace As"), suggested,
                                            QString::fromLatin1(kWorkspaceFilter));
    };

    chooseNetCdfFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, tr("Export NetCDF"), suggested, tr("NetCDF files (*.nc)"));
    };

    SetTheme(ID_THEME_2003);
    UpdateTitle(app_.MainFrameTitle());
    updateDocumentMenus(false);

    // Command states follow the program's state, as menus and buttons are looked at.
    auto* idle = new QTimer(this);
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    idle->start();
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
    // Windows go before the documents they show, and while this object is whole.
    for (CChildFrame* f : ChildFrames()) f->DetachFromDocument();
    // Windows without documents must not be activated on their way out.
    disconnect(mdi_, nullptr, this, nullptr);
    qDeleteAll(mdi_->subWindowList());
    frames_.clear();
    for (auto t : {app::CVeskerGUIApp::ContTS, app::CVeskerGUIApp::ContTSProc})
        for (app::CDocument* d : app_.Template(t).Documents()) {
            auto* doc = static_cast<app::CContTSDoc*>(d);
            doc->onShowProgress = nullptr;
            doc->onHideProgress = nullptr;
            doc->onProgress = nullptr;
        }
    app_.SetHost(nullptr);
    app_.SetLoadChooser(nullptr);
    platform::setPrompter(previousPrompter_ == &prompter_ ? nullptr : previousPrompter_);
}

// ---------------------------------------------------------------------------------------------
// Commands, menus, toolbars

void CMainFrame::createActions() {
    for (const CommandInfo& c : CommandTable()) {
        auto* a = new QAction(QString::fromUtf8(c.text).section('\t', 0, 0), this);
        a->setObjectName(QStringLiteral("ID_%1").arg(c.id));
        a->setData(c.id);
        a->setToolTip(QString::fromUtf8(c.tip));
        a->setStatusTip(QString::fromUtf8(c.tip));
        if (*c.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
        if (*c.icon) a->setIcon(CommandIcon(QString::fromLatin1(c.icon)));
        a->setCheckable(c.checkable);
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id]() { onCommand(id); });
        actions_.insert(c.id, a);
    }
    // The about item names the program.
    actions_[ID_APP_ABOUT]->setText(QStringLiteral("&About ") + QString::fromLatin1(app::CVeskerGUIApp::kAppName) +
                                    QStringLiteral("..."));
}

QAction* CMainFrame::Action(int id) const { return actions_.value(id, nullptr); }

void CMainFrame::createMenus() {
    auto add = [this](QMenu* m, int id) { m->addAction(actions_[id]); };

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE_WORKSPACE, ID_FILE_SAVE_WORKSPACE_AS}) add(fileMenu_, id);
    fileMenu_->addSeparator();
    for (int id : {ID_FILE_OPEN_DATA, ID_FILE_LOAD_PLAN, ID_DATA_VALIDATION}) add(fileMenu_, id);
    documentOnlyActions_ << fileMenu_->addSeparator();
    for (int id : {ID_FILE_EXPORT_GRAPH, ID_FILE_EXPORT_RAW, ID_FILE_EXPORT_PROCESSED, ID_FILE_EXPORT_NETCDF}) {
        add(fileMenu_, id);
        documentOnlyActions_ << actions_[id];
    }
    add(fileMenu_, ID_FILE_DEPLOYMENT);
    documentOnlyActions_ << actions_[ID_FILE_DEPLOYMENT];
    fileMenu_->addSeparator();
    add(fileMenu_, ID_FILE_PRINT);
    add(fileMenu_, ID_FILE_PRINT_SETUP);
    fileMenu_->addSeparator();
    recentMenu_ = fileMenu_->addMenu(tr("Recent &Workspaces"));
    fileMenu_->addSeparator();
    add(fileMenu_, ID_APP_EXIT);
    rebuildRecentMenu();

    viewMenu_ = menuBar()->addMenu(tr("&View"));
    add(viewMenu_, ID_VIEW_TOOLBAR);
    add(viewMenu_, ID_VIEW_STATUS_BAR);
    add(viewMenu_, ID_VIEW_PROPERTIES);
    add(viewMenu_, ID_VIEW_HELP_PANE);
    viewMenu_->addSeparator();
    // Shared with the toolbar: these stay in place and are disabled without a document window.
    for (int id : {ID_REFRESH, ID_ZOOM_OUT, ID_SHOW_DATA_GAPS, ID_VIEW_SETTINGS}) add(viewMenu_, id);
    viewMenu_->addSeparator();
    QMenu* theme = viewMenu_->addMenu(tr("T&heme"));
    for (int id : {ID_THEME_2000, ID_THEME_2003, ID_THEME_XP}) add(theme, id);
    add(viewMenu_, ID_CUSTOMIZE);
    viewMenu_->addSeparator();
    add(viewMenu_, ID_STARTUP_DIALOG);

    processingMenu_ = menuBar()->addMenu(tr("&Processing"));
    add(processingMenu_, ID_PROC_SETTINGS);
    add(processingMenu_, ID_PROC_START);
    // Tidal analysis of the active document, in a dialog of its own.
    processingMenu_->addSeparator();
    QAction* tides = processingMenu_->addAction(tr("Tidal &Analysis..."));
    tides->setObjectName(QStringLiteral("TidalAnalysisAction"));
    documentOnlyActions_ << tides;
    connect(tides, &QAction::triggered, this, [this]() {
        CChildFrame* child = ActiveChild();
        if (!child) return;
        QPointer<CChildFrame> frame(child);
        ShowTidalAnalysis(child->Document(), this, [frame](const tides::BandSettings& settings, bool show) {
            if (frame) frame->ApplyTideSettings(settings, show);
        });
    });

    dataMenu_ = menuBar()->addMenu(tr("&Data"));
    for (int id : {ID_PLAY_FIRST, ID_PLAY_PREVIOUS, ID_PLAY_PLAY, ID_PLAY_PAUSE, ID_PLAY_NEXT, ID_PLAY_LAST}) add(dataMenu_, id);
    dataMenu_->addSeparator();
    for (int id : {ID_SELECT_PROFILE, ID_SELECT_TIMESERIES, ID_CLEAR_PROFILES, ID_CLEAR_TIMESERIES}) add(dataMenu_, id);
    dataMenu_->addSeparator();
    add(dataMenu_, ID_SHOW_RAW_PINGS);
    // Stop has no menu entry; its shortcut-free action still lives on the window.
    addAction(actions_[ID_PLAY_STOP]);
    addAction(actions_[ID_TIP_OF_THE_DAY]);

    windowMenu_ = menuBar()->addMenu(tr("&Window"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &CMainFrame::rebuildWindowMenu);
    rebuildWindowMenu();

    helpMenu_ = menuBar()->addMenu(tr("&Help"));
    add(helpMenu_, ID_HELP_CONTENTS);
    helpMenu_->addSeparator();
    for (int id : {ID_ONLINE_SUPPORT, ID_FAQ, ID_HOME_PAGE, ID_TECH_SUPPORT}) add(helpMenu_, id);
    helpMenu_->addSeparator();
    add(helpMenu_, ID_RELEASE_NOTES);
    helpMenu_->addSeparator();
    add(helpMenu_, ID_APP_ABOUT);
    addAction(actions_[ID_HELP_CONTEXT]);

    tabMenu_ = new QMenu(this);
    tabMenu_->setObjectName(QStringLiteral("TabMenu"));
    for (int id : {ID_ACTIVATE_VIEW, ID_CLOSE_DOCUMENT}) add(tabMenu_, id);
    tabMenu_->addSeparator();
    add(tabMenu_, ID_HIDE_TABS);
    tabMenu_->addSeparator();
    for (int id : {ID_ALIGN_TOP, ID_ALIGN_BOTTOM, ID_ALIGN_LEFT, ID_ALIGN_RIGHT}) add(tabMenu_, id);
}

void CMainFrame::rebuildWindowMenu() {
    windowMenu_->clear();
    windowMenu_->addAction(actions_[ID_WINDOW_NEW]);
    windowMenu_->addAction(actions_[ID_SHOW_TABS]);
    windowMenu_->addAction(actions_[ID_AUTO_HIDE_ALL]);
    const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
    if (!windows.isEmpty()) windowMenu_->addSeparator();
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        if (n == 9) break;
        QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(++n).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, w]() { mdi_->setActiveSubWindow(w); });
    }
    windowMenu_->addAction(actions_[ID_MORE_WINDOWS]);
}

void CMainFrame::rebuildRecentMenu() {
    recentMenu_->clear();
    const QStringList files = RecentFiles();
    int n = 0;
    for (const QString& f : files) {
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(++n).arg(QDir::toNativeSeparators(f)));
        a->setData(ID_FILE_MRU_FIRST + n - 1);
        connect(a, &QAction::triggered, this, [this, f]() { OpenWorkspaceFile(f); });
    }
    recentMenu_->setEnabled(!files.isEmpty());
}

void CMainFrame::createToolbars() {
    standardBar_ = addToolBar(tr("Standard"));
    standardBar_->setObjectName(QStringLiteral("Standard"));
    for (int id : StandardToolbar()) standardBar_->addAction(actions_[id]);
    dataBar_ = addToolBar(tr("Data"));
    dataBar_->setObjectName(QStringLiteral("Data"));
    for (int id : DataToolbar()) dataBar_->addAction(actions_[id]);
}

void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    companyPane_ = new QLabel(QString::fromLatin1(kCompanyPaneText), bar);
    companyPane_->setObjectName(QStringLiteral("Pane59142"));
    companyPane_->setFrameShape(QFrame::StyledPanel);
    bar->addPermanentWidget(companyPane_);
}

void CMainFrame::createPanes() {
    propertyGrid_ = new CPropertyGrid(this);
    propertiesDock_ = new QDockWidget(tr("Properties"), this);
    propertiesDock_->setObjectName(QStringLiteral("Pane32960"));
    propertiesDock_->setWidget(propertyGrid_);
    propertiesDock_->resize(250, 150);
    addDockWidget(Qt::LeftDockWidgetArea, propertiesDock_);
    resizeDocks({propertiesDock_}, {250}, Qt::Horizontal);

    helpBrowser_ = new QTextBrowser(this);
    helpBrowser_->setOpenExternalLinks(true);
    QString start = HelpPagePath(QString::fromLatin1(kHelpStartPage));
    if (start.isEmpty()) start = HelpPagePath();
    if (!start.isEmpty()) helpBrowser_->setSource(QUrl::fromLocalFile(start));
    else helpBrowser_->setHtml(tr("<p>The help pages are not installed next to the program.</p>"));
    helpDock_ = new QDockWidget(tr("Help"), this);
    helpDock_->setObjectName(QStringLiteral("Pane32961"));
    helpDock_->setWidget(helpBrowser_);
    addDockWidget(Qt::LeftDockWidgetArea, helpDock_);
    tabifyDockWidget(propertiesDock_, helpDock_);
    propertiesDock_->raise();
    helpDock_->hide();
}

void CMainFrame::setupTabBar() {
    // The area makes its tab bar when it switches to tabbed mode (and again when the tab
    // position changes).
    QTabBar* bar = mdi_->findChild<QTabBar*>();
    if (!bar || bar == tabBar_) return;
    tabBar_ = bar;
    tabBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar_, &QTabBar::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowTabMenu(tabBar_->tabAt(pos), tabBar_->mapToGlobal(pos)); });
}

void CMainFrame::ShowTabMenu(int index, const QPoint& globalPos) {
    const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
    if (index < 0 || index >= windows.size()) return;
    tabMenuIndex_ = index;
    mdi_->setActiveSubWindow(windows[index]);
    UpdateCommandUI();
    tabMenu_->popup(globalPos);
}

void CMainFrame::onCommand(int id) {
    switch (id) {
    case ID_FILE_NEW: onNewWorkspace(); break;
    case ID_FILE_OPEN: onOpenWorkspace(); break;
    case ID_FILE_SAVE_WORKSPACE: SaveWorkspace(); break;
    case ID_FILE_SAVE_WORKSPACE_AS: SaveWorkspaceAs(); break;
    case ID_FILE_OPEN_DATA: onOpenDataFile(); break;
    case ID_FILE_LOAD_PLAN: onLoadPlan(); break;
    case ID_DATA_VALIDATION: onDataValidation(); break;
    case ID_FILE_EXPORT_GRAPH: onExportGraph(); break;
    case ID_FILE_EXPORT_RAW: onExportRaw(); break;
    case ID_FILE_EXPORT_PROCESSED: onExportProcessed(); break;
    case ID_FILE_EXPORT_NETCDF: onExportNetCdf(); break;
    case ID_FILE_DEPLOYMENT: onDeployment(); break;
    case ID_FILE_PRINT_SETUP: onPrintSetup(); break;
    case ID_FILE_PRINT: onPrint(); break;
    case ID_APP_EXIT: close(); break;
    case ID_PROC_SETTINGS: onProcessingSettings(); break;
    case ID_PROC_START:
    case ID_PROC_START_TB: onProcessingStart(); break;
    case ID_VIEW_SETTINGS: onViewSettings(); break;
    case ID_STARTUP_DIALOG: onStartupDialog(); break;
    case ID_HELP_CONTENTS:
    case ID_HELP_SEARCH:
    case ID_HELP_CONTEXT: OpenHelp(); break;
    case ID_ONLINE_SUPPORT: QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSupportPage))); break;
    case ID_FAQ: QDesktopServices::openUrl(QUrl(QString::fromLatin1(kFaqPage))); break;
    case ID_HOME_PAGE: QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePage))); break;
    case ID_TECH_SUPPORT: onTechnicalSupport(); break;
    case ID_RELEASE_NOTES: onReleaseNotes(); break;
    case ID_TIP_OF_THE_DAY: onTipOfTheDay(); break;
    case ID_APP_ABOUT: onAbout(); break;
    case ID_SHOW_TABS: SetTabsShown(!tabsShown_); break;
    case ID_HIDE_TABS: SetTabsShown(false); break;
    case ID_ALIGN_TOP: SetTabPosition(QTabWidget::North); break;
    case ID_ALIGN_BOTTOM: SetTabPosition(QTabWidget::South); break;
    case ID_ALIGN_LEFT: SetTabPosition(QTabWidget::West); break;
    case ID_ALIGN_RIGHT: SetTabPosition(QTabWidget::East); break;
    case ID_ACTIVATE_VIEW:   // the right click has activated the window already
    case ID_CLOSE_DOCUMENT: break;
    case ID_AUTO_HIDE_ALL: onAutoHideAll(); break;
    case ID_WINDOW_NEW: onNewWindow(); break;
    case ID_MORE_WINDOWS: onMoreWindows(); break;
    case ID_THEME_2000:
    case ID_THEME_2003:
    case ID_THEME_XP: SetTheme(id); break;
    case ID_CUSTOMIZE: onCustomize(); break;
    case ID_VIEW_PROPERTIES: propertiesDock_->setVisible(!propertiesDock_->isVisible()); if (propertiesDock_->isVisible()) propertiesDock_->raise(); break;
    case ID_VIEW_HELP_PANE: helpDock_->setVisible(!helpDock_->isVisible()); if (helpDock_->isVisible()) helpDock_->raise(); break;
    case ID_VIEW_TOOLBAR: {
        const bool show = !standardBar_->isVisible();
        standardBar_->setVisible(show);
        dataBar_->setVisible(show);
        break;
    }
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    default:
        // Commands of the document window.
        if (CChildFrame* child = ActiveChild()) child->OnCommand(id);
        break;
    }
    UpdateCommandUI();
}

void CMainFrame::Execute(int id) {
    UpdateCommandUI();
    QAction* a = Action(id);
    if (a && !a->isEnabled()) return;
    onCommand(id);
}

void CMainFrame::UpdateCommandUI() {
    CChildFrame* child = ActiveChild();
    app::CVeskerGUIDoc* ws = app_.Workspace();
    // A window being closed has let go of its document already.
    const bool hasDoc = child != nullptr && child->DocumentPointer() != nullptr;
    auto set = [this](int id, bool enabled, int checked = -1) {
        QAction* a = actions_.value(id);
        if (!a) return;
        a->setEnabled(enabled);
        if (checked >= 0) a->setChecked(checked != 0);
    };

    set(ID_FILE_LOAD_PLAN, app_.CanReloadDataFile());
    set(ID_FILE_SAVE_WORKSPACE, ws != nullptr);
    set(ID_FILE_SAVE_WORKSPACE_AS, ws != nullptr);
    set(ID_FILE_EXPORT_RAW, ws && ws->RawPresent());
    set(ID_FILE_EXPORT_PROCESSED, ws && ws->ProcessedPresent());
    set(ID_FILE_EXPORT_NETCDF, hasDoc && child->Document().PointCount() > 0);
    set(ID_FILE_EXPORT_GRAPH, hasDoc && child->HasActiveGraph());
    set(ID_FILE_PRINT, hasDoc && child->HasActiveGraph());
    const bool processable = hasDoc && app_.CanProcess();
    set(ID_PROC_SETTINGS, processable && procSheet_);
    set(ID_PROC_START, processable);
    set(ID_PROC_START_TB, processable);
    set(ID_VIEW_SETTINGS, hasDoc && viewSheet_);
    set(ID_STARTUP_DIALOG, true, CStartupDlg::ShowAtStartup() ? 1 : 0);
    set(ID_SHOW_TABS, hasDoc, tabsShown_ ? 1 : 0);
    set(ID_HIDE_TABS, hasDoc);
    const QTabWidget::TabPosition pos = TabPosition();
    set(ID_ALIGN_TOP, true, pos == QTabWidget::North);
    set(ID_ALIGN_BOTTOM, true, pos == QTabWidget::South);
    set(ID_ALIGN_LEFT, true, pos == QTabWidget::West);
    set(ID_ALIGN_RIGHT, true, pos == QTabWidget::East);
    set(ID_WINDOW_NEW, hasDoc);
    set(ID_MORE_WINDOWS, !mdi_->subWindowList().isEmpty());
    set(ID_THEME_2000, true, theme_ == ID_THEME_2000);
    set(ID_THEME_2003, true, theme_ == ID_THEME_2003);
    set(ID_THEME_XP, true, theme_ == ID_THEME_XP);
    set(ID_VIEW_PROPERTIES, true, propertiesDock_->isVisible());
    set(ID_VIEW_HELP_PANE, true, helpDock_->isVisible());
    set(ID_VIEW_TOOLBAR, true, standardBar_->isVisible());
    set(ID_VIEW_STATUS_BAR, true, statusBar()->isVisible());

    // The document window's own commands.
    for (int id : {ID_ZOOM_OUT, ID_REFRESH, ID_SHOW_DATA_GAPS, ID_PLAY_STOP, ID_PLAY_FIRST, ID_PLAY_PREVIOUS,
                   ID_PLAY_PLAY, ID_PLAY_PAUSE, ID_PLAY_NEXT, ID_PLAY_LAST, ID_SELECT_PROFILE, ID_SELECT_TIMESERIES,
                   ID_CLEAR_PROFILES, ID_CLEAR_TIMESERIES, ID_SHOW_RAW_PINGS}) {
        if (!child) {
            set(id, false, 0);
            continue;
        }
        const CChildFrame::CommandState s = child->QueryCommand(id);
        set(id, s.enabled, s.checked ? 1 : 0);
    }
    if (child) child->UpdateCommandUI();
}

// ---------------------------------------------------------------------------------------------
// Workspaces

QStringList CMainFrame::RecentFiles() const {
    QSettings s;
    QStringList out;
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString f = s.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

void CMainFrame::AddRecentFile(const QString& path) {
    const QString abs = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(abs);
    files.prepend(abs);
    while (files.size() > kRecentFiles) files.removeLast();
    QSettings s;
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString key = QStringLiteral("Recent File List/File%1").arg(i);
        if (i <= files.size()) s.setValue(key, files[i - 1]);
        else s.remove(key);
    }
    rebuildRecentMenu();
}

bool CMainFrame::SaveModifiedWorkspace(app::CVeskerGUIDoc& workspace) {
    if (!workspace.IsModified()) return true;
    switch (askSaveChanges(qs(workspace.GetTitle()))) {
    case SaveAnswer::No: return true;
    case SaveAnswer::Cancel: return false;
    case SaveAnswer::Yes: break;
    }
    return SaveWorkspace();
}

void CMainFrame::onNewWorkspace() {
    app_.NewWorkspace();
    UpdateTitle(app_.MainFrameTitle());
}

void CMainFrame::onOpenWorkspace() {
    const QString path = chooseWorkspaceToOpen();
    if (!path.isEmpty()) OpenWorkspaceFile(path);
}

bool CMainFrame::OpenWorkspaceFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        platform::prompter().message(path.toStdString() + "\rThe file does not exist.", platform::MessageIcon::Error);
        return false;
    }
    const bool ok = app_.OpenWorkspace(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString(),
                                       workspaceWindows_->Documents());
    if (ok) AddRecentFile(path);
    UpdateTitle(app_.MainFrameTitle());
    UpdateCommandUI();
    return ok;
}

bool CMainFrame::SaveWorkspaceTo(const QString& path) {
    ++busy_;
    const bool ok = app_.SaveWorkspace(QFileInfo(path).absoluteFilePath().toStdString(), workspaceWindows_->Documents());
    --busy_;
    if (ok) AddRecentFile(path);
    UpdateTitle(app_.MainFrameTitle());
    return ok;
}

bool CMainFrame::SaveWorkspace() {
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!ws) return false;
    if (ws->GetPathName().empty()) return SaveWorkspaceAs();
    return SaveWorkspaceTo(qs(ws->GetPathName()));
}

bool CMainFrame::SaveWorkspaceAs() {
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!ws) return false;
    QString suggested = qs(ws->GetPathName());
    if (suggested.isEmpty()) {
        suggested = qs(ws->GetTitle());
        if (!suggested.endsWith(QLatin1String(".qpw"), Qt::CaseInsensitive)) suggested += QLatin1String(".qpw");
        if (!ws->DataFilePath().empty())
            suggested = QFileInfo(qs(ws->DataFilePath())).absoluteDir().filePath(suggested);
    }
    QString path = chooseWorkspaceToSave(suggested);
    if (path.isEmpty()) return false;
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1String(".qpw");
    return SaveWorkspaceTo(path);
}

// ---------------------------------------------------------------------------------------------
// Data files

void CMainFrame::onOpenDataFile() {
    const QString path = chooseDataFile();
    if (!path.isEmpty()) OpenDataFile(path);
}

app::CVeskerGUIApp::OpenResult CMainFrame::OpenDataFile(const QString& path) {
    ++busy_;
    const auto r = app_.OpenDataFile(QFileInfo(path).absoluteFilePath().toStdString());
    --busy_;
    UpdateTitle(app_.MainFrameTitle());
    UpdateCommandUI();
    return r;
}

void CMainFrame::onLoadPlan() {
    ++busy_;
    app_.ReloadDataFile();
    --busy_;
    UpdateTitle(app_.MainFrameTitle());
}

void CMainFrame::onDataValidation() {
    CDataValidationDlg dlg(app_, this);
    dlg.exec();
}

void CMainFrame::onExportGraph() {
    if (CChildFrame* child = ActiveChild()) child->ExportActiveGraph();
}

void CMainFrame::onExportRaw() { OnExportRawData(app_, this); }

void CMainFrame::onExportProcessed() { OnExportProcessedData(app_, this); }

void CMainFrame::onExportNetCdf() {
    CChildFrame* child = ActiveChild();
    if (!child) return;
    app::CContTSDoc& doc = child->Document();
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!ws || doc.PointCount() <= 0) return;
    // Suggest the data file's name with ".nc" (a processed document gets "_processed.nc").
    const bool processed = dynamic_cast<app::CContTSProcDoc*>(&doc) != nullptr;
    std::filesystem::path suggested(processed ? ws->ProcessedPath() : ws->RawPath());
    suggested.replace_filename(suggested.stem().string() + (processed ? "_processed.nc" : ".nc"));
    const QString dest = chooseNetCdfFile ? chooseNetCdfFile(QString::fromStdString(suggested.string())) : QString();
    if (dest.isEmpty()) return;

    exporting::NetCdfExportOptions options;
    options.history = "TidalisViewer Export NetCDF";
    if (!PrepareNetCdfDeployment(doc.DataPath(), options)) return;
    if (options.trueNorth) options.history += " (true north)";
    BeginWaitCursor();
    ShowProgress("Exporting NetCDF...  ");
    const bool ok = exporting::ExportNetCdf(doc, std::filesystem::path(dest.toStdString()), app_.Progress(),
                                            platform::prompter(), options);
    HideProgress();
    EndWaitCursor();
    if (ok) statusBar()->showMessage(tr("Wrote %1").arg(dest), 5000);
    if (ok) WarnIfNotIoos(options, dest.toStdString());
}

void CMainFrame::onDeployment() {
    CChildFrame* child = ActiveChild();
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!child || !ws) return;
    if (EditDeployment(this, ws->RawPath(), ws->ProcParam().compassOffset, runDeploymentDialog))
        ShowProperties(child->Document());
}

void CMainFrame::onPrintSetup() {
    // The set-up belongs to the printer every print uses, until the program ends.
    QPageSetupDialog dlg(&chart::ProgramPrinter(), this);
    if (dlg.exec() == QDialog::Accepted) chart::ConfirmPageSetUp();
}

void CMainFrame::onPrint() {
    if (CChildFrame* child = ActiveChild()) child->PrintActiveGraph();
}

void CMainFrame::onProcessingSettings() {
    CChildFrame* child = ActiveChild();
    if (!child || !procSheet_) return;
    procSheet_->Reconfigure(child->Document(), app::CVeskerGUIApp::kProcessingPages);
    procSheet_->show();
    procSheet_->raise();
    procSheet_->activateWindow();
}

void CMainFrame::onProcessingStart() {
    ++busy_;
    app_.ProcessData();
    --busy_;
    UpdateCommandUI();
}

void CMainFrame::onViewSettings() {
    CChildFrame* child = ActiveChild();
    if (!child || !viewSheet_) return;
    viewSheet_->Reconfigure(child->Document(), app::CVeskerGUIApp::kViewSettingsPages);
    viewSheet_->show();
    viewSheet_->raise();
    viewSheet_->activateWindow();
}

void CMainFrame::CreateSettingsSheets() {
    procSheet_ = new CProcSettingsPsh(app_, app::CVeskerGUIApp::kProcessingPages, this);
    procSheet_->setObjectName(QStringLiteral("ProcessingSheet"));
    procSheet_->hide();
    viewSheet_ = new CProcSettingsPsh(app_, 1, this);
    viewSheet_->setObjectName(QStringLiteral("ViewSettingsSheet"));
    viewSheet_->hide();
    for (CProcSettingsPsh* sheet : {procSheet_, viewSheet_}) {
        connect(sheet, &CProcSettingsPsh::HelpRequested, this, [this]() { OpenHelp(); });
        connect(sheet, &CProcSettingsPsh::Applied, this, [this](bool) { UpdateCommandUI(); });
    }
}

void CMainFrame::RunStartupDialog() {
    const QStringList recent = RecentFiles();
    CStartupDlg dlg(recent.isEmpty() ? QString() : recent.front(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    if (dlg.Selection() == CStartupDlg::OpenDataFile) onOpenDataFile();
    else if (!dlg.WorkspacePath().isEmpty()) OpenWorkspaceFile(dlg.WorkspacePath());
}

void CMainFrame::onStartupDialog() { RunStartupDialog(); }

// ---------------------------------------------------------------------------------------------
// Help and support

QString CMainFrame::HelpFolder() {
    const QString index = HelpPagePath();
    return index.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"))
                           : QFileInfo(index).absolutePath();
}

void CMainFrame::OpenHelp(const QString& page) { gui::OpenHelp(page.isEmpty() ? QStringLiteral("index.html") : page); }

void CMainFrame::onReleaseNotes() {
    const QString folder = QCoreApplication::applicationDirPath();
    const QString notes = FindReleaseNotes(folder);
    if (notes.isEmpty()) {
        platform::prompter().message(kReleaseNotesMissingText, platform::MessageIcon::Information);
        return;
    }
    const std::string name = QFileInfo(notes).fileName().toStdString();
    if (!QFileInfo::exists(notes)) {
        platform::prompter().message(name + "\rFile not found.", platform::MessageIcon::Error);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(notes)))
        platform::prompter().message(name + "\rUnable to open file.", platform::MessageIcon::Error);
}

void CMainFrame::onTipOfTheDay() {
    const QString file = CTipDlg::EnsureTipsFile(HelpFolder());
    CTipDlg dlg(file, this);
    dlg.exec();
}

void CMainFrame::onTechnicalSupport() {
    CLogFile log;
    log.Write(SupportLogLines());
    log.Close();
    const QString logPath = QFileInfo(QString::fromStdString(log.Name())).absoluteFilePath();
    setEnabled(false);
    const bool ok = QDesktopServices::openUrl(
        SupportMailUrl(QString::fromLatin1(kSupportMailbox), QApplication::applicationName(), logPath));
    setEnabled(true);
    if (!ok) platform::prompter().message("Unable to send mail: no mail program is set up on this system.",
                                          platform::MessageIcon::Error);
}

void CMainFrame::onAbout() {
    CAboutDlg dlg(this);
    dlg.exec();
}

// ---------------------------------------------------------------------------------------------
// Windows, tabs, panes and themes

CChildFrame* CMainFrame::ActiveChild() const {
    QMdiSubWindow* w = mdi_->activeSubWindow();
    if (!w) w = mdi_->currentSubWindow();
    return w ? qobject_cast<CChildFrame*>(w->widget()) : nullptr;
}

std::vector<CChildFrame*> CMainFrame::ChildFrames() const {
    std::vector<CChildFrame*> out;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* f = qobject_cast<CChildFrame*>(w->widget())) out.push_back(f);
    return out;
}

std::vector<CChildFrame*> CMainFrame::FramesOf(const app::CContTSDoc* doc) const {
    std::vector<CChildFrame*> out;
    auto it = frames_.find(doc);
    if (it == frames_.end()) return out;
    for (const auto& f : it->second)
        if (f) out.push_back(f.data());
    return out;
}

CChildFrame* CMainFrame::CreateChildFrame(app::CContTSDoc& doc) {
    auto* frame = new CChildFrame(*this, doc);
    QMdiSubWindow* sub = mdi_->addSubWindow(frame);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(CommandIcon(QStringLiteral("document")));
    frames_[&doc].push_back(frame);
    connect(frame, &CChildFrame::titleChanged, sub, &QWidget::setWindowTitle);
    frame->UpdateWindowTitle();
    if (app_.workspaceLoading || !mdi_->subWindowList().isEmpty()) sub->showMaximized();
    else sub->show();
    mdi_->setActiveSubWindow(sub);
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(tabsShown_);
    return frame;
}

bool CMainFrame::OnDocumentCreated(app::CContTSDoc& doc) {
    CChildFrame* frame = CreateChildFrame(doc);
    doc.onShowProgress = [this](const std::string& t) { ShowProgress(t); };
    doc.onHideProgress = [this]() { HideProgress(); };
    doc.onProgress = [this](int v) { SetProgress(v); };
    return frame != nullptr;
}

void CMainFrame::OnDocumentClosing(app::CContTSDoc& doc) {
    if (procSheet_) procSheet_->DocumentClosing(&doc);
    if (viewSheet_) viewSheet_->DocumentClosing(&doc);
    closingDoc_ = &doc;
    for (CChildFrame* f : FramesOf(&doc)) {
        f->DetachFromDocument();
        if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(f->parentWidget())) {
            sub->close();
            delete sub;   // at once: the document goes right after
        }
    }
    frames_.erase(&doc);
    closingDoc_ = nullptr;
    if (propertyGrid_) propertyGrid_->clear();
}

void CMainFrame::ChildFrameClosing(CChildFrame* frame) {
    const app::CContTSDoc* doc = frame->DocumentPointer();
    if (!doc || doc == closingDoc_) return;
    auto it = frames_.find(doc);
    if (it == frames_.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [frame](const QPointer<CChildFrame>& f) { return !f || f == frame; }),
               list.end());
    if (!list.empty()) return;
    // The last window of a document closes the document.
    frames_.erase(it);
    for (auto t : {app::CVeskerGUIApp::ContTS, app::CVeskerGUIApp::ContTSProc}) {
        app::CDocTemplate& tpl = app_.Template(t);
        for (app::CDocument* d : tpl.Documents())
            if (d == doc) {
                if (procSheet_) procSheet_->DocumentClosing(const_cast<app::CContTSDoc*>(doc));
                if (viewSheet_) viewSheet_->DocumentClosing(const_cast<app::CContTSDoc*>(doc));
                // Deferred: the window that asked is still on the stack.
                QTimer::singleShot(0, this, [this, t, d]() {
                    app::CDocTemplate& tp = app_.Template(t);
                    for (app::CDocument* x : tp.Documents())
                        if (x == d) tp.CloseDocument(d);
                    UpdateCommandUI();
                });
                return;
            }
    }
}

void CMainFrame::onSubWindowActivated(QMdiSubWindow* w) {
    CChildFrame* child = w ? qobject_cast<CChildFrame*>(w->widget()) : nullptr;
    updateDocumentMenus(child != nullptr);
    if (child) child->OnActivate();
    applyTitle();
    UpdateCommandUI();
    emit activeChildChanged(child);
}

void CMainFrame::updateDocumentMenus(bool documentActive) {
    // Without a document window the program's own menu shows; with one the data menu.
    for (QAction* a : documentOnlyActions_) a->setVisible(documentActive);
    processingMenu_->menuAction()->setVisible(documentActive);
    dataMenu_->menuAction()->setVisible(documentActive);
    windowMenu_->menuAction()->setVisible(documentActive);
}

void CMainFrame::MaximiseActiveWindow() {
    if (QMdiSubWindow* w = mdi_->activeSubWindow()) w->showMaximized();
}

void CMainFrame::RepaintMainFrame() { repaint(); }

void CMainFrame::SetTabsShown(bool shown) {
    tabsShown_ = shown;
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(shown);
    // Without tabs the windows stay maximised and are reached through the Window menu.
}

QTabWidget::TabPosition CMainFrame::TabPosition() const { return mdi_->tabPosition(); }

void CMainFrame::SetTabPosition(QTabWidget::TabPosition position) {
    mdi_->setTabPosition(position);
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(tabsShown_);
}

void CMainFrame::SetTheme(int themeCommand) {
    QString style;
    switch (themeCommand) {
    case ID_THEME_2000: style = QStringLiteral("Windows"); break;
    case ID_THEME_2003: style = QStringLiteral("Fusion"); break;
    case ID_THEME_XP: style = nativeStyle_; break;
    default: return;
    }
    if (!style.isEmpty() && QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QApplication::setStyle(QStyleFactory::create(style));
    theme_ = themeCommand;
}

void CMainFrame::onAutoHideAll() {
    // Panes have no auto-hide state here: open panes are put away and come back from the
    // View menu.
    for (QDockWidget* d : findChildren<QDockWidget*>())
        if (d->isVisible() && !d->isFloating()) d->hide();
}

void CMainFrame::onNewWindow() {
    CChildFrame* child = ActiveChild();
    if (!child) return;
    CChildFrame* frame = CreateChildFrame(child->Document());
    frame->CreateInitialGraphs();
    frame->RefreshAll();
    if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(frame->parentWidget())) sub->showMaximized();
}

void CMainFrame::onMoreWindows() {
    QDialog dlg(this);
    dlg.setWindowTitle(tr("Windows"));
    auto* list = new QListWidget(&dlg);
    const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
    for (QMdiSubWindow* w : windows) list->addItem(w->windowTitle());
    list->setCurrentRow(windows.indexOf(mdi_->activeSubWindow()));
    auto* activate = new QPushButton(tr("&Activate"), &dlg);
    auto* closeButton = new QPushButton(tr("&Close Window"), &dlg);
    auto* ok = new QPushButton(tr("OK"), &dlg);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(activate);
    buttons->addWidget(closeButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QHBoxLayout(&dlg);
    layout->addWidget(list);
    layout->addLayout(buttons);
    auto current = [&]() -> QMdiSubWindow* {
        const int row = list->currentRow();
        const QList<QMdiSubWindow*> now = mdi_->subWindowList();
        return row >= 0 && row < now.size() ? now[row] : nullptr;
    };
    connect(activate, &QPushButton::clicked, &dlg, [&]() {
        if (QMdiSubWindow* w = current()) mdi_->setActiveSubWindow(w);
        dlg.accept();
    });
    connect(list, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
    connect(closeButton, &QPushButton::clicked, &dlg, [&]() {
        if (QMdiSubWindow* w = current()) {
            w->close();
            delete list->takeItem(list->currentRow());
        }
    });
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    dlg.exec();
}

void CMainFrame::onCustomize() {
    // Toolbars can be shown or hidden; the list names the commands of the document menu.
    QDialog dlg(this);
    dlg.setWindowTitle(tr("Customize"));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(tr("Toolbars:"), &dlg));
    auto* bars = new QListWidget(&dlg);
    QList<QToolBar*> toolbars = findChildren<QToolBar*>();
    if (CChildFrame* child = ActiveChild()) toolbars += child->findChildren<QToolBar*>();
    for (QToolBar* t : toolbars) {
        auto* item = new QListWidgetItem(t->windowTitle(), bars);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(t->isVisible() ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(bars);
    layout->addWidget(new QLabel(tr("Commands:"), &dlg));
    auto* commands = new QListWidget(&dlg);
    for (QMenu* m : {fileMenu_, viewMenu_, processingMenu_, dataMenu_, helpMenu_})
        for (QAction* a : m->actions())
            if (!a->isSeparator() && !a->menu()) new QListWidgetItem(a->icon(), a->text().remove('&'), commands);
    layout->addWidget(commands);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(box);
    connect(bars, &QListWidget::itemChanged, &dlg, [&](QListWidgetItem* item) {
        const int row = bars->row(item);
        if (row >= 0 && row < toolbars.size()) toolbars[row]->setVisible(item->checkState() == Qt::Checked);
    });
    dlg.exec();
}

// ---------------------------------------------------------------------------------------------
// Host: progress, wait cursor, title, sheets

void CMainFrame::ShowProgress(const std::string& text) {
    HideProgress();
    progress_ = new CTextProgressCtrl(statusBar());
    progress_->setObjectName(QStringLiteral("Pane59143"));
    progress_->setFixedWidth(300);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->SetStep(1);
    progress_->SetText(qs(text));
    progress_->SetTextAlignment(Qt::AlignHCenter);
    statusBar()->addWidget(progress_);
    progress_->show();
    progress_->repaint();
}

void CMainFrame::HideProgress() {
    if (!progress_) return;
    statusBar()->removeWidget(progress_);
    delete progress_;
    progress_ = nullptr;
}

void CMainFrame::SetProgress(int value) {
    if (progress_) {
        if (value >= 1 && value <= 100) progress_->setValue(value);
        else if (value == 0) progress_->StepIt();
        progress_->repaint();
    }
    // Long work runs on this thread: keep the window painted.
    ++busy_;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --busy_;
}

void CMainFrame::BeginWaitCursor() {
    ++busy_;
    ++waitCursor_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor() {
    if (waitCursor_ <= 0) return;
    --waitCursor_;
    --busy_;
    QApplication::restoreOverrideCursor();
}

void CMainFrame::UpdateTitle(const std::string& title) {
    title_ = qs(title);
    applyTitle();
}

void CMainFrame::applyTitle() { setWindowTitle(title_ + QStringLiteral(" - ") + shortVersion()); }

void CMainFrame::PointProcessingSheet(app::CContTSDoc& doc, int pageSet) {
    if (procSheet_) procSheet_->Reconfigure(doc, pageSet);
}

void CMainFrame::PointViewSettingsSheet(app::CContTSDoc& doc, int pageSet) {
    if (viewSheet_) viewSheet_->Reconfigure(doc, pageSet);
}

void CMainFrame::ActivateFirstProcessingPage() {
    if (procSheet_) procSheet_->ActivateFirstPage();
}

void CMainFrame::ShowProperties(app::CContTSDoc& doc) {
    if (propertyGrid_) propertyGrid_->ShowDataFileInfo(doc.FileInfo());
}

// ---------------------------------------------------------------------------------------------
// Layout and exit

void CMainFrame::RestoreLayout() {
    QSettings s;
    const QByteArray geometry = s.value(QStringLiteral("NormalLayout/WindowPlacement")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(1200, 800);
    restoreState(s.value(QStringLiteral("CommandBars/State")).toByteArray(), kLayoutVersion);
    const int pos = s.value(QStringLiteral("NormalLayout/TabPosition"), static_cast<int>(QTabWidget::South)).toInt();
    if (pos >= QTabWidget::North && pos <= QTabWidget::East) SetTabPosition(static_cast<QTabWidget::TabPosition>(pos));
    SetTabsShown(s.value(QStringLiteral("NormalLayout/TabsShown"), true).toBool());
    SetTheme(s.value(QStringLiteral("NormalLayout/Theme"), ID_THEME_2003).toInt());
}

void CMainFrame::SaveLayout() {
    QSettings s;
    s.setValue(QStringLiteral("CommandBars/State"), saveState(kLayoutVersion));
    s.setValue(QStringLiteral("NormalLayout/WindowPlacement"), saveGeometry());
    s.setValue(QStringLiteral("NormalLayout/TabPosition"), static_cast<int>(TabPosition()));
    s.setValue(QStringLiteral("NormalLayout/TabsShown"), tabsShown_);
    s.setValue(QStringLiteral("NormalLayout/Theme"), theme_);
    // The document windows' layout: the active window's.
    if (CChildFrame* child = ActiveChild()) child->SaveLayout();
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (ws && ws->IsModified() && !SaveModifiedWorkspace(*ws)) {
        e->ignore();
        return;
    }
    SaveLayout();
    if (procSheet_) procSheet_->hide();
    if (viewSheet_) viewSheet_->hide();
    app_.CloseAllDataDocuments();
    e->accept();
}

} // namespace gui
