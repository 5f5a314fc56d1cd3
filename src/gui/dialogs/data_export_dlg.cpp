// "Export Raw Data" and "Export Processed Data": time window, files, options, destination;
// "Export" runs one export and stays open, "&View file:" opens what was written.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/workspace_export.h"
#include "export/export_selection.h"
#include "gui/dialogs/data_export_dlg.h"
#include "app/application.h"
#include "gui/dialogs/dialog_helpers.h"
#include "platform/prompter.h"

namespace gui {
namespace {

// Labels of the check boxes.
namespace raw {
// Builds one dialog for both raw and processed export. The check-box labels below also serve as
// the keys that Box looks up, so build, initialise, SelectionWord and Export must all use these
// same constants, mnemonic ampersands included. initialise loads the saved selection, the options,
// the destination and the time limits from the workspace, then clears or disables boxes by mode,
// plan kind and instrument. Export turns the fields into a time window and a selection word,
// checks the folder, runs app::ExportData and refills the "&View file:" list. Each list item
// stores a file suffix, and choosing one emits the base path plus that suffix.
const QString kHeader = QStringLiteral("Configuration && &Info");
const QString kVelocity = QStringLiteral("Velocit&y");
const QString kAmplitude = QStringLiteral("&Amplitude");
const QString kCorrelation = QStringLiteral("&Correlation");
const QString kSensors = QStringLiteral("S&ensors");
const QString kProfile = QStringLiteral("Pr&ofile");
const QString kCsv = QStringLiteral("Profile &CSV");
const QString kDiagnostics = QStringLiteral("&Diagnostics");
const QString kRange = QStringLiteral("&Range");
const QString kWave = QStringLiteral("&Wave");
const QString kNmea = QStringLiteral("NMEA");
const QString kVelocityTime = QStringLiteral("I&nclude velocity time");
const QString kInterpolation = QStringLiteral("&Profile interpolation");
} // namespace raw
namespace proc {
const QString kVelocity = QStringLiteral("&Velocity");
const QString kAmplitude = QStringLiteral("Amplit&ude");
const QString kVelocityTime = QStringLiteral("Include velocit&y time");
const QString kInterpolation = QStringLiteral("Profile interpolatio&n");
// These seven boxes fill the second column in processed mode, and initialise always clears and
// disables them.
const QStringList kWaveBoxes = {QStringLiteral("Wave parameters"),      QStringLiteral("Energy spectra"),
                                QStringLiteral("Directional spectra"),  QStringLiteral("Directional wave table"),
                                QStringLiteral("Fourier coefficients"), QStringLiteral("Full directional spectra"),
                                QStringLiteral("Surface tracking")};
} // namespace proc
const QString kAnalog = QStringLiteral("Ana&log input scaling");
const QString kRawPings = QStringLiteral("&Raw pings");

// Appended directly after the folder path in the error message Export shows.
constexpr const char* kFolderText = "\rThe export folder does not exist or cannot be written.";

// Copies the fields unchanged into a UTC date-time, and the millisecond is kept so it can be
// compared exactly against a time edit.
QDateTime toQt(const files::CSystemTime& t) {
    return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds),
                     Qt::UTC);
}

} // namespace

CDataExportDlg::CDataExportDlg(app::CVeskerGUIApp& app, bool processed, QWidget* parent)
    : QDialog(parent), app_(app), processed_(processed) {
    setWindowTitle(processed ? QStringLiteral("Export Processed Data") : QStringLiteral("Export Raw Data"));
    // build must run before initialise, because initialise fills the widgets it creates through
    // Box and the member pointers.
    build();
    initialise();
}

// A linear search on the exact text, ampersands included; it returns nullptr when no box in either
// group has that label.
QCheckBox* CDataExportDlg::Box(const QString& label) const {
    for (QCheckBox* b : boxes_)
        if (b->text() == label) return b;
    return nullptr;
}

void CDataExportDlg::build() {
    auto* layout = new QVBoxLayout(this);
    addTimeFields(layout);
    auto* middle = new QHBoxLayout;
    addFileBoxes(middle);
    addOptions(middle);
    layout->addLayout(middle, 1);
    addDestination(layout);
    addButtons(layout);
}

void CDataExportDlg::addTimeFields(QVBoxLayout* layout) {
    auto* times = new QGridLayout;
    fromLabel_ = new QLabel(QStringLiteral("&From:"), this);
    toLabel_ = new QLabel(QStringLiteral("&To:"), this);
    fromEdit_ = new QDateTimeEdit(this);
    toEdit_ = new QDateTimeEdit(this);
    for (QDateTimeEdit* e : {fromEdit_, toEdit_}) {
        e->setTimeSpec(Qt::UTC);
        e->setDisplayFormat(LocaleDateTimeFormat());
        // The lowest value stands for "no time".
        e->setMinimumDateTime(QDateTime(QDate(1752, 9, 14), QTime(0, 0), Qt::UTC));
        e->setSpecialValueText(QStringLiteral(" "));
        e->setCalendarPopup(true);
    }
    fromLabel_->setBuddy(fromEdit_);
    toLabel_->setBuddy(toEdit_);
    times->addWidget(fromLabel_, 0, 0);
    times->addWidget(fromEdit_, 0, 1);
    times->addWidget(toLabel_, 1, 0);
    times->addWidget(toEdit_, 1, 1);
    times->setColumnStretch(2, 1);
    layout->addLayout(times);
}

void CDataExportDlg::addFileBoxes(QHBoxLayout* middle) {
    auto* files = new QGroupBox(QStringLiteral("Data files"), this);
    auto* fg = new QGridLayout(files);
    auto addBox = [&](QGridLayout* g, QGroupBox* parent, const QString& label, int row, int col) {
        auto* b = new QCheckBox(label, parent);
        g->addWidget(b, row, col);
        // Every box goes into boxes_, which is the only way Box can find it later.
        boxes_.push_back(b);
        return b;
    };
    // Raw mode lays out 5 plus 6 boxes in two columns; processed mode lays out 8 file boxes, then
    // the 7 wave boxes in the second column.
    if (!processed_) {
        const QStringList col1 = {raw::kHeader, raw::kVelocity, raw::kAmplitude, raw::kCorrelation, raw::kSensors};
        const QStringList col2 = {raw::kProfile, raw::kCsv, raw::kDiagnostics, raw::kRange, raw::kWave, raw::kNmea};
        for (int i = 0; i < col1.size(); ++i) addBox(fg, files, col1[i], i, 0);
        for (int i = 0; i < col2.size(); ++i) addBox(fg, files, col2[i], i, 1);
    } else {
        const QStringList col1 = {raw::kHeader,  proc::kVelocity, proc::kAmplitude, raw::kCorrelation,
                                  raw::kSensors, raw::kProfile,   raw::kCsv,        raw::kNmea};
        for (int i = 0; i < col1.size(); ++i) addBox(fg, files, col1[i], i, 0);
        for (int i = 0; i < proc::kWaveBoxes.size(); ++i) addBox(fg, files, proc::kWaveBoxes[i], i, 1);
    }
    middle->addWidget(files, 1);
}

void CDataExportDlg::addOptions(QHBoxLayout* middle) {
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    auto* og = new QGridLayout(options);
    // The first two option labels differ between modes, so any lookup of them must choose the
    // label by processed_.
    const QStringList opts = {processed_ ? proc::kVelocityTime : raw::kVelocityTime,
                              processed_ ? proc::kInterpolation : raw::kInterpolation, kAnalog, kRawPings};
    for (int i = 0; i < opts.size(); ++i) {
        auto* b = new QCheckBox(opts[i], options);
        og->addWidget(b, i, 0, 1, 2);
        // Option boxes join the same boxes_ list as the file boxes, so Box finds them too.
        boxes_.push_back(b);
    }
    auto* delimLabel = new QLabel(QStringLiteral("Deli&miter:"), options);
    delimiterEdit_ = new QLineEdit(options);
    delimiterEdit_->setMaximumWidth(40);
    delimLabel->setBuddy(delimiterEdit_);
    // The delimiter row sits right below the option boxes, and the stretched row under it keeps
    // the group packed at the top.
    og->addWidget(delimLabel, opts.size(), 0);
    og->addWidget(delimiterEdit_, opts.size(), 1, Qt::AlignLeft);
    og->setRowStretch(opts.size() + 1, 1);
    middle->addWidget(options);
}

void CDataExportDlg::addDestination(QVBoxLayout* layout) {
    auto* dest = new QGroupBox(QStringLiteral("Destination"), this);
    auto* dl = new QHBoxLayout(dest);
    destinationEdit_ = new QLineEdit(dest);
    auto* browseButton = new QPushButton(QStringLiteral("..."), dest);
    browseButton->setFixedWidth(32);
    // The browse button never becomes the default, so Enter keeps pressing Export.
    browseButton->setAutoDefault(false);
    dl->addWidget(destinationEdit_, 1);
    dl->addWidget(browseButton);
    layout->addWidget(dest);
    connect(browseButton, &QPushButton::clicked, this, &CDataExportDlg::browse);
}

void CDataExportDlg::addButtons(QVBoxLayout* layout) {
    auto* bottom = new QHBoxLayout;
    exportButton_ = new QPushButton(QStringLiteral("Export"), this);
    exportButton_->setDefault(true);
    auto* viewLabel = new QLabel(QStringLiteral("&View file:"), this);
    viewList_ = new QComboBox(this);
    viewList_->setMinimumWidth(150);
    viewLabel->setBuddy(viewList_);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setAutoDefault(false);
    bottom->addWidget(exportButton_);
    bottom->addStretch();
    bottom->addWidget(viewLabel);
    bottom->addWidget(viewList_);
    bottom->addStretch();
    bottom->addWidget(doneButton_);
    layout->addLayout(bottom);

    connect(exportButton_, &QPushButton::clicked, this, [this] { Export(); });
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    // Only a choice of the user opens a file (refilling the list does not).
    connect(viewList_, &QComboBox::activated, this, &CDataExportDlg::viewSelected);
    // Opening is wired through the signal, so any other slot connected to ViewFileRequested
    // receives the same path.
    connect(this, &CDataExportDlg::ViewFileRequested, this,
            [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

void CDataExportDlg::initialise() {
    // The setup supplies the plan kind, the destination and the time limits of the file.
    const app::ExportDialogSetup setup = app::PrepareExportDialog(app_, processed_);
    const app::CVeskerGUIDoc* ws = app_.Workspace();
    planKind_ = setup.planKind;
    // Without a workspace the default options are used.
    const app::WorkspaceExportOptions opt = ws ? ws->ExportOptions() : app::WorkspaceExportOptions();

    // One saved word per mode is decoded into the per-file choices.
    const uint32_t word = processed_ ? opt.processedSelection : opt.rawSelection;
    const exporting::ExportFileChoices c = exporting::ChoicesFromSelection(word, processed_);
    Box(raw::kHeader)->setChecked(c.header);
    Box(processed_ ? proc::kVelocity : raw::kVelocity)->setChecked(c.velocity);
    Box(processed_ ? proc::kAmplitude : raw::kAmplitude)->setChecked(c.amplitude);
    Box(raw::kCorrelation)->setChecked(c.correlation);
    Box(raw::kSensors)->setChecked(c.sensors);
    Box(raw::kProfile)->setChecked(c.profile);
    Box(raw::kCsv)->setChecked(c.csv);
    Box(raw::kNmea)->setChecked(c.nmea);
    // The diagnostics, range and wave boxes exist only in raw mode; in processed mode Box would
    // return nullptr for them.
    if (!processed_) {
        Box(raw::kDiagnostics)->setChecked(c.diagnostics);
        Box(raw::kRange)->setChecked(c.range);
        Box(raw::kWave)->setChecked(c.wave);
    }
    QCheckBox* velocityTime = Box(processed_ ? proc::kVelocityTime : raw::kVelocityTime);
    QCheckBox* interpolation = Box(processed_ ? proc::kInterpolation : raw::kInterpolation);
    velocityTime->setChecked(opt.includeVelocityTime);
    interpolation->setChecked(opt.profileInterpolation);
    Box(kAnalog)->setChecked(opt.analogScaling);
    Box(kRawPings)->setChecked(opt.rawPings);
    delimiterEdit_->setText(QString::fromStdString(opt.delimiter));
    destinationEdit_->setText(QString::fromStdString(setup.destination));

    // The window: the file's first and last measurement; a field without a known time is off.
    limitFrom_ = setup.from;
    limitTo_ = setup.to;
    // A field whose time is null or invalid shows the blank minimum; whether the field and its
    // label are enabled is decided by TimeFieldEnabled.
    for (auto [edit, label, t] : {std::tuple{fromEdit_, fromLabel_, setup.from}, std::tuple{toEdit_, toLabel_, setup.to}}) {
        edit->setDateTime(t.IsNull() || !t.IsValid() ? edit->minimumDateTime() : toQt(t));
        const bool enabled = exporting::TimeFieldEnabled(t);
        edit->setEnabled(enabled);
        label->setEnabled(enabled);
    }

    auto disableAndClear = [](QCheckBox* b) {
        b->setChecked(false);
        b->setEnabled(false);
    };
    if (!processed_) {
        // For plan kinds 2 and 3 the diagnostics and range boxes are unticked and locked.
        if (planKind_ == 2 || planKind_ == 3) {
            disableAndClear(Box(raw::kDiagnostics));
            disableAndClear(Box(raw::kRange));
        }
        // setEnabled(false) alone keeps the loaded tick, and SelectionWord and Export read
        // isChecked without regard to enabled, so such a box still counts.
        if (app_.instrumentIsKelpa) {
            disableAndClear(velocityTime);
            Box(kAnalog)->setEnabled(false);
            Box(raw::kDiagnostics)->setEnabled(false);
            Box(raw::kRange)->setEnabled(false);
            interpolation->setEnabled(false);
        } else {
            // Raw pings can be chosen only when instrumentIsKelpa is set.
            Box(kRawPings)->setEnabled(false);
        }
    } else {
        // In processed mode the wave boxes and velocity time are always cleared and locked.
        for (const QString& w : proc::kWaveBoxes) disableAndClear(Box(w));
        disableAndClear(velocityTime);
        if (app_.instrumentIsKelpa) {
            Box(kAnalog)->setEnabled(false);
            interpolation->setEnabled(false);
        }
    }
    // The list starts with the files already present for the current destination.
    refillViewList();
}

uint32_t CDataExportDlg::SelectionWord() const {
    exporting::ExportFileChoices c;
    // A missing box counts as unticked, so the same code serves both modes.
    auto on = [this](const QString& label) {
        const QCheckBox* b = Box(label);
        return b && b->isChecked();
    };
    c.header = on(raw::kHeader);
    c.velocity = on(processed_ ? proc::kVelocity : raw::kVelocity);
    c.amplitude = on(processed_ ? proc::kAmplitude : raw::kAmplitude);
    c.correlation = on(raw::kCorrelation);
    c.sensors = on(raw::kSensors);
    c.profile = on(raw::kProfile);
    c.csv = on(raw::kCsv);
    c.nmea = on(raw::kNmea);
    if (!processed_) {
        c.diagnostics = on(raw::kDiagnostics);
        c.range = on(raw::kRange);
        c.wave = on(raw::kWave);
        // Raw mode adds its three extra choices and encodes the word with the raw layout;
        // processed mode uses the processed layout.
        return exporting::RawSelectionWord(c);
    }
    return exporting::ProcessedSelectionWord(c);
}

std::string CDataExportDlg::ViewBase() const {
    const app::CVeskerGUIDoc* ws = app_.Workspace();
    if (!ws) return {};
    // The processed files carry the raw plan file's title (the processed file's without one).
    const std::string& file = processed_ && !ws->RawPresent() ? ws->ProcessedPath()
                              : ws->RawPath().empty()         ? ws->ProcessedPath()
                                                              : ws->RawPath();
    // The base is built from the destination text as typed, so editing the folder changes which
    // files the list finds.
    return exporting::OutputBase(destinationEdit_->text().toStdString(), file);
}

bool CDataExportDlg::Export() {
    auto timeOf = [](const QDateTimeEdit* e, const files::CSystemTime& limit) {
        // The blank minimum yields an empty time, meaning no limit on that side.
        if (e->dateTime() == e->minimumDateTime()) return files::CSystemTime();
        const QDateTime dt = e->dateTime();
        // An untouched field keeps the file's own time to the millisecond.
        if (!limit.IsNull() && dt == toQt(limit)) return limit;
        return files::CSystemTime(dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(),
                                  dt.time().minute(), dt.time().second(), dt.time().msec());
    };
    files::CSystemTime from = timeOf(fromEdit_, limitFrom_);
    files::CSystemTime to = timeOf(toEdit_, limitTo_);
    // A rejected window resets both fields to the file's limits, or blank when a limit is null,
    // and runs nothing.
    if (!exporting::CheckTimeWindow(from, to, limitFrom_, limitTo_)) {
        fromEdit_->setDateTime(limitFrom_.IsNull() ? fromEdit_->minimumDateTime() : toQt(limitFrom_));
        toEdit_->setDateTime(limitTo_.IsNull() ? toEdit_->minimumDateTime() : toQt(limitTo_));
        return false;
    }
    const uint32_t word = SelectionWord();
    bool ok = true;
    // A zero word exports nothing; ok stays true and the list is still refilled.
    if (word != 0) {
        const QString folder = destinationEdit_->text().trimmed();
        const QFileInfo fi(folder);
        // The folder must be non-empty after trimming, an existing directory and writable;
        // otherwise an error names it and nothing runs.
        if (folder.isEmpty() || !fi.isDir() || !fi.isWritable()) {
            platform::prompter().message(folder.toStdString() + kFolderText, platform::MessageIcon::Error);
            return false;
        }
        app::ExportRequest rq;
        rq.from = from;
        rq.to = to;
        rq.destination = folder.toStdString();
        rq.includeVelocityTime = Box(processed_ ? proc::kVelocityTime : raw::kVelocityTime)->isChecked();
        rq.profileInterpolation = Box(processed_ ? proc::kInterpolation : raw::kInterpolation)->isChecked();
        rq.analogScaling = Box(kAnalog)->isChecked();
        rq.rawPings = Box(kRawPings)->isChecked();
        rq.delimiter = delimiterEdit_->text().toStdString();
        rq.selection = word;
        rq.raw = !processed_;
        rq.processed = processed_;
        // The result depends only on the ok flag returned by the export.
        ok = app::ExportData(app_, rq).ok;
    }
    // The list is refilled after a failed run too, so it shows whatever files now exist.
    refillViewList();
    return ok;
}

void CDataExportDlg::refillViewList() {
    viewList_->clear();
    for (const exporting::ViewFileRow& row : exporting::ExistingViewFiles(ViewBase(), processed_))
        viewList_->addItem(QString::fromStdString(row.name), QString::fromStdString(row.suffix));
    // The first file becomes current without opening it, since only activated opens.
    if (viewList_->count() > 0) viewList_->setCurrentIndex(0);
}

void CDataExportDlg::viewSelected(int index) {
    // Index -1, which means no item, is ignored.
    if (index < 0) return;
    const QString suffix = viewList_->itemData(index).toString();
    // For example, a base of "out/run1" with the suffix "_vel.txt" opens "out/run1_vel.txt".
    emit ViewFileRequested(QString::fromStdString(ViewBase()) + suffix);
}

void CDataExportDlg::browse() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Save in folder"),
                                                          destinationEdit_->text());
    if (dir.isEmpty()) return;
    // The folder is stored with a trailing slash, so "/data/out" becomes "/data/out/".
    destinationEdit_->setText(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
}

void CDataExportDlg::keyPressEvent(QKeyEvent* e) {
    // F1 opens the export help page; every other key keeps the dialog's default handling, such as
    // Esc.
    if (e->key() == Qt::Key_F1) {
        OpenHelp(QStringLiteral("export.html"));
        return;
    }
    QDialog::keyPressEvent(e);
}

// The two subclasses differ only in the processed flag they pass on.
CRawDataExportDlg::CRawDataExportDlg(app::CVeskerGUIApp& app, QWidget* parent) : CDataExportDlg(app, false, parent) {}

CProcDataExportDlg::CProcDataExportDlg(app::CVeskerGUIApp& app, QWidget* parent) : CDataExportDlg(app, true, parent) {}

void OnExportRawData(app::CVeskerGUIApp& app, QWidget* parent) {
    // Without a workspace or a raw file the command does nothing; otherwise exec blocks until the
    // dialog closes.
    if (!app.Workspace() || !app.Workspace()->RawPresent()) return;
    CRawDataExportDlg dlg(app, parent);
    dlg.exec();
}

void OnExportProcessedData(app::CVeskerGUIApp& app, QWidget* parent) {
    // The processed command returns likewise when the workspace has no processed file.
    if (!app.Workspace() || !app.Workspace()->ProcessedPresent()) return;
    CProcDataExportDlg dlg(app, parent);
    dlg.exec();
}

} // namespace gui
