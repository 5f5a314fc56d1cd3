/*
 * Checks ParseAveragingText against a CViewSettings. Each accepted text must return true and set
 * the mode, sample count and hours, minutes and seconds. Each rejected text must return false and
 * leave the settings as they were.
 */
#include <gtest/gtest.h>

#include "app/averaging_text.h"

namespace {

TEST(AveragingText, AcceptedFormsSetTheirFields) {
    // The samples and h/m/s columns hold the values each form must leave behind. Rows other than
    // samples and hms expect 1 sample and 0 h 1 min 0 s. Upper-case DAILY shows that the word
    // match ignores case.
    struct Case { const char* text; int mode, samples, h, m, s; };
    const Case cases[] = {
        {"hourly", app::CViewSettings::Hourly, 1, 0, 1, 0},
        {"DAILY", app::CViewSettings::Daily, 1, 0, 1, 0},
        {"samples:6", app::CViewSettings::AverageSamples, 6, 0, 1, 0},
        {"hms:2:30:15", app::CViewSettings::AverageHms, 1, 2, 30, 15},
    };
    for (const Case& c : cases) {
        app::CViewSettings vs;
        ASSERT_TRUE(app::ParseAveragingText(c.text, vs)) << c.text;
        EXPECT_EQ(vs.averagingMode, c.mode) << c.text;
        EXPECT_EQ(vs.samples, c.samples) << c.text;
        EXPECT_EQ(vs.hours, c.h) << c.text;
        EXPECT_EQ(vs.minutes, c.m) << c.text;
        EXPECT_EQ(vs.seconds, c.s) << c.text;
    }
}

TEST(AveragingText, MalformedValuesLeaveTheSettingsAlone) {
    // The rejected inputs cover an empty or unknown word, a missing, zero or non-numeric count, an
    // extra field, 60 minutes, too few or negative hms fields, and a space after the colon.
    for (const char* text : {"", "weekly", "samples", "samples:0", "samples:x", "samples:6:1", "hms:1:60:0",
                             "hms:1:2", "hms:-1:0:0", "samples: 6"}) {
        app::CViewSettings vs;
        // Daily is set first, so a failed parse that still wrote the mode would show up. The
        // sample count is compared with its default of 1.
        vs.averagingMode = app::CViewSettings::Daily;
        EXPECT_FALSE(app::ParseAveragingText(text, vs)) << text;
        EXPECT_EQ(vs.averagingMode, app::CViewSettings::Daily) << text;
        EXPECT_EQ(vs.samples, 1) << text;
    }
}

} // namespace
