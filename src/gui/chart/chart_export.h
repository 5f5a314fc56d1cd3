#pragma once
// Graph-export outputs: pictures on the clipboard (a bitmap and an SVG document together, so
// that every kind of program can paste one of them), the program's one printer, and the
// charting component's own export dialog of the standard graphs. Charts export themselves
// through graphs::IChart (CopyPictureToClipboard, CopyDataToClipboard, SaveDataToFile, Print);
// windows that draw part of their picture themselves use the widget functions.
#include <optional>

class QWidget;
class QByteArray;
class QImage;
class QPrinter;

namespace gui::chart {

// The widget as it is drawn now: an SVG document, or a bitmap.
QByteArray WidgetSvg(QWidget& widget);
QImage WidgetImage(QWidget& widget);

// Puts a picture on the clipboard as a bitmap (image/png and the platform's image formats)
// and as the SVG document (image/svg+xml).
void PutPictureOnClipboard(const QImage& image, const QByteArray& svg);
// Puts the widget's picture on the clipboard, both ways.
bool CopyWidgetPicture(QWidget& widget);

// The printer every print of the program uses, from the first use until the program ends:
// Print Setup sets its paper, orientation and margins.
QPrinter& ProgramPrinter();
// Whether the user has confirmed a page set-up; until then a print picks the orientation
// that suits the chart.
bool PageSetUpConfirmed();
void ConfirmPageSetUp();

// What the standard graphs' "Export Data..." dialog offers.
enum class ChartExportChoice { PictureToClipboard, DataToClipboard, File, Printer };
// Asks the user (the dialog "Export Data"); nothing when cancelled.
std::optional<ChartExportChoice> AskChartExport(QWidget* parent);

} // namespace gui::chart
