// Screenshots of the load dialog, the settings sheets and the export dialog for the
// documentation. Run on an X display (for example Xvfb):
//   dialog_shots OUT_DIR
// Each dialog is shown on a synthetic data set and the screen area it covers is captured with
// ImageMagick's `import`.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>

#include "app/application.h"
#include "files/file_converter.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/data_export_dlg.h"
#include "gui/dialogs/proc_pages.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace {

// Runs the event loop for at least ms milliseconds, in slices of at most 20 ms, so windows are
// mapped and painted before the screen is read.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Captures what is on the screen where the window lies, so another window on top would end up in
// the picture; that is why the window is raised and activated first.
bool capture(QWidget* w, const QString& file) {
    w->show();
    w->raise();
    w->activateWindow();
    settle(600);
    const QRect r = w->frameGeometry();
    // The crop geometry is width x height + x + y; a 640 by 460 frame at 100, 50 gives
    // "640x460+100+50".
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    // The external `import` command grabs the whole root window, crops it to the frame and writes
    // the file; a nonzero exit status counts as a failure.
    const int rc = QProcess::execute(QStringLiteral("import"), {"-window", "root", "-crop", crop, "+repage", file});
    std::printf("%s %s\n", rc == 0 ? "wrote" : "FAILED", qPrintable(file));
    w->hide();
    return rc == 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // QSettings built without arguments use these names, so the screenshots keep their own
    // settings.
    QApplication::setOrganizationName("QuillmereShots");
    QApplication::setApplicationName("TidalisViewerShots");
    // Exit status 2 is a usage error; 1 is a failed set-up or a failed capture.
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_shots OUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    testsupport::TempDir dir;
    const std::string raw = (dir.path() / "harbour_2025.kelpa").string();
    if (!synth::writeRawFile(raw, synth::scenario("demo", 1)).ok) return 1;
    files::CFileConverter conv;
    files::CDataFileList list;
    // The first plan file of the list is used below both for the dialog and for loading, so the
    // extraction must yield at least one.
    if (!conv.ExtractPlanFiles(raw, list, {})) return 1;

    bool ok = true;
    {
        gui::CLoadDataDlg dlg;
        dlg.SetPlanFiles(list, list.front().path);
        dlg.resize(640, 460);
        ok &= capture(&dlg, out + "/load-dialog.png");
    }

    app::PreselectLoadChooser chooser;
    app::CVeskerGUIApp app;
    app.SetLoadChooser(&chooser);
    if (app.OpenDataFile(list.front().path) != app::CVeskerGUIApp::OpenResult::Loaded) return 1;
    app::CContTSDoc& doc = *app.RawDocument();

    gui::CProcSettingsPsh processing(app, 4);
    processing.Reconfigure(doc, 4);
    ok &= capture(&processing, out + "/processing-settings.png");

    gui::CProcSettingsPsh view(app, 1);
    view.Reconfigure(doc, 51);
    // One file name per page of the view settings sheet, in page order.
    const char* names[] = {"view-settings-averaging.png", "view-settings-analog.png", "view-settings-playback.png",
                           "view-settings-profile.png"};
    for (int i = 0; i < view.Pages()->count(); ++i) {
        view.Pages()->setCurrentIndex(i);
        // Every capture is attempted, even after a failure; ok only remembers whether any failed.
        ok &= capture(&view, out + "/" + names[i]);
    }

    gui::CRawDataExportDlg exportDlg(app);
    ok &= capture(&exportDlg, out + "/export-raw.png");
    return ok ? 0 : 1;
}
