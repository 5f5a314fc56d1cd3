/*
 * Draws a progress bar by hand instead of using the style's rendering. The bar length and the
 * optional percentage both come from value() within minimum() to maximum(). Colours that were not
 * set fall back to the palette. The text is drawn twice, clipped to the filled and the unfilled
 * part, so it contrasts with what lies beneath it.
 */
#include "gui/frame/text_progress_ctrl.h"

#include <QPainter>
#include <QPalette>

namespace gui {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void CTextProgressCtrl::StepIt() {
    int v = value() + step_;
    // Wrapping carries the overshoot past the minimum. For example, in 0..100 with value 98 and
    // step 5, v is 103, which becomes 0 + (103 - 100 - 1) = 2.
    if (v > maximum()) v = minimum() + (v - maximum() - 1);
    setValue(v);
}

QString CTextProgressCtrl::DisplayText() const {
    QString t = text_;
    if (showPercent_) {
        const int span = maximum() - minimum();
        // An empty range shows 0 instead of dividing by zero. For example, in 0..200 with value 50
        // the percentage is 25, appended directly after the text as "25%".
        const int percent = span > 0 ? (value() - minimum()) * 100 / span : 0;
        t += QString::asprintf("%d%%", percent);
    }
    return t;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor background = background_.isValid() ? background_ : pal.color(QPalette::Base);
    const QColor bar = bar_.isValid() ? bar_ : pal.color(QPalette::Highlight);
    const QColor text = textColour_.isValid() ? textColour_ : pal.color(QPalette::Text);
    const QColor textOnBar = textColour_.isValid() ? textColour_ : pal.color(QPalette::HighlightedText);

    // The rectangle is one pixel smaller so the outline drawn by drawRect stays inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, background);
    const int span = maximum() - minimum();
    // The product is taken in long long so wide bars with large values do not overflow int. For
    // example, r.width() 199, range 0..100 and value 50 give 99 filled pixels.
    const int filled = span > 0 ? static_cast<int>(static_cast<long long>(r.width()) * (value() - minimum()) / span) : 0;
    const QRect done(r.left(), r.top(), filled, r.height());
    p.fillRect(done, bar);
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(r);

    // The text in the bar colour's contrast over the filled part, in the text colour elsewhere.
    const QString t = DisplayText();
    const int flags = static_cast<int>(alignment_ | Qt::AlignVCenter);
    p.save();
    p.setClipRect(done);
    p.setPen(textOnBar);
    p.drawText(r.adjusted(3, 0, -3, 0), flags, t);
    p.restore();
    // The width and height are one pixel larger so the clip also covers the outline's right and
    // bottom edge.
    p.setClipRect(QRect(r.left() + filled, r.top(), r.width() - filled + 1, r.height() + 1));
    p.setPen(text);
    p.drawText(r.adjusted(3, 0, -3, 0), flags, t);
}

} // namespace gui
