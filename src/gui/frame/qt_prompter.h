#pragma once
// Messages and Yes/No questions as message boxes over the main window.
#include <QPointer>
#include <QWidget>

#include "platform/prompter.h"

namespace gui {

class QtPrompter : public platform::IPrompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void message(const std::string& text, platform::MessageIcon icon) override;
    bool askYesNo(const std::string& text, platform::MessageIcon icon) override;

private:
    QPointer<QWidget> parent_;
};

// "\r\n", "\r" and "\n" all become one line break.
QString DisplayText(const std::string& text);

} // namespace gui
