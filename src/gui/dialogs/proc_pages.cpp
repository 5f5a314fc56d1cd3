// The pages of the settings sheets.
#include "gui/dialogs/proc_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/prompter.h"

namespace gui {

// Builds the settings-sheet pages and moves values between their controls and the working copies
// they hold by reference. LoadControls writes the copy into the widgets; StoreControls converts
// every field first and writes the copy only when all of them convert. The shared readers show one
// error message, put the focus on the offending field and select its text, so a caller only has to
// stop. watch() ties each control to the page's modified flag, and loading_ keeps checks set by
// LoadControls from counting as edits. The quality-control page also stores itself while the
// compass offset is being typed.
std::string IntegerRangeText(int lo, int hi) {
    return "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ".";
}

namespace {

// Creates a number field with only its width capped; the caller supplies the buddy label and the
// place in the layout.
QLineEdit* numberEdit(QWidget* parent, int width = 70) {
    auto* e = new QLineEdit(parent);
    e->setMaximumWidth(width);
    return e;
}

// Ten significant digits in 'g' format drop binary noise, so 0.1 * 3, which is 0.30000000000000004
// as a double, is shown as "0.3"; very large or very small values switch to exponent form.
QString number(double v) { return QString::number(v, 'g', 10); }

// Shared failure path of the readers: the message comes first, then the field gets the focus with
// its text selected so the user can retype at once.
void failAt(QLineEdit* e, const std::string& text) {
    platform::prompter().message(text, platform::MessageIcon::Error);
    e->setFocus();
    e->selectAll();
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CPropertyPage::watch(QLineEdit* e) {
    // textEdited fires only for user typing, never for setText, so no loading_ check is needed
    // here; toggled also fires for setChecked, hence the guard in the two overloads below.
    connect(e, &QLineEdit::textEdited, this, [this] { SetModified(); });
}
void CPropertyPage::watch(QCheckBox* c) {
    connect(c, &QCheckBox::toggled, this, [this] {
        if (!loading_) SetModified();
    });
}
void CPropertyPage::watch(QRadioButton* r) {
    connect(r, &QRadioButton::toggled, this, [this] {
        if (!loading_) SetModified();
    });
}

// The trimmed text must parse as a number, so empty text fails the parse; "inf" and "nan" parse
// but are refused by the isfinite test. out is left untouched on failure.
bool CPropertyPage::readDouble(QLineEdit* e, double& out) {
    bool ok = false;
    const double v = e->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        failAt(e, kEnterNumberText);
        return false;
    }
    out = v;
    return true;
}

// Accepts only an integer that fits in int: "1.5", "12abc" and values past the int range all fail
// the conversion and get the plain integer message.
bool CPropertyPage::readInt(QLineEdit* e, int& out) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (!ok) {
        failAt(e, kEnterIntegerText);
        return false;
    }
    out = v;
    return true;
}

// Both bounds are inclusive: with 0 and 32768, "32768" is taken, while "-1", "32769" or "abc" all
// get the range message rather than the plain integer one.
bool CPropertyPage::readIntInRange(QLineEdit* e, int lo, int hi, int& out) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi) {
        failAt(e, IntegerRangeText(lo, hi));
        return false;
    }
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------------

CProcAvgPpg::CProcAvgPpg(app::CViewSettings& vs, QWidget* parent)
    : CPropertyPage(QStringLiteral("Averaging"), parent), vs_(vs) {
    // Two-column grid with radio buttons in column 0 and their edits in column 1; modes 0 and 3
    // share a row with their edits, and modes 1 and 2 span both columns.
    auto* layout = new QGridLayout(this);
    modeRadio[0] = new QRadioButton(QStringLiteral("&Average over"), this);
    modeRadio[1] = new QRadioButton(QStringLiteral("&Hourly mean values"), this);
    modeRadio[2] = new QRadioButton(QStringLiteral("&Daily mean values"), this);
    modeRadio[3] = new QRadioButton(QStringLiteral("A&verage over"), this);
    // Button ids 0–3 equal the indices into modeRadio, which are the values stored as
    // averagingMode.
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        group->addButton(modeRadio[i], i);
        watch(modeRadio[i]);
    }
    samplesEdit = numberEdit(this, 60);
    hoursEdit = numberEdit(this, 50);
    minutesEdit = numberEdit(this, 50);
    secondsEdit = numberEdit(this, 50);
    for (QLineEdit* e : {samplesEdit, hoursEdit, minutesEdit, secondsEdit}) watch(e);
    layout->addWidget(modeRadio[0], 0, 0);
    auto* samplesRow = new QHBoxLayout;
    samplesRow->addWidget(samplesEdit);
    samplesRow->addWidget(new QLabel(QStringLiteral("sample(s)"), this));
    samplesRow->addStretch();
    layout->addLayout(samplesRow, 0, 1);
    layout->addWidget(modeRadio[1], 1, 0, 1, 2);
    layout->addWidget(modeRadio[2], 2, 0, 1, 2);
    layout->addWidget(modeRadio[3], 3, 0);
    auto* hmsRow = new QHBoxLayout;
    hmsRow->addWidget(hoursEdit);
    hmsRow->addWidget(new QLabel(QStringLiteral("hours"), this));
    hmsRow->addWidget(minutesEdit);
    hmsRow->addWidget(new QLabel(QStringLiteral("minutes"), this));
    hmsRow->addWidget(secondsEdit);
    hmsRow->addWidget(new QLabel(QStringLiteral("seconds"), this));
    hmsRow->addStretch();
    layout->addLayout(hmsRow, 3, 1);
    gapsCheck = new QCheckBox(QStringLiteral("&Show data gaps"), this);
    watch(gapsCheck);
    layout->addWidget(gapsCheck, 4, 0, 1, 2);
    // Row 5 and column 1 take the spare space, so the controls stay packed at the top left.
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(1, 1);
}

void CProcAvgPpg::LoadControls() {
    loading_ = true;
    // A stored mode outside 0–3, for example 7 or -1, checks the first button instead of indexing
    // past the array.
    const int mode = vs_.averagingMode >= 0 && vs_.averagingMode <= 3 ? vs_.averagingMode : 0;
    // The exclusive group unchecks the others, and the toggled signals this raises are ignored
    // because loading_ is set.
    modeRadio[mode]->setChecked(true);
    samplesEdit->setText(QString::number(vs_.samples));
    hoursEdit->setText(QString::number(vs_.hours));
    minutesEdit->setText(QString::number(vs_.minutes));
    secondsEdit->setText(QString::number(vs_.seconds));
    gapsCheck->setChecked(vs_.showDataGaps != 0);
    loading_ = false;
}

bool CProcAvgPpg::StoreControls() {
    int samples, hours, minutes, seconds;
    // All four fields are converted before anything is written, so a refusal leaves the settings
    // as they were; the short-circuit stops at the first bad field, which is the one that gets the
    // message.
    if (!readInt(samplesEdit, samples) || !readInt(hoursEdit, hours) || !readInt(minutesEdit, minutes) ||
        !readInt(secondsEdit, seconds))
        return false;
    // With no button checked, averagingMode keeps its old value; the exclusive group lets at most
    // one be checked.
    for (int i = 0; i < 4; ++i)
        if (modeRadio[i]->isChecked()) vs_.averagingMode = i;
    vs_.samples = samples;
    vs_.hours = hours;
    vs_.minutes = minutes;
    vs_.seconds = seconds;
    vs_.showDataGaps = gapsCheck->isChecked() ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------------------------------------

CProcAnalogInPpg::CProcAnalogInPpg(app::CViewSettings& vs, QWidget* parent)
    : CPropertyPage(QStringLiteral("Analog Inputs"), parent), vs_(vs) {
    auto* layout = new QGridLayout(this);
    scale1Edit = numberEdit(this, 100);
    scale2Edit = numberEdit(this, 100);
    auto* l1 = new QLabel(QStringLiteral("Analog input &1:"), this);
    auto* l2 = new QLabel(QStringLiteral("Analog input &2:"), this);
    l1->setBuddy(scale1Edit);
    l2->setBuddy(scale2Edit);
    watch(scale1Edit);
    watch(scale2Edit);
    layout->addWidget(l1, 0, 0);
    layout->addWidget(scale1Edit, 0, 1);
    layout->addWidget(l2, 1, 0);
    layout->addWidget(scale2Edit, 1, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(2, 1);
}

void CProcAnalogInPpg::LoadControls() {
    // No loading_ flag is needed here: the page has only line edits, and setText does not raise
    // textEdited.
    scale1Edit->setText(number(vs_.analogScale1));
    scale2Edit->setText(number(vs_.analogScale2));
}

bool CProcAnalogInPpg::StoreControls() {
    double a, b;
    if (!readDouble(scale1Edit, a) || !readDouble(scale2Edit, b)) return false;
    vs_.analogScale1 = a;
    vs_.analogScale2 = b;
    return true;
}

// ---------------------------------------------------------------------------------------------

CProcCurrentPpg::CProcCurrentPpg(processing::CProfProcParam& param, QWidget* parent)
    : CPropertyPage(QStringLiteral("Current Data Quality Control"), parent), param_(param) {
    auto* layout = new QGridLayout(this);

    auto* beams = new QGroupBox(QStringLiteral("Beam rejection"), this);
    auto* beamLayout = new QVBoxLayout(beams);
    // Ids 0–4 match the indices passed to setBeamRejectChoice and read back from beamRejectChoice.
    auto* beamGroup = new QButtonGroup(this);
    beamRadio[0] = new QRadioButton(QStringLiteral("Use &all beams"), beams);
    beamRadio[1] = new QRadioButton(QStringLiteral("Reject beam &1"), beams);
    beamRadio[2] = new QRadioButton(QStringLiteral("Reject beam &2"), beams);
    beamRadio[3] = new QRadioButton(QStringLiteral("Reject beam &3"), beams);
    beamRadio[4] = new QRadioButton(QStringLiteral("Reject beam &4"), beams);
    for (int i = 0; i < 5; ++i) {
        beamGroup->addButton(beamRadio[i], i);
        beamLayout->addWidget(beamRadio[i]);
        watch(beamRadio[i]);
        // Rejecting single beams is not offered: only "Use all beams" is visible.
        if (i > 0) beamRadio[i]->setVisible(false);
    }
    tiltCheck = new QCheckBox(QStringLiteral("&Remove tilt effects"), beams);
    watch(tiltCheck);
    beamLayout->addWidget(tiltCheck);
    layout->addWidget(beams, 0, 0, 1, 3);

    auto* qc = new QGroupBox(QStringLiteral("Rejection criteria"), this);
    auto* g = new QGridLayout(qc);
    int row = 0;
    // Adds a checkbox and its number field on the next grid row; row is captured by reference, so
    // successive calls and the reference row placed between them share one counter.
    auto addCheckRow = [&](QCheckBox*& check, QLineEdit*& edit, const QString& text) {
        check = new QCheckBox(text, qc);
        edit = numberEdit(qc);
        watch(check);
        watch(edit);
        g->addWidget(check, row, 0);
        g->addWidget(edit, row, 1);
        ++row;
    };
    addCheckRow(sideLobeCheck, sideLobeEdit, QStringLiteral("Side&lobe rejection (%)"));
    auto* refRow = new QHBoxLayout;
    surfaceRadio = new QRadioButton(QStringLiteral("&Surface"), qc);
    bottomRadio = new QRadioButton(QStringLiteral("&Bottom"), qc);
    auto* refGroup = new QButtonGroup(this);
    refGroup->addButton(surfaceRadio, 0);
    refGroup->addButton(bottomRadio, 1);
    watch(surfaceRadio);
    watch(bottomRadio);
    // The left margin indents the surface/bottom pair under the side-lobe checkbox above it.
    refRow->setContentsMargins(24, 0, 0, 0);
    refRow->addWidget(surfaceRadio);
    refRow->addWidget(bottomRadio);
    refRow->addStretch();
    // row++ advances the shared counter so the following addCheckRow calls land below this row.
    g->addLayout(refRow, row++, 0, 1, 2);
    addCheckRow(snrCheck, snrEdit, QStringLiteral("Low SNR &threshold (dB):"));
    addCheckRow(echoCheck, echoEdit, QStringLiteral("&Echo spikes (dB):"));
    addCheckRow(variationCheck, variationEdit, QStringLiteral("&Velocity variations (#Stdev):"));
    addCheckRow(correlationCheck, correlationEdit, QStringLiteral("Lo&w correlation threshold (%):"));
    g->setColumnStretch(2, 1);
    layout->addWidget(qc, 1, 0, 1, 3);

    auto* offsets = new QGroupBox(QStringLiteral("Offsets"), this);
    auto* o = new QGridLayout(offsets);
    compassEdit = numberEdit(offsets);
    pressureEdit = numberEdit(offsets);
    auto* cl = new QLabel(QStringLiteral("&Compass offset (deg):"), offsets);
    auto* pl = new QLabel(QStringLiteral("&Pressure offset (m):"), offsets);
    cl->setBuddy(compassEdit);
    pl->setBuddy(pressureEdit);
    watch(compassEdit);
    watch(pressureEdit);
    o->addWidget(cl, 0, 0);
    o->addWidget(compassEdit, 0, 1);
    o->addWidget(pl, 1, 0);
    o->addWidget(pressureEdit, 1, 1);
    o->setColumnStretch(2, 1);
    layout->addWidget(offsets, 2, 0, 1, 3);
    layout->setRowStretch(3, 1);

    // The compass offset is taken on every change and when the field loses the focus; a lone
    // "-" waits for the digits of a negative value.
    connect(compassEdit, &QLineEdit::textEdited, this, &CProcCurrentPpg::compassEdited);
    // The filter lets eventFilter see the focus-out events of the compass field.
    compassEdit->installEventFilter(this);
}

void CProcCurrentPpg::compassEdited() {
    // A message box taking the focus must not start another round.
    if (loading_ || storing_ || compassEdit->text() == QLatin1String("-")) return;
    // StoreControls converts and writes every field of the page, not only the compass offset; its
    // result is ignored, since a refusal has already shown its message, and storing_ blocks
    // re-entry while that message holds the focus.
    storing_ = true;
    StoreControls();
    storing_ = false;
}

bool CProcCurrentPpg::eventFilter(QObject* o, QEvent* e) {
    if (o == compassEdit && e->type() == QEvent::FocusOut) {
        // Focus lost to another window (a message box, another program) is not leaving the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        // A focus-out for any other reason, such as Tab or a click on another control, stores the
        // page just as an edit would.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) compassEdited();
    }
    // Events are passed on and never consumed, so the field still handles its own focus-out.
    return CPropertyPage::eventFilter(o, e);
}

void CProcCurrentPpg::LoadControls() {
    loading_ = true;
    // beamRejectChoice() indexes beamRadio directly, so it must lie in 0–4.
    beamRadio[param_.beamRejectChoice()]->setChecked(true);
    sideLobeCheck->setChecked(param_.sideLobeOn);
    // The parameter holds a fraction and the field shows a percentage: 0.2 appears as "20", and
    // StoreControls hands the percentage back to setSideLobePercent.
    sideLobeEdit->setText(number(param_.sideLobeFraction * 100.0));
    (param_.sideLobeReference == 1 ? bottomRadio : surfaceRadio)->setChecked(true);
    tiltCheck->setChecked(param_.removeTiltEffects);
    snrCheck->setChecked(param_.snrOn);
    snrEdit->setText(number(param_.snrThreshold));
    echoCheck->setChecked(param_.echoSpikeOn);
    echoEdit->setText(number(param_.echoSpikeThreshold));
    variationCheck->setChecked(param_.velocityVariationOn);
    // The limit is shown truncated to an integer, for example 2.9 as "2", because StoreControls
    // reads it back with readInt.
    variationEdit->setText(QString::number(static_cast<int>(param_.velocityVariationLimit)));
    correlationCheck->setChecked(param_.correlationOn);
    correlationEdit->setText(QString::number(param_.correlationThreshold));
    compassEdit->setText(number(param_.compassOffset));
    pressureEdit->setText(number(param_.pressureOffset));
    loading_ = false;
}

bool CProcCurrentPpg::StoreControls() {
    double sideLobe, snr, echo, compass, pressure;
    int variation, correlation;
    // Seven fields are converted in on-screen order before any parameter changes; the first that
    // fails gets the focus and the rest are not checked.
    if (!readDouble(sideLobeEdit, sideLobe) || !readDouble(snrEdit, snr) || !readDouble(echoEdit, echo) ||
        !readInt(variationEdit, variation) || !readInt(correlationEdit, correlation) ||
        !readDouble(compassEdit, compass) || !readDouble(pressureEdit, pressure))
        return false;
    // Defaults to "Use all beams" if no beam button is checked; the exclusive group allows at most
    // one.
    int choice = 0;
    for (int i = 0; i < 5; ++i)
        if (beamRadio[i]->isChecked()) choice = i;
    param_.setBeamRejectChoice(choice);
    param_.sideLobeOn = sideLobeCheck->isChecked();
    param_.setSideLobePercent(sideLobe);
    param_.sideLobeReference = bottomRadio->isChecked() ? 1 : 0;
    param_.removeTiltEffects = tiltCheck->isChecked();
    param_.snrOn = snrCheck->isChecked();
    param_.snrThreshold = snr;
    param_.echoSpikeOn = echoCheck->isChecked();
    param_.echoSpikeThreshold = echo;
    param_.velocityVariationOn = variationCheck->isChecked();
    param_.velocityVariationLimit = variation;
    param_.correlationOn = correlationCheck->isChecked();
    param_.correlationThreshold = correlation;
    param_.compassOffset = compass;
    param_.pressureOffset = pressure;
    return true;
}

// ---------------------------------------------------------------------------------------------

CProcPlaybackPpg::CProcPlaybackPpg(app::CViewSettings& vs, QWidget* parent)
    : CPropertyPage(QStringLiteral("Playback Control"), parent), vs_(vs) {
    auto* layout = new QGridLayout(this);
    rateEdit = numberEdit(this);
    intervalEdit = numberEdit(this);
    auto* rl = new QLabel(QStringLiteral("&Rate (ms):"), this);
    auto* il = new QLabel(QStringLiteral("&Interval:"), this);
    rl->setBuddy(rateEdit);
    il->setBuddy(intervalEdit);
    watch(rateEdit);
    watch(intervalEdit);
    layout->addWidget(rl, 0, 0);
    layout->addWidget(rateEdit, 0, 1);
    layout->addWidget(il, 1, 0);
    layout->addWidget(intervalEdit, 1, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(2, 1);
}

void CProcPlaybackPpg::LoadControls() {
    rateEdit->setText(QString::number(vs_.playbackRate));
    intervalEdit->setText(QString::number(vs_.playbackInterval));
}

bool CProcPlaybackPpg::StoreControls() {
    int rate, interval;
    // Both values must lie in 0 to kMaxValue inclusive, so a negative rate or interval is refused
    // with the range message.
    if (!readIntInRange(rateEdit, 0, kMaxValue, rate) || !readIntInRange(intervalEdit, 0, kMaxValue, interval))
        return false;
    vs_.playbackRate = rate;
    vs_.playbackInterval = interval;
    return true;
}

// ---------------------------------------------------------------------------------------------

CProcMountingPpg::CProcMountingPpg(app::CViewSettings& vs, QWidget* parent)
    : CPropertyPage(QStringLiteral("Profile"), parent), vs_(vs) {
    auto* layout = new QGridLayout(this);
    depthEdit = numberEdit(this);
    auto* dl = new QLabel(QStringLiteral("&Mounting depth (m):"), this);
    dl->setBuddy(depthEdit);
    depthAxisCheck = new QCheckBox(QStringLiteral("&Depth axis"), this);
    downCheck = new QCheckBox(QStringLiteral("Do&wnlooking"), this);
    watch(depthEdit);
    watch(depthAxisCheck);
    watch(downCheck);
    layout->addWidget(dl, 0, 0);
    layout->addWidget(depthEdit, 0, 1);
    layout->addWidget(depthAxisCheck, 1, 0, 1, 2);
    layout->addWidget(downCheck, 2, 0, 1, 2);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(2, 1);
}

void CProcMountingPpg::LoadControls() {
    // loading_ covers the two checkboxes, whose toggled signals from setChecked would otherwise
    // mark the page modified.
    loading_ = true;
    depthEdit->setText(number(vs_.mountingDepth));
    depthAxisCheck->setChecked(vs_.depthAxis != 0);
    downCheck->setChecked(vs_.downLooking != 0);
    loading_ = false;
}

bool CProcMountingPpg::StoreControls() {
    double depth;
    if (!readDouble(depthEdit, depth)) return false;
    vs_.mountingDepth = depth;
    // The flags are stored as 1 or 0.
    vs_.depthAxis = depthAxisCheck->isChecked() ? 1 : 0;
    vs_.downLooking = downCheck->isChecked() ? 1 : 0;
    return true;
}

} // namespace gui
