#pragma once
// The tip of the day.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;

namespace gui {

// Tip of the day over a tips file (one tip per line, empty lines skipped).
class CTipDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kTipsFileName = "RollisTips.txt";

    explicit CTipDlg(const QString& tipsFile, QWidget* parent = nullptr);

    // Creates the tips file with "Tip #1" … "Tip #4" when it does not exist; a file error is
    // skipped silently. Returns the path.
    static QString EnsureTipsFile(const QString& folder);

    const QStringList& Tips() const { return tips_; }
    QString CurrentTip() const;

public slots:
    void nextTip();

private:
    QStringList tips_;
    int index_ = 0;
    QLabel* tipLabel_;
};

} // namespace gui
