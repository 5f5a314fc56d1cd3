/*
 * Renders a widget either as SVG bytes or as a bitmap on a white background, and puts pictures on
 * the clipboard in several formats at once. It also keeps one process-wide printer, with a flag
 * that records whether the user has confirmed a page set-up, and runs the modal dialog that asks
 * which export the user wants. CopyWidgetPicture ties the rendering and the clipboard together by
 * producing both forms and handing them to PutPictureOnClipboard. The printer pointer and the page
 * set-up flag are shared by every caller in the process.
 */
#include "gui/chart/chart_export.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QByteArray>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWidget>

namespace gui::chart {

QByteArray WidgetSvg(QWidget& widget) {
    // The buffer writes into `bytes`, so the SVG text is complete there once the painter has
    // ended.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(widget.size());
    svg.setViewBox(QRect(QPoint(0, 0), widget.size()));
    svg.setDescription(QStringLiteral("ClientRect"));
    QPainter painter;
    // If painting cannot start, an empty array is returned, and PutPictureOnClipboard then leaves
    // the SVG format out.
    if (!painter.begin(&svg)) return {};
    widget.render(&painter);
    painter.end();
    return bytes;
}

QImage WidgetImage(QWidget& widget) {
    // RGB32 has no alpha channel, so the white fill shows wherever the widget paints nothing.
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

void PutPictureOnClipboard(const QImage& image, const QByteArray& svg) {
    // QClipboard::setMimeData takes ownership of this object, so it is not deleted here.
    auto* data = new QMimeData;
    // PNG first: most programs take the first format they understand.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // If PNG encoding fails, only that format is dropped; the platform image data is still set
    // below.
    if (image.save(&buffer, "PNG")) data->setData(QStringLiteral("image/png"), png);
    data->setImageData(image);
    if (!svg.isEmpty()) data->setData(QStringLiteral("image/svg+xml"), svg);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool CopyWidgetPicture(QWidget& widget) {
    // Always reports success, because a failed SVG render only removes one of the formats.
    PutPictureOnClipboard(WidgetImage(widget), WidgetSvg(widget));
    return true;
}

namespace {
// Set by ConfirmPageSetUp and never cleared in this file.
bool pageSetUp = false;
}

QPrinter& ProgramPrinter() {
    // Never destroyed: it outlives every window and is gone with the process.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

bool PageSetUpConfirmed() { return pageSetUp; }

void ConfirmPageSetUp() { pageSetUp = true; }

std::optional<ChartExportChoice> AskChartExport(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("chartExportDialog"));
    dlg.setWindowTitle(QObject::tr("Export Data"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* box = new QGroupBox(QObject::tr("Export"), &dlg);
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(&dlg);
    // Each option's enum value is used as its button id, so checkedId converts straight back into
    // the choice.
    const struct {
        ChartExportChoice choice;
        const char* text;
        const char* name;
    } options[] = {
        {ChartExportChoice::PictureToClipboard, "Copy the &picture to the clipboard", "picture"},
        {ChartExportChoice::DataToClipboard, "Copy the &data to the clipboard", "data"},
        {ChartExportChoice::File, "Save to a &file (PNG, SVG, PDF, data text)...", "file"},
        {ChartExportChoice::Printer, "P&rint...", "printer"},
    };
    for (const auto& o : options) {
        auto* radio = new QRadioButton(QObject::tr(o.text), box);
        // A fixed object name per button, independent of the translated text.
        radio->setObjectName(QLatin1String(o.name));
        group->addButton(radio, static_cast<int>(o.choice));
        boxLayout->addWidget(radio);
    }
    // The group is exclusive and one button starts checked, so checkedId cannot be -1 when the
    // dialog is accepted.
    group->button(static_cast<int>(ChartExportChoice::PictureToClipboard))->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return static_cast<ChartExportChoice>(group->checkedId());
}

} // namespace gui::chart
