// The chart's context menu, mouse notifications, zoom with undo, clipboard outputs and its export dialog.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#include "graphs/chart.h"
#include "gui/chart/chart_export.h"
#include "gui/chart/qcp_chart.h"

namespace {

using gui::chart::QcpChart;

// Records each notification the chart sends, so a test can check how many arrived, in what order
// and with which values; menu indices and zoom states are appended in arrival order.
struct Listener : graphs::IChartListener {
    std::vector<int> items;
    std::vector<bool> zooms;
    int clicks = 0, moves = 0;
    double clickX = 0, clickY = 0;
    // Starts at -1, which no band index takes, so a test can tell a click reported in band 0 from
    // no click at all.
    int clickBand = -1;
    bool shift = false;
    void OnMenuItem(int index, int, int) override { items.push_back(index); }
    void OnMouseMove(double, double, int, graphs::ChartModifiers) override { ++moves; }
    void OnMouseClick(double x, double y, int band, graphs::ChartModifiers m) override {
        ++clicks;
        clickX = x;
        clickY = y;
        clickBand = band;
        shift = m.shift;
    }
    void OnZoomChanged(bool zoomed) override { zooms.push_back(zoomed); }
};

// A shown two-band chart with a straight line in each band.
struct Shown {
    std::vector<double> x;
    std::vector<float> y;
    QcpChart chart{graphs::ChartKind::Graph};
    Listener listener;
    Shown() {
        // Makes 100 points one hour apart (i / 24 days) from day 46000, with y rising 0..99, so
        // both bands show the same straight rising line.
        for (int i = 0; i < 100; ++i) {
            x.push_back(46000.0 + i / 24.0);
            y.push_back(float(i));
        }
        chart.resize(800, 600);
        chart.SetSeriesCount(2);
        chart.SetSeriesData(0, x, y);
        chart.SetSeriesData(1, x, y);
        // One series per band and equal halves of the height: series 0 goes to band 0 and series 1
        // to band 1.
        const int per[] = {1, 1};
        const double shares[] = {0.5, 0.5};
        chart.SetBandLayout(per, shares);
        chart.SetListener(&listener);
        chart.Reinitialize();
        chart.show();
        // Lets the pending show and layout events run, then forces a replot, so BandRect and the
        // axis ranges read by the tests reflect the shown widget.
        QApplication::processEvents();
        chart.replot();
    }
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The global position is derived from the chart so the event is consistent with a real
        // one; sendEvent delivers it synchronously, so the listener's counters are already updated
        // when send returns.
        QMouseEvent e(type, QPointF(p), chart.mapToGlobal(QPointF(p)), button, buttons, mods);
        QApplication::sendEvent(&chart, &e);
    }
};

TEST(ChartMenu, ItemsSeparatorsChecksAndNotification) {
    Shown s;
    // The second field marks a separator and the third makes an item checkable, as the assertions
    // on actions 1, 2 and 4 show.
    const std::vector<graphs::ChartMenuItem> items = {
        {"Refresh Window"}, {"|", true}, {"Fixed scaling", false, true, false}, {"Scaling..."}, {"|", true},
        {"Customization..."}, {"Export Data..."}, {"Print..."}};
    s.chart.SetContextMenu(items);
    s.chart.SetMenuItemChecked(2, true);
    // With a null parent nothing else owns the menu, so the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(s.chart.BuildContextMenu(nullptr, QPoint(10, 20)));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 8);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Scaling...");
    EXPECT_TRUE(actions[2]->isCheckable());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[0]->isCheckable());
    // Triggering out of order (6, then 0) shows that the listener receives each item's index in
    // the full list, separators included, in trigger order.
    actions[6]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(s.listener.items, (std::vector<int>{6, 0}));
}

TEST(ChartMouse, ClickReportsPlotPositionAndDragZoomsWithUndo) {
    Shown s;
    const graphs::ChartRect band1 = s.chart.BandRect(1);
    ASSERT_FALSE(band1.Empty());
    // The centre of band 1 lies about halfway along the 100 points, so CurrentPoint must fall near
    // 50; 40..60 allows for the plot's margins.
    const QPoint p((band1.left + band1.right) / 2, (band1.top + band1.bottom) / 2);
    s.send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    EXPECT_GT(s.listener.moves, 0);
    EXPECT_GE(s.chart.CurrentPoint(), 40);
    EXPECT_LE(s.chart.CurrentPoint(), 60);
    // Press and release at the same place count as one click; the release carries NoButton because
    // the left button is already up, and Shift must reach the listener.
    s.send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    s.send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_EQ(s.listener.clicks, 1);
    EXPECT_EQ(s.listener.clickBand, 1);
    EXPECT_TRUE(s.listener.shift);
    // The midpoint of the times is 46000 + 99 / 48 ≈ 46002.06; the 0.1-day tolerance is 2.4 hours.
    EXPECT_NEAR(s.listener.clickX, (s.x.front() + s.x.back()) / 2, 0.1);
    EXPECT_FALSE(s.chart.IsZoomed());

    // The axis of band 0 is watched although the drag happens in band 1, to show that the zoom
    // reaches every band.
    QCPAxis* xa = s.chart.BandAxisRect(0)->axis(QCPAxis::atBottom);
    const QCPRange before = xa->range();
    // The drag spans 150 pixels across and almost the full height of band 1, so the new x range
    // must be well under half the old one.
    const QPoint a(band1.left + 50, band1.top + 20), b(band1.left + 200, band1.bottom - 20);
    s.send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // The move carries LeftButton in its held buttons, so the chart sees a drag in progress, not a
    // hover.
    s.send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    s.send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(s.listener.clicks, 1);   // a drag is no click
    ASSERT_TRUE(s.chart.IsZoomed());
    // Exactly one zoom notification, reporting true.
    EXPECT_EQ(s.listener.zooms, (std::vector<bool>{true}));
    EXPECT_LT(xa->range().size(), before.size() / 2);
    // Both bands share the zoomed time range.
    EXPECT_EQ(s.chart.BandAxisRect(1)->axis(QCPAxis::atBottom)->range(), xa->range());
    // A rebuild keeps the zoom; undo brings back the whole range.
    s.chart.Reinitialize();
    // Still under half the original span after the rebuild, so Reinitialize keeps the zoom.
    EXPECT_LT(s.chart.BandAxisRect(0)->axis(QCPAxis::atBottom)->range().size(), before.size() / 2);
    s.chart.UndoZoom();
    EXPECT_FALSE(s.chart.IsZoomed());
    EXPECT_EQ(s.listener.zooms, (std::vector<bool>{true, false}));
    // Undo must restore the bounds exactly, not approximately, in both bands.
    EXPECT_DOUBLE_EQ(s.chart.BandAxisRect(0)->axis(QCPAxis::atBottom)->range().lower, before.lower);
    EXPECT_DOUBLE_EQ(s.chart.BandAxisRect(1)->axis(QCPAxis::atBottom)->range().upper, before.upper);
}

// Every picture copy puts a bitmap (PNG) and the SVG document on the clipboard, whatever
// was asked, so that any program can paste it.
void expectBothPictures(QSize size, const char* what) {
    // Reads whatever the last copy put on the clipboard; `what` labels each failure with the case
    // that produced it.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr) << what;
    EXPECT_TRUE(data->formats().contains("image/png")) << what;
    QImage png;
    // Decoding the PNG proves the bytes form a valid image and gives its size to compare with the
    // widget's.
    ASSERT_TRUE(png.loadFromData(data->data("image/png"), "PNG")) << what;
    EXPECT_EQ(png.size(), size) << what;
    // Qt must also be able to read an image from the data itself, apart from the raw PNG bytes.
    EXPECT_TRUE(data->hasImage()) << what;
    const QByteArray svg = data->data("image/svg+xml");
    // The SVG must be a full XML document, starting with its declaration, not a bare fragment.
    EXPECT_TRUE(svg.startsWith("<?xml")) << what;
    EXPECT_TRUE(svg.contains("<svg")) << what;
}

TEST(ChartClipboard, PicturesGoAsBitmapAndSvgAndDataAsText) {
    Shown s;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Both requests are checked; the clipboard is cleared on each pass so that an earlier copy
    // cannot satisfy the check.
    for (bool vector : {true, false}) {
        clipboard->clear();
        ASSERT_TRUE(s.chart.CopyPictureToClipboard(vector));
        expectBothPictures(s.chart.size(), vector ? "vector asked" : "bitmap asked");
    }
    ASSERT_TRUE(s.chart.CopyDataToClipboard());
    EXPECT_EQ(clipboard->text().toStdString(), s.chart.DataText());
    // 101 newlines: one header line plus one line for each of the 100 points.
    EXPECT_EQ(clipboard->text().count('\n'), 101);

    clipboard->clear();
    // The free function copies the chart as a plain widget, and its SVG must still contain the
    // text ClientRect.
    ASSERT_TRUE(gui::chart::CopyWidgetPicture(s.chart));
    expectBothPictures(s.chart.size(), "widget");
    EXPECT_TRUE(clipboard->mimeData()->data("image/svg+xml").contains("ClientRect"));
}

TEST(ChartClipboard, ExportDialogOfAGraphCopiesItsPictureOrData) {
    // The standard graphs' "Export Data..." offers the clipboard.
    Shown s;
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        const char* choice;
        bool picture;
    };
    for (const Case c : {Case{"picture", true}, Case{"data", false}}) {
        clipboard->clear();
        bool answered = false;
        // A zero-delay timer fires only once ShowExportDialog's modal loop is running, so the
        // lambda finds the dialog as the active modal widget; an ASSERT inside returns from the
        // lambda only.
        QTimer::singleShot(0, [&]() {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), "Export Data");
            // The radio buttons are found by object name, "picture" or "data".
            auto* radio = dlg->findChild<QRadioButton*>(QLatin1String(c.choice));
            ASSERT_NE(radio, nullptr);
            radio->setChecked(true);
            // Set only after the dialog was found and answered, because ShowExportDialog returning
            // true does not by itself prove that the lambda ran.
            answered = true;
            dlg->accept();
        });
        // Blocks until the lambda accepts the dialog, then performs the chosen copy and returns
        // true.
        EXPECT_TRUE(s.chart.ShowExportDialog()) << c.choice;
        ASSERT_TRUE(answered);
        if (c.picture) expectBothPictures(s.chart.size(), c.choice);
        else EXPECT_EQ(clipboard->text().toStdString(), s.chart.DataText());
    }
    // Cancel copies nothing.
    clipboard->clear();
    // The null check keeps the lambda from dereferencing a missing dialog; reject makes
    // ShowExportDialog return false.
    QTimer::singleShot(0, []() {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
    });
    EXPECT_FALSE(s.chart.ShowExportDialog());
    EXPECT_TRUE(clipboard->text().isEmpty());
    // After clear the clipboard may hold no mime data at all, so null is checked before hasImage.
    EXPECT_TRUE(!clipboard->mimeData() || !clipboard->mimeData()->hasImage());
}

} // namespace
