// The main window's commands: the actions from the command table, the menus and toolbars built
// from them, the routing of a command to the frame or the active document window, and the
// command states.
#include "gui/frame/main_frame.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include "gui/dialogs/dialog_helpers.h"
#include "gui/dialogs/startup_dlg.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/property_grid.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/commands.h"
#include "gui/frame/icons.h"
// Tidal analysis dialog (Processing menu).
#include "gui/dialogs/tidal_analysis_dlg.h"

namespace gui {

// Turns each row of CommandTable() into one action owned by the frame and stores it in actions_
// under its command id, so menus, toolbars and shortcuts all share the same action object. Only
// the text before a tab is kept as the label; for example "&Open...\tCtrl+O" becomes "&Open...".
// The shortcut comes from its own field instead. A shortcut or icon is set only when its string is
// not empty. Every trigger goes through onCommand with the captured id, so there is one dispatch
// path.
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

// Looks the id up without inserting anything and returns nullptr for ids that are not in the
// command table.
QAction* CMainFrame::Action(int id) const { return actions_.value(id, nullptr); }

// Requires createActions() to have run, since every entry is taken from actions_ by id. Separators
// and actions that should depend on an open document are gathered in documentOnlyActions_. The tab
// context menu is built here too, but it is not placed on the menu bar; ShowTabMenu pops it up.
void CMainFrame::createMenus() {
    auto add = [this](QMenu* m, int id) { m->addAction(actions_[id]); };

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE_WORKSPACE, ID_FILE_SAVE_WORKSPACE_AS}) add(fileMenu_, id);
    fileMenu_->addSeparator();
    for (int id : {ID_FILE_OPEN_DATA, ID_FILE_LOAD_PLAN, ID_DATA_VALIDATION}) add(fileMenu_, id);
    // The separator before the export items is collected with them, so it can be treated together
    // with the items it introduces.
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
    // recentMenu_ must exist before rebuildRecentMenu() runs below, because that method clears and
    // fills it.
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
    // This action is not in the command table: it has no id, is not in actions_, and is neither
    // enabled nor checked by UpdateCommandUI. Its own lambda handles it instead of onCommand.
    QAction* tides = processingMenu_->addAction(tr("Tidal &Analysis..."));
    tides->setObjectName(QStringLiteral("TidalAnalysisAction"));
    documentOnlyActions_ << tides;
    connect(tides, &QAction::triggered, this, [this]() {
        CChildFrame* child = ActiveChild();
        // Without an active document window the action does nothing.
        if (!child) return;
        // The callback may run after the child frame has been destroyed. The QPointer then reads
        // null and the settings are dropped instead of reaching a deleted window.
        QPointer<CChildFrame> frame(child);
        ShowTidalAnalysis(child->Document(), this, [frame](const tides::BandSettings& settings, bool show) {
            if (frame) frame->ApplyTideSettings(settings, show);
        });
    });
    add(processingMenu_, ID_QUALITY_CONTROL);
    documentOnlyActions_ << actions_[ID_QUALITY_CONTROL];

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
    // The list of open windows and the check mark on the active one are rebuilt every time the
    // menu opens, so they are always current. The direct call below fills the menu before the
    // first opening.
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

// QMenu::clear deletes the per-window actions, which the menu owns. The command-table actions are
// owned by the frame, so they survive and are added back. At most nine windows are listed, with
// mnemonics &1 to &9. With 12 windows open, windows 1 to 9 appear and the rest are reached through
// More Windows. The separator appears only when at least one window exists.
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

// Each recent file gets an item numbered from 1. The path is shown with native separators, but the
// lambda opens the stored string f unchanged. The data value maps entry n to ID_FILE_MRU_FIRST + n
// - 1, so the first file gets ID_FILE_MRU_FIRST itself. With an empty list the submenu is disabled
// instead of opening empty.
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

// The object names give QMainWindow::saveState/restoreState a key for each bar. Because the
// toolbar buttons are the same actions as the menu items, one setEnabled or setChecked updates
// both.
void CMainFrame::createToolbars() {
    standardBar_ = addToolBar(tr("Standard"));
    standardBar_->setObjectName(QStringLiteral("Standard"));
    for (int id : StandardToolbar()) standardBar_->addAction(actions_[id]);
    dataBar_ = addToolBar(tr("Data"));
    dataBar_->setObjectName(QStringLiteral("Data"));
    for (int id : DataToolbar()) dataBar_->addAction(actions_[id]);
}

// A permanent widget sits at the right of the status bar and is not hidden by temporary status
// tips.
void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    companyPane_ = new QLabel(QString::fromLatin1(kCompanyPaneText), bar);
    companyPane_->setObjectName(QStringLiteral("Pane59142"));
    companyPane_->setFrameShape(QFrame::StyledPanel);
    bar->addPermanentWidget(companyPane_);
}

// resizeDocks only affects docks that are already added, so it follows addDockWidget; it sets the
// properties pane to 250 pixels wide. The help page falls back from kHelpStartPage to the default
// page, and then to an inline notice. tabifyDockWidget needs both docks added first. Raising the
// properties dock makes it the visible tab, and the help dock starts hidden.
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
    // Returns early when no tab bar exists, because the area is not in tabbed mode. It also
    // returns when the bar found is already wired, so repeated calls do not connect the context
    // menu twice.
    if (!bar || bar == tabBar_) return;
    tabBar_ = bar;
    tabBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar_, &QTabBar::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowTabMenu(tabBar_->tabAt(pos), tabBar_->mapToGlobal(pos)); });
}

// The tab index is used as an index into subWindowList(). A negative index, which tabAt returns
// for a click beside any tab, is ignored. The clicked window is activated and the command states
// are refreshed before the popup, so the menu entries reflect that window.
void CMainFrame::ShowTabMenu(int index, const QPoint& globalPos) {
    const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
    if (index < 0 || index >= windows.size()) return;
    tabMenuIndex_ = index;
    mdi_->setActiveSubWindow(windows[index]);
    UpdateCommandUI();
    tabMenu_->popup(globalPos);
}

// Frame-level commands are handled here. Every other id is forwarded to the active document
// window, and is dropped when there is none. Enabled states are not checked here; Execute does
// that. UpdateCommandUI runs after every command so toggles and enables show the new state at
// once.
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
    // The toolbar variant of the start command shares the menu's handler.
    case ID_PROC_START_TB: onProcessingStart(); break;
    case ID_QUALITY_CONTROL:
        if (CChildFrame* c = ActiveChild()) c->OnQualityControl();
        break;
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
    // Show Tabs toggles, while Hide Tabs only ever turns the tabs off.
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
    // Raising after showing brings the dock to the front when it is tabbed with the other pane;
    // setVisible alone could leave it behind the other tab.
    case ID_VIEW_PROPERTIES: propertiesDock_->setVisible(!propertiesDock_->isVisible()); if (propertiesDock_->isVisible()) propertiesDock_->raise(); break;
    case ID_VIEW_HELP_PANE: helpDock_->setVisible(!helpDock_->isVisible()); if (helpDock_->isVisible()) helpDock_->raise(); break;
    // Both toolbars follow the standard bar's visibility. For example, if only the data bar was
    // hidden, the standard bar is still visible, so both are hidden.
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

// States are refreshed first so the enabled test matches the current situation. An id with no
// action is not blocked and goes on to onCommand.
void CMainFrame::Execute(int id) {
    UpdateCommandUI();
    QAction* a = Action(id);
    if (a && !a->isEnabled()) return;
    onCommand(id);
}

// Enabled and checked states are derived from the application, the open workspace and the active
// document window. The set helper skips ids without an action, and a checked value of -1 leaves
// the check mark untouched.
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
    set(ID_QUALITY_CONTROL, hasDoc && child->Document().PointCount() > 0);
    set(ID_FILE_EXPORT_GRAPH, hasDoc && child->HasActiveGraph());
    set(ID_FILE_PRINT, hasDoc && child->HasActiveGraph());
    // Processing needs a document window and the application's consent. The settings entry
    // additionally needs procSheet_.
    const bool processable = hasDoc && app_.CanProcess();
    set(ID_PROC_SETTINGS, processable && procSheet_);
    set(ID_PROC_START, processable);
    set(ID_PROC_START_TB, processable);
    set(ID_VIEW_SETTINGS, hasDoc && viewSheet_);
    set(ID_STARTUP_DIALOG, true, CStartupDlg::ShowAtStartup() ? 1 : 0);
    set(ID_SHOW_TABS, hasDoc, tabsShown_ ? 1 : 0);
    set(ID_HIDE_TABS, hasDoc);
    // The alignment entries are always enabled. Exactly the one matching the current tab position
    // is checked.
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
        // With no document window, every command of the document window is disabled and unchecked.
        // Otherwise the child's QueryCommand decides each one.
        if (!child) {
            set(id, false, 0);
            continue;
        }
        const CChildFrame::CommandState s = child->QueryCommand(id);
        set(id, s.enabled, s.checked ? 1 : 0);
    }
    // The child then updates whatever command state it keeps itself.
    if (child) child->UpdateCommandUI();
}

} // namespace gui
