// About box: name and version, description, web page and support mailbox.
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/application.h"
#include "gui/dialogs/about_dlg.h"

namespace gui {

// Builds the version line from the application's version text by turning "Version " into "v" and
// appending " (x64)", so "Version 2.0" gives the name, a space, "v2.0 (x64)". The dialog stacks
// that line in bold, a fixed description, two link labels and an OK button that accepts the
// dialog.
QString CAboutDlg::VersionLine() {
    QString version = QString::fromStdString(app::CVeskerGUIApp::VersionText());
    version.replace(QStringLiteral("Version "), QStringLiteral("v"));
    return QString::fromLatin1(app::CVeskerGUIApp::kAppName) + QLatin1Char(' ') + version + QStringLiteral(" (x64)");
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(app::CVeskerGUIApp::kAppName));
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(VersionLine(), this);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    version->setObjectName(QStringLiteral("versionLine"));
    layout->addWidget(version);
    layout->addWidget(new QLabel(QStringLiteral("Current data display and analysis program."), this));
    // Each link puts the same %1 in the target and in the shown text, and the mail one adds the
    // mailto scheme to the target.
    for (const QString& link : {QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kWebAddress)),
                                QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(QLatin1String(kSupportMail))}) {
        auto* label = new QLabel(link, this);
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Clicked links are opened by the desktop rather than being reported to the dialog.
        label->setOpenExternalLinks(true);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace gui
