// Redraw times of the charts, each next to a plain QImage fill of the same pixels in the same
// run. Offscreen; synthetic stores laid out like the time-series store (cells x points floats).
//   contour: a year of 10-minute data (52,560 points x 40 cells) and a 1-s burst of 1,000,000
//            points x 24 cells, drawn into a 1600 x 900 plotting area: resample + fill + paint
//   series:  time-series bands of 1,000,000 points each in a 1600 x 900 chart, with adaptive
//            sampling (and, once, without)
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "graphs/contour_raster.h"
#include "gui/chart/qcp_chart.h"

namespace {

using Clock = std::chrono::steady_clock;

// Result of measure in milliseconds: best is the fastest timed run and median the middle of the
// sorted runs.
struct Timing {
    double best = 0, median = 0;   // milliseconds
};

// One untimed call comes first so that first-use allocation and caching stay out of the figures,
// then `runs` calls are timed. After sorting, front() is the best run and t[size/2] the median;
// with 30 runs that is index 15, the upper of the two middle values. runs must be at least 1,
// since front() and t[0] need a non-empty vector.
Timing measure(int runs, const std::function<void()>& fn) {
    fn();   // warm up
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        fn();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

// With a baseline, the last column is the ratio of the two medians, e.g. 6 ms against a 2 ms fill
// prints 3.00x.
void print(const char* what, const Timing& t, const Timing* base = nullptr) {
    if (base)
        std::printf("  %-46s best %8.2f ms  median %8.2f ms  (%5.2fx the fill)\n", what, t.best, t.median,
                    t.median / base->median);
    else
        std::printf("  %-46s best %8.2f ms  median %8.2f ms\n", what, t.best, t.median);
}

// A store of `cells` x `points` with a tidal pattern, noise and a few missing stretches.
struct Store {
    // Cell-major: cell c's points sit at c*points to (c+1)*points-1, which is why cellStride is
    // set to points below.
    std::vector<float> values;
    std::vector<double> times;
    // Holds raw pointers into values and times, so a copy of a Store would still point at the
    // original's vectors.
    graphs::ContourSource src;
    Store(std::size_t points, unsigned cells, double intervalSeconds) {
        values.resize(points * cells);
        times.resize(points);
        // Fixed seed, so every run draws the same noise and the timings cover identical data.
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        // Converted from seconds to days, the unit of times, e.g. 600 s becomes about 0.00694
        // days.
        const double interval = intervalSeconds / 86400.0;
        for (std::size_t p = 0; p < points; ++p) times[p] = 46000.0 + double(p) * interval;
        for (unsigned c = 0; c < cells; ++c)
            for (std::size_t p = 0; p < points; ++p) {
                const double tide = std::sin(times[p] * 2 * M_PI / 0.5175);
                // The swing shrinks with depth: the factor 1 - 0.4*c/cells keeps 0.6 for cell 0
                // and gives 0.6*(1 - 0.39) ≈ 0.366 for the last of 40 cells.
                float v = float(0.8 + 0.6 * tide * (1.0 - 0.4 * c / cells)) + noise(rng);
                // Points are grouped in blocks of 5000, and blocks 3, 20, 37 and so on (index mod
                // 17 == 3) get -99999 in the upper half of the cells only, e.g. points 15000 to
                // 19999.
                if ((p / 5000) % 17 == 3 && c > cells / 2) v = -99999.0f;
                values[std::size_t(c) * points + p] = v;
            }
        src.values = values.data();
        src.cellStride = points;
        src.points = points;
        src.cells = cells;
        src.times = times.data();
        src.intervalDays = interval;
        // The span reaches half an interval past the first and last time, so the end points get
        // the same width as the others.
        src.xStart = times.front() - interval / 2;
        src.xStop = times.back() + interval / 2;
        // Row c is centred at 1.5 + c with unit step, so the rows together cover 1.0 to 1.0 +
        // cells.
        src.rowFirstCentre = 1.5;
        src.rowStep = 1.0;
        src.zMin = 0;
        src.zMax = 2;
    }
};

void contour(const char* title, const Store& s, int runs) {
    const int w = 1600, h = 900;
    std::printf("\n%s: %zu points x %u cells, %dx%d plotting area\n", title, s.src.points, s.src.cells, w, h);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    const Timing fill = measure(runs, [&] { target.fill(QColor(255, 255, 255)); });
    print("plain QImage fill (baseline)", fill);

    graphs::ContourRaster raster;
    // 1.0 is the outer edge of row 0 (1.5 - 0.5), and rowFirstCentre + cells - 0.5 is the outer
    // edge of the last row, 41 for 40 cells, so the view spans every row exactly.
    graphs::ContourViewport view{s.src.xStart, s.src.xStop, s.src.rowFirstCentre + s.src.cells - 0.5, 1.0, w, h};
    // The chart's path: 32-bit pixels straight from the ramp, painted as an opaque image.
    QImage pixels(w, h, QImage::Format_RGB32);
    // Entries 0 to 63 take the ramp colours with a full alpha byte, then the missing and
    // background indices are set to opaque black and white.
    uint32_t palette[graphs::kContourBackgroundIndex + 1];
    for (int i = 0; i < 64; ++i) palette[i] = 0xFF000000u | graphs::ContourRampRgb(i);
    palette[graphs::kContourMissingIndex] = 0xFF000000u;
    palette[graphs::kContourBackgroundIndex] = 0xFFFFFFFFu;
    auto render = [&](const graphs::ContourViewport& v) {
        // Pixels are written straight into the QImage buffer; the stride is bytesPerLine, which
        // can exceed w*4 if rows are padded.
        raster.RenderPixels(s.src, v, palette, reinterpret_cast<uint32_t*>(pixels.bits()),
                            static_cast<std::size_t>(pixels.bytesPerLine()));
    };
    const Timing resample = measure(runs, [&] { render(view); });
    print("resample + fill", resample, &fill);
    // This times painting alone, reusing the pixels left by the last resample run; the next timing
    // combines both.
    const Timing paint = measure(runs, [&] {
        // A new QPainter in each run, so painter set-up and teardown count in every timing, as
        // they would in a redraw.
        QPainter p(&target);
        p.drawImage(0, 0, pixels);
    });
    print("paint onto the chart's image", paint, &fill);
    const Timing whole = measure(runs, [&] {
        render(view);
        QPainter p(&target);
        p.drawImage(0, 0, pixels);
    });
    print("contour redraw (resample + fill + paint)", whole, &fill);

    // A zoomed view (a tenth of the time span): columns wider than a pixel.
    graphs::ContourViewport zoom = view;
    // Only the right edge moves, so the view keeps the first tenth of the span: about 5,256 points
    // across 1600 columns for the year store and 100,000 for the burst.
    zoom.xRight = view.xLeft + (view.xRight - view.xLeft) / 10;
    const Timing zoomed = measure(runs, [&] {
        render(zoom);
        QPainter p(&target);
        p.drawImage(0, 0, pixels);
    });
    print("contour redraw, zoomed to a tenth", zoomed, &fill);

    // For comparison: an 8-bit index image with a colour table, converted while painted.
    QImage index(w, h, QImage::Format_Indexed8);
    // The table repeats the 32-bit palette, so Render's 8-bit indices are converted to the same
    // colours while QPainter draws them.
    QList<QRgb> table(palette, palette + graphs::kContourBackgroundIndex + 1);
    index.setColorTable(table);
    const Timing indexed = measure(runs, [&] {
        raster.Render(s.src, view, index.bits(), static_cast<std::size_t>(index.bytesPerLine()));
        QPainter p(&target);
        p.drawImage(0, 0, index);
    });
    print("same with an 8-bit index image (comparison)", indexed, &fill);

    // The whole chart window (titles, axes, legend bar) of the same size.
    gui::chart::QcpChart chart(graphs::ChartKind::Contour);
    chart.resize(w, h);
    chart.SetMainTitle("Speed (m/s)");
    chart.SetAxisTitle(graphs::Axis::Left, "Distance (m)");
    chart.SetContour(s.src);
    // Titles, data and Reinitialize run once, outside the timing; only ResetImage and PaintTo are
    // measured.
    chart.Reinitialize();
    const Timing full = measure(runs, [&] {
        chart.ResetImage();
        QCPPainter p(&target);
        chart.PaintTo(p, w, h);
    });
    print("whole contour chart window 1600x900", full, &fill);
}

void series(int runs) {
    const std::size_t n = 1000000;
    const int w = 1600, h = 900;
    std::printf("\ntime series: 3 bands of one series of %zu points each, %dx%d chart\n", n, w, h);
    std::vector<double> x(n);
    std::vector<float> y0(n), y1(n), y2(n);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t i = 0; i < n; ++i) {
        // One point per second: i / 86400 days after the start.
        x[i] = 46000.0 + double(i) / 86400.0;
        y0[i] = float(0.8 + 0.6 * std::sin(i * 2 * M_PI / 44712.0)) + noise(rng);
        // The first 2000 of every 100,000 points are set to -99999, e.g. 0 to 1999 and 100000 to
        // 101999, which gives ten gaps in the million.
        y1[i] = i % 100000 < 2000 ? -99999.0f : float(20 + std::sin(i * 2 * M_PI / 44712.0)) + noise(rng);
        // A 3000-point period gives about 333 cycles over the record, against about 22 for y0 and
        // y1.
        y2[i] = float(180 + 90 * std::sin(i * 2 * M_PI / 3000.0)) + noise(rng);
    }
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    const Timing fill = measure(runs, [&] { target.fill(QColor(255, 255, 255)); });
    print("plain QImage fill (baseline)", fill);

    gui::chart::QcpChart chart(graphs::ChartKind::Graph);
    chart.resize(w, h);
    // Only 5 timed runs, since each run hands over three million points again.
    const Timing handover = measure(5, [&] {
        chart.SetSeriesCount(3);
        chart.SetSeriesData(0, x, y0);
        chart.SetSeriesData(1, x, y1);
        chart.SetSeriesData(2, x, y2);
    });
    print("hand-over of 3 x 1,000,000 points (one copy)", handover);
    // Three bands with one entry each in per, and equal shares of 1/3.
    const int per[] = {1, 1, 1};
    const double shares[] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    chart.SetBandLayout(per, shares);
    const graphs::Rgb colours[] = {graphs::colours::Green, graphs::colours::Blue, graphs::colours::Red};
    for (int b = 0; b < 3; ++b) {
        chart.SetWorkingBand(b);
        chart.SetAxisTitle(graphs::Axis::Left, "Band " + std::to_string(b + 1));
        chart.SetSeriesLineColour(b, colours[b]);
    }
    const Timing rebuild = measure(5, [&] { chart.Reinitialize(); });
    print("re-initialise (layout + automatic ranges)", rebuild);
    const Timing redraw = measure(runs, [&] {
        QCPPainter p(&target);
        chart.PaintTo(p, w, h);
    });
    print("redraw, adaptive sampling on", redraw, &fill);

    // Adaptive sampling is turned off on every graph of the chart; only 3 timed runs, because each
    // one draws every point.
    for (int g = 0; g < chart.graphCount(); ++g) chart.graph(g)->setAdaptiveSampling(false);
    const Timing plain = measure(3, [&] {
        QCPPainter p(&target);
        chart.PaintTo(p, w, h);
    });
    print("redraw, adaptive sampling off (for comparison)", plain, &fill);
}

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, which is when Qt picks its platform plugin, so no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Optional argument: "contour" or "series" runs only that part.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int runs = 30;
    if (only.isEmpty() || only == "contour") {
        // 365 days of 144 ten-minute points: 52,560 x 40 floats, about 8.4 MB of values.
        Store year(52560, 40, 600);
        contour("contour, a year of 10-minute data", year, runs);
    }
    // Each store lives in its own block, so the year store is freed before the burst's 24,000,000
    // floats (96 MB) are allocated.
    if (only.isEmpty() || only == "contour") {
        Store burst(1000000, 24, 1);
        contour("contour, a 1-s burst", burst, runs);
    }
    // Any other argument runs no part and still returns 0.
    if (only.isEmpty() || only == "series") series(runs);
    return 0;
}
