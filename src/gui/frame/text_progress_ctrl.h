#pragma once
// A progress bar that draws a text over itself (left, centred or right), optionally followed
// by the percentage.
#include <QColor>
#include <QProgressBar>
#include <QString>

namespace gui {

class CTextProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetText(const QString& text) { text_ = text; update(); }
    QString Text() const { return text_; }
    void SetTextAlignment(Qt::Alignment a) { alignment_ = a; update(); }
    void SetShowPercent(bool show) { showPercent_ = show; update(); }
    void SetStep(int step) { step_ = step; }
    // Advances the position by one step; wraps to the minimum past the maximum.
    void StepIt();
    void SetBarColour(const QColor& c) { bar_ = c; update(); }
    void SetTextColour(const QColor& c) { textColour_ = c; update(); }
    void SetBackgroundColour(const QColor& c) { background_ = c; update(); }
    // The text drawn, percentage included.
    QString DisplayText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    bool showPercent_ = false;
    int step_ = 1;
    QColor bar_, textColour_, background_;
};

} // namespace gui
