// Tip of the day over the tips file.
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include "gui/dialogs/tip_dlg.h"

namespace gui {

// The tips file is always named kTipsFileName inside `folder`. An existing file is never
// overwritten, and a failed open is ignored, so the path comes back in every case.
QString CTipDlg::EnsureTipsFile(const QString& folder) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(kTipsFileName));
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTextStream out(&f);
            out << "Tip #1\nTip #2\nTip #3\nTip #4\n";
        }
    }
    return path;
}

// Reads every line, trims it and keeps only non-empty lines. A file that cannot be opened leaves
// tips_ empty; the label then shows the path with "File not found." and Next stays disabled.
CTipDlg::CTipDlg(const QString& tipsFile, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tip of the Day"));
    QFile f(tipsFile);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty()) tips_ << line;
        }
    }
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Did you know..."), this);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    heading->setFont(big);
    layout->addWidget(heading);
    tipLabel_ = new QLabel(this);
    tipLabel_->setWordWrap(true);
    tipLabel_->setFrameShape(QFrame::StyledPanel);
    tipLabel_->setMinimumSize(320, 100);
    tipLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tipLabel_->setMargin(8);
    layout->addWidget(tipLabel_, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* next = buttons->addButton(QStringLiteral("&Next Tip"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    // Next is enabled only when there is more than one tip to cycle through.
    next->setEnabled(tips_.size() > 1);
    connect(next, &QPushButton::clicked, this, &CTipDlg::nextTip);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    tipLabel_->setText(tips_.isEmpty() ? tipsFile + QStringLiteral("\nFile not found.") : tips_.first());
}

// Empty when there are no tips, so the index is never used on an empty list.
QString CTipDlg::CurrentTip() const { return tips_.isEmpty() ? QString() : tips_.at(index_); }

void CTipDlg::nextTip() {
    if (tips_.isEmpty()) return;
    // Wraps around the list; with 4 tips, index 3 goes back to 0.
    index_ = (index_ + 1) % tips_.size();
    tipLabel_->setText(tips_.at(index_));
}

} // namespace gui
