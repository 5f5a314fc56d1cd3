/*
 * Shows the prompter's messages and Yes/No questions as modal QMessageBox dialogs titled with the
 * application name. boxIcon maps the platform icon onto a box icon and falls back to none.
 * DisplayText turns the text's line endings into plain line breaks. When the parent widget is
 * gone, parent_.data() is null and the box has no parent.
 */
#include "gui/frame/qt_prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace gui {

namespace {

QMessageBox::Icon boxIcon(platform::MessageIcon icon) {
    switch (icon) {
    case platform::MessageIcon::Information: return QMessageBox::Information;
    case platform::MessageIcon::Warning: return QMessageBox::Warning;
    case platform::MessageIcon::Error: return QMessageBox::Critical;
    case platform::MessageIcon::Question: return QMessageBox::Question;
    case platform::MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QString DisplayText(const std::string& text) {
    QString t = QString::fromUtf8(text);
    // "\r\n" is replaced before lone '\r', so "a\r\nb" becomes "a\nb" rather than "a\n\nb".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace('\r', '\n');
    return t;
}

void QtPrompter::message(const std::string& text, platform::MessageIcon icon) {
    QMessageBox box(boxIcon(icon), QApplication::applicationName(), DisplayText(text), QMessageBox::Ok,
                    parent_.data());
    box.exec();
}

bool QtPrompter::askYesNo(const std::string& text, platform::MessageIcon icon) {
    QMessageBox box(boxIcon(icon), QApplication::applicationName(), DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, parent_.data());
    box.setDefaultButton(QMessageBox::Yes);
    // Yes is the default button. Any result other than Yes, including closing the box, returns
    // false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace gui
