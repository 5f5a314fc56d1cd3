// Support log, release notes and the support mail of the main window.
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QSettings>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "gui/frame/app_services.h"
#include "support/temp_dir.h"

namespace {

TEST(SupportRequest, LogLinesKeepTheirShapesAndAppend) {
    // The regexes check only the shape of each line, because date, time, version and processor
    // details differ from run to run.
    const std::string lines = gui::SupportLogLines();
    const QStringList parts = QString::fromStdString(lines).split(QStringLiteral("\r\n"));
    ASSERT_EQ(parts.size(), 4);   // three lines and the empty rest after the last "\r\n"
    EXPECT_TRUE(QRegularExpression(R"(^Date: \d{4}-\d\d-\d\d Time: \d\d:\d\d:\d\d$)").match(parts[0]).hasMatch())
        << parts[0].toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^\S+ Version \d+\.\d\d+ \(build \d+\) .*$)").match(parts[1]).hasMatch())
        << parts[1].toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^(Intel |Chipset )\d+, \d+ Processor\(s\)$)").match(parts[2]).hasMatch())
        << parts[2].toStdString();
    EXPECT_TRUE(parts[3].isEmpty());

    testsupport::TempDir dir;
    const std::string path = (dir / "VeskerLog.log").string();
    {
        gui::CLogFile log(path);
        ASSERT_TRUE(log.Write("first\r\n"));
    }
    {
        gui::CLogFile log(path);
        ASSERT_TRUE(log.Write("second\r\n"));
    }
    // The file is read in binary mode so the CRLF endings are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first\r\nsecond\r\n");

    // An empty path and a path inside a missing folder both make Write return false.
    gui::CLogFile unnamed("");
    EXPECT_FALSE(unnamed.Write("x"));
    gui::CLogFile unwritable((dir / "no-such-folder" / "log").string());
    EXPECT_FALSE(unwritable.Write("x"));
}

TEST(SupportRequest, MailCarriesSubjectBodyAndLogLocation) {
    // The recipient is the URL path, and subject and body are query items. They are decoded fully
    // so they can be compared as plain text.
    const QUrl url = gui::SupportMailUrl("support@quillmere.example", "TidalisViewer", "/home/u/VeskerLog.log");
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "support@quillmere.example");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("subject", QUrl::FullyDecoded), "Support request - TidalisViewer");
    const QString body = q.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith("If you're experiencing a problem with one of our software products"));
    EXPECT_TRUE(body.contains("/home/u/VeskerLog.log"));
}

TEST(ReleaseNotes, NewestReadMeWins) {
    testsupport::TempDir dir;
    // A folder with no matching file gives an empty result.
    EXPECT_TRUE(gui::FindReleaseNotes(QString::fromStdString(dir.path().string())).isEmpty());
    // Each file holds its own name and gets a modification time the given number of seconds in the
    // past, set through a QFile opened read-write.
    auto make = [&](const char* name, int secondsAgo) {
        const std::string p = (dir / name).string();
        std::ofstream(p) << name;
        QFile f(QString::fromStdString(p));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    };
    make("A_ReadMe.txt", 300);
    make("B_ReadMe.txt", 10);
    make("C_ReadMe.txt", 600);
    // notes.txt is the newest file but is not picked. Among the ReadMe files, B (10 s ago) beats A
    // (300 s) and C (600 s).
    make("notes.txt", 0);
    EXPECT_TRUE(gui::FindReleaseNotes(QString::fromStdString(dir.path().string())).endsWith("B_ReadMe.txt"));
}

TEST(ProgramIdentity, NamesTheProgramWithoutADisplayNameForTheDesktopToAdd) {
    // The organization and application names are process-wide and shared by every test in the run.
    // They are saved here and put back at the end.
    const QString org = QCoreApplication::organizationName(), name = QCoreApplication::applicationName();
    gui::SetProgramIdentity();
    EXPECT_EQ(QCoreApplication::organizationName(), "Quillmere");
    EXPECT_EQ(QCoreApplication::applicationName(), "TidalisViewer");
    EXPECT_EQ(QCoreApplication::applicationVersion().toStdString(), app::CVeskerGUIApp::VersionText());
    // A display name of its own would follow the window title on the desktop ("… — TidalisViewer");
    // without one the display name is the application name, whatever that becomes.
    QCoreApplication::setApplicationName(QStringLiteral("SomethingElse"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "SomethingElse");
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(name);
    // Leaves the default QSettings format at native for the tests that follow.
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}

} // namespace
