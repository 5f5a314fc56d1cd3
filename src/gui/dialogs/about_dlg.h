#pragma once
// The about box.
#include <QDialog>
#include <QString>

namespace gui {

// About box: "TidalisViewer v1.01.17 (x64)", the description and two links.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebAddress = "https://www.quillmere.example/";
    static constexpr const char* kSupportMail = "support@quillmere.example";

    explicit CAboutDlg(QWidget* parent = nullptr);
    // "TidalisViewer v1.01.17 (x64)"
    static QString VersionLine();
};

} // namespace gui
