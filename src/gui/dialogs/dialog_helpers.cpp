// Helpers shared by the dialogs: locale date-time texts, message texts and the help pages.
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <QUrl>

#include "gui/dialogs/dialog_helpers.h"
#include "platform/prompter.h"

namespace gui {
namespace {

// The locale's short date with a four-digit year (two digits would not read back).
QString dateFormat() {
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// The locale's short time with seconds (and milliseconds when asked).
QString timeFormat(bool milliseconds) {
    QString f = QLocale().timeFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1Char('s'))) {
        const int m = f.indexOf(QLatin1String("mm"));
        if (m >= 0) {
            // The separator the locale puts between hours and minutes.
            const QChar sep = m > 0 ? f.at(m - 1) : QLatin1Char(':');
            f.insert(m + 2, QString(sep) + QLatin1String("ss"));
        } else {
            f = QStringLiteral("HH:mm:ss");
        }
    }
    // Time zone names would not read back.
    f.remove(QLatin1Char('t'));
    f = f.trimmed();
    if (milliseconds) {
        const int s = f.indexOf(QLatin1String("ss"));
        f.insert(s + 2, QLatin1String(".zzz"));
    }
    return f;
}

} // namespace

QString LocaleDateTimeFormat(bool milliseconds) {
    return dateFormat() + QLatin1Char(' ') + timeFormat(milliseconds);
}

QString FormatLocaleDateTime(const files::CSystemTime& t) {
    if (t.IsNull() || !t.IsValid()) return QString();
    const QDate d(t.wYear, t.wMonth, t.wDay);
    const QTime tm(t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    const QLocale loc;
    return loc.toString(d, dateFormat()) + QLatin1Char(' ') + loc.toString(tm, timeFormat(t.wMilliseconds != 0));
}

std::optional<files::CSystemTime> ParseLocaleDateTime(const QString& text) {
    const QString s = text.simplified();
    if (s.isEmpty()) return std::nullopt;
    const QLocale loc;
    for (bool ms : {true, false}) {
        const QString tf = timeFormat(ms);
        // The time is the last part: as many blank-separated words as its format has.
        const int timeWords = tf.count(QLatin1Char(' ')) + 1;
        QStringList words = s.split(QLatin1Char(' '));
        if (words.size() <= timeWords) continue;
        const QString timeText = words.mid(words.size() - timeWords).join(QLatin1Char(' '));
        words.resize(words.size() - timeWords);
        const QString dateText = words.join(QLatin1Char(' '));
        const QDate d = loc.toDate(dateText, dateFormat());
        const QTime t = loc.toTime(timeText, tf);
        if (!d.isValid() || !t.isValid()) continue;
        files::CSystemTime out(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
        if (!out.IsValid()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

QString MessageText(const std::string& text) {
    return QString::fromStdString(platform::displayText(text));
}

QString HelpPagePath(const QString& page) {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& folder : {dir + QStringLiteral("/help"), dir + QStringLiteral("/../share/tidalis-viewer/help")}) {
        const QFileInfo fi(QDir(folder).filePath(page));
        if (fi.isFile()) return fi.canonicalFilePath();
    }
    return QString();
}

void OpenHelp(const QString& page) {
    const QString path = HelpPagePath(page);
    if (path.isEmpty()) {
        platform::prompter().message(page.toStdString() + "\rFile not found.", platform::MessageIcon::Error);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace gui
