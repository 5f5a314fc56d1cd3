// The help pages the dialogs open are installed beside the program, and their links resolve.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "gui/dialogs/dialog_helpers.h"

namespace {

// For each page name the dialogs open, HelpPagePath must return a non-empty path to a readable
// file with an h1 heading. Every relative link in that page is then resolved against the page's
// own folder and must name an existing file.
TEST(HelpPages, EveryPageTheProgramOpensExistsAndItsLinksResolve) {
    for (const char* page : {"index.html", "open-data.html", "load-dialog.html", "graphs.html", "processing.html",
                             "export.html"}) {
        const QString path = gui::HelpPagePath(QString::fromLatin1(page));
        ASSERT_FALSE(path.isEmpty()) << page;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page;
        const QString html = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(html.contains("<h1>")) << page;
        // The capture stops at a quote and excludes '#' and ':', so anchor links ("#top") and
        // links with a scheme ("https:", "mailto:") never match and are not checked as files.
        const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Relative targets resolve from the folder of the page that holds the link, not from
            // the working directory, so "graphs.html" inside ".../help/index.html" is looked for
            // as ".../help/graphs.html".
            EXPECT_TRUE(QFileInfo(QFileInfo(path).dir().filePath(target)).isFile())
                << page << " links to " << target.toStdString();
        }
    }
    // An unknown page yields an empty string rather than a path to a missing file, which is what
    // the first assertion in the loop relies on.
    EXPECT_TRUE(gui::HelpPagePath("no-such-page.html").isEmpty());
}

} // namespace
