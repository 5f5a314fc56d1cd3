// QcpChart: building the plot from its properties (axis rects, graphs, ranges, style, annotations).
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

// Builds the QCustomPlot scene for a QcpChart from its stored properties, style, series and
// annotations. rebuild clears everything and then fills the layout from the top down: title rows,
// one axis rect per band (a single rect for a contour), an optional legend row, then graphs or a
// contour layer, annotation items, a readout label, styling and finally axis ranges, restoring any
// captured zoom. All bands share one x range: each band's bottom-axis rangeChanged signal is
// connected to syncXRanges, which copies the range to every band and is guarded by syncingX_. When
// x is time, toKey and fromKey convert between day values and the seconds keys the plot uses.
// updateLayout runs after every base layout pass and adjusts the band rows' stretch factors so
// that the plotting areas, rather than the whole rows, get the band shares of the height.
bool QcpChart::xIsTime() const {
    return kind_ == graphs::ChartKind::Contour || layout_ == graphs::DataLayout::TimeSeries;
}

// Time x values are shifted by kOleUnixEpochDays and scaled by kSecondsPerDay, so x =
// kOleUnixEpochDays + 1.5 becomes 1.5 * kSecondsPerDay. Other x values pass through unchanged, and
// fromKey below is the exact inverse.
double QcpChart::toKey(double x) const { return xIsTime() ? (x - kOleUnixEpochDays) * kSecondsPerDay : x; }
double QcpChart::fromKey(double key) const { return xIsTime() ? key / kSecondsPerDay + kOleUnixEpochDays : key; }

// style_.fontTenths is in tenths of a point and is multiplied by scale, with a floor of 1 point;
// fontTenths 90 at scale 1.25 gives 11.25 pt.
QFont QcpChart::chartFont(double scale, bool bold) const {
    QFont f(QString::fromStdString(style_.fontFamily));
    f.setPointSizeF(std::max(1.0, style_.fontTenths / 10.0 * scale));
    f.setBold(bold);
    return f;
}

// The viewport and layout are set straight after the rebuild so that the new elements have sizes
// before anything is drawn.
void QcpChart::Reinitialize() {
    rebuild();
    setViewport(rect());
    updateLayout();
}

// Only the contour layer keeps a cached image, so for graph charts this does nothing.
void QcpChart::ResetImage() {
    if (contourLayer_) contourLayer_->Invalidate();
}

// The rebuild happens only when dirty_ is set; the queued replot lets several calls in a row merge
// into a single repaint.
void QcpChart::Repaint() {
    if (dirty_) Reinitialize();
    replot(QCustomPlot::rpQueuedReplot);
}

// Order matters: ranges come last because dataRange reads the graphs created earlier, and the zoom
// has to be captured before clearPlot empties rects_.
void QcpChart::rebuild() {
    // Keep a zoom across the rebuild.
    std::optional<ZoomState> zoom;
    // A zoom is captured only when the user has zoomed, that is when zoomStack_ is non-empty.
    if (!zoomStack_.empty() && !rects_.empty()) zoom = captureZoom();
    // The old band count is compared after the rebuild to decide whether the per-band zoom still
    // fits the new rects.
    const std::size_t oldBands = rects_.size();

    clearPlot();
    int row = addTitles(0);
    row = addBandRects(row);
    // addLegend advances row when it inserts a legend, so the stretch loop below also flattens the
    // legend row.
    QCPLegend* legendBox = addLegend(row);
    // Only the bands grow with the chart.
    for (int r = 0; r < row; ++r)
        if (std::find(bandRows_.begin(), bandRows_.end(), r) == bandRows_.end())
            plotLayout()->setRowStretchFactor(r, 0.001);

    // A contour chart gets no graphs; its single rect is painted by a ContourLayer instead.
    if (kind_ != graphs::ChartKind::Contour) addSeriesGraphs(legendBox);
    else contourLayer_ = new ContourLayer(this, rects_.front());

    applyAnnotations();
    addReadout();

    applyStyle();
    applyRanges();
    // With the same band count the whole zoom is restored. Otherwise only the x range is reapplied
    // to every band, because per-band y ranges no longer map onto the new rects.
    if (zoom && rects_.size() == oldBands) restoreZoom(*zoom);
    else if (zoom) {
        syncXRanges(zoom->x);
        rects_.front()->axis(QCPAxis::atBottom)->setRange(zoom->x);
    }
}

// Resets dirty_ and deletes all items and plottables, nulling the raw pointers that referred to
// them. The contour layer is deleted explicitly, while marginGroup_ is created once and reused
// across rebuilds.
void QcpChart::clearPlot() {
    dirty_ = false;
    clearItems();
    annotationItems_.clear();
    clearPlottables();
    readoutItem_ = nullptr;
    delete contourLayer_;
    contourLayer_ = nullptr;
    // simplify removes the emptied rows and columns, so row numbering starts again at 0.
    plotLayout()->clear();
    plotLayout()->simplify();
    rects_.clear();
    graphs_.clear();
    bandRows_.clear();
    titleElement_ = subTitleElement_ = nullptr;
    if (!marginGroup_) marginGroup_ = new QCPMarginGroup(this);
}

// Each non-empty title takes one row starting at row, and the next free row is returned; with both
// titles and row 0 the result is 2.
int QcpChart::addTitles(int row) {
    const QColor text = QColor::fromRgb(style_.textColour);
    if (!props_.MainTitle().empty()) {
        titleElement_ = new QCPTextElement(this, QString::fromStdString(props_.MainTitle()), chartFont(1.25, true));
        titleElement_->setTextColor(text);
        plotLayout()->addElement(row++, 0, titleElement_);
    }
    if (!props_.SubTitle().empty()) {
        subTitleElement_ = new QCPTextElement(this, QString::fromStdString(props_.SubTitle()), chartFont(1.0));
        subTitleElement_->setTextColor(text);
        plotLayout()->addElement(row++, 0, subTitleElement_);
    }
    return row;
}

int QcpChart::addBandRects(int row) {
    const bool contour = kind_ == graphs::ChartKind::Contour;
    const int nb = contour ? 1 : BandCount();
    for (int b = 0; b < nb; ++b) {
        auto* r = new QCPAxisRect(this, true);
        plotLayout()->addElement(row, 0, r);
        // Bands() is indexed for every rect built, so it must hold at least nb entries.
        plotLayout()->setRowStretchFactor(row, props_.Bands()[static_cast<std::size_t>(b)].share * 1000.0);
        bandRows_.push_back(row++);
        r->setMarginGroup(QCP::msLeft | QCP::msRight, marginGroup_);
        r->setBackground(QBrush(QColor::fromRgb(style_.plotColour)));
        r->axis(QCPAxis::atTop)->setVisible(false);
        QCPAxis* xa = r->axis(QCPAxis::atBottom);
        if (xIsTime()) xa->setTicker(QSharedPointer<TimeTicker>::create());
        // Only the lowest band shows x tick labels and the x title; the bands above hide them to
        // save height.
        if (b < nb - 1) xa->setTickLabels(false);
        else xa->setLabel(QString::fromStdString(props_.XAxis().title));
        const BandModel& band = props_.Bands()[static_cast<std::size_t>(b)];
        r->axis(QCPAxis::atLeft)->setLabel(QString::fromStdString(band.left.title));
        QCPAxis* ra = r->axis(QCPAxis::atRight);
        // A contour's right axis is always shown as its z scale, and its title falls back to the
        // ZAxis title when the band has none.
        if (contour) {
            ra->setVisible(true);
            ra->setLabel(QString::fromStdString(!band.right.title.empty() ? band.right.title : props_.ZAxis().title));
        } else {
            // Otherwise the right axis appears only when it has a title or the band puts series on
            // it.
            ra->setVisible(!band.right.title.empty() || band.rightSeries > 0);
            ra->setLabel(QString::fromStdString(band.right.title));
        }
        // Zoom works only along x, and the connection makes zooming one band move every band.
        r->setRangeZoom(Qt::Horizontal);
        r->setRangeZoomAxes(xa, nullptr);
        connect(xa, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &QcpChart::syncXRanges);
        rects_.push_back(r);
    }
    return row;
}

// A legend is added only for non-contour charts with style_.legend set and at least one series
// that is both drawn and marked for the legend. Columns-first filling with wrap 8 puts eight
// entries on each line, and the box also becomes QCustomPlot's legend.
QCPLegend* QcpChart::addLegend(int& row) {
    const QColor text = QColor::fromRgb(style_.textColour);
    const bool contour = kind_ == graphs::ChartKind::Contour;
    QCPLegend* legendBox = nullptr;
    if (!contour && style_.legend &&
        std::any_of(series_.begin(), series_.end(), [](const SeriesModel& s) { return s.inLegend && s.drawn; })) {
        legendBox = new QCPLegend;
        plotLayout()->addElement(row, 0, legendBox);
        plotLayout()->setRowStretchFactor(row++, 0.001);
        legendBox->setLayer(QStringLiteral("legend"));
        legendBox->setFillOrder(QCPLayoutGrid::foColumnsFirst);
        legendBox->setWrap(8);
        legendBox->setBorderPen(Qt::NoPen);
        legendBox->setBrush(QBrush(QColor::fromRgb(style_.deskColour)));
        legendBox->setFont(chartFont(0.9));
        legendBox->setTextColor(text);
        legend = legendBox;
    }
    return legendBox;
}

// Band b takes band.seriesCount series in order, and the last band takes all that remain; with
// counts 2, 2, 2 and seven series the split is 2, 2, 3. With fewer series than the counts, later
// bands stay empty.
void QcpChart::addSeriesGraphs(QCPLegend* legendBox) {
    const bool profile = layout_ == graphs::DataLayout::Profile;
    const int nb = BandCount();
    // Series into bands in order; series beyond the given counts go to the last band.
    int s = 0;
    for (int b = 0; b < nb && s < SeriesCount(); ++b) {
        const BandModel& band = props_.Bands()[static_cast<std::size_t>(b)];
        const int count = b == nb - 1 ? SeriesCount() - s : std::min(band.seriesCount, SeriesCount() - s);
        QCPAxisRect* r = rects_[static_cast<std::size_t>(b)];
        for (int k = 0; k < count; ++k, ++s) {
            SeriesModel& m = series_[static_cast<std::size_t>(s)];
            QCPGraph* g;
            // The profile layout swaps the axes: keys run up the left axis and values along the
            // bottom.
            if (profile) g = addGraph(r->axis(QCPAxis::atLeft), r->axis(QCPAxis::atBottom));
            else g = addGraph(r->axis(QCPAxis::atBottom), k >= count - band.rightSeries
                                                              ? r->axis(QCPAxis::atRight)
                                                              : r->axis(QCPAxis::atLeft));
            // The data container is created on demand and shared with the model, so filling m.data
            // later updates the graph without reattaching it.
            if (!m.data) m.data = QSharedPointer<QCPGraphDataContainer>::create();
            g->setData(m.data);
            g->setName(QString::fromStdString(m.label));
            g->setAdaptiveSampling(true);
            // The base width from penWidth is scaled by lineWidthTenths / 10, so tenths of 20
            // double it.
            QPen pen(toColor(m.lineColour), penWidth(m.lineStyle) * style_.lineWidthTenths / 10.0,
                     penStyle(m.lineStyle));
            g->setPen(pen);
            if (m.method == graphs::PlotPoints) {
                g->setLineStyle(QCPGraph::lsNone);
                g->setScatterStyle(scatterStyle(m.pointStyle, toColor(m.pointColour)));
            } else {
                g->setLineStyle(QCPGraph::lsLine);
                g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
            }
            // Hidden series still get a graph, which keeps graphs_ in the same order as series_.
            g->setVisible(m.drawn);
            g->setSelectable(QCP::stNone);
            // addGraph may place a graph in the plot's default legend, so it is removed first and
            // added only to legendBox.
            g->removeFromLegend();
            if (legendBox && m.drawn && m.inLegend) g->addToLegend(legendBox);
            graphs_.push_back(g);
            // Quality-control marks on top of the series: open orange circles for suspect
            // points, red filled squares for failed ones.
            for (int q = 0; q < 2 && m.drawn; ++q) {
                const auto& marks = q == 0 ? m.suspectMarks : m.failMarks;
                if (!marks) continue;
                QCPGraph* f = addGraph(g->keyAxis(), g->valueAxis());
                f->setData(marks);
                f->setLineStyle(QCPGraph::lsNone);
                const QColor colour = q == 0 ? QColor(255, 140, 0) : QColor(220, 0, 0);
                f->setScatterStyle(q == 0 ? QCPScatterStyle(QCPScatterStyle::ssCircle, colour, 7)
                                          : QCPScatterStyle(QCPScatterStyle::ssSquare, colour, colour, 6));
                f->setSelectable(QCP::stNone);
                f->removeFromLegend();
            }
        }
    }
}

// Placed by axis-rect ratio at 1% in from the top-left corner of the first band, so it stays put
// while zooming. It is created even when readout_ is empty, just hidden, so later text updates
// have an item to use.
void QcpChart::addReadout() {
    const QColor text = QColor::fromRgb(style_.textColour);
    readoutItem_ = new QCPItemText(this);
    readoutItem_->setLayer(kReadoutLayer);
    readoutItem_->setClipAxisRect(rects_.front());
    readoutItem_->setClipToAxisRect(true);
    readoutItem_->position->setType(QCPItemPosition::ptAxisRectRatio);
    readoutItem_->position->setAxisRect(rects_.front());
    readoutItem_->position->setCoords(0.01, 0.01);
    readoutItem_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    readoutItem_->setFont(chartFont(1.0));
    readoutItem_->setColor(text);
    readoutItem_->setBrush(QBrush(QColor(255, 255, 255, 220)));
    readoutItem_->setPadding(QMargins(3, 1, 3, 1));
    readoutItem_->setText(QString::fromStdString(readout_));
    readoutItem_->setVisible(!readout_.empty());
}

// Grids are dotted and shown only on left and bottom axes, following gridY and gridX, and never on
// contour charts.
void QcpChart::applyStyle() {
    setBackground(QBrush(QColor::fromRgb(style_.deskColour)));
    const QColor text = QColor::fromRgb(style_.textColour);
    const QColor grid = QColor::fromRgb(style_.gridColour);
    const bool contour = kind_ == graphs::ChartKind::Contour;
    for (QCPAxisRect* r : rects_) {
        r->setBackground(QBrush(QColor::fromRgb(style_.plotColour)));
        for (QCPAxis* a : r->axes()) {
            a->setBasePen(QPen(text));
            a->setTickPen(QPen(text));
            a->setSubTickPen(QPen(text));
            a->setLabelColor(text);
            a->setTickLabelColor(text);
            a->setLabelFont(chartFont(1.0));
            a->setTickLabelFont(chartFont(0.9));
            a->grid()->setPen(QPen(grid, 0, Qt::DotLine));
            const bool vertical = a->orientation() == Qt::Vertical;
            a->grid()->setVisible(!contour && a->axisType() != QCPAxis::atRight &&
                                  (vertical ? style_.gridY : style_.gridX));
        }
    }
    if (contour && !rects_.empty()) {
        // The scale works out to 8 pt whatever fontTenths is: with fontTenths 100 the scale is
        // 0.8, giving 8 pt. The right axis is pushed out by 10 px plus two average character
        // widths.
        const QFontMetrics fm(chartFont(8.0 / std::max(1.0, style_.fontTenths / 10.0), true));
        QCPAxis* ra = rects_.front()->axis(QCPAxis::atRight);
        ra->setOffset(10 + 2 * fm.averageCharWidth());
        ra->grid()->setVisible(false);
    }
    const Qt::MouseButton none = Qt::NoButton;
    Q_UNUSED(none);
    // Both rubber-band zoom and wheel zoom follow style_.allowZoom.
    setSelectionRectMode(style_.allowZoom ? QCP::srmZoom : QCP::srmNone);
    setInteraction(QCP::iRangeZoom, style_.allowZoom);
}

// Takes the union of the visible graphs' ranges on this axis, using key ranges where the axis is a
// graph's key axis and value ranges otherwise; found stays false when no graph has data.
QCPRange QcpChart::dataRange(QCPAxis* axis, bool& found) const {
    found = false;
    QCPRange range;
    for (QCPGraph* g : axis->graphs()) {
        if (!g->visible()) continue;
        bool f = false;
        const QCPRange r = g->keyAxis() == axis ? g->getKeyRange(f) : g->getValueRange(f);
        if (!f) continue;
        if (!found) range = r;
        else range.expand(r);
        found = true;
    }
    return range;
}

// Starts from natural when given, otherwise from the data, otherwise 0..1. Value ranges taken from
// data are padded by 5%, so 10..20 becomes 9.5..20.5; a single value 50 gets a pad of 5, and 0
// gets a pad of 1. Manual minimum and maximum override the bounds, converted with toKey on x.
void QcpChart::setAxisRange(QCPAxis* axis, const AxisModel& m, bool keyAxis, std::optional<QCPRange> natural) {
    bool found = natural.has_value();
    QCPRange r = natural ? *natural : dataRange(axis, found);
    if (!found) r = QCPRange(0, 1);
    if (!keyAxis && found && !natural) {
        const double pad = r.size() > 0 ? r.size() * 0.05 : std::max(std::abs(r.lower) * 0.1, 1.0);
        r.lower -= pad;
        r.upper += pad;
    }
    const bool isX = axis->axisType() == QCPAxis::atBottom;
    auto conv = [&](double v) { return isX ? toKey(v) : v; };
    if (m.control == graphs::ScaleManualMin || m.control == graphs::ScaleManualMinMax) r.lower = conv(m.minimum);
    if (m.control == graphs::ScaleManualMax || m.control == graphs::ScaleManualMinMax) r.upper = conv(m.maximum);
    if (m.type == graphs::ScaleTypeLog) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        // Log scales need positive bounds: upper 100 with lower -5 becomes 0.1..100.
        if (r.upper <= 0) r.upper = 1;
        if (r.lower <= 0) r.lower = r.upper / 1000.0;
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        // Leaving a log scale swaps the log ticker back, using the time ticker for a time x axis.
        if (axis->ticker().dynamicCast<QCPAxisTickerLog>())
            axis->setTicker(isX && xIsTime() ? QSharedPointer<QCPAxisTicker>(QSharedPointer<TimeTicker>::create())
                                             : QSharedPointer<QCPAxisTicker>::create());
    }
    // Equal bounds are widened by 10% of the value, at least 1 (60 seconds on a time x axis);
    // reversed bounds are swapped.
    if (!(r.upper > r.lower)) {
        if (r.upper == r.lower) {
            const double w = std::max(std::abs(r.lower) * 0.1, isX && xIsTime() ? 60.0 : 1.0);
            r = QCPRange(r.lower - w, r.upper + w);
        } else {
            std::swap(r.lower, r.upper);
        }
    }
    axis->setRange(r);
}

void QcpChart::applyRanges() {
    if (rects_.empty()) return;
    const bool contour = kind_ == graphs::ChartKind::Contour;
    const bool profile = layout_ == graphs::DataLayout::Profile;
    if (contour) {
        QCPAxisRect* r = rects_.front();
        std::optional<QCPRange> xs, ys;
        if (hasContour_) {
            // The rows are cell-centred, so y spans half a step beyond the outer centres: a first
            // centre of 0, step 10 and 5 cells gives -5..45. min and max handle a negative step.
            xs = QCPRange(toKey(contour_.xStart), toKey(contour_.xStop));
            const double a = contour_.rowFirstCentre - contour_.rowStep / 2;
            const double b = contour_.rowFirstCentre + (contour_.cells - 0.5) * contour_.rowStep;
            ys = QCPRange(std::min(a, b), std::max(a, b));
        }
        setAxisRange(r->axis(QCPAxis::atBottom), props_.XAxis(), true, xs);
        // keyAxis true stops setAxisRange from padding this axis.
        setAxisRange(r->axis(QCPAxis::atLeft), props_.Bands().front().left, true, ys);
        r->axis(QCPAxis::atLeft)->setRangeReversed(props_.YInverted() || (hasContour_ && contour_.inverted));
        QCPAxis* za = r->axis(QCPAxis::atRight);
        if (hasContour_) za->setRange(QCPRange(std::min(contour_.zMin, contour_.zMax), std::max(contour_.zMin, contour_.zMax)));
        else za->setRange(QCPRange(props_.ZAxis().minimum, props_.ZAxis().maximum));
        // A zero or inverted z span is replaced with a span of width 1 from its lower bound.
        if (!(za->range().size() > 0)) za->setRange(QCPRange(za->range().lower, za->range().lower + 1));
        return;
    }
    // The shared x range: from the data of every band.
    bool found = false;
    // For graph charts the shared x range is the union of the data on every band's bottom axis.
    QCPRange xr;
    for (QCPAxisRect* r : rects_) {
        QCPAxis* a = r->axis(profile ? QCPAxis::atBottom : QCPAxis::atBottom);
        bool f = false;
        const QCPRange d = dataRange(a, f);
        if (f) {
            if (!found) xr = d;
            else xr.expand(d);
            found = true;
        }
    }
    // A range passed in is never padded by setAxisRange, so auto-scaled profile values, which lie
    // along x, are padded by 5% below.
    setAxisRange(rects_.front()->axis(QCPAxis::atBottom), props_.XAxis(), !profile,
                 found ? std::optional<QCPRange>(xr) : std::nullopt);
    if (profile && found && props_.XAxis().control == graphs::ScaleAuto) {
        QCPAxis* a = rects_.front()->axis(QCPAxis::atBottom);
        const double pad = xr.size() > 0 ? xr.size() * 0.05 : std::max(std::abs(xr.lower) * 0.1, 1.0);
        a->setRange(xr.lower - pad, xr.upper + pad);
    }
    // Pushes the final x range to every band.
    syncXRanges(rects_.front()->axis(QCPAxis::atBottom)->range());
    for (std::size_t b = 0; b < rects_.size(); ++b) {
        QCPAxisRect* r = rects_[b];
        // In the profile layout the left axis carries keys, so it is passed as a key axis and
        // stays unpadded.
        setAxisRange(r->axis(QCPAxis::atLeft), props_.Bands()[b].left, profile);
        r->axis(QCPAxis::atLeft)->setRangeReversed(props_.YInverted());
        if (r->axis(QCPAxis::atRight)->visible())
            setAxisRange(r->axis(QCPAxis::atRight), props_.Bands()[b].right, false);
    }
}

// setRange emits rangeChanged, which is connected back here, and syncingX_ stops that recursion.
// Axes already at the range are left alone, and the contour image is invalidated because it
// depends on x.
void QcpChart::syncXRanges(const QCPRange& range) {
    if (syncingX_) return;
    syncingX_ = true;
    for (QCPAxisRect* r : rects_) {
        QCPAxis* a = r->axis(QCPAxis::atBottom);
        if (a->range() != range) a->setRange(range);
    }
    syncingX_ = false;
    if (contourLayer_) contourLayer_->Invalidate();
}

// Every line and label goes into annotationItems_ and is shown only when style_.annotations is
// set. A line whose parsed text is empty gets no label.
void QcpChart::applyAnnotations() {
    if (rects_.empty()) return;
    const int percent = style_.annotationPercent;
    auto makeText = [&](QCPAxisRect* r, const AnnotationText& a, const QColor& colour) {
        auto* t = new QCPItemText(this);
        t->setClipAxisRect(r);
        t->setClipToAxisRect(true);
        t->setText(a.text);
        t->setFont(chartFont(percent / 100.0, a.bold));
        t->setColor(colour);
        t->setPadding(QMargins(2, 1, 2, 1));
        t->setVisible(style_.annotations);
        annotationItems_.push_back(t);
        return t;
    };
    for (const graphs::LineAnnotation& h : hLines_) {
        // Out-of-range bands are clamped: band 5 with three rects maps to 2, and negative bands
        // map to 0.
        const int band = std::clamp(h.band, 0, static_cast<int>(rects_.size()) - 1);
        QCPAxisRect* r = rects_[static_cast<std::size_t>(band)];
        QCPAxis* xa = r->axis(QCPAxis::atBottom);
        QCPAxis* ya = r->axis(QCPAxis::atLeft);
        const QColor colour = toColor(h.colour);
        auto* line = new QCPItemStraightLine(this);
        line->setClipAxisRect(r);
        line->setPen(QPen(colour, penWidth(h.lineType), penStyle(h.lineType)));
        // Across the plotting area whatever the x scale: x as a fraction of the area.
        for (QCPItemPosition* p : {line->point1, line->point2}) {
            p->setAxes(xa, ya);
            p->setAxisRect(r);
            p->setTypeX(QCPItemPosition::ptAxisRectRatio);
        }
        line->point1->setCoords(0.0, h.position);
        line->point2->setCoords(1.0, h.position);
        line->setVisible(style_.annotations);
        annotationItems_.push_back(line);
        const AnnotationText a = parseAnnotation(h.text);
        if (a.text.isEmpty()) continue;
        QCPItemText* t = makeText(r, a, colour);
        t->position->setAxes(xa, ya);
        t->position->setAxisRect(r);
        t->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        t->position->setTypeY(QCPItemPosition::ptPlotCoords);
        // Labels sit just above the line, at 0.5% from the left, 99.5% from the left or centred.
        const double rx = a.left ? 0.005 : a.right ? 0.995 : 0.5;
        t->position->setCoords(rx, h.position);
        t->setPositionAlignment((a.left ? Qt::AlignLeft : a.right ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignBottom);
    }
    for (const graphs::LineAnnotation& v : vLines_) {
        const QColor colour = toColor(v.colour);
        // The x position is converted to a key so vertical lines match a time axis.
        const double key = toKey(v.position);
        for (QCPAxisRect* r : rects_) {
            QCPAxis* xa = r->axis(QCPAxis::atBottom);
            QCPAxis* ya = r->axis(QCPAxis::atLeft);
            auto* line = new QCPItemStraightLine(this);
            line->setClipAxisRect(r);
            line->setPen(QPen(colour, penWidth(v.lineType), penStyle(v.lineType)));
            for (QCPItemPosition* p : {line->point1, line->point2}) {
                p->setAxes(xa, ya);
                p->setAxisRect(r);
                p->setTypeY(QCPItemPosition::ptAxisRectRatio);
            }
            line->point1->setCoords(key, 0.0);
            line->point2->setCoords(key, 1.0);
            line->setVisible(style_.annotations);
            annotationItems_.push_back(line);
        }
        const AnnotationText a = parseAnnotation(v.text);
        if (a.text.isEmpty()) continue;
        // One label per line, placed at the top of the first band or the bottom of the last.
        QCPAxisRect* r = a.top ? rects_.front() : rects_.back();
        QCPItemText* t = makeText(r, a, colour);
        t->position->setAxes(r->axis(QCPAxis::atBottom), r->axis(QCPAxis::atLeft));
        t->position->setAxisRect(r);
        t->position->setTypeX(QCPItemPosition::ptPlotCoords);
        t->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        t->position->setCoords(key, a.top ? 0.0 : 1.0);
        t->setPositionAlignment(Qt::AlignLeft | (a.top ? Qt::AlignTop : Qt::AlignBottom));
    }
}

// Targets are the band's own margin plus its share of the summed inner heights. Two equal bands
// with outer heights 400 and 300 and margins 20 and 60 give an inner total of 620 and targets of
// 330 and 370. Stretch factors are relative, so pixel-sized targets work.
void QcpChart::updateLayout() {
    QCustomPlot::updateLayout();
    if (equalising_ || rects_.size() < 2) return;
    // The bands' margins differ (only the lowest carries the time labels): size the rows so
    // that the plotting areas, not the rows, get their shares of the height.
    double margins = 0, outer = 0, shares = 0;
    for (std::size_t b = 0; b < rects_.size(); ++b) {
        outer += rects_[b]->outerRect().height();
        margins += rects_[b]->outerRect().height() - rects_[b]->rect().height();
        shares += props_.Bands()[b].share;
    }
    const double inner = outer - margins;
    if (inner <= 0 || shares <= 0) return;
    bool changed = false;
    const QList<double> factors = plotLayout()->rowStretchFactors();
    for (std::size_t b = 0; b < rects_.size(); ++b) {
        const double margin = rects_[b]->outerRect().height() - rects_[b]->rect().height();
        const double target = margin + inner * props_.Bands()[b].share / shares;
        const int row = bandRows_[b];
        // The 0.25 tolerance and the equalising_ flag stop the second layout pass from setting off
        // another adjustment.
        if (row < factors.size() && std::abs(factors[row] - target) > 0.25) {
            plotLayout()->setRowStretchFactor(row, std::max(target, 1.0));
            changed = true;
        }
    }
    if (changed) {
        equalising_ = true;
        QCustomPlot::updateLayout();
        equalising_ = false;
    }
}

// Returns nullptr for any band outside 0..rects_.size() - 1.
QCPAxisRect* QcpChart::BandAxisRect(int band) const {
    return band >= 0 && band < static_cast<int>(rects_.size()) ? rects_[static_cast<std::size_t>(band)] : nullptr;
}

} // namespace gui::chart
