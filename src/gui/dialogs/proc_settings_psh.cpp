// The settings sheets: processing (quality-control page) and view settings (averaging, analog
// inputs, playback, profile), rebuilt for the document they edit.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/cont_ts_doc.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "app/application.h"
#include "gui/dialogs/dialog_helpers.h"
#include "gui/dialogs/proc_pages.h"

namespace gui {

// Runs one modeless tabbed sheet whose pages Reconfigure rebuilds for a document and a page set.
// The pages edit private working copies by reference: param_ taken from the workspace and
// viewSettings_ taken from the target. Switching tabs stores the page being left and loads the one
// entered. Apply stores every page, writes param_ to the workspace, optionally starts processing,
// then writes the view settings to the target and rereads its series. DocumentClosing drops the
// pages and the target, so a later Apply writes nothing to a document.
CProcSettingsPsh::CProcSettingsPsh(app::CVeskerGUIApp& app, int flags, QWidget* owner)
    : QDialog(owner), app_(app), flags_(flags) {
    setWindowTitle(QStringLiteral("Processing Settings"));
    setModal(false);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);
    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(QDialogButtonBox::Ok);
    cancelButton_ = buttons->addButton(QDialogButtonBox::Cancel);
    applyButton_ = buttons->addButton(QDialogButtonBox::Apply);
    helpButton_ = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    layout->addWidget(buttons);
    okButton_->setDefault(true);

    connect(okButton_, &QPushButton::clicked, this, &CProcSettingsPsh::onOk);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::hide);
    // Processing runs only when the quality-control page exists, which is also when this button
    // reads "Process".
    connect(applyButton_, &QPushButton::clicked, this, [this] { Apply(current_ != nullptr); });
    auto help = [this] {
        emit HelpRequested();
        OpenHelp(QStringLiteral("processing.html"));
    };
    connect(helpButton_, &QPushButton::clicked, this, help);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, help);
    connect(tabs_, &QTabWidget::currentChanged, this, &CProcSettingsPsh::onTabChanged);
    resize(460, 440);
}

CProcSettingsPsh::~CProcSettingsPsh() = default;

void CProcSettingsPsh::clearPages() {
    // currentTab_ is reset and tab signals are blocked first, so removing tabs does not make
    // onTabChanged store pages that are being discarded.
    currentTab_ = -1;
    QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        // Reconfigure can run from inside an apply (a processing run reloads the documents).
        page->hide();
        // deleteLater rather than delete, because the page may still be running further up the
        // call stack.
        page->deleteLater();
    }
    avg_ = nullptr;
    analog_ = nullptr;
    current_ = nullptr;
    playback_ = nullptr;
    mounting_ = nullptr;
}

void CProcSettingsPsh::addPage(CPropertyPage* page) { tabs_->addTab(page, page->Caption()); }

void CProcSettingsPsh::Reconfigure(app::CContTSDoc& target, int flags) {
    clearPages();
    flags_ = flags;
    target_ = &target;
    if (flags & CurrentQC) {
        // Without a workspace the previous param_ is kept.
        if (app::CVeskerGUIDoc* ws = app_.Workspace()) param_ = ws->ProcParam();
        current_ = new CProcCurrentPpg(param_);
        addPage(current_);
        applyButton_->setText(QStringLiteral("Process"));
    } else {
        applyButton_->setText(QStringLiteral("&Apply"));
    }
    // The view-settings copy is refreshed for every page set, even one without view pages.
    viewSettings_ = target.ViewSettings();
    if (flags & Averaging) addPage(avg_ = new CProcAvgPpg(viewSettings_));
    if (flags & AnalogInputs) addPage(analog_ = new CProcAnalogInPpg(viewSettings_));
    if (flags & Playback) addPage(playback_ = new CProcPlaybackPpg(viewSettings_));
    if (flags & Profile) addPage(mounting_ = new CProcMountingPpg(viewSettings_));

    // Every page loads its controls once, the last first; the first ends up current.
    {
        QSignalBlocker block(tabs_);
        // With signals blocked, these index changes do not run onTabChanged, which would otherwise
        // store pages that are not loaded yet.
        for (int i = tabs_->count() - 1; i >= 0; --i) {
            tabs_->setCurrentIndex(i);
            static_cast<CPropertyPage*>(tabs_->widget(i))->LoadControls();
        }
    }
    // Set by hand because the blocked loop never updated currentTab_; the loop ended with index 0
    // current.
    currentTab_ = tabs_->count() > 0 ? 0 : -1;

    const QString title = QString::fromStdString(target.GetTitle());
    // Set 51 includes Averaging and gets the view-settings title; set 4 alone gets the processing
    // title.
    if (flags & (Averaging | AnalogInputs | Playback))
        setWindowTitle(QStringLiteral("View settings - [") + title + QLatin1Char(']'));
    else
        setWindowTitle(QStringLiteral("Processing settings - [") + title + QLatin1Char(']'));
}

void CProcSettingsPsh::DocumentClosing(app::CContTSDoc* doc) {
    // A null pointer or a different document leaves the sheet as it is.
    if (!doc || doc != target_) return;
    clearPages();
    target_ = nullptr;
    hide();
}

void CProcSettingsPsh::ActivateFirstPage() {
    if (tabs_->count() > 0) tabs_->setCurrentIndex(0);
}

void CProcSettingsPsh::onTabChanged(int index) {
    // Leaving a page stores it; a page that refuses its values stays current.
    if (currentTab_ >= 0 && currentTab_ < tabs_->count() && currentTab_ != index) {
        auto* leaving = static_cast<CPropertyPage*>(tabs_->widget(currentTab_));
        if (!leaving->StoreControls()) {
            // Signals stay blocked so switching back does not re-enter this slot.
            QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(currentTab_);
            return;
        }
    }
    currentTab_ = index;
    // The entered page is reloaded from the working copy, so it shows what the other pages stored.
    if (index >= 0) static_cast<CPropertyPage*>(tabs_->widget(index))->LoadControls();
}

bool CProcSettingsPsh::Apply(bool process) {
    // Every page stores its controls; the first that refuses becomes current.
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* page = static_cast<CPropertyPage*>(tabs_->widget(i));
        if (!page->StoreControls()) {
            QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(i);
            currentTab_ = i;
            return false;
        }
    }
    // These are copied before processing because a processing run can reload documents and
    // Reconfigure this sheet, which replaces target_, viewSettings_ and the page pointers.
    const bool viewPages = avg_ || analog_ || playback_ || mounting_;
    app::CContTSDoc* target = target_;
    const app::CViewSettings settings = viewSettings_;

    // Settings alone never mark the workspace modified: only loading data does.
    if (current_) {
        if (app::CVeskerGUIDoc* ws = app_.Workspace()) ws->ProcParam() = param_;
        current_->SetModified(false);
    }
    bool processed = false;
    // ProcessData runs only for Apply/Process, never for OK.
    if (process && current_) processed = app_.ProcessData();

    if (target && viewPages) {
        target->ViewSettings() = settings;
        app::IApplicationHost& host = app_.Host();
        host.BeginWaitCursor();
        host.ShowProgress(app::CContTSDoc::kUpdatingText);
        // The target rereads its series with the new settings, and then all its views are redrawn
        // with hint 1.
        target->ReadSeries(app_.Progress());
        host.HideProgress();
        host.EndWaitCursor();
        target->UpdateAllViews(nullptr, 1);
        for (auto* p : {static_cast<CPropertyPage*>(avg_), static_cast<CPropertyPage*>(analog_),
                        static_cast<CPropertyPage*>(playback_), static_cast<CPropertyPage*>(mounting_)})
            if (p) p->SetModified(false);
    }
    emit Applied(processed);
    return true;
}

void CProcSettingsPsh::onOk() {
    if (Apply(false)) hide();
}

} // namespace gui
