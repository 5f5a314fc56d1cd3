// TidalisViewer: the desktop program.
//
//   tidalis-viewer [WORKSPACE.qpw]
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include "app/application.h"
#include "gui/dialogs/startup_dlg.h"
#include "gui/frame/app_services.h"
#include "gui/frame/main_frame.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    gui::SetProgramIdentity();

    // The templates are registered with the application model.
    app::CVeskerGUIApp app;

    gui::CMainFrame frame(app);
    frame.RestoreLayout();
    frame.show();

    // A workspace named on the command line opens.
    const QStringList args = QCoreApplication::arguments();
    QString workspace;
    for (int i = 1; i < args.size(); ++i)
        if (!args[i].startsWith(QLatin1Char('-'))) workspace = args[i];
    if (!workspace.isEmpty()) frame.OpenWorkspaceFile(workspace);

    frame.CreateSettingsSheets();
    if (gui::CStartupDlg::ShowAtStartup())
        QTimer::singleShot(0, &frame, [&frame]() { frame.RunStartupDialog(); });

    return qapp.exec();
}
