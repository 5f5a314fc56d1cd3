#pragma once
// The program's identity (names, version, settings format), the support log, the release notes,
// the support request mail and the about texts.
#include <QString>
#include <QUrl>
#include <mutex>
#include <string>

namespace gui {

// Organisation, application name and version, native settings. No display name: the main
// window's title already names the program, and the desktop would add a display name to it.
void SetProgramIdentity();

// A text file that lines are appended to; writes are serialised.
class CLogFile {
public:
    static constexpr const char* kDefaultName = "VeskerLog.log";

    explicit CLogFile(std::string name = kDefaultName) : name_(std::move(name)) {}
    ~CLogFile() { Close(); }
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    const std::string& Name() const { return name_; }
    // Appends `text` (opening the file when needed, creating it when absent). A file error
    // closes the file and returns false; an empty name writes nothing.
    bool Write(const std::string& text);
    void Close();

private:
    std::string name_;
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};

// The three lines the support request appends to the log: date and time, operating system,
// processor (each ending in "\r\n").
std::string SupportLogLines();

// The newest "*ReadMe.txt" of `folder` (latest last-write time; the first in name order wins
// a tie), or empty.
QString FindReleaseNotes(const QString& folder);

// Messages of the release-notes command.
constexpr const char* kReleaseNotesMissingText = "File not found!\rContact Quillmere for updated release notes.";

// The support request as a mailto: URL: the support mailbox, the subject "Support request - "
// + application name, the body text and the log file's location.
QUrl SupportMailUrl(const QString& mailbox, const QString& appName, const QString& logPath);

} // namespace gui
