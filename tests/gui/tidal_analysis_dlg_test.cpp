// The tidal analysis dialog on a synthetic tidal channel: the table, the ellipses, the series
// pages, the clipboard and the CSV file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <cmath>
#include <filesystem>
#include <qcustomplot.h>

#include "app/application.h"
#include "app/cont_ts_doc.h"
#include "gui/dialogs/tidal_analysis_dlg.h"
#include "platform/prompter.h"
#include "support/run_tidalis.h"
#include "support/plan_fixture.h"
#include "support/temp_dir.h"
#include "synth/synth.h"
#include "tides/report.h"

namespace {

// Opens a synthetic tidal channel through the application without asking: chooser_ answers the
// load question. Members are destroyed in reverse order. app_ therefore goes before the chooser it
// refers to, and scope_ removes the prompter before prompter_ itself is destroyed.
class TidalAnalysisDialog : public ::testing::Test {
protected:
    void SetUp() override {
        const synth::Deployment d = testsupport::TidalChannel();
        raw_ = (dir_.path() / "channel.kelpa").string();
        ASSERT_TRUE(synth::writeRawFile(raw_, d).ok);
        // The chooser must be set before OpenDataFile, which would otherwise have no answer to the
        // load question.
        app_.SetLoadChooser(&chooser_);
        ASSERT_EQ(app_.OpenDataFile(raw_), app::CVeskerGUIApp::OpenResult::Loaded);
        ASSERT_NE(app_.RawDocument(), nullptr);
    }

    testsupport::TempDir dir_;
    std::string raw_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scope_{prompter_};
    app::PreselectLoadChooser chooser_;
    app::CVeskerGUIApp app_;
};

} // namespace

TEST_F(TidalAnalysisDialog, AnalysesAtOnceAndShowsTableEllipsesAndSeries) {
    // The dialog analyses as soon as it is built, so Analysed is true without any call.
    gui::CTidalAnalysisDlg dlg(*app_.RawDocument());
    ASSERT_TRUE(dlg.Analysed()) << dlg.StatusText().toStdString();
    const tides::Analysis& a = dlg.Result();
    ASSERT_EQ(a.cells.size(), 8u);
    // One row per cell and constituent, then the pressure's.
    const int rows = static_cast<int>(a.cells.size() * a.constituents.size() +
                                      (a.pressure.fitted ? a.constituents.size() : 0));
    EXPECT_EQ(dlg.Table()->rowCount(), rows);
    EXPECT_EQ(dlg.Table()->horizontalHeaderItem(4)->text(), QStringLiteral("major"));
    EXPECT_TRUE(dlg.StatusText().contains(QStringLiteral("M2"))) << dlg.StatusText().toStdString();

    // The lowest, middle and highest cells the tide explains are drawn at first: one curve per
    // significant constituent and cell, each with its rotation arrow and dot.
    ASSERT_EQ(dlg.EllipseCells()->count(), 8);
    // Collects the cells in which the tide explains at least half the variance. The middle one is
    // at index size/2, so with 8 such cells it is clear[4].
    std::vector<unsigned> clear;
    for (const auto& f : a.cells)
        if (f.varianceExplained >= 0.5) clear.push_back(f.cell);
    ASSERT_GE(clear.size(), 3u);
    // Counts constituents with an SNR of at least 2 in those three cells. Each curve brings two
    // items, its arrow and its dot.
    int curves = 0;
    for (unsigned cell : {clear.front(), clear[clear.size() / 2], clear.back()})
        for (const auto& c : a.cells[cell].constituents) curves += c.snr >= 2.0 ? 1 : 0;
    EXPECT_EQ(dlg.EllipsePlot()->plottableCount(), curves);
    EXPECT_EQ(dlg.EllipsePlot()->itemCount(), 2 * curves);
    // The M2 ellipse of cell 4 is drawn to scale: its farthest point is its major axis.
    dlg.Pages()->setCurrentIndex(1);
    dlg.show();
    QApplication::processEvents();
    // With the significant-only box cleared, every constituent of cell 4 is drawn, one curve each.
    dlg.SignificantOnlyBox()->setChecked(false);
    dlg.ShowEllipsesOf({4});
    EXPECT_EQ(dlg.EllipsePlot()->plottableCount(), static_cast<int>(a.constituents.size()));
    double farthest = 0;
    // The point farthest from the origin over all curves must lie within 1% of the largest major
    // axis of cell 4.
    for (int i = 0; i < dlg.EllipsePlot()->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(dlg.EllipsePlot()->plottable(i));
        ASSERT_NE(curve, nullptr);
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
            farthest = std::max(farthest, std::hypot(it->key, it->value));
    }
    double major = 0;
    for (const auto& c : a.cells[4].constituents) major = std::max(major, c.ellipse.major);
    EXPECT_NEAR(farthest, major, 0.01 * major);
    // As many pixels per m/s across as up: circles stay circles.
    QCPAxis* x = dlg.EllipsePlot()->xAxis;
    QCPAxis* y = dlg.EllipsePlot()->yAxis;
    // One m/s spans the same number of pixels on both axes, within a pixel.
    EXPECT_NEAR(std::abs(x->coordToPixel(1) - x->coordToPixel(0)), std::abs(y->coordToPixel(1) - y->coordToPixel(0)),
                1.0);

    // Series: depth-averaged speed, tidal and residual speed of the chosen cell; the residual
    // contour holds every analysed cell.
    dlg.ShowSeriesOf(2);
    // Three graphs are drawn, and the third is named for cell 2. The colour map has one row per
    // analysed cell and one column per time-series sample.
    EXPECT_EQ(dlg.SeriesPlot()->graphCount(), 3);
    EXPECT_TRUE(dlg.SeriesPlot()->graph(2)->name().contains(QStringLiteral("cell 2")));
    ASSERT_EQ(dlg.ContourPlot()->plottableCount(), 1);
    auto* map = qobject_cast<QCPColorMap*>(dlg.ContourPlot()->plottable(0));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->data()->valueSize(), 8);
    EXPECT_EQ(map->data()->keySize(), static_cast<int>(app_.RawDocument()->TimeSeries().Count()));
}

TEST_F(TidalAnalysisDialog, CopiesAndSavesTheTableAndRefusesBadSettings) {
    gui::CTidalAnalysisDlg dlg(*app_.RawDocument());
    // Restricts the analysis to cells 1 and 2 and to constituents M2 and S2, which gives a 2 × 2
    // result.
    dlg.CellsEdit()->setText(QStringLiteral("1-2"));
    dlg.ConstituentsEdit()->setText(QStringLiteral("M2,S2"));
    ASSERT_TRUE(dlg.Analyse()) << dlg.StatusText().toStdString();
    EXPECT_EQ(dlg.Result().cells.size(), 2u);
    EXPECT_EQ(dlg.Result().constituents.size(), 2u);

    // Clearing the clipboard first means stale text cannot pass if no Copy button is found or
    // clicked.
    QApplication::clipboard()->clear();
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Copy")) b->click();
    const QString copied = QApplication::clipboard()->text();
    // The clipboard holds the tab-separated form of the same table that SaveCsv writes with
    // commas.
    EXPECT_EQ(copied.toStdString(), tides::ResultsTable(dlg.Result(), '\t'));
    EXPECT_TRUE(copied.startsWith(QStringLiteral("cell\tdistance\tconstituent")));

    const std::string path = (dir_.path() / "tides.csv").string();
    ASSERT_TRUE(dlg.SaveCsv(QString::fromStdString(path)));
    EXPECT_EQ(testsupport::readFileText(path), tides::ResultsTable(dlg.Result(), ','));
    // A path in a missing folder makes SaveCsv return false and puts the reason in the status
    // text.
    EXPECT_FALSE(dlg.SaveCsv(QStringLiteral("/nonexistent-folder/tides.csv")));
    EXPECT_TRUE(dlg.StatusText().contains(QStringLiteral("cannot be written")));

    // Bad settings keep the last result and say why.
    const struct {
        QString cells, constituents;
        const char* message;
    } bad[] = {
        {QStringLiteral("0,50"), QStringLiteral("auto"), "out of range"},
        {QStringLiteral("x"), QStringLiteral("auto"), "bad cell list item"},
        {QString(), QStringLiteral("M2,ZZ"), "unknown constituent"},
    };
    // Each bad setting makes Analyse fail with its message in the status text, while the earlier
    // two-cell result stays in place.
    for (const auto& b : bad) {
        dlg.CellsEdit()->setText(b.cells);
        dlg.ConstituentsEdit()->setText(b.constituents);
        EXPECT_FALSE(dlg.Analyse());
        EXPECT_TRUE(dlg.StatusText().contains(QString::fromLatin1(b.message))) << dlg.StatusText().toStdString();
        EXPECT_EQ(dlg.Result().cells.size(), 2u);
    }
}
