#pragma once
// A loaded data set for the dialog tests: a synthetic raw file opened through the application
// (extraction, the first plan file, the raw document), messages recorded.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "app/application.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace dlgtest {

class LoadedApp : public ::testing::Test {
protected:
    void SetUp() override {
        raw_ = (dir_ / "tiny.kelpa").string();
        ASSERT_TRUE(synth::writeRawFile(raw_, synth::scenario("tiny", 1)).ok);
        app_.SetLoadChooser(&chooser_);
        ASSERT_EQ(app_.OpenDataFile(raw_), app::CVeskerGUIApp::OpenResult::Loaded);
        ASSERT_NE(app_.RawDocument(), nullptr);
        prompter_.clear();
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& e : prompter_.entries())
            if (!e.question) m.push_back(e.text);
        return m;
    }

    testsupport::TempDir dir_;
    std::string raw_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scope_{prompter_};
    app::PreselectLoadChooser chooser_;
    app::CVeskerGUIApp app_;
};

// The button of a button box inside `w` whose text is `text`.
inline QAbstractButton* buttonNamed(QWidget* w, const QString& text) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

inline QAbstractButton* standardButton(QWidget* w, QDialogButtonBox::StandardButton which) {
    for (QDialogButtonBox* box : w->findChildren<QDialogButtonBox*>())
        if (QAbstractButton* b = box->button(which)) return b;
    return nullptr;
}

} // namespace dlgtest
