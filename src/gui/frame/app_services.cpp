/*
 * Collects program-wide helpers: the application identity that Qt's default QSettings constructor
 * reads, an append-only log file guarded by a mutex, the date, system and processor lines of a
 * support request, the newest release-notes file of a folder, and the support request as a mailto
 * URL. SetProgramIdentity must run before any default-constructed QSettings is made, or settings
 * are stored under other names. CLogFile keeps its FILE handle open between writes until a write
 * fails or Close is called. The free functions keep no state between calls.
 */
#include "gui/frame/app_services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrlQuery>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/utsname.h>
#include <thread>

#include "app/application.h"

namespace gui {

void SetProgramIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QCoreApplication::setApplicationName(QString::fromLatin1(app::CVeskerGUIApp::kAppName));
    QCoreApplication::setApplicationVersion(QString::fromStdString(app::CVeskerGUIApp::VersionText()));
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}

bool CLogFile::Write(const std::string& text) {
    if (name_.empty()) return false;
    std::lock_guard<std::mutex> guard(lock_);
    // The file is opened lazily in append mode, so the first write creates it and later writes
    // keep its earlier content.
    if (!file_) file_ = std::fopen(name_.c_str(), "ab");
    if (!file_) return false;
    // The seek to the end keeps appending after another writer grew the file. The flush hands each
    // text to the system at once rather than leaving it buffered.
    const bool ok = std::fseek(file_, 0, SEEK_END) == 0 &&
                    std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
    // After any failure the handle is dropped, so the next Write reopens the file instead of
    // reusing a broken stream.
    if (!ok) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return ok;
}

void CLogFile::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::string SupportLogLines() {
    char line[512];
    std::string out;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills the local struct instead of a shared static one; tm_year counts
    // from 1900 and tm_mon from 0, hence the offsets below.
    localtime_r(&now, &local);
    std::snprintf(line, sizeof line, "Date: %04d-%02d-%02d Time: %02d:%02d:%02d\r\n", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    out += line;

    // "Linux Version 6.01 (build 12) #1 SMP ..." from the kernel's release numbers.
    utsname u{};
    int major = 0, minor = 0, build = 0;
    std::string sys = "Linux", version;
    if (uname(&u) == 0) {
        sys = u.sysname;
        version = u.version;
        // A release such as "5.15.90" gives 5, 15 and 90, printed as "5.15 (build 90)". Numbers
        // that sscanf cannot read stay 0.
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
    }
    std::snprintf(line, sizeof line, "%s Version %d.%.2d (build %d) %s\r\n", sys.c_str(), major, minor, build,
                  version.c_str());
    out += line;

    // Processor type numbers as the support desk knows them: 586 for 32-bit x86, 8664 for x86-64.
    const std::string machine = uname(&u) == 0 ? std::string(u.machine) : std::string();
    const char* prefix = "Chipset ";
    int type = 0;
    if (machine == "x86_64" || machine == "amd64") {
        type = 8664;
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        prefix = "Intel ";
        type = 586;
    }
    // hardware_concurrency may return 0 when the count is unknown; the line then reports 1.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::snprintf(line, sizeof line, "%s%d, %u Processor(s)\r\n", prefix, type, processors);
    out += line;
    return out;
}

QString FindReleaseNotes(const QString& folder) {
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*ReadMe.txt")}, QDir::Files, QDir::Name);
    QString best;
    QDateTime bestTime;
    for (const QFileInfo& f : files) {
        const QDateTime t = f.lastModified();
        // Files arrive sorted by name and only a strictly later time replaces the pick, so the
        // first of equal times wins.
        if (best.isEmpty() || t > bestTime) {
            best = f.absoluteFilePath();
            bestTime = t;
        }
    }
    return best;
}

QUrl SupportMailUrl(const QString& mailbox, const QString& appName, const QString& logPath) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mailbox);
    const QString body =
        QStringLiteral("If you're experiencing a problem with one of our software products, please describe the "
                       "problem and how to reproduce it.\n\nPlease send to Quillmere together with the attached log "
                       "file.You may also attach a datafile if required.\n\nLog file: ") +
        logPath;
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("subject"), QStringLiteral("Support request - ") + appName);
    q.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(q);
    return url;
}

} // namespace gui
