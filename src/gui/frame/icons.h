#pragma once
// The program's icons: drawings of our own in the resource file, and small text badges for
// the graph buttons of the document windows.
#include <QColor>
#include <QIcon>
#include <QString>

namespace gui {

// ":/icons/<name>.svg"
QIcon CommandIcon(const QString& name);
// A rounded badge with a short text (two or three letters) in `colour`.
QIcon BadgeIcon(const QString& text, const QColor& colour);

} // namespace gui
