// QcpChart: zoom with its undo stack and the shared time range of the bands.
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

// Zoom state is a snapshot of the shared bottom range of the first band plus the left and right
// ranges of every band. A drag rectangle zooms the band under its centre and pushes the previous
// snapshot first. The mouse wheel pushes a snapshot only when the chart is not yet zoomed. Undo
// always returns to the oldest snapshot and empties the stack. Every range change invalidates the
// contour layer so that its raster is redrawn for the new view.
QcpChart::ZoomState QcpChart::captureZoom() const {
    ZoomState z;
    if (rects_.empty()) return z;
    z.x = rects_.front()->axis(QCPAxis::atBottom)->range();
    for (QCPAxisRect* r : rects_) z.bands.emplace_back(r->axis(QCPAxis::atLeft)->range(), r->axis(QCPAxis::atRight)->range());
    return z;
}

void QcpChart::restoreZoom(const ZoomState& z) {
    if (rects_.empty()) return;
    // The bottom range is written to the first band and then handed to syncXRanges, so the bands
    // keep one time range.
    rects_.front()->axis(QCPAxis::atBottom)->setRange(z.x);
    syncXRanges(z.x);
    // The loop stops at the shorter of the band count and the snapshot, so a snapshot with a
    // different band count restores only the bands both have.
    for (std::size_t b = 0; b < rects_.size() && b < z.bands.size(); ++b) {
        rects_[b]->axis(QCPAxis::atLeft)->setRange(z.bands[b].first);
        rects_[b]->axis(QCPAxis::atRight)->setRange(z.bands[b].second);
    }
    if (contourLayer_) contourLayer_->Invalidate();
}

void QcpChart::processRectZoom(QRect rect, QMouseEvent* event) {
    Q_UNUSED(event);
    const QRect r = rect.normalized();
    // A rectangle narrower or shorter than 4 pixels, for example 3×40, changes nothing.
    if (r.width() < 4 || r.height() < 4) return;   // a click, not a drag
    const int band = bandOfPixel(r.center());
    if (band < 0) return;
    // The snapshot is pushed only after the band check passes, so a rejected drag leaves the stack
    // unchanged.
    zoomStack_.push_back(captureZoom());
    QCPAxisRect* ar = rects_[static_cast<std::size_t>(band)];
    QCPAxis* xa = ar->axis(QCPAxis::atBottom);
    const QCPRange xr(xa->pixelToCoord(r.left()), xa->pixelToCoord(r.right()));
    // The pixel-to-coordinate order may come out reversed, so the ends are swapped to keep lower
    // below upper.
    xa->setRange(xr.lower < xr.upper ? xr : QCPRange(xr.upper, xr.lower));
    // Both value axes of the band are zoomed to the same pixel span, so left and right scales stay
    // aligned.
    for (QCPAxis* a : {ar->axis(QCPAxis::atLeft), ar->axis(QCPAxis::atRight)}) {
        const double y1 = a->pixelToCoord(r.top()), y2 = a->pixelToCoord(r.bottom());
        a->setRange(std::min(y1, y2), std::max(y1, y2));
    }
    if (contourLayer_) contourLayer_->Invalidate();
    replot(QCustomPlot::rpQueuedReplot);
    if (listener_) listener_->OnZoomChanged(true);
}

void QcpChart::UndoZoom() {
    if (zoomStack_.empty()) return;
    // The front entry is the state before the first zoom, so one undo removes every stacked zoom
    // at once.
    const ZoomState first = zoomStack_.front();
    zoomStack_.clear();
    restoreZoom(first);
    replot(QCustomPlot::rpQueuedReplot);
    if (listener_) listener_->OnZoomChanged(false);
}

void QcpChart::wheelEvent(QWheelEvent* event) {
    if (!style_.allowZoom) return;
    const bool wasZoomed = IsZoomed();
    // Only the first wheel step of an unzoomed chart pushes a snapshot and notifies the listener,
    // so further steps neither grow the stack nor repeat the notice.
    if (!wasZoomed) zoomStack_.push_back(captureZoom());
    QCustomPlot::wheelEvent(event);
    if (!wasZoomed && listener_) listener_->OnZoomChanged(true);
}

} // namespace gui::chart
