/*
 * Implements a QCustomPlot chart for the graph models. Setters store titles, scales, series styles
 * and data and set dirty_; the plot objects are then made again from that model by rebuild, which
 * runs on construction, on every style change, and in PaintTo when the chart is dirty. Series data
 * is converted into QCustomPlot containers, with a NaN point inserted wherever a key jumps by more
 * than the data spacing so that the line breaks there. gapsBefore records those places, and
 * containerIndex and originalIndex translate between the caller's point numbers and container
 * positions for hit tests, readouts, quality marks and the data text. Contour charts keep a
 * ContourSource instead, which ContourLayer rasterises into an image cached per viewport, with an
 * optional quality-flag overlay and a colour legend bar; annotations and the readout skip the
 * rebuild and remake only their own items.
 */
#include "gui/chart/qcp_chart.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSvgGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "gui/chart/chart_customize_dialog.h"
#include "gui/chart/chart_export.h"
#include "gui/chart/qcp_chart_parts.h"

namespace gui::chart {

void ContourLayer::draw(QCPPainter* painter) {
    const QRect area = rect_->rect();
    // Cleared first so that an early return never leaves the rectangle of an earlier legend bar
    // behind.
    chart_->legendBar_ = QRect();
    if (area.width() <= 0 || area.height() <= 0) return;
    const graphs::ContourSource& src = chart_->contour_;
    if (chart_->hasContour_) {
        QCPAxis* x = rect_->axis(QCPAxis::atBottom);
        QCPAxis* y = rect_->axis(QCPAxis::atLeft);
        graphs::ContourViewport v;
        // The bottom axis holds plot keys, and fromKey turns them back into the caller's x values
        // for the raster. The right edge is left + width, one past the last pixel column, so the
        // viewport spans exactly width pixels.
        v.xLeft = chart_->fromKey(x->pixelToCoord(area.left()));
        v.xRight = chart_->fromKey(x->pixelToCoord(area.left() + area.width()));
        v.yTop = y->pixelToCoord(area.top());
        v.yBottom = y->pixelToCoord(area.top() + area.height());
        v.width = area.width();
        v.height = area.height();
        // The image is rendered again only when its size or any edge of the viewport changed, or
        // when the cache is not valid; a repaint of the same view reuses the cached pixels.
        const bool same = valid_ && image_.width() == v.width && image_.height() == v.height &&
                          last_.xLeft == v.xLeft && last_.xRight == v.xRight && last_.yTop == v.yTop &&
                          last_.yBottom == v.yBottom;
        if (!same) {
            // 32-bit pixels straight from the ramp: painting them is a copy, not a conversion.
            if (image_.width() != v.width || image_.height() != v.height)
                image_ = QImage(v.width, v.height, QImage::Format_RGB32);
            // The palette holds the ramp colours followed by the missing and background entries.
            // The 0xFF000000 makes every entry opaque in the RGB32 image.
            uint32_t palette[graphs::kContourBackgroundIndex + 1];
            for (int i = 0; i < graphs::kContourRampSize; ++i) palette[i] = 0xFF000000u | graphs::ContourRampRgb(i);
            // Missing cells are black, and areas outside the data take the plot background colour.
            palette[graphs::kContourMissingIndex] = 0xFF000000u;
            palette[graphs::kContourBackgroundIndex] = 0xFF000000u | chart_->style_.plotColour;
            // The raster writes each row at the image's own row stride, not at width × 4.
            raster_.RenderPixels(src, v, palette, reinterpret_cast<uint32_t*>(image_.bits()),
                                 static_cast<std::size_t>(image_.bytesPerLine()));
            last_ = v;
            valid_ = true;
        }
        painter->save();
        painter->setClipRect(area);
        // Scaled (high-density screens, printers) by repeating pixels: never a blended colour.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        // With an overlay, drawOverlay paints the flagged image in place of the plain one.
        if (chart_->hasOverlay_) drawOverlay(painter, area, v);
        else painter->drawImage(area.topLeft(), image_);
        if (chart_->hasOverlay_ && !chart_->overlayLegend_.empty()) drawOverlayLegend(painter, area);
        painter->restore();
    }

    // Legend bar: 64 colours, index 63 at the top, two average character widths wide, after a
    // 10-pixel strip of the desk colour; left out when the chart is under two text lines high.
    const QFontMetrics fm(chart_->chartFont(8.0 / std::max(1.0, chart_->style_.fontTenths / 10.0), true));
    if (chart_->viewport().height() < 2 * fm.height()) return;
    const int barWidth = 2 * fm.averageCharWidth();
    // The desk-coloured strip starts at the first pixel right of the plot area, and the bar
    // follows it.
    const QRect strip(area.right() + 1, area.top(), 10, area.height());
    painter->fillRect(strip, QColor::fromRgb(chart_->style_.deskColour));
    const QRect bar(strip.right() + 1, area.top(), barWidth, area.height());
    for (int i = 0; i < graphs::kContourRampSize; ++i) {
        const int k = graphs::kContourRampSize - 1 - i;   // from the top
        // Band edges are rounded from k/64 of the bar height so that the bands fill it without
        // gaps. With a bar 100 pixels high, band 0 runs from 0 to 2 (1.5625 rounded) and band 1
        // from 2 to 3, so neighbouring bands can differ by a pixel.
        const int top = bar.top() + static_cast<int>(std::lround(double(k) * bar.height() / 64.0));
        const int bottom = bar.top() + static_cast<int>(std::lround(double(k + 1) * bar.height() / 64.0));
        // On a bar shorter than 64 pixels some bands round to zero height and are skipped.
        if (bottom > top)
            painter->fillRect(QRect(bar.left(), top, bar.width(), bottom - top),
                              QColor::fromRgb(graphs::ContourRampRgb(i)));
    }
    // Set only when the bar is drawn, so it stays empty for a chart too short for the legend.
    chart_->legendBar_ = bar;
}

void ContourLayer::drawOverlay(QCPPainter* painter, const QRect& area, const graphs::ContourViewport& v) {
    graphs::ContourSource src = chart_->contour_;
    // Reuses the contour's geometry with the flag values in place of the data. Overlay values are
    // stored as `points` values per cell, hence the stride.
    src.values = chart_->overlayValues_.data();
    src.cellStride = src.points;
    src.zMin = 0;
    // With these limits the midpoints 0.5, 1.5 and 2.5 set by SetContourOverlay land on indices 0,
    // 1 and 2.
    src.zMax = graphs::kContourRampSize;   // value v → index floor(v)
    // The palette holds codes rather than colours: index 1 gives pixel value 1, index 2 gives 2,
    // and every other index gives 0, so the rendered image records each pixel's flag.
    uint32_t palette[graphs::kContourBackgroundIndex + 1] = {};
    palette[1] = 1;
    palette[2] = 2;
    QImage codes(v.width, v.height, QImage::Format_RGB32);
    overlayRaster_.RenderPixels(src, v, palette, reinterpret_cast<uint32_t*>(codes.bits()),
                                static_cast<std::size_t>(codes.bytesPerLine()));
    // Works on a copy so that the cached plain image stays valid for the next repaint.
    shown_ = image_.copy();
    for (int y = 0; y < v.height; ++y) {
        const uint32_t* c = reinterpret_cast<const uint32_t*>(codes.constScanLine(y));
        uint32_t* px = reinterpret_cast<uint32_t*>(shown_.scanLine(y));
        for (int x = 0; x < v.width; ++x) {
            // Only the low 24 bits carry the code.
            const uint32_t code = c[x] & 0xFFFFFFu;
            // Fail pixels are dimmed everywhere; suspect pixels take the hatch colour only where
            // the hatch pattern falls, so the data colour still shows between the hatch lines.
            if (code == 2) px[x] = dimmed(px[x]);
            else if (code == 1 && hatched(x, y)) px[x] = kHatchRgb;
        }
    }
    painter->drawImage(area.topLeft(), shown_);
}

void ContourLayer::drawOverlayLegend(QCPPainter* painter, const QRect& area) {
    const QFont font = chart_->chartFont(0.9);
    const QFontMetrics fm(font);
    const int sw = fm.height();   // swatch size
    const QString title = QString::fromStdString(chart_->overlayLegend_);
    const QString suspect = QStringLiteral("suspect"), fail = QStringLiteral("fail");
    // Wide enough for the title, or for both swatches, both words and the spacing between them,
    // whichever is larger, plus 8 pixels of padding.
    const int width = std::max(fm.horizontalAdvance(title),
                               2 * sw + fm.horizontalAdvance(suspect) + fm.horizontalAdvance(fail) + 3 * sw / 2) + 8;
    // Placed 6 pixels inside the top-right corner of the plot area, two text lines high plus
    // padding.
    const QRect box(area.right() - width - 6, area.top() + 6, width, 2 * fm.height() + 10);
    painter->save();
    painter->setFont(font);
    painter->setPen(QPen(QColor(0, 0, 0)));
    // Alpha 230 of 255 leaves the box nearly opaque, so the contour shows only faintly through it.
    painter->setBrush(QColor(255, 255, 255, 230));
    painter->drawRect(box);
    painter->drawText(QPoint(box.left() + 4, box.top() + 3 + fm.ascent()), title);
    const int y = box.top() + 6 + fm.height();
    // A swatch of mid-ramp colour with each treatment.
    const uint32_t base = 0xFF000000u | graphs::ContourRampRgb(graphs::kContourRampSize / 2);
    QImage swatch(sw, sw, QImage::Format_RGB32);
    for (int k = 0; k < 2; ++k) {
        for (int yy = 0; yy < sw; ++yy)
            for (int xx = 0; xx < sw; ++xx)
                swatch.setPixel(xx, yy, k == 0 ? (hatched(xx, yy) ? kHatchRgb : base) : dimmed(base));
        // The second swatch starts after the first swatch, the word "suspect" and half a swatch of
        // space.
        const int x = box.left() + 4 + (k == 0 ? 0 : sw + fm.horizontalAdvance(suspect) + sw / 2);
        painter->drawImage(QPoint(x, y), swatch);
        painter->drawText(QPoint(x + sw + 3, y + fm.ascent()), k == 0 ? suspect : fail);
    }
    painter->restore();
}

QcpChart::QcpChart(graphs::ChartKind kind, QWidget* parent) : QCustomPlot(parent), kind_(kind) {
    setMouseTracking(true);
    setNoAntialiasingOnDrag(true);
    setPlottingHint(QCP::phFastPolylines, true);
    setSelectionRectMode(QCP::srmZoom);
    setInteractions(QCP::iRangeZoom);
    // The readout layer sits just below the "overlay" layer and is buffered, so ShowReadout can
    // replot that layer alone without redrawing the plots.
    addLayer(kReadoutLayer, layer(QStringLiteral("overlay")), QCustomPlot::limBelow);
    layer(kReadoutLayer)->setMode(QCPLayer::lmBuffered);
    // Contour charts start with no grid and no legend; other kinds keep the ChartStyle defaults.
    if (kind_ == graphs::ChartKind::Contour) {
        style_.gridX = style_.gridY = false;
        style_.legend = false;
    }
    rebuild();
}

QcpChart::~QcpChart() = default;

// ---- properties --------------------------------------------------------------------------

void QcpChart::SetStyle(const ChartStyle& style) {
    // The fields that style and options share are copied into options_ to keep the two in step
    // (SetOptions copies them the other way). The chart is then rebuilt at once rather than only
    // marked dirty.
    style_ = style;
    options_.fontFamily = style.fontFamily;
    options_.deskColour = style.deskColour;
    options_.allowZoom = style.allowZoom;
    options_.allowPrint = style.allowPrint;
    options_.allowExport = style.allowExport;
    options_.allowCustomise = style.allowCustomise;
    rebuild();
}

void QcpChart::SetMainTitle(const std::string& text) { dirty_ = true; props_.SetMainTitle(text); }
void QcpChart::SetSubTitle(const std::string& text) { dirty_ = true; props_.SetSubTitle(text); }
void QcpChart::SetXAxisTitle(const std::string& text) { dirty_ = true; props_.SetAxisTitle(graphs::Axis::X, text); }

// A negative count gives no series. Growing the count keeps the existing series and appends
// default ones.
void QcpChart::SetSeriesCount(int count) { dirty_ = true; series_.resize(static_cast<std::size_t>(std::max(0, count))); }

void QcpChart::SetSeriesData(int series, std::span<const double> x, std::span<const float> y) {
    // An out-of-range series index is ignored.
    if (series < 0 || series >= SeriesCount()) return;
    SeriesModel& s = series_[static_cast<std::size_t>(series)];
    dirty_ = true;
    if (kind_ == graphs::ChartKind::Contour) {   // the contour draws from its source
        // Only the count is kept, so point-number checks still work; the values are drawn from the
        // ContourSource.
        s.count = std::min(x.size(), y.size());
        return;
    }
    convertSeries(s, x, y);
}

void QcpChart::convertSeries(SeriesModel& s, std::span<const double> x, std::span<const float> y) {
    const std::size_t n = std::min(x.size(), y.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The y values are floats, so the null marker is compared at float precision; a double marker
    // would not compare equal to its own float rounding.
    const float nullF = static_cast<float>(null_);
    s.count = n;
    s.gapsBefore.clear();
    s.reversed = false;
    QVector<QCPGraphData> v;
    v.reserve(static_cast<qsizetype>(n));
    bool sorted = true;
    if (layout_ == graphs::DataLayout::Profile) {
        // Keys are the profile positions; a profile running downwards is stored reversed.
        s.reversed = n > 1 && y[0] > y[n - 1];
        double prev = -std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = s.reversed ? n - 1 - j : j;
            double key = y[i];
            // A null or non-finite position takes the previous key, or 0 before the first finite
            // one, so it does not break the key order; a null position also makes the value NaN.
            if (y[i] == nullF || !std::isfinite(key)) key = std::isfinite(prev) ? prev : 0.0;
            const double value = (x[i] == null_ || !std::isfinite(x[i]) || y[i] == nullF) ? nan : x[i];
            if (key < prev) sorted = false;
            prev = key;
            v.append(QCPGraphData(key, value));
        }
    } else {
        // For a time axis, spacing_ is multiplied by kSecondsPerDay to match the keys that toKey
        // produces.
        const double spacingKey = xIsTime() ? spacing_ * kSecondsPerDay : spacing_;
        double prev = 0;
        bool havePrev = false;
        // The first valid x seeds prev, so leading null x values take that key rather than 0 and
        // no gap is inserted before the first point.
        for (std::size_t i = 0; i < n && !havePrev; ++i)
            if (x[i] != null_ && std::isfinite(x[i])) {
                prev = toKey(x[i]);
                havePrev = true;
            }
        for (std::size_t i = 0; i < n; ++i) {
            const bool nullX = x[i] == null_ || !std::isfinite(x[i]);
            const double key = nullX ? prev : toKey(x[i]);
            // When a key jumps by more than the spacing, a NaN point at the previous key is
            // inserted before point i to break the line, and i is recorded. With spacing 10 and
            // keys 0, 5, 30, the container holds 0, 5, 5 (NaN), 30 and gapsBefore is {2}.
            if (i > 0 && spacingKey > 0 && key - prev > spacingKey) {
                v.append(QCPGraphData(prev, nan));
                s.gapsBefore.push_back(i);
            }
            // Keys out of order make the container sort its data instead of taking the order as
            // given.
            if (key < prev) sorted = false;
            const double value = (nullX || y[i] == nullF || std::isnan(y[i])) ? nan : static_cast<double>(y[i]);
            v.append(QCPGraphData(key, value));
            prev = key;
        }
    }
    // The container is created on first use and refilled on later calls.
    if (!s.data) s.data = QSharedPointer<QCPGraphDataContainer>::create();
    s.data->set(v, sorted);   // shares the vector: the only copy of the caller's data
}

void QcpChart::insertSpacingGaps(SeriesModel& s) {
    // Profiles and reversed series never carry gap points, and a series without data has nothing
    // to redo.
    if (!s.data || s.reversed || layout_ == graphs::DataLayout::Profile) return;
    const double spacingKey = xIsTime() ? spacing_ * kSecondsPerDay : spacing_;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QVector<QCPGraphData> v;
    v.reserve(s.data->size());
    std::vector<std::size_t> gaps;
    std::size_t g = 0, orig = 0;
    double prev = 0;
    // Walks the old container, skipping its old gap points, checks the remaining points against
    // the new spacing, and records new gaps by original index.
    for (int ci = 0; ci < s.data->size(); ++ci) {
        // The k-th old gap sits at container index gapsBefore[k] + k, because each earlier gap
        // shifted it by one: gapsBefore {2, 5} puts the gap points at 2 and 6.
        if (g < s.gapsBefore.size() && static_cast<std::size_t>(ci) == s.gapsBefore[g] + g) {
            ++g;   // a gap point of the old spacing
            continue;
        }
        const QCPGraphData& d = *(s.data->constBegin() + ci);
        // orig > 0: no gap is ever placed before the first real point.
        if (orig > 0 && spacingKey > 0 && d.key - prev > spacingKey) {
            v.append(QCPGraphData(prev, nan));
            gaps.push_back(orig);
        }
        v.append(d);
        prev = d.key;
        ++orig;
    }
    s.gapsBefore = std::move(gaps);
    // Passed as sorted, because the points keep the old container's order and each gap point
    // repeats the key before it.
    s.data->set(v, true);
}

double QcpChart::XValue(std::size_t point) const {
    if (kind_ == graphs::ChartKind::Contour) {
        // Contour charts answer from the source's time array; an out-of-range point, or a source
        // without times, gives null_.
        if (hasContour_ && contour_.times && point < contour_.points) return contour_.times[point];
        return null_;
    }
    // Only the first series is consulted for the x value.
    if (series_.empty()) return null_;
    const SeriesModel& s = series_.front();
    if (!s.data || point >= s.count) return null_;
    // Maps the caller's point number to its container position, past any gap points.
    const std::size_t ci = containerIndex(s, point);
    if (ci >= static_cast<std::size_t>(s.data->size())) return null_;
    const QCPGraphData& d = *(s.data->constBegin() + static_cast<int>(ci));
    // In a profile the keys are positions, so the caller's x is the stored value, with NaN turned
    // back into null_.
    if (layout_ == graphs::DataLayout::Profile) return std::isnan(d.value) ? null_ : d.value;
    return fromKey(d.key);
}

void QcpChart::SetDataLayout(graphs::DataLayout layout) {
    // Marks dirty only when the layout actually changes, and keeps an earlier dirty flag.
    dirty_ = dirty_ || layout != layout_;
    layout_ = layout;
}

void QcpChart::SetDataSpacing(double spacing) {
    // An unchanged spacing returns early, so the containers are not walked again.
    if (spacing == spacing_) return;
    spacing_ = spacing;
    dirty_ = true;
    // Series already converted get their gap points redone for the new spacing.
    for (SeriesModel& s : series_) insertSpacingGaps(s);
}

void QcpChart::SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) {
    dirty_ = true;
    props_.SetBandLayout(seriesPerBand, heightShares);
}

void QcpChart::SetWorkingBand(int band) { props_.SetWorkingBand(band); }

void QcpChart::SetRightAxisSeries(int count) {
    props_.SetRightAxisSeries(count);
    dirty_ = true;
}

void QcpChart::SetAxisTitle(graphs::Axis axis, const std::string& text) {
    dirty_ = true;
    props_.SetAxisTitle(axis, text);
}

void QcpChart::SetScaleControl(graphs::Axis axis, int control) {
    dirty_ = true;
    props_.SetScaleControl(axis, control);
}

void QcpChart::SetScaleLimits(graphs::Axis axis, double minimum, double maximum) {
    dirty_ = true;
    props_.SetScaleLimits(axis, minimum, maximum);
}

void QcpChart::SetScaleType(graphs::Axis axis, int type) {
    dirty_ = true;
    props_.SetScaleType(axis, type);
}

void QcpChart::SetYInverted(bool inverted) {
    dirty_ = true;
    props_.SetYInverted(inverted);
}

// Each generated setter ignores an out-of-range series but still marks the chart dirty.
#define TIDALIS_SERIES_SETTER(Name, Field, Type)                                   \
    void QcpChart::Name(int series, Type value) {                                  \
        if (series >= 0 && series < SeriesCount())                                 \
            series_[static_cast<std::size_t>(series)].Field = value;               \
        dirty_ = true;                                                             \
    }
TIDALIS_SERIES_SETTER(SetSeriesLineColour, lineColour, graphs::Rgb)
TIDALIS_SERIES_SETTER(SetSeriesPointColour, pointColour, graphs::Rgb)
TIDALIS_SERIES_SETTER(SetSeriesLineStyle, lineStyle, int)
TIDALIS_SERIES_SETTER(SetSeriesPointStyle, pointStyle, int)
TIDALIS_SERIES_SETTER(SetSeriesMethod, method, int)
#undef TIDALIS_SERIES_SETTER

void QcpChart::SetSeriesLabel(int series, const std::string& text) {
    if (series >= 0 && series < SeriesCount()) series_[static_cast<std::size_t>(series)].label = text;
    dirty_ = true;
}

// Every series is cleared first, so any series missing from the list is hidden; invalid indices in
// the list are skipped.
void QcpChart::SetDrawnSeries(std::span<const int> list) {
    dirty_ = true;
    for (SeriesModel& s : series_) s.drawn = false;
    for (int i : list)
        if (i >= 0 && i < SeriesCount()) series_[static_cast<std::size_t>(i)].drawn = true;
}

void QcpChart::SetLegendSeries(std::span<const int> list) {
    dirty_ = true;
    for (SeriesModel& s : series_) s.inLegend = false;
    for (int i : list)
        if (i >= 0 && i < SeriesCount()) series_[static_cast<std::size_t>(i)].inLegend = true;
}

// Annotation setters do not set dirty_; refreshAnnotations remakes only the annotation items.
void QcpChart::SetHorizontalAnnotations(std::span<const graphs::LineAnnotation> lines) {
    hLines_.assign(lines.begin(), lines.end());
    refreshAnnotations();
}

void QcpChart::SetVerticalAnnotations(std::span<const graphs::LineAnnotation> lines) {
    vLines_.assign(lines.begin(), lines.end());
    refreshAnnotations();
}

void QcpChart::ShowAnnotations(bool show) {
    style_.annotations = show;
    refreshAnnotations();
}

void QcpChart::SetAnnotationTextSize(int percent) {
    // Clamped to the same 25 to 400 percent that the dialog offers and the decoder accepts.
    style_.annotationPercent = std::clamp(percent, 25, 400);
    refreshAnnotations();
}

// Annotations change often (cursor, playback marker, selections): only their items are made
// again, and the chart repaints at the next turn of the event loop.
void QcpChart::refreshAnnotations() {
    // The previous items are removed from the plot before the list is cleared, so none of them is
    // left drawn.
    for (QCPAbstractItem* item : annotationItems_) removeItem(item);
    annotationItems_.clear();
    applyAnnotations();
    // Queued, so several annotation changes within one event-loop turn cause a single repaint.
    replot(QCustomPlot::rpQueuedReplot);
}

void QcpChart::SetOptions(const graphs::ChartOptions& options) {
    // Unlike SetStyle, this only marks the chart dirty. The shared fields are copied into style_
    // so that SaveState writes them.
    options_ = options;
    dirty_ = true;
    style_.fontFamily = options.fontFamily;
    style_.deskColour = options.deskColour;
    style_.allowZoom = options.allowZoom;
    style_.allowPrint = options.allowPrint;
    style_.allowExport = options.allowExport;
    style_.allowCustomise = options.allowCustomise;
}

void QcpChart::SetContextMenu(std::span<const graphs::ChartMenuItem> items) { menu_.assign(items.begin(), items.end()); }

void QcpChart::SetMenuItemChecked(int index, bool checked) {
    if (index >= 0 && index < static_cast<int>(menu_.size())) menu_[static_cast<std::size_t>(index)].checked = checked;
}

void QcpChart::SetContour(const graphs::ContourSource& source) {
    contour_ = source;
    // A source without values, points or cells counts as no contour; draw then paints only the
    // legend bar.
    hasContour_ = source.values != nullptr && source.points > 0 && source.cells > 0;
    dirty_ = true;
    // Drops the layer's cached image so the next draw renders from the new source.
    if (contourLayer_) contourLayer_->Invalidate();
}

void QcpChart::ClearContour() {
    contour_ = graphs::ContourSource();
    hasContour_ = false;
    dirty_ = true;
    if (contourLayer_) contourLayer_->Invalidate();
}

void QcpChart::SetContourOverlay(const graphs::ContourOverlay& overlay) {
    // One flag byte per point per cell, the same shape as the contour values.
    const std::size_t n = overlay.points * overlay.cells;
    hasOverlay_ = overlay.flags != nullptr && n > 0;
    overlayValues_.resize(hasOverlay_ ? n : 0);
    for (std::size_t i = 0; i < overlayValues_.size(); ++i) {
        const uint8_t f = overlay.flags[i];
        // Each flag becomes the midpoint of its overlay index: fail 2.5, suspect 1.5 and anything
        // else 0.5. drawOverlay turns these into codes 2, 1 and 0.
        overlayValues_[i] = f == kQartodFail ? 2.5f : f == kQartodSuspect ? 1.5f : 0.5f;
    }
    overlayLegend_ = overlay.legend;
    if (contourLayer_) contourLayer_->Invalidate();
    // Replots only when there is a contour to lay the overlay on.
    if (hasContour_) replot(QCustomPlot::rpQueuedReplot);
}

void QcpChart::ClearContourOverlay() {
    // With no overlay there is nothing to clear and no replot.
    if (!hasOverlay_) return;
    hasOverlay_ = false;
    overlayValues_.clear();
    overlayLegend_.clear();
    if (contourLayer_) contourLayer_->Invalidate();
    replot(QCustomPlot::rpQueuedReplot);
}

void QcpChart::SetSeriesFlags(int series, std::span<const uint8_t> flags) {
    if (series < 0 || series >= SeriesCount()) return;
    SeriesModel& s = series_[static_cast<std::size_t>(series)];
    const bool had = s.suspectMarks || s.failMarks;
    s.suspectMarks.reset();
    s.failMarks.reset();
    // Marks are made only for series kept in original order; a reversed profile gets none.
    if (!flags.empty() && s.data && !s.reversed) {
        // Walk the stored points, skipping the gap points inserted between them.
        QVector<QCPGraphData> suspect, fail;
        std::size_t orig = 0, g = 0;
        bool gapTaken = false;
        for (auto it = s.data->constBegin(); it != s.data->constEnd() && orig < s.count; ++it) {
            // gapsBefore[g] == orig means a gap point stands before original point orig. It is
            // skipped once, gapTaken stops it being skipped again, and g advances after the real
            // point is counted.
            if (g < s.gapsBefore.size() && s.gapsBefore[g] == orig && !gapTaken) {
                gapTaken = true;
                continue;
            }
            // Points with NaN values are not drawn, so they get no mark; points beyond the end of
            // the flag list stay unmarked.
            if (orig < flags.size() && !std::isnan(it->value)) {
                if (flags[orig] == kQartodFail) fail.append(*it);
                else if (flags[orig] == kQartodSuspect) suspect.append(*it);
            }
            ++orig;
            if (gapTaken) {
                ++g;
                gapTaken = false;
            }
        }
        if (!suspect.isEmpty()) {
            s.suspectMarks = QSharedPointer<QCPGraphDataContainer>::create();
            s.suspectMarks->set(suspect, true);
        }
        if (!fail.isEmpty()) {
            s.failMarks = QSharedPointer<QCPGraphDataContainer>::create();
            s.failMarks->set(fail, true);
        }
    }
    // Dirty only when marks existed before or exist now, so a call that clears nothing causes no
    // rebuild.
    if (had || s.suspectMarks || s.failMarks) dirty_ = true;
}

std::pair<int, int> QcpChart::SeriesFlagMarks(int series) const {
    if (series < 0 || series >= SeriesCount()) return {0, 0};
    const SeriesModel& s = series_[static_cast<std::size_t>(series)];
    // Returns the counts of suspect and fail marks, each 0 when that container is absent.
    return {s.suspectMarks ? s.suspectMarks->size() : 0, s.failMarks ? s.failMarks->size() : 0};
}

void QcpChart::ShowReadout(const std::string& text) {
    // The text is kept in readout_ even when there is no item yet.
    readout_ = text;
    if (!readoutItem_) return;
    readoutItem_->setText(QString::fromStdString(text));
    // Empty text hides the item.
    readoutItem_->setVisible(!text.empty());
    // Only the buffered readout layer is replotted; the plots below it are not redrawn.
    if (QCPLayer* l = layer(kReadoutLayer)) l->replot();
}

// ---- queries -------------------------------------------------------------------------------

int QcpChart::bandOfPixel(QPoint p) const {
    // Returns -1 for a pixel outside every band's axis rect; the first rect that contains it wins.
    for (std::size_t b = 0; b < rects_.size(); ++b)
        if (rects_[b]->rect().contains(p)) return static_cast<int>(b);
    return -1;
}

graphs::ChartRect QcpChart::BandRect(int band) const {
    const QCPAxisRect* r = BandAxisRect(band);
    if (!r) return {};
    const QRect q = r->rect();
    // Returns left, top, right and bottom, with right and bottom one past the last pixel.
    return {q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
}

bool QcpChart::PixelToPlot(int pixelX, int pixelY, int band, double& x, double& y) const {
    // The pixel must lie inside some band, but it is converted with the axes of `band`, which need
    // not be the band under the pixel.
    if (bandOfPixel(QPoint(pixelX, pixelY)) < 0) return false;
    const QCPAxisRect* r = BandAxisRect(band);
    if (!r) return false;
    x = fromKey(r->axis(QCPAxis::atBottom)->pixelToCoord(pixelX));
    y = r->axis(QCPAxis::atLeft)->pixelToCoord(pixelY);
    return true;
}

std::size_t QcpChart::containerIndex(const SeriesModel& s, std::size_t point) const {
    // A reversed series is stored back to front with no gaps, so point p sits at count - 1 - p.
    if (s.reversed) return s.count - 1 - point;
    // Adds the number of gaps recorded at or before `point`: with gapsBefore {2}, point 2 sits at
    // container index 3.
    const auto before = std::upper_bound(s.gapsBefore.begin(), s.gapsBefore.end(), point) - s.gapsBefore.begin();
    return point + static_cast<std::size_t>(before);
}

long QcpChart::originalIndex(const SeriesModel& s, int ci) const {
    if (ci < 0) return -1;
    if (s.reversed) return static_cast<long>(s.count) - 1 - ci;
    // Gap k sits at container index gapsBefore[k] + k.
    std::size_t lo = 0, hi = s.gapsBefore.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (s.gapsBefore[mid] + mid <= static_cast<std::size_t>(ci)) lo = mid + 1;
        else hi = mid;
    }
    return std::max(0L, static_cast<long>(ci) - static_cast<long>(lo));
}

long QcpChart::nearestPoint(int series, double key) const {
    if (series < 0 || series >= SeriesCount()) return -1;
    const SeriesModel& s = series_[static_cast<std::size_t>(series)];
    if (!s.data || s.data->isEmpty()) return -1;
    // findBegin without range expansion gives the first point whose key is not below `key`.
    auto it = s.data->findBegin(key, false);
    const auto begin = s.data->constBegin(), end = s.data->constEnd();
    // A key beyond the last point falls back to the last point.
    if (it == end) it = end - 1;
    // The point before is taken when it is as close or closer, so a tie goes to the lower key.
    if (it != begin && std::abs((it - 1)->key - key) <= std::abs(it->key - key)) --it;
    // Clamped so the result never passes the last original point.
    return std::min<long>(originalIndex(s, static_cast<int>(it - begin)), static_cast<long>(s.count) - 1);
}

graphs::ChartHit QcpChart::HitTest(int pixelX, int pixelY) const {
    graphs::ChartHit hit;
    const QPoint p(pixelX, pixelY);
    hit.band = bandOfPixel(p);
    if (hit.band < 0) return hit;
    QCPAxisRect* r = rects_[static_cast<std::size_t>(hit.band)];
    // Contour charts report the cell as the series and the time point as the point, found by the
    // raster's lookup at the plot coordinates.
    if (kind_ == graphs::ChartKind::Contour) {
        std::size_t point = 0;
        unsigned cell = 0;
        const double x = fromKey(r->axis(QCPAxis::atBottom)->pixelToCoord(pixelX));
        const double y = r->axis(QCPAxis::atLeft)->pixelToCoord(pixelY);
        if (hasContour_ && graphs::ContourRaster::CellAt(contour_, x, y, point, cell)) {
            hit.series = static_cast<int>(cell);
            hit.point = static_cast<long>(point);
        }
        return hit;
    }
    // Only graphs within 8 pixels count; the closest visible graph of this band wins, and graphs
    // of other bands are skipped.
    double best = 8.0;   // pixels
    for (std::size_t i = 0; i < graphs_.size(); ++i) {
        QCPGraph* g = graphs_[i];
        if (!g->visible() || g->keyAxis()->axisRect() != r) continue;
        const double d = g->selectTest(QPointF(p), false);
        if (d >= 0 && d < best) {
            best = d;
            hit.series = static_cast<int>(i);
        }
    }
    // With no graph near enough, the nearest point is still looked up on the first series, so a
    // click away from every line still gives a point number.
    const int s = hit.series >= 0 ? hit.series : 0;
    if (s < static_cast<int>(graphs_.size())) {
        QCPAxis* k = graphs_[static_cast<std::size_t>(s)]->keyAxis();
        // The pixel along the key axis is used: x for a horizontal key axis, y for a vertical one.
        hit.point = nearestPoint(s, k->pixelToCoord(k->orientation() == Qt::Horizontal ? pixelX : pixelY));
    }
    return hit;
}

// ---- dialogs and output --------------------------------------------------------------------

bool QcpChart::ShowCustomizeDialog() {
    // Edits a copy, so a cancelled dialog leaves style_ untouched.
    ChartStyle s = style_;
    if (!EditChartStyle(this, s)) return false;
    SetStyle(s);
    replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void QcpChart::PaintTo(QCPPainter& painter, int width, int height) {
    // A width or height of zero or less means the widget's own size.
    if (width <= 0) width = this->width();
    if (height <= 0) height = this->height();
    // A dirty model is rebuilt first, so the picture matches the latest setters.
    if (dirty_) rebuild();
    // The contour cache is dropped before painting, because the target size differs from the
    // screen. It is dropped again afterwards, so the next screen paint does not reuse an image
    // made for the other size.
    if (contourLayer_) contourLayer_->Invalidate();
    toPainter(&painter, width, height);
    if (contourLayer_) contourLayer_->Invalidate();
    setViewport(rect());   // back to the widget's own geometry (a hidden widget gets no resize event)
    updateLayout();
}

QImage QcpChart::RenderImage(int width, int height) {
    if (width <= 0) width = this->width();
    if (height <= 0) height = this->height();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Filled with the desk colour first, so any area the plot leaves unpainted shows that colour
    // rather than transparency.
    image.fill(QColor::fromRgb(style_.deskColour));
    QCPPainter painter(&image);
    PaintTo(painter, width, height);
    painter.end();
    return image;
}

QByteArray QcpChart::RenderSvg(int width, int height) {
    if (width <= 0) width = this->width();
    if (height <= 0) height = this->height();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(width, height));
    svg.setViewBox(QRect(0, 0, width, height));
    svg.setTitle(QString::fromStdString(props_.MainTitle()));
    QCPPainter painter;
    // Returns an empty array if painting cannot begin; SavePicture and the clipboard both treat
    // empty as no SVG.
    if (!painter.begin(&svg)) return {};
    // Vectorized mode is QCustomPlot's painter mode for vector outputs such as SVG, PDF and
    // printers.
    painter.setMode(QCPPainter::pmVectorized);
    PaintTo(painter, width, height);
    painter.end();
    return bytes;
}

bool QcpChart::savePdf(const QString& path, int width, int height) {
    QPdfWriter writer(path);
    // At 72 dots per inch one point is one pixel, so a page of width × height points holds the
    // chart at its pixel size with no margins.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QString::fromStdString(props_.MainTitle()));
    QCPPainter painter;
    if (!painter.begin(&writer)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    PaintTo(painter, width, height);
    // The result of end() reports whether the PDF was finished.
    return painter.end();
}

bool QcpChart::SavePicture(const std::string& path, graphs::PictureFormat format, int width, int height) {
    if (width <= 0) width = this->width();
    if (height <= 0) height = this->height();
    const QString file = QString::fromStdString(path);
    {   // a folder that cannot be written fails here, not half way through
        QFile probe(file);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    }
    switch (format) {
    case graphs::PictureFormat::Svg: {
        const QByteArray svg = RenderSvg(width, height);
        QFile f(file);
        return !svg.isEmpty() && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(svg) == svg.size() &&
               f.flush();
    }
    case graphs::PictureFormat::Pdf:
        // A PDF also counts as written only if the file is not empty.
        return savePdf(file, width, height) && QFileInfo(file).size() > 0;
    case graphs::PictureFormat::Png: return RenderImage(width, height).save(file, "PNG");
    // BMP and JPG are written from the image converted to plain RGB32; JPG uses quality 90.
    case graphs::PictureFormat::Bmp: return RenderImage(width, height).convertToFormat(QImage::Format_RGB32).save(file, "BMP");
    case graphs::PictureFormat::Jpg: return RenderImage(width, height).convertToFormat(QImage::Format_RGB32).save(file, "JPG", 90);
    }
    return false;
}

bool QcpChart::ShowExportDialog() {
    const std::optional<ChartExportChoice> choice = AskChartExport(this);
    if (!choice) return false;
    switch (*choice) {
    case ChartExportChoice::PictureToClipboard: return CopyPictureToClipboard(false);
    case ChartExportChoice::DataToClipboard: return CopyDataToClipboard();
    case ChartExportChoice::Printer: return Print();
    case ChartExportChoice::File: break;
    }
    // The file choice goes to the file dialog.
    return saveWithFileDialog();
}

bool QcpChart::saveWithFileDialog() {
    const QString png = tr("PNG image (*.png)"), svg = tr("SVG picture (*.svg)"), pdf = tr("PDF document (*.pdf)"),
                  dat = tr("Data text (*.dat *.txt)");
    // filter starts as PNG, which makes it the preselected type; the dialog writes the chosen
    // filter back.
    QString filter = png;
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Data"), QString(),
                                                      png + ";;" + svg + ";;" + pdf + ";;" + dat, &filter);
    if (path.isEmpty()) return false;
    QString file = path;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // An extension is added only when the name has none. A name with another extension is kept as
    // typed and written in the chosen format.
    auto ensure = [&](const char* ext) {
        if (suffix.isEmpty()) file += QLatin1Char('.') + QLatin1String(ext);
    };
    bool ok;
    // The chosen filter or the typed extension picks the format, checked in the order data, SVG,
    // PDF, PNG: with the PNG filter and a name ending .pdf, the file is written as PDF.
    if (filter == dat || suffix == "dat" || suffix == "txt") {
        ensure("dat");
        ok = SaveDataToFile(file.toStdString());
    } else if (filter == svg || suffix == "svg") {
        ensure("svg");
        ok = SavePicture(file.toStdString(), graphs::PictureFormat::Svg, 0, 0);
    } else if (filter == pdf || suffix == "pdf") {
        ensure("pdf");
        ok = SavePicture(file.toStdString(), graphs::PictureFormat::Pdf, 0, 0);
    } else {
        ensure("png");
        ok = SavePicture(file.toStdString(), graphs::PictureFormat::Png, 0, 0);
    }
    if (!ok) QMessageBox::warning(this, tr("Export Data"), tr("Unable to write %1").arg(file));
    return ok;
}

bool QcpChart::Print() {
    // The program's printer keeps the page set-up; without one the chart's shape chooses.
    QPrinter& printer = ProgramPrinter();
    // An 800 × 600 window prints landscape and a 600 × 800 one portrait; a square window prints
    // landscape.
    if (!PageSetUpConfirmed())
        printer.setPageOrientation(width() >= height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print"));
    if (dialog.exec() != QDialog::Accepted) return false;
    QCPPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.setMode(QCPPainter::pmVectorized);
    // The chart at its window's proportions, as large as the page allows.
    const QRect page = painter.viewport();
    // Kept at least 1, so a zero-size widget cannot cause a division by zero.
    const int w = std::max(1, width()), h = std::max(1, height());
    // One scale for both axes keeps the window's proportions: an 800 × 600 chart on a 4800 × 7000
    // page viewport is scaled by 6 and fills the width.
    const double scale = std::min(page.width() / double(w), page.height() / double(h));
    painter.scale(scale, scale);
    PaintTo(painter, w, h);
    return painter.end();
}

bool QcpChart::CopyPictureToClipboard(bool) {
    // Both pictures whatever was asked: the program that pastes takes the one it reads.
    PutPictureOnClipboard(RenderImage(), RenderSvg());
    return true;
}

std::string QcpChart::DataText() const {
    std::vector<graphs::ChartSeriesData> list;
    if (kind_ == graphs::ChartKind::Contour) {
        // A contour without a time array has no x values, so it gives no text.
        if (!hasContour_ || !contour_.times) return {};
        for (unsigned c = 0; c < contour_.cells; ++c) {
            graphs::ChartSeriesData d;
            // Each cell takes the label of the series with the same index when there is one,
            // otherwise "Cell n" counted from 1.
            d.label = c < series_.size() ? series_[c].label : "Cell " + std::to_string(c + 1);
            d.x = std::span<const double>(contour_.times, contour_.points);
            // Cell c's values start c × cellStride into the value array.
            d.y = std::span<const float>(contour_.values + static_cast<std::size_t>(c) * contour_.cellStride,
                                         contour_.points);
            list.push_back(std::move(d));
        }
        return graphs::ChartDataText(list, graphs::DataLayout::TimeSeries, null_);
    }
    // Back from the plot's containers to the caller's points (gap points dropped).
    std::vector<std::vector<double>> xs(series_.size());
    std::vector<std::vector<float>> ys(series_.size());
    const bool profile = layout_ == graphs::DataLayout::Profile;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const SeriesModel& s = series_[i];
        // A series with no data is left out of the list.
        if (!s.data) continue;
        xs[i].reserve(s.count);
        ys[i].reserve(s.count);
        for (std::size_t p = 0; p < s.count; ++p) {
            const std::size_t ci = containerIndex(s, p);
            // Stops if the mapping runs past the container, leaving a shorter column.
            if (ci >= static_cast<std::size_t>(s.data->size())) break;
            const QCPGraphData& d = *(s.data->constBegin() + static_cast<int>(ci));
            if (profile) {
                // Profiles swap back: the stored value is the caller's x and the key is the
                // position, with NaN returned to null_.
                xs[i].push_back(std::isnan(d.value) ? null_ : d.value);
                ys[i].push_back(static_cast<float>(d.key));
            } else {
                xs[i].push_back(fromKey(d.key));
                ys[i].push_back(std::isnan(d.value) ? static_cast<float>(null_) : static_cast<float>(d.value));
            }
        }
        // The spans in the list point into xs and ys, which stay alive until ChartDataText has
        // run.
        list.push_back({s.label, xs[i], ys[i]});
    }
    return graphs::ChartDataText(list, layout_, null_);
}

bool QcpChart::CopyDataToClipboard() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(DataText()));
    return true;
}

bool QcpChart::SaveDataToFile(const std::string& path) {
    // Binary mode writes the text bytes unchanged, with no newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string text = DataText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the check makes a failed final flush show in the stream state.
    out.close();
    return static_cast<bool>(out);
}

std::vector<uint8_t> QcpChart::SaveState() const { return EncodeChartStyle(style_); }

bool QcpChart::LoadState(std::span<const uint8_t> block) {
    const std::optional<ChartStyle> s = DecodeChartStyle(block);
    // Returns false and changes nothing when the block is rejected.
    if (!s) return false;
    SetStyle(*s);
    // Resets the viewport to the widget's geometry and lays the chart out now, as PaintTo does, so
    // a window not yet shown still gets the layout for the restored style.
    setViewport(rect());
    updateLayout();
    return true;
}

} // namespace gui::chart
