/*
 * Builds a modal form with colour buttons, a font picker, spin boxes and check boxes, filled from
 * a ChartStyle, and runs it. Only when the user presses OK does it copy every control's value back
 * into the style. Each colour button keeps its own 24-bit colour and repaints itself through a
 * style sheet whenever the colour dialog returns a valid choice. Sizes are held in the style as
 * tenths, so they are divided by ten for display and rounded back to tenths on the way out. The
 * style's allow flags have no control here and pass through unchanged.
 */
#include "gui/chart/chart_customize_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

namespace gui::chart {

namespace {

// A button that shows a colour and picks a new one.
class ColourButton : public QPushButton {
public:
    // Shows the starting colour at once. The click handler opens the colour dialog seeded with the
    // current colour; a cancelled dialog returns an invalid colour, which leaves rgb_ as it was.
    ColourButton(uint32_t rgb, QWidget* parent) : QPushButton(parent), rgb_(rgb) {
        setMinimumWidth(80);
        show_();
        connect(this, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(QColor::fromRgb(rgb_), this);
            if (c.isValid()) {
                // QColor::rgb carries an alpha byte in the top bits; the mask keeps only 0xRRGGBB,
                // the form the style stores and show_ formats.
                rgb_ = c.rgb() & 0xFFFFFF;
                show_();
            }
        });
    }
    uint32_t Rgb() const { return rgb_; }

private:
    void show_() {
        // Six hexadecimal digits padded with zeros, so blue 0x0000FF becomes #0000ff rather than
        // #ff, which the style sheet would not read as the same colour.
        setStyleSheet(QStringLiteral("background-color: #%1").arg(rgb_, 6, 16, QLatin1Char('0')));
    }
    uint32_t rgb_;
};

} // namespace

bool EditChartStyle(QWidget* parent, ChartStyle& style) {
    // Every widget below is parented to this stack dialog, so all of them are deleted with it when
    // the function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Customization"));
    auto* form = new QFormLayout(&dialog);
    auto* desk = new ColourButton(style.deskColour, &dialog);
    auto* plot = new ColourButton(style.plotColour, &dialog);
    auto* text = new ColourButton(style.textColour, &dialog);
    auto* grid = new ColourButton(style.gridColour, &dialog);
    auto* font = new QFontComboBox(&dialog);
    font->setCurrentFont(QFont(QString::fromStdString(style.fontFamily)));
    auto* size = new QDoubleSpinBox(&dialog);
    // 4 to 72 points is 40 to 720 in tenths, the same range DecodeChartStyle accepts when reading
    // a saved block.
    size->setRange(4.0, 72.0);
    size->setDecimals(1);
    // fontTenths is in tenths of a point: the default 90 shows as 9.0.
    size->setValue(style.fontTenths / 10.0);
    auto* annotationSize = new QSpinBox(&dialog);
    // The same 25 to 400 percent that SetAnnotationTextSize clamps to and the decoder keeps.
    annotationSize->setRange(25, 400);
    annotationSize->setSuffix(QStringLiteral(" %"));
    annotationSize->setValue(style.annotationPercent);
    auto* lineWidth = new QDoubleSpinBox(&dialog);
    // 0 to 10 pixels is 0 to 100 tenths, the range the decoder accepts.
    lineWidth->setRange(0.0, 10.0);
    lineWidth->setDecimals(1);
    lineWidth->setValue(style.lineWidthTenths / 10.0);
    auto* gridX = new QCheckBox(QObject::tr("Vertical grid lines"), &dialog);
    gridX->setChecked(style.gridX);
    auto* gridY = new QCheckBox(QObject::tr("Horizontal grid lines"), &dialog);
    gridY->setChecked(style.gridY);
    auto* legend = new QCheckBox(QObject::tr("Legend"), &dialog);
    legend->setChecked(style.legend);
    auto* annotations = new QCheckBox(QObject::tr("Annotations"), &dialog);
    annotations->setChecked(style.annotations);

    form->addRow(QObject::tr("Desk colour:"), desk);
    form->addRow(QObject::tr("Graph background:"), plot);
    form->addRow(QObject::tr("Text and axes:"), text);
    form->addRow(QObject::tr("Grid colour:"), grid);
    form->addRow(QObject::tr("Font:"), font);
    form->addRow(QObject::tr("Font size:"), size);
    form->addRow(QObject::tr("Annotation text:"), annotationSize);
    form->addRow(QObject::tr("Line width:"), lineWidth);
    form->addRow(gridX);
    form->addRow(gridY);
    form->addRow(legend);
    form->addRow(annotations);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel, or closing the window, returns here with `style` untouched, because nothing has been
    // written back yet.
    if (dialog.exec() != QDialog::Accepted) return false;

    // Only the controls shown in the form are copied, so allowZoom, allowPrint, allowExport and
    // allowCustomise keep their incoming values.
    style.deskColour = desk->Rgb();
    style.plotColour = plot->Rgb();
    style.textColour = text->Rgb();
    style.gridColour = grid->Rgb();
    style.fontFamily = font->currentFont().family().toStdString();
    // Adding 0.5 before truncating rounds to the nearest tenth, so a spin-box value such as 9.4999
    // stored in binary still gives 95 rather than 94.
    style.fontTenths = static_cast<int>(size->value() * 10.0 + 0.5);
    style.annotationPercent = annotationSize->value();
    style.lineWidthTenths = static_cast<int>(lineWidth->value() * 10.0 + 0.5);
    style.gridX = gridX->isChecked();
    style.gridY = gridY->isChecked();
    style.legend = legend->isChecked();
    style.annotations = annotations->isChecked();
    return true;
}

} // namespace gui::chart
