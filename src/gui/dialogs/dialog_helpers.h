#pragma once
// Helpers shared by the dialogs: locale date-time texts, message texts and the help pages.
#include <QString>
#include <optional>
#include <string>

#include "files/system_time.h"

namespace gui {

// Date and time texts in the user's locale: the date in the locale's short form with a
// four-digit year, the time with seconds, ".zzz" when the milliseconds are not zero. Parse()
// accepts every text Format() makes (with or without milliseconds).
QString FormatLocaleDateTime(const files::CSystemTime& t);
// The format FormatLocaleDateTime uses (QLocale/QDateTime format text).
QString LocaleDateTimeFormat(bool milliseconds = false);
std::optional<files::CSystemTime> ParseLocaleDateTime(const QString& text);

// "\r" of the program's message texts as line breaks.
QString MessageText(const std::string& text);

// The help pages installed with the program (folder "help" beside the executable, else
// "../share/tidalis-viewer/help"); `page` such as "index.html". Empty when not found.
QString HelpPagePath(const QString& page = QStringLiteral("index.html"));
// Opens a help page in the desktop's browser; a message names the page when it is missing.
void OpenHelp(const QString& page = QStringLiteral("index.html"));

} // namespace gui
