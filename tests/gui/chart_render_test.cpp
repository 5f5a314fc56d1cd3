// The QCustomPlot chart rendered offscreen: pixels of the contour, its legend bar, the stacked
// bands, gaps, the state block and the outputs.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "graphs/chart.h"
#include "graphs/contour_raster.h"
#include "gui/chart/qcp_chart.h"

namespace {

using graphs::ChartKind;
using gui::chart::QcpChart;

// Makes ramp colour i opaque, so it compares equal to QImage::pixel of an opaque pixel.
QRgb Ramp(int i) { return 0xFF000000u | graphs::ContourRampRgb(i); }

// 64 columns (10 minutes) x 3 cells: cell 0 holds value i at column i (ramp index i with the
// range 0..64), cell 1 is missing everywhere, cell 2 holds 63 - i.
struct ContourFixture {
    static constexpr std::size_t kPoints = 64;
    static constexpr unsigned kCells = 3;
    std::vector<float> values;
    std::vector<double> times;
    graphs::ContourSource src;
    ContourFixture() {
        // Ten minutes in days: 10 / 1440 ≈ 0.00694.
        const double interval = 10.0 / 1440.0;
        for (std::size_t i = 0; i < kPoints; ++i) times.push_back(46000.0 + double(i) * interval);
        // With zMin 0, zMax 64 and 64 colours, each ramp step is 1 wide, so a value of i + 0.5
        // sits in the middle of step i, away from both edges.
        for (std::size_t i = 0; i < kPoints; ++i) values.push_back(float(i) + 0.5f);
        // The whole of cell 1 is -99999, the missing marker, and must come out black.
        values.insert(values.end(), kPoints, -99999.0f);
        for (std::size_t i = 0; i < kPoints; ++i) values.push_back(float(63 - i) + 0.5f);
        // src keeps raw pointers into values and times; both vectors are complete before the
        // pointers are taken and never resized afterwards, or the pointers would dangle.
        src.values = values.data();
        // Cell c starts at values[c * 64], matching the order in which the three cells were
        // appended.
        src.cellStride = kPoints;
        src.points = kPoints;
        src.cells = kCells;
        src.times = times.data();
        src.intervalDays = interval;
        // Half an interval on each side centres every column on its time, e.g. xStart = 46000 −
        // 0.00347.
        src.xStart = times.front() - interval / 2;
        src.xStop = times.back() + interval / 2;
        // Rows centred at 1, 3 and 5 with step 2, so the three cells cover 0..6 along the vertical
        // axis.
        src.rowFirstCentre = 1.0;
        src.rowStep = 2.0;
        src.zMin = 0;
        src.zMax = 64;
    }
};

// Builds a titled contour chart at w x h from src; Reinitialize applies the settings, and the
// caller owns the chart.
std::unique_ptr<QcpChart> ContourChart(const graphs::ContourSource& src, int w, int h) {
    auto chart = std::make_unique<QcpChart>(ChartKind::Contour);
    chart->resize(w, h);
    chart->SetMainTitle("Speed (m/s)");
    chart->SetXAxisTitle("Time");
    chart->SetAxisTitle(graphs::Axis::Left, "Distance (m)");
    chart->SetContour(src);
    chart->Reinitialize();
    return chart;
}

// Shrinks a ChartRect by inset on every side, treating right and bottom as exclusive, hence the
// −1: left 50 and right 750 with inset 2 give columns 52..747 inclusive.
QRect Inner(const graphs::ChartRect& r, int inset = 2) {
    return QRect(QPoint(r.left + inset, r.top + inset), QPoint(r.right - 1 - inset, r.bottom - 1 - inset));
}

TEST(ChartContour, EveryPixelOfTheGridIsARampColourOrBlack) {
    ContourFixture f;
    auto chart = ContourChart(f.src, 900, 500);
    // Rendered at the widget's own size, so pixel positions from BandRect apply directly to the
    // image.
    const QImage img = chart->RenderImage(900, 500);
    const QRect area = Inner(chart->BandRect(0));
    // Ensures the plot area is wide enough for the colour checks to mean something.
    ASSERT_GT(area.width(), 300);
    std::set<QRgb> ramp;
    for (int i = 0; i < 64; ++i) ramp.insert(Ramp(i));
    std::set<QRgb> seen;
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Opaque black, the missing cell, is the only colour allowed inside the plot that is
            // not on the ramp.
            if (c == 0xFF000000u) {
                ++black;
                continue;
            }
            ASSERT_TRUE(ramp.count(c)) << "colour " << std::hex << c << " at " << std::dec << x << "," << y;
            seen.insert(c);
        }
    EXPECT_EQ(seen.size(), 64u);   // all 64 colours, nothing blended between them
    // The missing middle cell is a black band a third of the height.
    EXPECT_NEAR(double(black) / (area.width() * area.height()), 1.0 / 3.0, 0.02);
    // Cell 2 (top, y up): colour 63 at the left, 0 at the right; cell 0 (bottom) the other way.
    EXPECT_EQ(img.pixel(area.left() + 1, area.top() + 2), Ramp(63));
    EXPECT_EQ(img.pixel(area.right() - 1, area.top() + 2), Ramp(0));
    EXPECT_EQ(img.pixel(area.left() + 1, area.bottom() - 2), Ramp(0));
    EXPECT_EQ(img.pixel(area.right() - 1, area.bottom() - 2), Ramp(63));
    // The centre of the plot falls in the missing middle cell.
    EXPECT_EQ(img.pixel(area.center()), 0xFF000000u);
}

TEST(ChartContour, ScaledUpStillOnlyRampColours) {
    // As on a high-density screen or a printer: the chart painted at twice its size.
    ContourFixture f;
    auto chart = ContourChart(f.src, 900, 500);
    // A white fill means pixels left unpainted would not pass as ramp colours.
    QImage img(1800, 1000, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The painter lives in its own scope, so painting has ended before the image is read.
        QCPPainter painter(&img);
        painter.scale(2, 2);
        chart->PaintTo(painter, 900, 500);
    }
    // BandRect is in widget pixels, so its coordinates are doubled for the scaled image; the
    // larger inset and the step of 3 keep samples away from the scaled edges.
    const QRect area = Inner(chart->BandRect(0), 3);
    std::set<QRgb> allowed;
    for (int i = 0; i < 64; ++i) allowed.insert(Ramp(i));
    allowed.insert(0xFF000000u);
    for (int y = 2 * area.top(); y <= 2 * area.bottom(); y += 3)
        for (int x = 2 * area.left(); x <= 2 * area.right(); x += 3)
            ASSERT_TRUE(allowed.count(img.pixel(x, y))) << std::hex << img.pixel(x, y) << std::dec << " at " << x << "," << y;
}

TEST(ChartContour, InvertedAxisPutsTheFirstCellAtTheTop) {
    ContourFixture f;
    // With the axis inverted, cell 0 moves to the top and cell 2 to the bottom.
    f.src.inverted = true;
    auto chart = ContourChart(f.src, 600, 400);
    const QImage img = chart->RenderImage(600, 400);
    const QRect area = Inner(chart->BandRect(0));
    EXPECT_EQ(img.pixel(area.left() + 1, area.top() + 2), Ramp(0));      // cell 0, column 0
    EXPECT_EQ(img.pixel(area.right() - 1, area.top() + 2), Ramp(63));
    EXPECT_EQ(img.pixel(area.left() + 1, area.bottom() - 2), Ramp(63));  // cell 2, column 0
}

TEST(ChartContour, LegendBarShowsTheRampTopDownAndIsLeftOutWhenTooLow) {
    ContourFixture f;
    auto chart = ContourChart(f.src, 900, 500);
    const QImage img = chart->RenderImage(900, 500);
    // The bar's rectangle is known once RenderImage has laid the chart out.
    const QRect bar = chart->LegendBarRect();
    ASSERT_FALSE(bar.isEmpty());
    const QRect area = chart->BandAxisRect(0)->rect();
    EXPECT_EQ(bar.left(), area.right() + 1 + 10);   // after the 10-pixel strip
    EXPECT_EQ(bar.top(), area.top());
    EXPECT_EQ(bar.height(), area.height());
    // The bar is two average Arial 8 bold characters wide, give or take 2 pixels.
    const QFontMetrics fm(QFont("Arial", 8, QFont::Bold));
    EXPECT_NEAR(bar.width(), 2 * fm.averageCharWidth(), 2);
    // The strip between area and bar has the desk colour.
    EXPECT_EQ(img.pixel(area.right() + 5, area.center().y()), 0xFFFFFFFFu);
    // Down the bar's middle: ramp indices 63 .. 0, each present, never increasing.
    std::map<QRgb, int> index;
    for (int i = 0; i < 64; ++i) index[Ramp(i)] = i;
    // Starts above the largest index, 63, so the first pixel passes the never-increasing check.
    int previous = 64;
    std::set<int> seen;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        const QRgb c = img.pixel(bar.center().x(), y);
        ASSERT_TRUE(index.count(c)) << y;
        EXPECT_LE(index[c], previous) << y;
        previous = index[c];
        seen.insert(previous);
    }
    // All 64 indices must appear down the bar, so no colour is skipped.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(img.pixel(bar.center().x(), bar.top()), Ramp(63));
    EXPECT_EQ(img.pixel(bar.center().x(), bar.bottom()), Ramp(0));

    // A chart one pixel shorter than two text lines is too low for the bar, so LegendBarRect must
    // come back empty.
    const int line = QFontMetrics(QFont("Arial", 8, QFont::Bold)).height();
    chart->resize(300, 2 * line - 1);
    // The render lays the chart out again at the new size before the bar is queried.
    chart->RenderImage(300, 2 * line - 1);
    EXPECT_TRUE(chart->LegendBarRect().isEmpty());
}

TEST(ChartContour, ReadoutIsDrawnOverThePlotUntilCleared) {
    ContourFixture f;
    auto chart = ContourChart(f.src, 900, 500);
    std::set<QRgb> allowed;
    for (int i = 0; i < 64; ++i) allowed.insert(Ramp(i));
    allowed.insert(0xFF000000u);
    const QRect area = Inner(chart->BandRect(0));
    // A 250x20 strip at the plot's top left, where the readout text is expected.
    const QRect corner(area.topLeft(), QSize(250, 20));
    // Counts pixels that are neither ramp colours nor black, i.e. anything drawn over the raster,
    // such as text.
    auto foreign = [&](const QImage& img) {
        int n = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x) n += allowed.count(img.pixel(x, y)) ? 0 : 1;
        return n;
    };
    chart->ShowReadout("Time: 01/02/26 12:00:00, Dist:    3.50, Value:   1.234");
    // More than 200 such pixels show that the readout text was drawn.
    EXPECT_GT(foreign(chart->RenderImage(900, 500)), 200);
    // An empty string clears the readout, leaving only raster colours in the strip.
    chart->ShowReadout("");
    EXPECT_EQ(foreign(chart->RenderImage(900, 500)), 0);
}

TEST(ChartContour, HitTestReadsCellAndColumnAndDataTextListsCells) {
    ContourFixture f;
    auto chart = ContourChart(f.src, 900, 500);
    chart->RenderImage(900, 500);
    const QRect area = chart->BandAxisRect(0)->rect();
    // Two pixels in from the bottom-left corner: on a normal axis this is cell 0 and column 0.
    const graphs::ChartHit hit = chart->HitTest(area.left() + 2, area.bottom() - 2);
    EXPECT_EQ(hit.band, 0);
    EXPECT_EQ(hit.series, 0);   // cell 0 at the bottom
    EXPECT_EQ(hit.point, 0);
    const graphs::ChartHit hit2 = chart->HitTest(area.right() - 2, area.top() + 2);
    EXPECT_EQ(hit2.series, 2);
    EXPECT_EQ(hit2.point, 63);
    // A point left of the plot area hits no band, which is reported as −1.
    EXPECT_EQ(chart->HitTest(area.left() - 5, area.top() + 2).band, -1);

    const std::string text = chart->DataText();
    // Lines end with "\r\n"; the header numbers the cells from 1, so cells 0..2 appear as Cell
    // 1..Cell 3.
    const auto firstLine = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(firstLine, "Time\tCell 1\tCell 2\tCell 3");
    // 65 lines: the header plus one line for each of the 64 columns.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 65);
}

// Three bands, one series each, green / blue / red horizontal lines; series 1 has a gap.
struct BandFixture {
    static constexpr std::size_t kPoints = 300;
    std::vector<double> x;
    std::vector<float> y0, y1, y2;
    BandFixture() {
        for (std::size_t i = 0; i < kPoints; ++i) {
            // Points every 10 minutes (1 / 144 day), 300 of them, about 2.08 days in all; y0
            // repeats 0..49, y1 is 5 except the null run 100..199, and y2 rises 0..299.
            x.push_back(46000.0 + double(i) / 144.0);
            y0.push_back(float(i % 50));
            y1.push_back(i >= 100 && i < 200 ? -99999.0f : 5.0f);
            y2.push_back(float(i));
        }
    }
    std::unique_ptr<QcpChart> Chart(int w, int h) {
        auto chart = std::make_unique<QcpChart>(ChartKind::Graph);
        chart->resize(w, h);
        chart->SetMainTitle("Current and sensor data");
        chart->SetXAxisTitle("Time");
        // Matches the −99999 written into y1, so that run is treated as missing.
        chart->SetNullValue(-99999.0);
        chart->SetSeriesCount(3);
        chart->SetPointCount(kPoints);
        chart->SetSeriesData(0, x, y0);
        chart->SetSeriesData(1, x, y1);
        chart->SetSeriesData(2, x, y2);
        // One series per band and equal thirds of the height.
        const int per[] = {1, 1, 1};
        const double shares[] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
        chart->SetBandLayout(per, shares);
        const graphs::Rgb colours[] = {graphs::colours::Green, graphs::colours::Blue, graphs::colours::Red};
        const char* titles[] = {"Speed (m/s)", "Pressure (m)", "Heading (deg)"};
        for (int b = 0; b < 3; ++b) {
            // Axis titles go to the working band, so band b gets its own title; with one series
            // per band, series index b belongs to band b.
            chart->SetWorkingBand(b);
            chart->SetAxisTitle(graphs::Axis::Left, titles[b]);
            chart->SetSeriesLabel(b, titles[b]);
            chart->SetSeriesLineColour(b, colours[b]);
            chart->SetSeriesPointColour(b, colours[b]);
        }
        chart->SetWorkingBand(0);
        chart->Reinitialize();
        return chart;
    }
};

// Pixels of a line drawn in `colour` (antialiased lines blend with the background): close to
// the colour and clearly coloured, so grey grid lines and black text never count.
int CountColour(const QImage& img, const QRect& r, QRgb colour) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Example: an antialiased blue pixel (120,120,255) against pure blue is at most 120
            // away (≤ 130), and its saturation is 255 − 120 = 135 (≥ 60), so it counts; a grey
            // (128,128,128) has saturation 0 and never counts.
            const int dr = std::abs(qRed(c) - qRed(colour)), dg = std::abs(qGreen(c) - qGreen(colour)),
                      db = std::abs(qBlue(c) - qBlue(colour));
            const int sat = std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
            n += std::max({dr, dg, db}) <= 130 && sat >= 60;
        }
    return n;
}

TEST(ChartBands, StackedBandsHaveEqualPlottingAreasAndOwnSeries) {
    BandFixture f;
    auto chart = f.Chart(700, 700);
    const QImage img = chart->RenderImage(700, 700);
    ASSERT_EQ(chart->BandCount(), 3);
    std::vector<graphs::ChartRect> r;
    for (int b = 0; b < 3; ++b) r.push_back(chart->BandRect(b));
    for (int b = 0; b < 3; ++b) {
        // The heights may differ by 1 pixel through rounding, although the shares are equal.
        EXPECT_NEAR(r[b].bottom - r[b].top, r[0].bottom - r[0].top, 1) << "band " << b;
        EXPECT_EQ(r[b].left, r[0].left);     // shared margin group
        EXPECT_EQ(r[b].right, r[0].right);
        // Bands stack from top to bottom without overlapping.
        if (b > 0) EXPECT_GE(r[b].top, r[b - 1].bottom);
    }
    EXPECT_GT(r[0].bottom - r[0].top, 120);
    // The counts compare against pure, opaque green, blue and red.
    const QRgb green = 0xFF00FF00u, blue = 0xFF0000FFu, red = 0xFFFF0000u;
    const QRgb colours[] = {green, blue, red};
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c) {
            const int n = CountColour(img, Inner(r[b], 1), colours[c]);
            // Each band must show its own colour and none of the other two.
            if (b == c) EXPECT_GT(n, 50) << "band " << b;
            else EXPECT_EQ(n, 0) << "band " << b << " colour " << c;
        }
    // The time axis is shared: the same x maps to the same pixel column in every band.
    double x0 = 0, y = 0, x2 = 0;
    // The same offset from the left in band 0 and band 2 must give the same time.
    ASSERT_TRUE(chart->PixelToPlot(r[0].left + 100, r[0].top + 10, 0, x0, y));
    ASSERT_TRUE(chart->PixelToPlot(r[2].left + 100, r[2].top + 10, 2, x2, y));
    EXPECT_DOUBLE_EQ(x0, x2);
    // Pixel (2,2) lies outside every plot area, so the conversion fails.
    EXPECT_FALSE(chart->PixelToPlot(2, 2, 0, x0, y));
}

TEST(ChartBands, NullValuesLeaveAGap) {
    BandFixture f;
    auto chart = f.Chart(700, 700);
    const QImage img = chart->RenderImage(700, 700);
    const graphs::ChartRect r = chart->BandRect(1);
    const QRect band = Inner(r, 1);
    // x of the gap's inner part (points 110..190) in pixels
    QCPAxis* xa = chart->BandAxisRect(1)->axis(QCPAxis::atBottom);
    // Converts day values to the seconds the bottom axis uses: subtract 25569 days, then multiply
    // by 86400 seconds per day. Points 110..190 keep ten points of margin inside the null run
    // 100..199.
    const double k110 = (f.x[110] - 25569.0) * 86400.0, k190 = (f.x[190] - 25569.0) * 86400.0;
    const int gx0 = int(xa->coordToPixel(k110)), gx1 = int(xa->coordToPixel(k190));
    // The gap must be wide enough that finding no blue in it means something.
    ASSERT_GT(gx1 - gx0, 50);
    const QRgb blue = 0xFF0000FFu;
    EXPECT_EQ(CountColour(img, QRect(QPoint(gx0, band.top()), QPoint(gx1, band.bottom())), blue), 0);
    // Twenty pixels of margin before the gap; the line must be present there.
    EXPECT_GT(CountColour(img, QRect(QPoint(band.left(), band.top()), QPoint(gx0 - 20, band.bottom())), blue), 20);
}

TEST(ChartBands, DataTextAndXValuesComeBackUnchanged) {
    BandFixture f;
    auto chart = f.Chart(700, 700);
    // 2.5 / 144 days is 25 minutes, longer than the 10-minute point spacing, so the line never
    // breaks.
    chart->SetDataSpacing(2.5 / 144.0);
    const graphs::ChartSeriesData series[] = {{"Speed (m/s)", f.x, f.y0}, {"Pressure (m)", f.x, f.y1},
                                              {"Heading (deg)", f.x, f.y2}};
    // The chart's text must equal ChartDataText applied to the same series, so the chart leaves
    // the data unchanged.
    EXPECT_EQ(chart->DataText(), graphs::ChartDataText(series, graphs::DataLayout::TimeSeries));
    for (std::size_t p : {std::size_t(0), std::size_t(1), std::size_t(150), std::size_t(299)})
        EXPECT_NEAR(chart->XValue(p), f.x[p], 1e-9) << p;
    // Index 300 is one past the last point, and −99999 is returned for it.
    EXPECT_EQ(chart->XValue(300), -99999.0);
}

TEST(ChartBands, DataSpacingBreaksTheLineAcrossALongPause) {
    // Points every 10 minutes with a 5-hour pause in the middle: with the spacing set the pause
    // is not bridged by a line.
    std::vector<double> x;
    std::vector<float> y;
    for (int i = 0; i < 200; ++i) {
        // Points from 100 on are shifted by 30 steps, so x[100] − x[99] = 31 / 144 day = 310
        // minutes, against a spacing of 25 minutes.
        x.push_back(46000.0 + (i < 100 ? i : i + 30) / 144.0);
        y.push_back(1.0f);
    }
    for (double spacing : {0.0, 2.5 / 144.0}) {
        QcpChart chart(ChartKind::Graph);
        chart.resize(600, 300);
        chart.SetSeriesCount(1);
        chart.SetSeriesData(0, x, y);
        chart.SetSeriesLineColour(0, graphs::colours::Red);
        chart.SetDataSpacing(spacing);
        chart.Reinitialize();
        const QImage img = chart.RenderImage(600, 300);
        QCPAxis* xa = chart.BandAxisRect(0)->axis(QCPAxis::atBottom);
        // Three pixels inside each end of the pause, so the line's own endpoints are not counted.
        const int a = int(xa->coordToPixel((x[99] - 25569.0) * 86400.0)) + 3;
        const int b = int(xa->coordToPixel((x[100] - 25569.0) * 86400.0)) - 3;
        const QRect band = Inner(chart.BandRect(0), 1);
        const int n = CountColour(img, QRect(QPoint(a, band.top()), QPoint(b, band.bottom())), 0xFFFF0000u);
        // With spacing 0 the pause is bridged, and more than 10 red pixels fall between the ends.
        if (spacing > 0) EXPECT_EQ(n, 0);
        else EXPECT_GT(n, 10);
        // Data spacing changes only the drawing; XValue still returns the stored time.
        EXPECT_NEAR(chart.XValue(150), x[150], 1e-9);
    }
}

TEST(ChartBands, RightAxisTakesTheBandsLastSeries) {
    std::vector<double> x = {46000.0, 46000.5, 46001.0};
    std::vector<float> speed = {0.5f, 1.0f, 1.5f}, direction = {90.0f, 180.0f, 270.0f};
    QcpChart chart(ChartKind::Graph);
    chart.resize(600, 400);
    chart.SetSeriesCount(2);
    chart.SetSeriesData(0, x, speed);
    chart.SetSeriesData(1, x, direction);
    chart.SetAxisTitle(graphs::Axis::Left, "Speed (m/s)");
    chart.SetAxisTitle(graphs::Axis::Right, "Direction (deg)");
    // Series 1 moves to the right axis, so the left range covers only speeds up to 1.5 and the
    // right one reaches past 270.
    chart.SetRightAxisSeries(1);
    chart.Reinitialize();
    QCPAxisRect* r = chart.BandAxisRect(0);
    EXPECT_TRUE(r->axis(QCPAxis::atRight)->visible());
    EXPECT_LT(r->axis(QCPAxis::atLeft)->range().upper, 10);
    EXPECT_GT(r->axis(QCPAxis::atRight)->range().upper, 270);
    // Manual limits on the left axis
    chart.SetScaleControl(graphs::Axis::Left, graphs::ScaleManualMinMax);
    chart.SetScaleLimits(graphs::Axis::Left, 0, 2);
    chart.Reinitialize();
    EXPECT_DOUBLE_EQ(chart.BandAxisRect(0)->axis(QCPAxis::atLeft)->range().lower, 0);
    EXPECT_DOUBLE_EQ(chart.BandAxisRect(0)->axis(QCPAxis::atLeft)->range().upper, 2);
}

TEST(ChartBands, ProfileRunsAlongTheVerticalAxisInEitherDirection) {
    // Cell 0 must come out at the top both for positions that fall from cell to cell on a normal
    // axis (stored reversed) and for positions that rise on an inverted axis (depths of a
    // down-looking instrument). Values rise with the cell; cell 10 is missing.
    for (const bool inverted : {false, true}) {
        // In the profile layout, values run along x and positions along y; cell 10's value is
        // −99999.
        std::vector<double> values;
        std::vector<float> positions;
        for (int c = 0; c < 20; ++c) {
            values.push_back(c == 10 ? -99999.0 : 0.1 * c);
            // Not inverted: positions fall from 30.5 to 11.5; inverted: they rise from 1.5 to
            // 20.5.
            positions.push_back(inverted ? float(1.5 + c) : float(30.5 - c));
        }
        QcpChart chart(ChartKind::Graph);
        chart.resize(500, 600);
        chart.SetDataLayout(graphs::DataLayout::Profile);
        chart.SetSeriesCount(1);
        chart.SetSeriesData(0, values, positions);
        chart.SetSeriesLineColour(0, graphs::colours::Red);
        chart.SetYInverted(inverted);
        chart.Reinitialize();
        const QImage img = chart.RenderImage(500, 600);
        QCPAxisRect* r = chart.BandAxisRect(0);
        QCPAxis* y = r->axis(QCPAxis::atLeft);
        QCPAxis* x = r->axis(QCPAxis::atBottom);
        EXPECT_EQ(y->rangeReversed(), inverted);
        const int yTop = int(y->coordToPixel(positions[0]));
        const int yBottom = int(y->coordToPixel(positions[19]));
        // In both cases cell 0 lies higher on the screen than cell 19.
        EXPECT_LT(yTop, yBottom) << inverted;
        // Value 0 belongs to cell 0 and 1.9 to cell 19; a red pixel must lie within 3 pixels of
        // each of those points.
        const int x0 = int(x->coordToPixel(0.0)), x19 = int(x->coordToPixel(1.9));
        EXPECT_GT(CountColour(img, QRect(QPoint(x0 - 3, yTop - 3), QPoint(x0 + 3, yTop + 3)), 0xFFFF0000u), 0);
        EXPECT_GT(CountColour(img, QRect(QPoint(x19 - 3, yBottom - 3), QPoint(x19 + 3, yBottom + 3)), 0xFFFF0000u), 0);
        // The missing value leaves a gap at its cell.
        const int yGap = int(y->coordToPixel(positions[10]));
        // A row 5 pixels high across the whole plot width at the missing cell's position.
        const QRect gapRow(QPoint(r->rect().left(), yGap - 2), QPoint(r->rect().right(), yGap + 2));
        EXPECT_EQ(CountColour(img, gapRow, 0xFFFF0000u), 0) << inverted;
        // Values and data text come back in the caller's order.
        EXPECT_DOUBLE_EQ(chart.XValue(3), 0.3);
        EXPECT_EQ(chart.XValue(10), -99999.0);
        const graphs::ChartSeriesData series[] = {{"Subset", values, positions}};
        EXPECT_EQ(chart.DataText(), graphs::ChartDataText(series, graphs::DataLayout::Profile));
    }
}

TEST(ChartAnnotations, VerticalLineIsDrawnAtItsTimeInEveryBand) {
    BandFixture f;
    auto chart = f.Chart(700, 700);
    graphs::LineAnnotation cursor;
    cursor.position = f.x[150];
    // Magenta, 0xFFFF00FF as an opaque pixel.
    cursor.colour = graphs::MakeRgb(255, 0, 255);
    cursor.text = "|b 12:00:00";
    const graphs::LineAnnotation list[] = {cursor};
    chart->SetVerticalAnnotations(list);
    chart->ShowAnnotations(true);
    chart->Reinitialize();
    const QImage img = chart->RenderImage(700, 700);
    const int px = int(std::lround(chart->BandAxisRect(0)->axis(QCPAxis::atBottom)->coordToPixel(
        (f.x[150] - 25569.0) * 86400.0)));
    for (int b = 0; b < 3; ++b) {
        const graphs::ChartRect r = chart->BandRect(b);
        const QRect column(QPoint(px - 1, r.top + 20), QPoint(px + 1, r.bottom - 20));
        // Leaving out 20 pixels at the top and bottom, over half the rows of the three-pixel
        // column must be magenta.
        EXPECT_GT(CountColour(img, column, 0xFFFF00FFu), (r.bottom - r.top - 40) / 2) << "band " << b;
    }
    // Once hidden and rebuilt, no magenta may remain in any band.
    chart->ShowAnnotations(false);
    chart->Reinitialize();
    const QImage hidden = chart->RenderImage(700, 700);
    for (int b = 0; b < 3; ++b) {
        const graphs::ChartRect r = chart->BandRect(b);
        EXPECT_EQ(CountColour(hidden, QRect(QPoint(px - 1, r.top), QPoint(px + 1, r.bottom - 1)), 0xFFFF00FFu), 0);
    }
}

TEST(ChartState, BlockRoundTripAndOtherVersionsIgnored) {
    QcpChart a(ChartKind::Graph);
    gui::chart::ChartStyle s;
    // Every field is set away from its default, so a field that fails the round trip shows up in
    // the comparison.
    s.deskColour = 0x102030;
    s.plotColour = 0xF0F0E0;
    s.textColour = 0x202020;
    s.gridColour = 0x808080;
    s.gridX = false;
    s.legend = false;
    s.allowPrint = false;
    s.fontTenths = 105;
    s.annotationPercent = 150;
    s.lineWidthTenths = 20;
    s.fontFamily = "DejaVu Sans";
    a.SetStyle(s);
    const std::vector<uint8_t> block = a.SaveState();
    // The block has a fixed size, and byte 4 holds the version, here 1.
    ASSERT_EQ(block.size(), gui::chart::kStateSize);
    EXPECT_EQ(block[4], 1);   // version
    QcpChart b(ChartKind::Graph);
    ASSERT_TRUE(b.LoadState(block));
    // Loading restores the same style, and saving it again gives identical bytes.
    EXPECT_EQ(b.Style(), s);
    EXPECT_EQ(b.SaveState(), block);

    QcpChart c(ChartKind::Graph);
    const gui::chart::ChartStyle before = c.Style();
    std::vector<uint8_t> otherVersion = block;
    // Each variant changes a single thing: the version byte, the length (one byte shorter or
    // longer), byte 8, or a bit of byte 0.
    otherVersion[4] = 2;
    std::vector<uint8_t> shorter(block.begin(), block.end() - 1);
    std::vector<uint8_t> longer = block;
    longer.push_back(0);
    std::vector<uint8_t> wrongSize = block;
    wrongSize[8] = 107;
    std::vector<uint8_t> wrongTag = block;
    wrongTag[0] ^= 1;
    for (const auto* bad : {&otherVersion, &shorter, &longer, &wrongSize, &wrongTag}) {
        // A rejected block must also leave the previous style untouched.
        EXPECT_FALSE(c.LoadState(*bad));
        EXPECT_EQ(c.Style(), before);
    }
    // An empty block is rejected as well.
    EXPECT_FALSE(c.LoadState({}));
}

TEST(ChartOutput, PicturesAndDataFiles) {
    BandFixture f;
    auto chart = f.Chart(640, 480);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The first bytes of each format: the PNG signature, the XML declaration, %PDF, and BM for a
    // bitmap.
    struct Case { const char* name; graphs::PictureFormat format; QByteArray magic; } cases[] = {
        {"g.png", graphs::PictureFormat::Png, QByteArray("\x89PNG", 4)},
        {"g.svg", graphs::PictureFormat::Svg, QByteArray("<?xml")},
        {"g.pdf", graphs::PictureFormat::Pdf, QByteArray("%PDF")},
        {"g.bmp", graphs::PictureFormat::Bmp, QByteArray("BM")},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        // The pictures are drawn at 800x600, larger than the chart's own 640x480.
        ASSERT_TRUE(chart->SavePicture(path.toStdString(), c.format, 800, 600)) << c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(c.magic.size()) == c.magic) << c.name;
    }
    const QImage png(dir.filePath("g.png"));
    EXPECT_EQ(png.size(), QSize(800, 600));
    QFile svg(dir.filePath("g.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    // The chart keeps its own geometry after drawing at another size.
    EXPECT_LT(chart->BandRect(2).bottom, 480);

    const QString dat = dir.filePath("g.dat");
    // The data file must contain exactly the bytes of DataText.
    ASSERT_TRUE(chart->SaveDataToFile(dat.toStdString()));
    QFile data(dat);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll().toStdString(), chart->DataText());

    // Writing into a folder that does not exist makes both calls return false.
    EXPECT_FALSE(chart->SavePicture(dir.filePath("missing/g.png").toStdString(), graphs::PictureFormat::Png, 0, 0));
    EXPECT_FALSE(chart->SaveDataToFile(dir.filePath("missing/g.dat").toStdString()));
}

} // namespace
