// "Data validation": the warning levels of the application.
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "gui/dialogs/data_validation_dlg.h"
#include "app/application.h"

namespace gui {

// The constructor seeds every spin box from the application's current warning level, so the dialog
// opens showing the stored values; nothing is written back until accept runs.
CDataValidationDlg::CDataValidationDlg(app::CVeskerGUIApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    setWindowTitle(QStringLiteral("Data validation"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Warning levels"), this);
    auto* form = new QFormLayout(group);
    auto make = [&](const QString& label, int value) {
        auto* edit = new QSpinBox(group);
        // The range 0 to INT_MAX keeps negative levels out; QSpinBox clamps a stored value outside
        // that range when setValue is called.
        edit->setRange(0, INT_MAX);
        edit->setValue(value);
        form->addRow(label, edit);
        return edit;
    };
    checksum_ = make(QStringLiteral("&Checksum errors:"), app_.checksumErrorWarningLevel);
    synch_ = make(QStringLiteral("&Out of synch errors:"), app_.outOfSynchWarningLevel);
    timeGap_ = make(QStringLiteral("&Time gap errors:"), app_.timeGapWarningLevel);
    snr_ = make(QStringLiteral("&SNR threshold errors:"), app_.snrThresholdWarningLevel);
    // The SNR level is kept but not offered.
    form->setRowVisible(snr_, false);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The accepted signal goes to the overridden accept, which copies the values back; rejected
    // goes straight to QDialog::reject and leaves the application untouched.
    connect(buttons, &QDialogButtonBox::accepted, this, &CDataValidationDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CDataValidationDlg::accept() {
    app_.checksumErrorWarningLevel = checksum_->value();
    app_.outOfSynchWarningLevel = synch_->value();
    app_.timeGapWarningLevel = timeGap_->value();
    // The hidden SNR box is written back too, so it returns the value it was seeded with unless it
    // was changed through SnrEdit().
    app_.snrThresholdWarningLevel = snr_->value();
    QDialog::accept();
}

} // namespace gui
