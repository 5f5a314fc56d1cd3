#pragma once
// Messages and questions the user must see. Core code keeps the program's exact
// texts ("\r" separates lines); each front end decides how to show them.
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // A message box with one OK button.
    virtual void message(const std::string& text, MessageIcon icon) = 0;
    // A Yes/No question; true means Yes.
    virtual bool askYesNo(const std::string& text, MessageIcon icon = MessageIcon::Question) = 0;
};

// The process-wide prompter (the front end installs one at start-up). Never null:
// without an installed one, messages go to stderr and questions are answered No.
IPrompter& prompter();
void setPrompter(IPrompter* p);

// Replaces "\r" by "\n" for display on a terminal or in a dialog.
std::string displayText(const std::string& text);

// Writes messages to stderr; questions are answered from a fixed answer.
class StderrPrompter : public IPrompter {
public:
    explicit StderrPrompter(bool defaultAnswer = false) : defaultAnswer_(defaultAnswer) {}
    void message(const std::string& text, MessageIcon icon) override;
    bool askYesNo(const std::string& text, MessageIcon icon) override;
private:
    bool defaultAnswer_;
};

// Records every message and answers questions from a script (tests, batch runs).
class ScriptedPrompter : public IPrompter {
public:
    struct Entry { std::string text; MessageIcon icon; bool question; };
    void message(const std::string& text, MessageIcon icon) override;
    bool askYesNo(const std::string& text, MessageIcon icon) override;
    void queueAnswer(bool yes) { answers_.push_back(yes); }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); answers_.clear(); next_ = 0; }
    bool defaultAnswer = false;
private:
    std::vector<Entry> entries_;
    std::vector<bool> answers_;
    size_t next_ = 0;
};

// Installs a prompter for the lifetime of the object and restores the previous one.
class ScopedPrompter {
public:
    explicit ScopedPrompter(IPrompter& p);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;
private:
    IPrompter* previous_;
};

} // namespace platform
