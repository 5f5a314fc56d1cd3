/*
 * Routes user messages to one process-wide prompter. prompter() returns the installed one, or a
 * StderrPrompter that answers No. ScopedPrompter swaps g_current in and restores the previous
 * pointer, so nested scopes unwind in reverse order.
 */
#include "platform/prompter.h"

#include <cstdio>

namespace platform {

namespace {
StderrPrompter g_fallback;
IPrompter* g_current = nullptr;
}

IPrompter& prompter() { return g_current ? *g_current : g_fallback; }
void setPrompter(IPrompter* p) { g_current = p; }

std::string displayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "\r\n" becomes one "\n" and a lone "\r" becomes "\n", so "a\r\nb\rc" shows as "a\nb\nc".
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void StderrPrompter::message(const std::string& text, MessageIcon) {
    std::fprintf(stderr, "%s\n", displayText(text).c_str());
}

bool StderrPrompter::askYesNo(const std::string& text, MessageIcon) {
    std::fprintf(stderr, "%s\n[answered %s]\n", displayText(text).c_str(), defaultAnswer_ ? "Yes" : "No");
    return defaultAnswer_;
}

void ScriptedPrompter::message(const std::string& text, MessageIcon icon) {
    entries_.push_back({text, icon, false});
}

bool ScriptedPrompter::askYesNo(const std::string& text, MessageIcon icon) {
    entries_.push_back({text, icon, true});
    // Queued answers are used in order; once they run out, defaultAnswer replies. Questions are
    // recorded like messages, with question set.
    if (next_ < answers_.size()) return answers_[next_++];
    return defaultAnswer;
}

ScopedPrompter::ScopedPrompter(IPrompter& p) : previous_(g_current) { g_current = &p; }
ScopedPrompter::~ScopedPrompter() { g_current = previous_; }

} // namespace platform
