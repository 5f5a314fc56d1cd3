// QcpChart: mouse notifications and the context menu.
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

// Records where a left-button press started so that a release close to it counts as a click. It
// maps the pointer to a band and to plot coordinates, then forwards move, click and leave
// notifications to the listener. While the pointer moves it keeps currentPoint_, which is either
// the contour column or the nearest point of the first graph. The context menu is rebuilt from
// menu_ each time it opens, and each item reports its index and the point where the menu was
// opened.
void QcpChart::mousePressEvent(QMouseEvent* event) {
    pressPos_ = event->pos();
    // A press of any other button clears the flag, so a later left release after, say, a right
    // press is never taken for a click.
    pressed_ = event->button() == Qt::LeftButton;
    QCustomPlot::mousePressEvent(event);
}

void QcpChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    const QPoint p = event->pos();
    // A negative band means the pointer is outside every band, and that is reported as leaving the
    // chart.
    const int band = bandOfPixel(p);
    if (band < 0) {
        if (listener_) listener_->OnMouseLeave();
        return;
    }
    double x = 0, y = 0;
    PixelToPlot(p.x(), p.y(), band, x, y);
    if (kind_ == graphs::ChartKind::Contour) {
        // In a contour chart the current point is the raster column under x, or -1 while no
        // contour is loaded.
        const long long c = hasContour_ ? graphs::ContourRaster::ColumnAt(contour_, x) : -1;
        currentPoint_ = static_cast<long>(c);
    } else if (!graphs_.empty()) {
        QCPAxis* k = graphs_.front()->keyAxis();
        // The key axis may be vertical, so the pixel coordinate along its orientation is converted
        // before the nearest point of graph 0 is looked up.
        currentPoint_ = nearestPoint(0, k->pixelToCoord(k->orientation() == Qt::Horizontal ? p.x() : p.y()));
    }
    if (listener_) listener_->OnMouseMove(x, y, band, {(event->modifiers() & Qt::ShiftModifier) != 0});
}

void QcpChart::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts as a click only within 3 pixels of Manhattan distance: a move of (2,1) sums
    // to 3 and clicks, but (3,1) sums to 4 and does not.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       (event->pos() - pressPos_).manhattanLength() <= 3;
    // The flag is cleared before any early return, so every release ends the press.
    pressed_ = false;
    QCustomPlot::mouseReleaseEvent(event);
    if (!click || !listener_) return;
    const int band = bandOfPixel(event->pos());
    if (band < 0) return;
    double x = 0, y = 0;
    PixelToPlot(event->pos().x(), event->pos().y(), band, x, y);
    listener_->OnMouseClick(x, y, band, {(event->modifiers() & Qt::ShiftModifier) != 0});
}

void QcpChart::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    if (listener_) listener_->OnMouseLeave();
}

QMenu* QcpChart::BuildContextMenu(QWidget* parent, QPoint position) {
    auto* menu = new QMenu(parent);
    for (std::size_t i = 0; i < menu_.size(); ++i) {
        const graphs::ChartMenuItem& item = menu_[i];
        // An item marked as a separator, or one whose text is just "|", becomes a menu separator
        // and takes no index callback.
        if (item.separator || item.text == "|") {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(item.text));
        a->setCheckable(item.checkable);
        a->setChecked(item.checked);
        const int index = static_cast<int>(i);
        // The lambda captures the position given when the menu was built, so OnMenuItem gets the
        // point where the menu was opened, not where the item was chosen.
        connect(a, &QAction::triggered, this, [this, index, position] {
            if (listener_) listener_->OnMenuItem(index, position.x(), position.y());
        });
    }
    return menu;
}

void QcpChart::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_.empty()) return;
    QMenu* menu = BuildContextMenu(this, event->pos());
    // popup() does not block, so the menu deletes itself on close instead of being freed here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace gui::chart
