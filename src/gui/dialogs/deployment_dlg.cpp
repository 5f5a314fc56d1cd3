/*
 * Edits a deployment record in a form whose rows are grouped into five boxes, and keeps the record
 * only when every value passes the record's own checks. The constructor walks deployment::Keys()
 * once: addRow builds each key's editor through makeEditor, registers it in editors_ and loads its
 * value, and arrange then lays out the boxes. text and setText hide which widget kind edits a key,
 * so accept can loop over the same key list. Instrument depth and height above the bottom share
 * one line edit, with a combo choosing which of the two is set.
 */
#include "gui/dialogs/deployment_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/prompter.h"

namespace gui {

namespace {

// The order of these items matters: index 1 means height above the bottom, both in addDepthRow and
// in accept.
const char* kDepthKinds[] = {"Instrument depth (m)", "Height above the bottom (m)"};

// Gives the sample text shown in an empty line edit for each kind of key; any kind not listed here
// gets no placeholder.
QString placeholderOf(const deployment::KeyInfo& k) {
    switch (k.kind) {
    case deployment::KeyKind::Latitude: return QStringLiteral("48.2083 or 48 12.5 N");
    case deployment::KeyKind::Longitude: return QStringLiteral("-4.4861 or 4 29.166 W");
    case deployment::KeyKind::Email: return QStringLiteral("name@example.org");
    case deployment::KeyKind::Url: return QStringLiteral("https://www.example.org");
    case deployment::KeyKind::NamingAuthority: return QStringLiteral("org.example");
    case deployment::KeyKind::Declination: return QStringLiteral("east positive, e.g. -1.8");
    default: return {};
    }
}

} // namespace

// The group boxes must exist before the key loop, because each row is added to the form found
// under its key's group name.
CDeploymentDlg::CDeploymentDlg(const deployment::Record& record, double compassOffset, const QString& sidecar,
                               QWidget* parent)
    : QDialog(parent), record_(record) {
    setObjectName(QStringLiteral("deploymentDialog"));
    setWindowTitle(tr("Deployment"));

    // These maps are local because the layouts own the boxes once arrange has run; only the
    // editors are kept, in editors_.
    std::map<std::string, QGroupBox*> boxes;
    std::map<std::string, QFormLayout*> forms;
    for (const char* group : {"Station", "Platform", "Creator", "Publisher", "Data set"}) {
        auto* box = new QGroupBox(QString::fromLatin1(group), this);
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        boxes[group] = box;
        forms[group] = form;
    }
    for (const deployment::KeyInfo& k : deployment::Keys()) {
        // height_above_bottom is skipped because the instrument_depth key builds the shared depth
        // row, so the position of instrument_depth in Keys() decides where that row appears.
        if (std::string(k.key) == "height_above_bottom") continue;  // shares the depth row
        addRow(*forms[k.group], k, compassOffset);
    }
    arrange(boxes, sidecar);
    // Runs once every editor exists, so both echoes match the loaded record even where setText
    // emitted no textChanged signal.
    updatePositionEcho();
}

void CDeploymentDlg::addRow(QFormLayout& form, const deployment::KeyInfo& k, double compassOffset) {
    const std::string key = k.key;
    // The depth row is not registered in editors_ and gets no setText call; Editor maps both depth
    // keys to depth_ instead.
    if (key == "instrument_depth") return addDepthRow(form);
    QWidget* editor = makeEditor(k);
    editor->setObjectName(QString::fromStdString(key));
    // Addresses and institutions are long: room for them without scrolling.
    if (std::string(k.group) == "Creator" || std::string(k.group) == "Publisher")
        editor->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 34);
    // editors_ is keyed by record key; Editor, text, setText and accept all find a key's widget
    // through it.
    editors_[key] = editor;
    form.addRow(QString::fromLatin1(k.label) + QStringLiteral(":"), editor);
    // The cast assumes that makeEditor returns a QLineEdit for the latitude and longitude keys.
    if (key == "latitude" || key == "longitude") addPositionEcho(form, key, static_cast<QLineEdit*>(editor));
    if (key == "magnetic_declination") addCompassOffsetNote(form, compassOffset);
    // setText runs last, after the editor is registered and its echo is connected, so it finds the
    // widget and a loaded position reaches the echo.
    setText(key, QString::fromStdString(record_.Display(key)));
}

// Instrument depth or height above the bottom: one value, the kind chosen beside it.
void CDeploymentDlg::addDepthRow(QFormLayout& form) {
    depthKind_ = new QComboBox(this);
    depthKind_->setObjectName(QStringLiteral("depthKind"));
    for (const char* t : kDepthKinds) depthKind_->addItem(QString::fromLatin1(t));
    depth_ = new QLineEdit(this);
    depth_->setObjectName(QStringLiteral("instrument_depth"));
    // Height above the bottom wins whenever the record has it; a record with both keys opens with
    // kind index 1 and shows the height.
    const bool hab = record_.Has("height_above_bottom");
    depthKind_->setCurrentIndex(hab ? 1 : 0);
    depth_->setText(QString::fromStdString(record_.Display(hab ? "height_above_bottom" : "instrument_depth")));
    // The kind combo serves as the row's label, so the chosen kind reads as the field's name.
    form.addRow(depthKind_, depth_);
}

// Sector keys get a fixed list, Platform keys an editable list with the vocabulary link as
// tooltip, "comment" a short multi-line box, and every other key a line edit.
QWidget* CDeploymentDlg::makeEditor(const deployment::KeyInfo& k) {
    switch (k.kind) {
    case deployment::KeyKind::Sector: {
        auto* c = new QComboBox(this);
        // The leading empty item lets an unset value be shown and chosen, since findText of an
        // empty string matches it.
        c->addItem(QString());
        for (const std::string& s : deployment::SectorVocabulary()) c->addItem(QString::fromStdString(s));
        return c;
    }
    case deployment::KeyKind::Platform: {
        auto* c = new QComboBox(this);
        c->setEditable(true);
        c->addItem(QString());
        for (const std::string& s : deployment::PlatformVocabulary()) c->addItem(QString::fromStdString(s));
        c->setToolTip(QString::fromLatin1(deployment::kPlatformVocabularyUrl));
        return c;
    }
    default:
        if (std::string(k.key) == "comment") {
            auto* t = new QPlainTextEdit(this);
            t->setTabChangesFocus(true);
            // The box is three text lines tall plus 12 pixels; with a line spacing of 16 pixels
            // that is 60 pixels.
            t->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
            return t;
        }
        auto* e = new QLineEdit(this);
        e->setPlaceholderText(placeholderOf(k));
        return e;
    }
}

// The position as typed, echoed in its other form (degrees, or degrees and minutes).
void CDeploymentDlg::addPositionEcho(QFormLayout& form, const std::string& key, QLineEdit* editor) {
    // The echo goes on its own unlabelled row under the coordinate and is named after the key with
    // "_echo" appended.
    auto* echo = new QLabel(this);
    echo->setObjectName(QString::fromStdString(key + "_echo"));
    echo->setStyleSheet(QStringLiteral("color: palette(mid);"));
    form.addRow(QString(), echo);
    (key == "latitude" ? latitudeEcho_ : longitudeEcho_) = echo;
    // Each edit of either coordinate re-runs updatePositionEcho, which refreshes both echoes, not
    // just this one.
    connect(editor, &QLineEdit::textChanged, this, &CDeploymentDlg::updatePositionEcho);
}

// The declination sits beside the compass offset, which it does not replace.
void CDeploymentDlg::addCompassOffsetNote(QFormLayout& form, double compassOffset) {
    // The offset is shown with one decimal, so 2.36 reads as 2.4°.
    auto* offset = new QLabel(tr("Compass offset of the processing settings: %1\u00B0 (applied to the data; the "
                                 "declination is written beside it, and applied only on request)")
                                  .arg(compassOffset, 0, 'f', 1),
                              this);
    offset->setObjectName(QStringLiteral("compassOffset"));
    offset->setWordWrap(true);
    form.addRow(QString(), offset);
}

// Station spans rows 0 and 1 of the left column with Platform below it, Creator tops the right
// column with Publisher spanning rows 1 and 2, and Data set runs across both columns in row 3.
// Equal stretch splits any extra width evenly between the two columns.
void CDeploymentDlg::arrange(std::map<std::string, QGroupBox*>& boxes, const QString& sidecar) {
    auto* grid = new QGridLayout;
    grid->addWidget(boxes["Station"], 0, 0, 2, 1);
    grid->addWidget(boxes["Platform"], 2, 0);
    grid->addWidget(boxes["Creator"], 0, 1);
    grid->addWidget(boxes["Publisher"], 1, 1, 2, 1);
    grid->addWidget(boxes["Data set"], 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* where = new QLabel(tr("Kept in %1, beside the data set; the people fields also become your defaults.")
                                 .arg(sidecar),
                             this);
    where->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the overridden accept, which validates the values before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &CDeploymentDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDeploymentDlg::reject);

    // Constructing the layout on this installs it as the dialog's layout, which then takes
    // ownership of the grid added to it.
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(where);
    top->addWidget(buttons);
}

// Both depth keys resolve to the shared line edit; a key without an editor gives nullptr, which
// text and setText treat as no widget.
QWidget* CDeploymentDlg::Editor(const std::string& key) const {
    if (key == "instrument_depth" || key == "height_above_bottom") return depth_;
    const auto it = editors_.find(key);
    return it == editors_.end() ? nullptr : it->second;
}

// qobject_cast of a null pointer gives null, so a key without an editor reads as an empty string.
QString CDeploymentDlg::text(const std::string& key) const {
    QWidget* w = Editor(key);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText();
    return {};
}

void CDeploymentDlg::setText(const std::string& key, const QString& value) {
    QWidget* w = Editor(key);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(value);
    // An exact match selects that item; an editable combo takes any other text as typed.
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        const int i = c->findText(value);
        if (i >= 0) c->setCurrentIndex(i);
        else if (c->isEditable()) c->setEditText(value);
        else {
            // A value from outside the vocabulary stays visible, and is refused on OK.
            c->addItem(value);
            c->setCurrentIndex(c->count() - 1);
        }
    }
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) t->setPlainText(value);
}

void CDeploymentDlg::updatePositionEcho() {
    // The other way of writing what was typed, or why it is not a position.
    for (const bool latitude : {true, false}) {
        QLabel* echo = latitude ? latitudeEcho_ : longitudeEcho_;
        // A missing echo is skipped, which also covers the calls made during construction before
        // both position rows exist.
        if (!echo) continue;
        // Empty text clears the echo; otherwise ParseAngle either gives a value or fills error.
        // For example, "48 12.5 N" gives 48.208333° followed by its degrees-and-minutes form.
        const std::string typed = text(latitude ? "latitude" : "longitude").trimmed().toStdString();
        if (typed.empty()) {
            echo->clear();
            continue;
        }
        std::string error;
        const auto v = deployment::ParseAngle(typed, latitude, error);
        echo->setText(v ? QStringLiteral("= %1\u00B0 = %2")
                              .arg(*v, 0, 'f', 6)
                              .arg(QString::fromStdString(deployment::FormatDegreesMinutes(*v, latitude)))
                        : QString::fromStdString(error));
    }
}

void CDeploymentDlg::accept() {
    // Works on a copy, so a refused value leaves record_ unchanged; starting from record_ keeps
    // any keys the dialog does not show.
    deployment::Record r = record_;
    // Shows the error and focuses the editor at fault; accept returns without closing, so the user
    // can correct the value.
    const auto refuse = [this](const std::string& error, QWidget* focus) {
        platform::prompter().message("Deployment\r" + error, platform::MessageIcon::Error);
        if (focus) focus->setFocus();
    };
    for (const deployment::KeyInfo& k : deployment::Keys()) {
        const std::string key = k.key;
        if (key == "instrument_depth" || key == "height_above_bottom") continue;
        const std::string error = r.Set(key, text(key).toStdString());
        // The first refused key ends the check, so the order of Keys() decides which error is
        // reported.
        if (!error.empty()) return refuse(error, Editor(key));
    }
    const bool hab = depthKind_->currentIndex() == 1;
    // Both depth keys are removed, so switching the kind drops the old key and only the chosen one
    // is set.
    r.Remove("instrument_depth");
    r.Remove("height_above_bottom");
    if (const std::string error = r.Set(hab ? "height_above_bottom" : "instrument_depth", depth_->text().toStdString());
        !error.empty())
        return refuse(error, depth_);
    // The whole-record check runs last, and its error focuses the depth field whichever value
    // caused it.
    if (const std::string error = r.CheckConsistency(); !error.empty()) return refuse(error, depth_);
    // record_ is replaced only after every check has passed, so Record() shows the accepted values
    // only after a successful OK.
    record_ = std::move(r);
    QDialog::accept();
}

} // namespace gui
