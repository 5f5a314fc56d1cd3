/*
 * The main window keeps document windows (CChildFrame) as tabbed subwindows of an MDI area and
 * owns the menus, toolbars, status-bar progress and property grid. It also routes workspace,
 * data-file, export, help and layout commands to the application model. frames_ maps each document
 * to QPointers of its windows, and when the last window of a document closes, that document is
 * closed on a later turn of the event loop. The file dialogs and the save question are held in
 * function members that can be replaced. busy_ counts the stretches of long work, and the wait
 * cursor is counted in pairs.
 */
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
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/chart/chart_export.h"
#include "gui/dialogs/dialog_helpers.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/startup_dlg.h"
#include "gui/dialogs/about_dlg.h"
#include "gui/dialogs/tip_dlg.h"
#include "gui/dialogs/data_validation_dlg.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/qartod_properties.h"
#include "gui/dialogs/data_export_dlg.h"
#include "gui/dialogs/property_grid.h"
#include "gui/frame/app_services.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/commands.h"
#include "gui/frame/deployment_actions.h"
#include "gui/frame/icons.h"
#include "gui/frame/text_progress_ctrl.h"
#include "gui/frame/workspace_windows.h"

namespace gui {

namespace {

// Passed to saveState and restoreState. Qt refuses saved state whose version differs, so raising
// this number drops old toolbar and pane layouts.
constexpr int kLayoutVersion = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "Version 1.01.17" -> "v1.01.17"
QString shortVersion() {
    // "Version 1.01.17" becomes "v1.01.17". Text without "Version " is returned unchanged.
    QString v = qs(app::CVeskerGUIApp::VersionText());
    v.replace(QLatin1String("Version "), QLatin1String("v"));
    return v;
}

} // namespace

// The prompter and the workspace windows helper exist before the body runs, so messages raised
// during construction go to this window.
CMainFrame::CMainFrame(app::CVeskerGUIApp& app, QWidget* parent)
    : QMainWindow(parent), app_(app), prompter_(this), workspaceWindows_(std::make_unique<WorkspaceWindows>(*this)) {
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(CommandIcon(QStringLiteral("app")));
    // The prompter that was active is kept so the destructor can put it back.
    previousPrompter_ = &platform::prompter();
    platform::setPrompter(&prompter_);
    app_.SetHost(this);
    // The style name is read before SetTheme below replaces the style, so the "Native XP" theme
    // can go back to it later.
    nativeStyle_ = QApplication::style() ? QApplication::style()->name() : QString();

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("DocumentArea"));
    // Tabbed view with the tabs along the bottom edge, closable and movable by the user.
    mdi_->setViewMode(QMdiArea::TabbedView);
    mdi_->setTabPosition(QTabWidget::South);
    mdi_->setTabsClosable(true);
    mdi_->setTabsMovable(true);
    mdi_->setDocumentMode(true);
    setCentralWidget(mdi_);
    // Each activation, including activation of no window, updates the menus, the title and the
    // command states.
    connect(mdi_, &QMdiArea::subWindowActivated, this, &CMainFrame::onSubWindowActivated);

    // Actions are created first because the menus and toolbars that follow are built from them.
    // The tab bar setup comes last, after the panes.
    createActions();
    createMenus();
    createToolbars();
    createStatusBar();
    createPanes();
    setupTabBar();

    loadDlg_ = new CLoadDataDlg(this);
    // The application model asks this dialog which data to load.
    app_.SetLoadChooser(loadDlg_);

    // Maps the message box to SaveAnswer. Escape, the close button and any other result count as
    // Cancel.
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
    // Data files come first in the filter list, then all files. The other choosers follow the same
    // pattern with the workspace filter.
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

    // Starts on the "Office 2003" theme (Fusion). RestoreLayout later applies the saved theme.
    SetTheme(ID_THEME_2003);
    UpdateTitle(app_.MainFrameTitle());
    // The document menus stay hidden until a document window is activated.
    updateDocumentMenus(false);

    // Command states follow the program's state, as menus and buttons are looked at.
    auto* idle = new QTimer(this);
    // Every 250 ms the command states are brought up to date with the program's state. The
    // explicit call right after the timer starts sets them at once.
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
    // Documents can outlive this window, so their progress callbacks, which capture `this`, are
    // cleared.
    for (auto t : {app::CVeskerGUIApp::ContTS, app::CVeskerGUIApp::ContTSProc})
        for (app::CDocument* d : app_.Template(t).Documents()) {
            auto* doc = static_cast<app::CContTSDoc*>(d);
            doc->onShowProgress = nullptr;
            doc->onHideProgress = nullptr;
            doc->onProgress = nullptr;
        }
    app_.SetHost(nullptr);
    app_.SetLoadChooser(nullptr);
    // If the saved prompter was this window's own, no prompter is set, so none of them points at
    // this destroyed object.
    platform::setPrompter(previousPrompter_ == &prompter_ ? nullptr : previousPrompter_);
}

// ---------------------------------------------------------------------------------------------
// Workspaces

QStringList CMainFrame::RecentFiles() const {
    QSettings s;
    QStringList out;
    // Reads keys File1 to File<kRecentFiles> and skips empty ones, so the list has no gaps even
    // when some keys are missing.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString f = s.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty()) out << f;
    }
    return out;
}

void CMainFrame::AddRecentFile(const QString& path) {
    // The path is made absolute, any earlier copy is removed and the path is put first. The list
    // is cut to kRecentFiles, then every key is rewritten and surplus keys are removed. Adding b
    // to [a, b, c] gives [b, a, c].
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

// An unchanged workspace, or the answer No, returns true without saving. Cancel returns false. Yes
// returns whatever the save returns, which is false if Save As is cancelled.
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
    // A missing file is reported here, before the application model is asked to open anything.
    if (!QFileInfo::exists(path)) {
        platform::prompter().message(path.toStdString() + "\rThe file does not exist.", platform::MessageIcon::Error);
        return false;
    }
    // The model gets an absolute path with native separators, together with the helper's documents
    // for the windows the workspace restores.
    const bool ok = app_.OpenWorkspace(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString(),
                                       workspaceWindows_->Documents());
    // Only a successful open joins the recent list. The title and command states are refreshed
    // either way.
    if (ok) AddRecentFile(path);
    UpdateTitle(app_.MainFrameTitle());
    UpdateCommandUI();
    return ok;
}

bool CMainFrame::SaveWorkspaceTo(const QString& path) {
    // busy_ is raised for the length of the save.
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
    // A workspace that has never been saved has no path yet, so it goes through Save As.
    if (ws->GetPathName().empty()) return SaveWorkspaceAs();
    return SaveWorkspaceTo(qs(ws->GetPathName()));
}

bool CMainFrame::SaveWorkspaceAs() {
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!ws) return false;
    QString suggested = qs(ws->GetPathName());
    // With no path yet, the suggestion is the title plus ".qpw", placed in the data file's folder.
    // Title "Survey" with data "/d/run.dat" suggests "/d/Survey.qpw".
    if (suggested.isEmpty()) {
        suggested = qs(ws->GetTitle());
        if (!suggested.endsWith(QLatin1String(".qpw"), Qt::CaseInsensitive)) suggested += QLatin1String(".qpw");
        if (!ws->DataFilePath().empty())
            suggested = QFileInfo(qs(ws->DataFilePath())).absoluteDir().filePath(suggested);
    }
    QString path = chooseWorkspaceToSave(suggested);
    if (path.isEmpty()) return false;
    // ".qpw" is added only when the chosen name has no suffix at all. "run.bak" keeps its own
    // suffix.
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
    // The model gets an absolute path; busy_ is raised while the file is opened.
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
    // Needs a workspace, for its file paths, and a document with points. Otherwise nothing
    // happens.
    if (!ws || doc.PointCount() <= 0) return;
    // Suggest the data file's name with ".nc" (a processed document gets "_processed.nc").
    const bool processed = dynamic_cast<app::CContTSProcDoc*>(&doc) != nullptr;
    std::filesystem::path suggested(processed ? ws->ProcessedPath() : ws->RawPath());
    // Raw "/d/run.dat" suggests "/d/run.nc"; a processed path "/d/x.csv" suggests
    // "/d/x_processed.nc".
    suggested.replace_filename(suggested.stem().string() + (processed ? "_processed.nc" : ".nc"));
    // With no chooser set, the destination is empty and the export stops.
    const QString dest = chooseNetCdfFile ? chooseNetCdfFile(QString::fromStdString(suggested.string())) : QString();
    if (dest.isEmpty()) return;

    exporting::NetCdfExportOptions options;
    options.history = "TidalisViewer Export NetCDF";
    // The record is read, and the true-north question asked, before the wait cursor and progress
    // appear. A false result has already shown its message.
    if (!PrepareNetCdfDeployment(doc.DataPath(), options)) return;
    if (options.trueNorth) options.history += " (true north)";
    // The wait cursor and the progress bar are set up in pairs around the export and taken down in
    // reverse order.
    BeginWaitCursor();
    ShowProgress("Exporting NetCDF...  ");
    const bool ok = exporting::ExportNetCdf(doc, std::filesystem::path(dest.toStdString()), app_.Progress(),
                                            platform::prompter(), options);
    HideProgress();
    EndWaitCursor();
    if (ok) statusBar()->showMessage(tr("Wrote %1").arg(dest), 5000);
    // The IOOS warning follows only a successful write.
    if (ok) WarnIfNotIoos(options, dest.toStdString());
}

void CMainFrame::onDeployment() {
    CChildFrame* child = ActiveChild();
    app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!child || !ws) return;
    // Edits the record of the workspace's raw data file with the processing's compass offset. The
    // property grid is refreshed only when a record was saved.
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
    // The sheet is pointed at the active document and shows the processing pages.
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

// Until this runs, procSheet_ and viewSheet_ are null and the two settings commands do nothing.
// The view sheet is built with page set 1.
void CMainFrame::CreateSettingsSheets() {
    procSheet_ = new CProcSettingsPsh(app_, app::CVeskerGUIApp::kProcessingPages, this);
    procSheet_->setObjectName(QStringLiteral("ProcessingSheet"));
    procSheet_->hide();
    viewSheet_ = new CProcSettingsPsh(app_, 1, this);
    viewSheet_->setObjectName(QStringLiteral("ViewSettingsSheet"));
    viewSheet_->hide();
    for (CProcSettingsPsh* sheet : {procSheet_, viewSheet_}) {
        connect(sheet, &CProcSettingsPsh::HelpRequested, this, [this]() { OpenHelp(); });
        // Applying settings refreshes the command states. The bool argument is not used.
        connect(sheet, &CProcSettingsPsh::Applied, this, [this](bool) { UpdateCommandUI(); });
    }
}

void CMainFrame::RunStartupDialog() {
    const QStringList recent = RecentFiles();
    // The dialog is offered the most recent file, or an empty string when there is none.
    CStartupDlg dlg(recent.isEmpty() ? QString() : recent.front(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Choosing to open a data file goes through the normal file chooser. Otherwise a non-empty
    // workspace path is opened.
    if (dlg.Selection() == CStartupDlg::OpenDataFile) onOpenDataFile();
    else if (!dlg.WorkspacePath().isEmpty()) OpenWorkspaceFile(dlg.WorkspacePath());
}

void CMainFrame::onStartupDialog() { RunStartupDialog(); }

// ---------------------------------------------------------------------------------------------
// Help and support

QString CMainFrame::HelpFolder() {
    // The folder of the help index page, or a "help" folder beside the executable when no index
    // page is found.
    const QString index = HelpPagePath();
    return index.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"))
                           : QFileInfo(index).absolutePath();
}

// An empty page opens "index.html".
void CMainFrame::OpenHelp(const QString& page) { gui::OpenHelp(page.isEmpty() ? QStringLiteral("index.html") : page); }

void CMainFrame::onReleaseNotes() {
    const QString folder = QCoreApplication::applicationDirPath();
    // Three outcomes lead to a message: no notes found (information), the named file missing
    // (error), or the system unable to open it (error).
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
    // The log is written and closed before the mail link is opened, so the attachment path names a
    // complete file.
    CLogFile log;
    log.Write(SupportLogLines());
    log.Close();
    const QString logPath = QFileInfo(QString::fromStdString(log.Name())).absoluteFilePath();
    // The window takes no input while the system hands the link to a mail program.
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
    // activeSubWindow is null when no subwindow is active, for example while another top-level
    // window has focus. currentSubWindow still names the last one.
    QMdiSubWindow* w = mdi_->activeSubWindow();
    if (!w) w = mdi_->currentSubWindow();
    return w ? qobject_cast<CChildFrame*>(w->widget()) : nullptr;
}

std::vector<CChildFrame*> CMainFrame::ChildFrames() const {
    std::vector<CChildFrame*> out;
    // Creation order, keeping only subwindows that hold a document window.
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* f = qobject_cast<CChildFrame*>(w->widget())) out.push_back(f);
    return out;
}

std::vector<CChildFrame*> CMainFrame::FramesOf(const app::CContTSDoc* doc) const {
    std::vector<CChildFrame*> out;
    auto it = frames_.find(doc);
    if (it == frames_.end()) return out;
    // Windows that are already deleted show up as null QPointers and are skipped.
    for (const auto& f : it->second)
        if (f) out.push_back(f.data());
    return out;
}

CChildFrame* CMainFrame::CreateChildFrame(app::CContTSDoc& doc) {
    auto* frame = new CChildFrame(*this, doc);
    QMdiSubWindow* sub = mdi_->addSubWindow(frame);
    // Closing the subwindow deletes it, and the closing frame is expected to report through
    // ChildFrameClosing.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(CommandIcon(QStringLiteral("document")));
    // Registered under its document, so FramesOf and the close logic can find it.
    frames_[&doc].push_back(frame);
    connect(frame, &CChildFrame::titleChanged, sub, &QWidget::setWindowTitle);
    frame->UpdateWindowTitle();
    if (app_.workspaceLoading || !mdi_->subWindowList().isEmpty()) sub->showMaximized();
    else sub->show();
    mdi_->setActiveSubWindow(sub);
    // Set up again because the tab bar's widget may be created along with a subwindow. It keeps
    // the shown or hidden state the user chose.
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(tabsShown_);
    return frame;
}

bool CMainFrame::OnDocumentCreated(app::CContTSDoc& doc) {
    CChildFrame* frame = CreateChildFrame(doc);
    // Progress from the document goes to the status bar. The destructor clears these callbacks.
    doc.onShowProgress = [this](const std::string& t) { ShowProgress(t); };
    doc.onHideProgress = [this]() { HideProgress(); };
    doc.onProgress = [this](int v) { SetProgress(v); };
    return frame != nullptr;
}

void CMainFrame::OnDocumentClosing(app::CContTSDoc& doc) {
    if (procSheet_) procSheet_->DocumentClosing(&doc);
    if (viewSheet_) viewSheet_->DocumentClosing(&doc);
    // While closingDoc_ names this document, ChildFrameClosing ignores its windows, so closing
    // them here does not also schedule the document's own close.
    closingDoc_ = &doc;
    for (CChildFrame* f : FramesOf(&doc)) {
        f->DetachFromDocument();
        if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(f->parentWidget())) {
            sub->close();
            // The subwindow is deleted at once rather than later, because the document it shows is
            // destroyed right after this call.
            delete sub;   // at once: the document goes right after
        }
    }
    // Tidies frames_ and the property grid after the windows have gone.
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
    // Removes this frame and any entries already gone. Other live windows keep the document open.
    list.erase(std::remove_if(list.begin(), list.end(), [frame](const QPointer<CChildFrame>& f) { return !f || f == frame; }),
               list.end());
    if (!list.empty()) return;
    // The last window of a document closes the document.
    frames_.erase(it);
    // The document is closed only if a ContTS or ContTSProc template still holds it. If neither
    // does, nothing is scheduled.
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
    // The document menus show only when the newly active window is a document window. The signal
    // tells listeners which child, possibly null, is now active.
    updateDocumentMenus(child != nullptr);
    if (child) child->OnActivate();
    applyTitle();
    UpdateCommandUI();
    emit activeChildChanged(child);
}

void CMainFrame::updateDocumentMenus(bool documentActive) {
    // Without a document window the program's own menu shows; with one the data menu.
    for (QAction* a : documentOnlyActions_) a->setVisible(documentActive);
    // The menus themselves stay built; only their menu-bar entries are hidden.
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
    // The tab bar is looked up again first, so tabBar_ points at the current widget.
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(shown);
    // Without tabs the windows stay maximised and are reached through the Window menu.
}

QTabWidget::TabPosition CMainFrame::TabPosition() const { return mdi_->tabPosition(); }

// Changing the position can rebuild the tab bar, so it is found again and given the shown or
// hidden state.
void CMainFrame::SetTabPosition(QTabWidget::TabPosition position) {
    mdi_->setTabPosition(position);
    setupTabBar();
    if (tabBar_) tabBar_->setVisible(tabsShown_);
}

void CMainFrame::SetTheme(int themeCommand) {
    QString style;
    // Only the three theme commands count. Any other value returns with the style and theme_
    // unchanged.
    switch (themeCommand) {
    case ID_THEME_2000: style = QStringLiteral("Windows"); break;
    case ID_THEME_2003: style = QStringLiteral("Fusion"); break;
    case ID_THEME_XP: style = nativeStyle_; break;
    default: return;
    }
    // The style changes only when this system provides it. theme_ is recorded even when the style
    // is missing, and SaveLayout stores that value.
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
    // A second window on the same document gets its graphs built and drawn, then is maximised.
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
    // With no active window indexOf gives -1, so no row is selected.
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
    // The selected row is mapped onto the current subwindow list. Closing a window removes its row
    // too, so the rows stay in step with the list.
    auto current = [&]() -> QMdiSubWindow* {
        const int row = list->currentRow();
        const QList<QMdiSubWindow*> now = mdi_->subWindowList();
        return row >= 0 && row < now.size() ? now[row] : nullptr;
    };
    // The lambdas capture by reference, which is valid because they only run inside dlg.exec().
    connect(activate, &QPushButton::clicked, &dlg, [&]() {
        if (QMdiSubWindow* w = current()) mdi_->setActiveSubWindow(w);
        dlg.accept();
    });
    connect(list, &QListWidget::itemDoubleClicked, activate, &QPushButton::click);
    connect(closeButton, &QPushButton::clicked, &dlg, [&]() {
        if (QMdiSubWindow* w = current()) {
            w->close();
            // The closed window's row is removed so that the rows keep matching the subwindow
            // list.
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
    // Toolbars of the main window come first, then those of the active document window. Each row's
    // index is the index in this list, which itemChanged relies on.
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
    // Any earlier bar is removed first, so the status bar never shows two.
    HideProgress();
    progress_ = new CTextProgressCtrl(statusBar());
    progress_->setObjectName(QStringLiteral("Pane59143"));
    progress_->setFixedWidth(300);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->SetStep(1);
    progress_->SetText(qs(text));
    progress_->SetTextAlignment(Qt::AlignHCenter);
    // addWidget places the bar in the status bar's temporary area on the left. The repaint makes
    // it show before long work blocks the event loop.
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
        // Values 1 to 100 set the bar. 0 advances it by one step. Any other value only repaints
        // it.
        if (value >= 1 && value <= 100) progress_->setValue(value);
        else if (value == 0) progress_->StepIt();
        progress_->repaint();
    }
    // Long work runs on this thread: keep the window painted.
    ++busy_;
    // Pending paint events run but user input does not, so long work on this thread keeps the
    // window drawn without taking clicks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --busy_;
}

void CMainFrame::BeginWaitCursor() {
    // Each Begin must be matched by an End; the counters keep nested calls balanced.
    ++busy_;
    ++waitCursor_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor() {
    // An End without a matching Begin is ignored, so the counters never go below zero.
    if (waitCursor_ <= 0) return;
    --waitCursor_;
    --busy_;
    QApplication::restoreOverrideCursor();
}

void CMainFrame::UpdateTitle(const std::string& title) {
    title_ = qs(title);
    applyTitle();
}

// Title "Workspace1" gives "Workspace1 - v1.01.17".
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
    if (!propertyGrid_) return;
    propertyGrid_->ShowDataFileInfo(doc.FileInfo());
    // Quality control is shown for the first window of the document that has results. The grid
    // first shows the file information.
    for (CChildFrame* f : FramesOf(&doc))
        if (const qartod::Results* r = f->QcResults()) {
            ShowQualityControl(*propertyGrid_, *r);
            break;
        }
}

// ---------------------------------------------------------------------------------------------
// Layout and exit

void CMainFrame::RestoreLayout() {
    QSettings s;
    const QByteArray geometry = s.value(QStringLiteral("NormalLayout/WindowPlacement")).toByteArray();
    // No saved geometry, or geometry Qt refuses, falls back to 1200 by 800.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(1200, 800);
    restoreState(s.value(QStringLiteral("CommandBars/State")).toByteArray(), kLayoutVersion);
    const int pos = s.value(QStringLiteral("NormalLayout/TabPosition"), static_cast<int>(QTabWidget::South)).toInt();
    // Only the four Qt positions, North (0) to East (3), are accepted. Any other stored value
    // keeps the current position.
    if (pos >= QTabWidget::North && pos <= QTabWidget::East) SetTabPosition(static_cast<QTabWidget::TabPosition>(pos));
    SetTabsShown(s.value(QStringLiteral("NormalLayout/TabsShown"), true).toBool());
    // A stored value that is not a theme command is ignored by SetTheme.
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
    // Cancelling the save question, or a save that fails, keeps the program open.
    if (ws && ws->IsModified() && !SaveModifiedWorkspace(*ws)) {
        e->ignore();
        return;
    }
    // The layout is saved while the document windows still exist, so the active window's layout
    // can be stored too.
    SaveLayout();
    if (procSheet_) procSheet_->hide();
    if (viewSheet_) viewSheet_->hide();
    // The data documents close before the event is accepted.
    app_.CloseAllDataDocuments();
    e->accept();
}

} // namespace gui
