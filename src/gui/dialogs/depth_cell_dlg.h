#pragma once
// The "Depth cell" dialog: a cell number and the distance of that cell.
#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace gui {

// "Depth cell": a cell number with arrows and the distance of that cell.
class CDepthCellDlg : public QDialog {
    Q_OBJECT
public:
    // `cell` is the number shown at first (clamped into the range); `depth` > 0 shows the
    // distance below the surface (depth − distance) instead of the distance from the head.
    CDepthCellDlg(int numberOfCells, bool firstCellAtBlanking, double cellSize, double blanking, double depth = 0.0,
                  int cell = 1, QWidget* parent = nullptr);

    // The 0-based cell index for the entered number (see CellIndexFor).
    int CellIndex() const;
    // Runs the dialog modally: the 0-based cell index on OK, −1 on Cancel.
    int Run();
    // The entered number and the distance shown.
    int CellNumber() const;
    double Distance() const;
    QSpinBox* CellEdit() const { return cellEdit_; }
    QLineEdit* DistanceEdit() const { return distEdit_; }

    // Entered number → 0-based index: the number itself when the first cell lies at the
    // blanking distance, else number − 1; limited to 0 … numberOfCells.
    static int CellIndexFor(int number, int numberOfCells, bool firstCellAtBlanking);
    // number × cell size + blanking; depth − that when depth > 0.
    static double DistanceFor(int number, double cellSize, double blanking, double depth);

private:
    void updateDistance();

    int cells_;
    bool firstAtBlanking_;
    double cellSize_, blanking_, depth_;
    QSpinBox* cellEdit_;
    QLineEdit* distEdit_;
};

} // namespace gui
