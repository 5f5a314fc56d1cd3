// "Welcome to TidalisViewer": open a data file or a workspace at start-up.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include "app/application.h"
#include "gui/dialogs/startup_dlg.h"

namespace gui {
namespace {
// StartUp is stored inverted: 0 shows the dialog at start-up and 1 hides it. A missing key reads
// as 0, so the dialog shows by default.
constexpr const char* kStartUpKey = "StartupDlg/StartUp";
constexpr const char* kSelectionKey = "StartupDlg/Selection";
const QString kAppName = QString::fromLatin1(app::CVeskerGUIApp::kAppName);
} // namespace

CStartupDlg::CStartupDlg(const QString& recentWorkspace, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Welcome to ") + kAppName);
    auto* layout = new QGridLayout(this);
    dataRadio_ = new QRadioButton(QStringLiteral("&Open a data file"), this);
    workspaceRadio_ = new QRadioButton(QStringLiteral("Open an existing &workspace"), this);
    workspaceEdit_ = new QLineEdit(recentWorkspace, this);
    browseButton_ = new QPushButton(QStringLiteral("..."), this);
    browseButton_->setFixedWidth(32);
    showCheck_ = new QCheckBox(QStringLiteral("&Show this dialog each time ") + kAppName + QStringLiteral(" is started."),
                               this);
    layout->addWidget(dataRadio_, 0, 0, 1, 2);
    layout->addWidget(workspaceRadio_, 1, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 0, 0);
    row->addWidget(workspaceEdit_, 1);
    row->addWidget(browseButton_);
    layout->addLayout(row, 2, 0, 1, 2);
    layout->addWidget(showCheck_, 3, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CStartupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CStartupDlg::reject);
    layout->addWidget(buttons, 4, 0, 1, 2);
    connect(browseButton_, &QPushButton::clicked, this, &CStartupDlg::browse);

    QSettings settings;
    // Any stored value other than OpenWorkspace, a missing one included, selects the data-file
    // option.
    const int selection = settings.value(kSelectionKey, 0).toInt();
    (selection == OpenWorkspace ? workspaceRadio_ : dataRadio_)->setChecked(true);
    showCheck_->setChecked(ShowAtStartup());
    setMinimumWidth(420);
}

bool CStartupDlg::ShowAtStartup() { return QSettings().value(kStartUpKey, 0).toInt() == 0; }

// Reading and writing go through the same key and the same 0/1 meaning, so ShowAtStartup returns
// what was last stored.
void CStartupDlg::SetShowAtStartup(bool show) { QSettings().setValue(kStartUpKey, show ? 0 : 1); }

int CStartupDlg::Selection() const { return workspaceRadio_->isChecked() ? OpenWorkspace : OpenDataFile; }

// Surrounding spaces are dropped from the path the caller receives.
QString CStartupDlg::WorkspacePath() const { return workspaceEdit_->text().trimmed(); }

void CStartupDlg::storeStartUp() { SetShowAtStartup(showCheck_->isChecked()); }

// OK stores both the checkbox and the selection. Cancel below stores only the checkbox, so the
// remembered choice stays as it was.
void CStartupDlg::accept() {
    storeStartUp();
    QSettings().setValue(kSelectionKey, Selection());
    QDialog::accept();
}

void CStartupDlg::reject() {
    storeStartUp();
    QDialog::reject();
}

// The file dialog starts from the edit's current text. Cancelling leaves the edit unchanged;
// picking a file fills it and selects the workspace option.
void CStartupDlg::browse() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), workspaceEdit_->text(),
                                                      QStringLiteral("Workspaces (*.qpw);;All Files (*)"));
    if (path.isEmpty()) return;
    workspaceEdit_->setText(path);
    workspaceRadio_->setChecked(true);
}

} // namespace gui
