// "Depth cell": a cell number and its distance from the head (or below the surface).
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

#include "gui/dialogs/depth_cell_dlg.h"

namespace gui {

namespace {
// Upper bound for the cell number offered by the spin box.
constexpr int kMaxCellNumber = 128;
}

CDepthCellDlg::CDepthCellDlg(int numberOfCells, bool firstCellAtBlanking, double cellSize, double blanking,
                             double depth, int cell, QWidget* parent)
    : QDialog(parent), cells_(numberOfCells), firstAtBlanking_(firstCellAtBlanking), cellSize_(cellSize),
      blanking_(blanking), depth_(depth) {
    setWindowTitle(QStringLiteral("Depth cell"));
    auto* layout = new QGridLayout(this);
    auto* cellLabel = new QLabel(QStringLiteral("Cell no."), this);
    cellEdit_ = new QSpinBox(this);
    cellEdit_->setDisplayIntegerBase(10);
    // Cells count from 0 when the first lies at the blanking distance, else from 1; never
    // beyond 128.
    const int lo = firstAtBlanking_ ? 0 : 1;
    // For example, 20 cells with the first at the blanking distance give the range 0 to 19, and 1
    // to 20 otherwise; with 0 cells the upper bound is raised to the lower bound, so the range is
    // a single number.
    const int hi = std::clamp(firstAtBlanking_ ? cells_ - 1 : cells_, lo, kMaxCellNumber);
    cellEdit_->setRange(lo, hi);
    cellEdit_->setValue(std::clamp(cell, lo, hi));
    cellLabel->setBuddy(cellEdit_);
    auto* distLabel = new QLabel(QStringLiteral("Dist (m)"), this);
    distEdit_ = new QLineEdit(this);
    distEdit_->setReadOnly(true);
    distLabel->setBuddy(distEdit_);
    layout->addWidget(cellLabel, 0, 0);
    layout->addWidget(cellEdit_, 0, 1);
    layout->addWidget(distLabel, 1, 0);
    layout->addWidget(distEdit_, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("(Distance is in meters from transducer head)"), this), 2, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 3, 0, 1, 2);
    // The distance follows every change of the cell number, and the direct call below fills it for
    // the initial value.
    connect(cellEdit_, &QSpinBox::valueChanged, this, &CDepthCellDlg::updateDistance);
    updateDistance();
}

int CDepthCellDlg::CellIndexFor(int number, int numberOfCells, bool firstCellAtBlanking) {
    const int index = firstCellAtBlanking ? number : number - 1;
    // For example, number 5 with counting from 1 gives index 4; the result is limited to 0 through
    // numberOfCells, and a negative count is treated as 0.
    return std::clamp(index, 0, std::max(numberOfCells, 0));
}

double CDepthCellDlg::DistanceFor(int number, double cellSize, double blanking, double depth) {
    // For example, cell 3 with a cell size of 0.5 and a blanking of 1.0 gives 2.5 m from the head;
    // with a depth of 10 it gives 7.5 m below the surface.
    const double d = number * cellSize + blanking;
    return depth > 0.0 ? depth - d : d;
}

int CDepthCellDlg::CellNumber() const { return cellEdit_->value(); }

double CDepthCellDlg::Distance() const { return DistanceFor(CellNumber(), cellSize_, blanking_, depth_); }

int CDepthCellDlg::CellIndex() const { return CellIndexFor(CellNumber(), cells_, firstAtBlanking_); }

// Cancel yields -1, which no valid cell index can equal.
int CDepthCellDlg::Run() { return exec() == QDialog::Accepted ? CellIndex() : -1; }

void CDepthCellDlg::updateDistance() { distEdit_->setText(QString::number(Distance(), 'f', 2)); }

} // namespace gui
