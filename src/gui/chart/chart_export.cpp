#include "gui/chart/chart_export.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

namespace gui::chart {

QByteArray WidgetSvg(QWidget& widget) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(widget.size());
    svg.setViewBox(QRect(QPoint(0, 0), widget.size()));
    svg.setDescription(QStringLiteral("ClientRect"));
    QPainter painter;
    if (!painter.begin(&svg)) return {};
    widget.render(&painter);
    painter.end();
    return bytes;
}

QImage WidgetImage(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

bool CopyWidgetPicture(QWidget& widget, bool vector) {
    auto* data = new QMimeData;
    if (vector) data->setData(QStringLiteral("image/svg+xml"), WidgetSvg(widget));
    else data->setImageData(WidgetImage(widget));
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

} // namespace gui::chart
