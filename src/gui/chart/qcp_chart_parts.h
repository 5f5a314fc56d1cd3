#pragma once
// Private to the files of QcpChart: its constants, the drawing helpers and the contour layer
// that building the plot, zoom, mouse and output share.
#include <qcustomplot.h>

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QTimeZone>
#include <cmath>
#include <string>

#include "graphs/contour_raster.h"
#include "gui/chart/qcp_chart.h"

namespace gui::chart {

inline constexpr double kOleUnixEpochDays = 25569.0;   // 1970-01-01 as an OLE date
inline constexpr double kSecondsPerDay = 86400.0;
inline const QString kReadoutLayer = QStringLiteral("readout");

inline QColor toColor(graphs::Rgb c) { return QColor(graphs::RgbRed(c), graphs::RgbGreen(c), graphs::RgbBlue(c)); }

inline Qt::PenStyle penStyle(int code) {
    switch (code) {
    case 1: return Qt::DashLine;
    case 2: case 8: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

inline double penWidth(int code) { return code == 5 ? 2.0 : code == 6 ? 3.0 : 1.0; }

inline QCPScatterStyle scatterStyle(int code, const QColor& colour) {
    const QPen pen(colour, 1.0);
    const QBrush fill(colour);
    switch (code) {
    case 1: return QCPScatterStyle(QCPScatterStyle::ssCross, pen, Qt::NoBrush, 6);
    case 2: return QCPScatterStyle(QCPScatterStyle::ssDisc, pen, fill, 3);
    case 3: return QCPScatterStyle(QCPScatterStyle::ssDisc, pen, fill, 6);
    case 4: return QCPScatterStyle(QCPScatterStyle::ssSquare, pen, Qt::NoBrush, 6);
    case 5: return QCPScatterStyle(QCPScatterStyle::ssSquare, pen, fill, 6);
    case 6: return QCPScatterStyle(QCPScatterStyle::ssDiamond, pen, Qt::NoBrush, 7);
    case 7: return QCPScatterStyle(QCPScatterStyle::ssDiamond, pen, fill, 7);
    case 8: return QCPScatterStyle(QCPScatterStyle::ssTriangle, pen, Qt::NoBrush, 7);
    case 9: return QCPScatterStyle(QCPScatterStyle::ssTriangle, pen, fill, 7);
    default: return QCPScatterStyle(QCPScatterStyle::ssPlus, pen, Qt::NoBrush, 6);
    }
}

// An annotation text with its inline codes taken off.
struct AnnotationText {
    QString text;
    bool bold = false, left = false, top = false, right = false;
};

inline AnnotationText parseAnnotation(const std::string& raw) {
    AnnotationText a;
    QString s = QString::fromStdString(raw);
    while (s.size() >= 2 && s[0] == QLatin1Char('|')) {
        switch (s[1].toLatin1()) {
        case 'b': a.bold = true; break;
        case 'l': a.left = true; break;
        case 'T': a.top = true; break;
        case 'R': a.right = true; break;
        default: break;
        }
        s = s.mid(2);
    }
    a.text = s;
    return a;
}

// Date and time labels of OLE dates held as seconds since 1970 (UTC, no zone shift); the
// label shows as much of the time as the tick step needs.
class TimeTicker : public QCPAxisTickerDateTime {
public:
    TimeTicker() { setDateTimeSpec(Qt::UTC); }

protected:
    double getTickStep(const QCPRange& range) override {
        step_ = QCPAxisTickerDateTime::getTickStep(range);
        return step_;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar, int) override {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(tick * 1000.0)),
                                                           QTimeZone::utc());
        const QString date = locale.toString(t.date(), QLocale::ShortFormat);
        if (step_ >= kSecondsPerDay) return date;
        if (step_ >= 60) return date + QLatin1Char('\n') + t.toString(QStringLiteral("HH:mm"));
        if (step_ >= 1) return date + QLatin1Char('\n') + t.toString(QStringLiteral("HH:mm:ss"));
        return date + QLatin1Char('\n') + t.toString(QStringLiteral("HH:mm:ss.zzz"));
    }

private:
    double step_ = 1;
};


// Draws the contour image into the plotting area and the legend bar right of it.
class ContourLayer : public QCPLayerable {
public:
    ContourLayer(QcpChart* chart, QCPAxisRect* rect) : QCPLayerable(chart, QStringLiteral("main")), chart_(chart),
                                                       rect_(rect) {}
    void Invalidate() { valid_ = false; }

protected:
    QRect clipRect() const override { return chart_->viewport(); }
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }
    void draw(QCPPainter* painter) override;

private:
    void drawOverlay(QCPPainter* painter, const QRect& area, const graphs::ContourViewport& v);
    void drawOverlayLegend(QCPPainter* painter, const QRect& area);

    QcpChart* chart_;
    QCPAxisRect* rect_;
    graphs::ContourRaster raster_;
    graphs::ContourRaster overlayRaster_;
    QImage image_;
    QImage shown_;    // the contour with the quality-control overlay applied
    graphs::ContourViewport last_;
    bool valid_ = false;
};

// Quality-control flags the chart draws, and how they change a contour pixel: fail dims it
// towards dark grey, suspect draws dark diagonal hatching.
inline constexpr uint8_t kQartodSuspect = 3, kQartodFail = 4;
inline constexpr uint32_t kHatchRgb = 0xFF202020u;
inline uint32_t dimmed(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    auto dim = [](uint32_t c) { return c * 3 / 10 + 40; };
    return 0xFF000000u | dim(r) << 16 | dim(g) << 8 | dim(b);
}
inline bool hatched(int x, int y) { return ((x + y) % 6 + 6) % 6 < 2; }

} // namespace gui::chart
