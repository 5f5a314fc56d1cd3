#pragma once
// Graph-export outputs for windows that draw part of their picture themselves (the contour
// view): the window's client area as a picture on the clipboard. Charts export themselves
// through graphs::IChart (CopyPictureToClipboard, CopyDataToClipboard, SaveDataToFile, Print).
class QWidget;
class QByteArray;
class QImage;

namespace gui::chart {

// The widget as it is drawn now: an SVG document, or a bitmap.
QByteArray WidgetSvg(QWidget& widget);
QImage WidgetImage(QWidget& widget);

// Puts the widget's picture on the clipboard: a vector picture (image/svg+xml) or a bitmap.
bool CopyWidgetPicture(QWidget& widget, bool vector);

} // namespace gui::chart
