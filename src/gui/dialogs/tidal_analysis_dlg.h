#pragma once
// "Tidal Analysis" dialog: harmonic analysis of the active document's currents and pressure,
// the constituents per cell in a table, the current ellipses of chosen cells, and the
// depth-averaged and residual series (residual speed also as a contour).
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "tides/analysis.h"
#include "tides/bands.h"
#include "tides/store_series.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace app {
class CContTSDoc;
}

namespace gui {

class CTidalAnalysisDlg : public QDialog {
    Q_OBJECT
public:
    // Analyses the document's data at once with the default settings (all cells, constituents
    // by the Rayleigh criterion).
    explicit CTidalAnalysisDlg(app::CContTSDoc& doc, QWidget* parent = nullptr);

    // Runs the analysis with the dialog's settings; false with the reason in the status line.
    bool Analyse();
    bool Analysed() const { return analysed_; }
    // The settings of the last analysis that ran (what the document's tidal bands use).
    const tides::BandSettings& Settings() const { return settings_; }
    const tides::Analysis& Result() const { return analysis_; }
    // The table as tab-separated text (what Copy puts on the clipboard).
    QString TableText() const;
    // Writes the table as CSV; false with the reason in the status line.
    bool SaveCsv(const QString& path);
    // Cells whose ellipses are drawn (checked in the list).
    void ShowEllipsesOf(const std::vector<unsigned>& cells);
    // Cell of the residual series on the "Series" page.
    void ShowSeriesOf(unsigned cell);

    QLineEdit* CellsEdit() const { return cellsEdit_; }
    QLineEdit* ConstituentsEdit() const { return constituentsEdit_; }
    QDoubleSpinBox* RayleighBox() const { return rayleighBox_; }
    QCheckBox* TrendBox() const { return trendBox_; }
    QCheckBox* SignificantOnlyBox() const { return significantBox_; }
    QTableWidget* Table() const { return table_; }
    QTabWidget* Pages() const { return pages_; }
    QListWidget* EllipseCells() const { return ellipseCells_; }
    QCustomPlot* EllipsePlot() const { return ellipsePlot_; }
    QCustomPlot* SeriesPlot() const { return seriesPlot_; }
    QCustomPlot* ContourPlot() const { return contourPlot_; }
    QString StatusText() const;
    QPushButton* ShowInDocumentButton() const { return showButton_; }

signals:
    // "Show in document": the document's graphs take the settings and show the tidal bands.
    void showInDocument(const tides::BandSettings& settings);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onCopy();
    void onSaveCsv();

private:
    // Building the dialog.
    QPushButton* addSettingsRow(QVBoxLayout& layout);
    void addConstituentPage();
    void addEllipsePage();
    void addSeriesPage();
    void addButtons(QVBoxLayout& layout);

    void setStatus(const QString& text, bool error);
    void fillTable();
    void fillCellLists();
    void drawEllipses();
    void drawSeries();
    void drawContour();

    app::CContTSDoc& doc_;
    QLineEdit* cellsEdit_ = nullptr;
    QLineEdit* constituentsEdit_ = nullptr;
    QDoubleSpinBox* rayleighBox_ = nullptr;
    QCheckBox* trendBox_ = nullptr;
    QLabel* status_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTableWidget* table_ = nullptr;
    QListWidget* ellipseCells_ = nullptr;
    QCheckBox* significantBox_ = nullptr;
    QCustomPlot* ellipsePlot_ = nullptr;
    QComboBox* seriesCell_ = nullptr;
    QCustomPlot* seriesPlot_ = nullptr;
    QCustomPlot* contourPlot_ = nullptr;
    QPushButton* showButton_ = nullptr;

    bool analysed_ = false;
    tides::BandSettings settings_;
    tides::Analysis analysis_;
    tides::TideSeries series_;
    tides::DepthAverage depth_;
    std::vector<double> seconds_;   // the store's times, seconds since 1970 (the plots' date axis)
};

// Runs the dialog modally on the document. `apply` takes the settings of the last analysis
// that ran: at once with `show` set for "Show in document", else when the dialog closes.
void ShowTidalAnalysis(app::CContTSDoc& doc, QWidget* parent,
                       const std::function<void(const tides::BandSettings&, bool show)>& apply = {});

} // namespace gui
