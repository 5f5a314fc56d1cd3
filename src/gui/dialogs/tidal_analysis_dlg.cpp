// "Tidal Analysis" dialog.
#include "gui/dialogs/tidal_analysis_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <qcustomplot.h>

#include "app/cont_ts_doc.h"
#include "export/raw_export.h"
#include "tides/constituents.h"
#include "tides/report.h"

namespace gui {

namespace {

// Converts the degree angles of the ellipse sweep and the arrow to the radians that std::cos and
// std::sin take.
constexpr double kPi = 3.14159265358979323846;
// Marks a point with a missing component; the speed graphs break their line there and the
// contour's gradient draws such cells transparent.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A component counts as present only when it differs from the library's missing marker and is
// finite, so NaN and infinities are dropped as well.
bool present(float v) { return v != tides::kMissing && std::isfinite(v); }

// Colours of the constituents, in the order of the analysis.
const QColor kPalette[] = {
    QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),   QColor(255, 127, 14), QColor(148, 103, 189),
    QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34), QColor(23, 190, 207),
};
// Line styles of the cells drawn together.
const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};

// The same label serves the ellipse list and the series combo, so both show the same text for a
// cell; for example, cell 5 at 3.456 m reads "Cell 5 (3.46 m)".
QString cellText(const tides::CellFit& f) {
    return QStringLiteral("Cell %1 (%2 m)").arg(f.cell).arg(f.distance, 0, 'f', 2);
}

} // namespace

// The pages are built before the connects because the connects need ellipseCells_, significantBox_
// and seriesCell_. The button box comes after the pages so that showButton_ exists when Analyse
// first enables it.
CTidalAnalysisDlg::CTidalAnalysisDlg(app::CContTSDoc& doc, QWidget* parent) : QDialog(parent), doc_(doc) {
    setWindowTitle(QStringLiteral("Tidal Analysis - ") + QString::fromStdString(doc.GetTitle()));
    setObjectName(QStringLiteral("TidalAnalysisDialog"));
    auto* layout = new QVBoxLayout(this);
    // The Analyse button is returned rather than stored, so its click can be connected once the
    // rest of the dialog exists.
    QPushButton* analyse = addSettingsRow(*layout);
    pages_ = new QTabWidget(this);
    addConstituentPage();
    addEllipsePage();
    addSeriesPage();
    layout->addWidget(pages_, 1);
    addButtons(*layout);
    connect(analyse, &QPushButton::clicked, this, [this]() { Analyse(); });
    // Checking or unchecking a cell redraws the ellipses; fillCellLists blocks this signal while
    // it refills the list.
    connect(ellipseCells_, &QListWidget::itemChanged, this, [this]() { drawEllipses(); });
    connect(significantBox_, &QCheckBox::toggled, this, [this]() { drawEllipses(); });
    connect(seriesCell_, &QComboBox::currentIndexChanged, this, [this]() { drawSeries(); });
    // Sets the dialog's starting size.
    resize(980, 640);
    // Runs the first analysis with the default settings. If it fails, the status line shows the
    // reason in red and "Show in document" stays disabled.
    Analyse();
}

// Cells, constituents, Rayleigh factor, trend and the Analyse button, with the status line below.
QPushButton* CTidalAnalysisDlg::addSettingsRow(QVBoxLayout& layout) {
    auto* settings = new QHBoxLayout;
    settings->addWidget(new QLabel(QStringLiteral("Cells:"), this));
    cellsEdit_ = new QLineEdit(this);
    // A blank field is passed on as empty text, the same as typing "all" (see Analyse).
    cellsEdit_->setPlaceholderText(QStringLiteral("all (or e.g. 0-9,12)"));
    settings->addWidget(cellsEdit_, 2);
    settings->addWidget(new QLabel(QStringLiteral("Constituents:"), this));
    constituentsEdit_ = new QLineEdit(QStringLiteral("auto"), this);
    constituentsEdit_->setToolTip(QStringLiteral("auto: chosen by the Rayleigh criterion; or names such as M2,S2,K1,O1"));
    settings->addWidget(constituentsEdit_, 2);
    settings->addWidget(new QLabel(QStringLiteral("Rayleigh:"), this));
    rayleighBox_ = new QDoubleSpinBox(this);
    // The Rayleigh factor stays between 0.1 and 10, in steps of 0.1, starting at 1.
    rayleighBox_->setRange(0.1, 10.0);
    rayleighBox_->setSingleStep(0.1);
    rayleighBox_->setValue(1.0);
    settings->addWidget(rayleighBox_);
    trendBox_ = new QCheckBox(QStringLiteral("Trend"), this);
    settings->addWidget(trendBox_);
    auto* analyse = new QPushButton(QStringLiteral("Analyse"), this);
    // As the default button, Analyse is the button that Enter triggers inside the dialog.
    analyse->setDefault(true);
    settings->addWidget(analyse);
    layout.addLayout(settings);
    // The status line under the settings row carries both results and error reasons; setStatus
    // sets its colour.
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout.addWidget(status_);
    return analyse;
}

void CTidalAnalysisDlg::addConstituentPage() {
    // The table is read-only and selects whole rows; fillTable rebuilds its content from TableText
    // after each analysis.
    table_ = new QTableWidget(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    pages_->addTab(table_, QStringLiteral("Constituents"));
}

// The ellipses of the chosen cells, the legend beside them.
void CTidalAnalysisDlg::addEllipsePage() {
    auto* ellipsePage = new QWidget(this);
    auto* ellipseLayout = new QHBoxLayout(ellipsePage);
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Cells to draw:"), ellipsePage));
    ellipseCells_ = new QListWidget(ellipsePage);
    side->addWidget(ellipseCells_, 1);
    // Checked at start, so drawEllipses skips every constituent whose SNR is below 2 until the box
    // is cleared.
    significantBox_ = new QCheckBox(QStringLiteral("Only SNR >= 2"), ellipsePage);
    significantBox_->setChecked(true);
    side->addWidget(significantBox_);
    ellipseLayout->addLayout(side);
    ellipsePlot_ = new QCustomPlot(ellipsePage);
    ellipsePlot_->setObjectName(QStringLiteral("TidalEllipsePlot"));
    ellipsePlot_->setMinimumSize(420, 380);
    // Lets eventFilter restore the 1:1 axis ratio each time the plot is resized.
    ellipsePlot_->installEventFilter(this);
    // The legend beside the ellipses, not over them.
    ellipsePlot_->axisRect()->insetLayout()->take(ellipsePlot_->legend);
    // The legend becomes column 1 of the plot's main layout, next to the axis rect in column 0.
    ellipsePlot_->plotLayout()->addElement(0, 1, ellipsePlot_->legend);
    // The tiny stretch factor gives almost all of the width to the axis rect and leaves the legend
    // column near its minimum.
    ellipsePlot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    ellipsePlot_->legend->setVisible(true);
    ellipseLayout->addWidget(ellipsePlot_, 3);
    pages_->addTab(ellipsePage, QStringLiteral("Ellipses"));
}

// The residual and tide of one cell, and the residual speed of every cell as a contour.
void CTidalAnalysisDlg::addSeriesPage() {
    // The series graph and the contour share the page's height equally, since each is added with
    // stretch 1.
    auto* seriesPage = new QWidget(this);
    auto* seriesLayout = new QVBoxLayout(seriesPage);
    auto* cellRow = new QHBoxLayout;
    cellRow->addWidget(new QLabel(QStringLiteral("Residual and tide of:"), seriesPage));
    seriesCell_ = new QComboBox(seriesPage);
    cellRow->addWidget(seriesCell_);
    cellRow->addStretch(1);
    seriesLayout->addLayout(cellRow);
    seriesPlot_ = new QCustomPlot(seriesPage);
    seriesPlot_->setObjectName(QStringLiteral("TidalSeriesPlot"));
    seriesPlot_->setMinimumHeight(200);
    seriesLayout->addWidget(seriesPlot_, 1);
    contourPlot_ = new QCustomPlot(seriesPage);
    contourPlot_->setObjectName(QStringLiteral("TidalResidualContour"));
    contourPlot_->setMinimumHeight(200);
    seriesLayout->addWidget(contourPlot_, 1);
    pages_->addTab(seriesPage, QStringLiteral("Series"));
}

void CTidalAnalysisDlg::addButtons(QVBoxLayout& layout) {
    auto* buttons = new QDialogButtonBox(this);
    auto* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    auto* save = buttons->addButton(QStringLiteral("Save CSV..."), QDialogButtonBox::ActionRole);
    // Disabled until an analysis succeeds, because it hands on settings_, which only a successful
    // Analyse fills.
    showButton_ = buttons->addButton(QStringLiteral("Show in document"), QDialogButtonBox::ActionRole);
    showButton_->setObjectName(QStringLiteral("TidalShowInDocument"));
    showButton_->setToolTip(QStringLiteral("Show the depth-averaged and residual series as bands of the "
                                           "document's time-series graph, with these settings"));
    showButton_->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Close);
    layout.addWidget(buttons);

    connect(copy, &QPushButton::clicked, this, &CTidalAnalysisDlg::onCopy);
    connect(save, &QPushButton::clicked, this, &CTidalAnalysisDlg::onSaveCsv);
    // Emits the settings of the last successful analysis and then closes with accept.
    // ShowTidalAnalysis watches this signal so that it does not apply the settings a second time
    // on close.
    connect(showButton_, &QPushButton::clicked, this, [this]() {
        if (!analysed_) return;
        emit showInDocument(settings_);
        accept();
    });
    // The standard Close button has the reject role, so it ends the dialog through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString CTidalAnalysisDlg::StatusText() const { return status_->text(); }

// An error turns the text dark red; any other message clears the style sheet back to the default
// colour.
void CTidalAnalysisDlg::setStatus(const QString& text, bool error) {
    status_->setText(text);
    status_->setStyleSheet(error ? QStringLiteral("color: #b00000;") : QString());
}

// Each failure returns before any member is touched, so the results, plots and enabled button of
// the previous successful run stay in place. Only a full success replaces them and redraws every
// page.
bool CTidalAnalysisDlg::Analyse() {
    const app::CGraphData& store = doc_.TimeSeries();
    if (store.Count() == 0) {
        setStatus(QStringLiteral("No data loaded."), true);
        return false;
    }
    std::string error;
    QString cellsText = cellsEdit_->text().trimmed();
    // "all" in any case becomes empty text, the same as a blank field.
    if (cellsText.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) cellsText.clear();
    // On failure the parser leaves its message in `error`, which the status line shows after
    // "Cells: ".
    const auto cells = tides::ParseCellList(cellsText.toStdString(), store.Cells(), error);
    if (!cells) {
        setStatus(QStringLiteral("Cells: ") + QString::fromStdString(error), true);
        return false;
    }
    tides::AnalysisOptions options;
    options.rayleigh = rayleighBox_->value();
    options.trend = trendBox_->isChecked();
    const QString names = constituentsEdit_->text().trimmed();
    // A blank field or "auto" leaves options.constituents at its default, which the tooltip
    // describes as the choice by the Rayleigh criterion.
    if (!names.isEmpty() && names.compare(QStringLiteral("auto"), Qt::CaseInsensitive) != 0) {
        auto list = tides::ParseConstituents(names.toStdString(), error);
        if (!list) {
            setStatus(QStringLiteral("Constituents: ") + QString::fromStdString(error), true);
            return false;
        }
        options.constituents = *list;
    }
    // The parsed cells and the options are kept together, and they are stored in settings_ only
    // after the analysis succeeds.
    tides::BandSettings settings{*cells, options};
    tides::StoreTides result = tides::AnalyseStore(store, settings);
    if (!result.analysed) {
        setStatus(QString::fromStdString(result.error), true);
        return false;
    }
    analysis_ = std::move(result.analysis);
    analysed_ = true;
    settings_ = std::move(settings);
    series_ = std::move(result.series);
    depth_ = std::move(result.depth);
    // Guarded because the button pointer is null until addButtons has run.
    if (showButton_) showButton_->setEnabled(true);
    const size_t n = store.Count();
    seconds_.resize(n);
    // Store times are in days; subtracting 25569 and multiplying by 86400 gives seconds since 1970
    // for the date tickers. For example, 25570.5 becomes 1.5 days, or 129600 s.
    for (size_t k = 0; k < n; ++k) seconds_[k] = (store.Time(k) - 25569.0) * 86400.0;

    // The table and the lists are filled first, because drawEllipses and drawSeries read the check
    // states and the combo's current cell.
    fillTable();
    fillCellLists();
    drawEllipses();
    drawSeries();
    drawContour();

    QStringList used;
    // analysis_.constituents holds indices into the constituent table, and this line turns them
    // into names for the status line.
    for (int k : analysis_.constituents) used << QString::fromStdString(tides::Constituents()[static_cast<size_t>(k)].name);
    int fitted = 0;
    for (const auto& f : analysis_.cells) fitted += f.fitted ? 1 : 0;
    // For example, 3 of 4 cells fitted over 348 hours with M2 and S2 reads "3 of 4 cells analysed
    // over 14.50 days: M2, S2".
    QString text = QStringLiteral("%1 of %2 cells analysed over %3 days: %4")
                       .arg(fitted)
                       .arg(analysis_.cells.size())
                       .arg(analysis_.spanHours / 24.0, 0, 'f', 2)
                       .arg(used.join(QStringLiteral(", ")));
    if (analysis_.pressure.fitted) text += QStringLiteral("; pressure analysed");
    setStatus(text, false);
    return true;
}

QString CTidalAnalysisDlg::TableText() const {
    // Empty before any successful analysis, which also leaves fillTable with nothing to show.
    return analysed_ ? QString::fromStdString(tides::ResultsTable(analysis_, '\t')) : QString();
}

void CTidalAnalysisDlg::fillTable() {
    // The first non-empty line holds the column headers, and each following line becomes one row
    // split on tabs.
    const QStringList lines = TableText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    table_->clear();
    if (lines.isEmpty()) return;
    const QStringList header = lines.front().split(QLatin1Char('\t'));
    table_->setColumnCount(static_cast<int>(header.size()));
    table_->setHorizontalHeaderLabels(header);
    // One row fewer than the lines, because the header line is not a row.
    table_->setRowCount(static_cast<int>(lines.size()) - 1);
    for (int r = 1; r < lines.size(); ++r) {
        const QStringList fields = lines[r].split(QLatin1Char('\t'));
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QTableWidgetItem(fields[c]);
            // Every column except column 2 is right-aligned.
            if (c != 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(r - 1, c, item);
        }
    }
    table_->resizeColumnsToContents();
}

void CTidalAnalysisDlg::fillCellLists() {
    // The blockers keep clear, addItem and setCheckState from triggering redraws on half-filled
    // lists; Analyse draws the pages itself afterwards.
    const QSignalBlocker blockList(ellipseCells_);
    const QSignalBlocker blockCombo(seriesCell_);
    ellipseCells_->clear();
    seriesCell_->clear();
    std::vector<size_t> fitted;
    for (size_t i = 0; i < analysis_.cells.size(); ++i)
        if (analysis_.cells[i].fitted) fitted.push_back(i);
    // At first the lowest, middle and highest of the cells the tide explains well (cells in
    // the surface's echo or beyond it are mostly noise), else of all fitted cells.
    std::vector<size_t> clear;
    // A cell counts as explained well when the tide accounts for at least half its variance.
    for (size_t i : fitted)
        if (analysis_.cells[i].varianceExplained >= 0.5) clear.push_back(i);
    if (clear.empty()) clear = fitted;
    std::vector<size_t> initial;
    // Picks the first, middle and last entries. For clear = [2, 3, 4, 5, 6] that gives {2, 4, 6};
    // a single entry is picked three times, which checks just that one cell.
    if (!clear.empty()) initial = {clear.front(), clear[clear.size() / 2], clear.back()};
    for (size_t i : fitted) {
        auto* item = new QListWidgetItem(cellText(analysis_.cells[i]), ellipseCells_);
        // The item keeps the cell number, not its index in analysis_.cells, and drawEllipses and
        // ShowEllipsesOf match on that number.
        item->setData(Qt::UserRole, static_cast<int>(analysis_.cells[i].cell));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool on = std::find(initial.begin(), initial.end(), i) != initial.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // The combo's data is also the cell number, which drawSeries and ShowSeriesOf look up.
        seriesCell_->addItem(cellText(analysis_.cells[i]), static_cast<int>(analysis_.cells[i].cell));
    }
    // Starts on the middle fitted cell; with 7 fitted cells that is index 3.
    if (!fitted.empty()) seriesCell_->setCurrentIndex(static_cast<int>(fitted.size() / 2));
}

// Sets all the check states with signals blocked and then draws once, instead of redrawing after
// each item. Numbers with no list entry have no effect.
void CTidalAnalysisDlg::ShowEllipsesOf(const std::vector<unsigned>& cells) {
    {
        const QSignalBlocker block(ellipseCells_);
        for (int r = 0; r < ellipseCells_->count(); ++r) {
            QListWidgetItem* item = ellipseCells_->item(r);
            const unsigned cell = static_cast<unsigned>(item->data(Qt::UserRole).toInt());
            const bool on = std::find(cells.begin(), cells.end(), cell) != cells.end();
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    drawEllipses();
}

void CTidalAnalysisDlg::ShowSeriesOf(unsigned cell) {
    // A cell that is not listed leaves the selection unchanged. A new index emits
    // currentIndexChanged, and that redraws the series.
    const int i = seriesCell_->findData(static_cast<int>(cell));
    if (i >= 0) seriesCell_->setCurrentIndex(i);
}

// Draws one closed curve per significant constituent of each checked, fitted cell. The colour
// follows the constituent's position in the analysis, and the line style follows the order in
// which cells are drawn. `extent` tracks the largest component seen, which later sets the axes.
void CTidalAnalysisDlg::drawEllipses() {
    QCustomPlot* plot = ellipsePlot_;
    plot->clearPlottables();
    plot->clearItems();
    QFont small = plot->font();
    small.setPointSize(8);
    plot->legend->setFont(small);
    plot->xAxis->setLabel(QStringLiteral("East (m/s)"));
    plot->yAxis->setLabel(QStringLiteral("North (m/s)"));
    const auto& table = tides::Constituents();
    double extent = 0;
    int drawn = 0;
    for (int r = 0; r < ellipseCells_->count(); ++r) {
        QListWidgetItem* item = ellipseCells_->item(r);
        if (item->checkState() != Qt::Checked) continue;
        const unsigned cell = static_cast<unsigned>(item->data(Qt::UserRole).toInt());
        const tides::CellFit* fit = nullptr;
        for (const auto& f : analysis_.cells)
            if (f.cell == cell && f.fitted) fit = &f;
        if (!fit) continue;
        // Cycles through the five styles, so the sixth cell drawn is solid again.
        const Qt::PenStyle style = kStyles[drawn % std::size(kStyles)];
        ++drawn;
        for (size_t k = 0; k < analysis_.constituents.size(); ++k) {
            const tides::CurrentConstituent& c = fit->constituents[k];
            if (significantBox_->isChecked() && c.snr < 2.0) continue;
            // Each constituent has a cos/sin pair of coefficients at 2k and 2k+1 for each
            // component. The velocity at angle x is a·cos x + b·sin x.
            const double au = fit->coefEast[2 * k], bu = fit->coefEast[2 * k + 1];
            const double av = fit->coefNorth[2 * k], bv = fit->coefNorth[2 * k + 1];
            auto at = [&](double deg, double& u, double& v) {
                const double x = deg * kPi / 180.0;
                u = au * std::cos(x) + bu * std::sin(x);
                v = av * std::cos(x) + bv * std::sin(x);
            };
            QVector<double> us, vs;
            // Samples 91 angles from 0 to 360 degrees. Because 360 repeats 0, the curve closes;
            // QCPCurve joins the points in this order, not sorted by x.
            for (int d = 0; d <= 360; d += 4) {
                double u, v;
                at(d, u, v);
                us << u;
                vs << v;
                extent = std::max({extent, std::abs(u), std::abs(v)});
            }
            const QColor colour = kPalette[k % std::size(kPalette)];
            auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
            curve->setData(us, vs);
            curve->setPen(QPen(colour, 1.6, style));
            curve->setName(QStringLiteral("%1, cell %2").arg(QString::fromStdString(table[static_cast<size_t>(analysis_.constituents[k])].name)).arg(cell));
            // The arrow starts at the current's maximum and points the way the vector turns.
            double u0, v0, u1, v1;
            // The arrow runs from the point at the ellipse phase to the point 25 degrees further
            // on, so it shows the direction of rotation.
            at(c.ellipse.phase, u0, v0);
            at(c.ellipse.phase + 25.0, u1, v1);
            auto* arrow = new QCPItemLine(plot);
            arrow->start->setCoords(u0, v0);
            arrow->end->setCoords(u1, v1);
            arrow->setPen(QPen(colour, 1.6));
            arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 9, 11));
            auto* dot = new QCPItemEllipse(plot);
            // The dot's radius is 1.2 % of the extent reached so far, with a floor of 1e-3; for
            // example, an extent of 0.5 gives 0.006.
            const double r0 = 0.012 * std::max(extent, 1e-3);
            dot->topLeft->setCoords(u0 - r0, v0 + r0);
            dot->bottomRight->setCoords(u0 + r0, v0 - r0);
            dot->setPen(QPen(colour));
            dot->setBrush(QBrush(colour));
        }
    }
    // With nothing drawn, the extent is still 0 and the axes fall back to ±0.11. The negated test
    // also catches NaN.
    if (!(extent > 0)) extent = 0.1;
    // The axes are symmetric about zero with a 10 % margin around the largest component.
    plot->xAxis->setRange(-1.1 * extent, 1.1 * extent);
    plot->yAxis->setRange(-1.1 * extent, 1.1 * extent);
    // The axis rect's size is known once the legend is laid out beside it.
    plot->replot();
    // The ratio is set after a first replot, once the axis rect has its final size, and then
    // replotted with it.
    plot->yAxis->setScaleRatio(plot->xAxis, 1.0);
    plot->replot();
}

// Lets the base class handle the event first, then restores the equal scale. The replot is queued,
// so it runs after the resize has been handled.
bool CTidalAnalysisDlg::eventFilter(QObject* watched, QEvent* event) {
    // The ellipses keep their shape: one metre per second is as long across as up.
    if (watched == ellipsePlot_ && event->type() == QEvent::Resize) {
        const bool r = QDialog::eventFilter(watched, event);
        ellipsePlot_->yAxis->setScaleRatio(ellipsePlot_->xAxis, 1.0);
        ellipsePlot_->replot(QCustomPlot::rpQueuedReplot);
        return r;
    }
    return QDialog::eventFilter(watched, event);
}

// Redraws the graph of depth-averaged speed, plus the tidal and residual speed of the combo's
// cell. The x axis is the shared seconds_ on a UTC date ticker.
void CTidalAnalysisDlg::drawSeries() {
    QCustomPlot* plot = seriesPlot_;
    plot->clearGraphs();
    plot->legend->setVisible(true);
    QFont small = plot->font();
    small.setPointSize(8);
    plot->legend->setFont(small);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("dd.MM.\nhh:mm"));
    ticker->setDateTimeSpec(Qt::UTC);
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setLabel(QStringLiteral("Speed (m/s)"));
    const QVector<double> x(seconds_.begin(), seconds_.end());
    auto add = [&](const std::vector<float>& e, const std::vector<float>& n, const QString& name, const QColor& c) {
        QVector<double> y(static_cast<int>(x.size()));
        for (int k = 0; k < x.size(); ++k) {
            const size_t i = static_cast<size_t>(k);
            // Speed is the magnitude of east and north. A point becomes NaN when the series is
            // shorter than the time axis or when either component is missing.
            y[k] = i < e.size() && present(e[i]) && present(n[i]) ? std::hypot(e[i], n[i]) : kNan;
        }
        QCPGraph* g = plot->addGraph();
        // The x values are already in ascending order, which the last argument tells the graph.
        g->setData(x, y, true);
        g->setName(name);
        g->setPen(QPen(c, 1.2));
    };
    add(depth_.east, depth_.north, QStringLiteral("Depth-averaged speed"), QColor(31, 119, 180));
    const int cellData = seriesCell_->currentData().toInt();
    // series_ is indexed in parallel with analysis_.cells, so the index of the matching fit
    // selects its tide and residual rows. An empty combo only happens when there are no fitted
    // cells, and then nothing matches.
    for (size_t i = 0; i < analysis_.cells.size(); ++i) {
        if (!analysis_.cells[i].fitted || static_cast<int>(analysis_.cells[i].cell) != cellData) continue;
        add(series_.tideEast[i], series_.tideNorth[i], QStringLiteral("Tidal speed, cell %1").arg(cellData),
            QColor(150, 150, 150));
        add(series_.residualEast[i], series_.residualNorth[i], QStringLiteral("Residual speed, cell %1").arg(cellData),
            QColor(214, 39, 40));
    }
    plot->rescaleAxes();
    // Speeds are never negative, so the axis starts at zero even when the data's lowest value is
    // higher.
    plot->yAxis->setRangeLower(0);
    plot->replot();
}

// Rebuilds the whole layout on each call, with a new axis rect and colour scale. Time runs along x
// and the fitted cells, in analysis order, run along y.
void CTidalAnalysisDlg::drawContour() {
    QCustomPlot* plot = contourPlot_;
    plot->clearPlottables();
    plot->plotLayout()->clear();
    auto* rect = new QCPAxisRect(plot);
    plot->plotLayout()->addElement(0, 0, rect);
    std::vector<size_t> fitted;
    for (size_t i = 0; i < analysis_.cells.size(); ++i)
        if (analysis_.cells[i].fitted) fitted.push_back(i);
    // With no fitted cell or no time, only the empty axis rect is drawn.
    if (fitted.empty() || seconds_.empty()) {
        plot->replot();
        return;
    }
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("dd.MM.\nhh:mm"));
    ticker->setDateTimeSpec(Qt::UTC);
    rect->axis(QCPAxis::atBottom)->setTicker(ticker);
    rect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Distance (m)"));
    auto* map = new QCPColorMap(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    const int nx = static_cast<int>(seconds_.size()), ny = static_cast<int>(fitted.size());
    map->data()->setSize(nx, ny);
    // The data range maps the first and last samples to the first and last times, and the first
    // and last fitted cells to their distances.
    map->data()->setRange(QCPRange(seconds_.front(), seconds_.back()),
                          QCPRange(analysis_.cells[fitted.front()].distance, analysis_.cells[fitted.back()].distance));
    for (int j = 0; j < ny; ++j) {
        const size_t i = fitted[static_cast<size_t>(j)];
        for (int k = 0; k < nx; ++k) {
            const float e = series_.residualEast[i][static_cast<size_t>(k)];
            const float n = series_.residualNorth[i][static_cast<size_t>(k)];
            // The residual speed is the magnitude of the two residual components. A missing
            // component gives NaN, which the gradient draws transparent.
            map->data()->setCell(k, j, present(e) && present(n) ? std::hypot(e, n) : kNan);
        }
    }
    QCPColorGradient gradient(QCPColorGradient::gpJet);
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    map->setGradient(gradient);
    // Each sample is drawn as a flat block, not blended with its neighbours.
    map->setInterpolate(false);
    auto* scale = new QCPColorScale(plot);
    plot->plotLayout()->addElement(0, 1, scale);
    scale->axis()->setLabel(QStringLiteral("Residual speed (m/s)"));
    map->setColorScale(scale);
    // Sets the colour range from the data just stored, so the scale matches the values shown.
    map->rescaleDataRange(true);
    // Aligns the top and bottom margins of the plot and the colour scale, so their heights match.
    auto* margins = new QCPMarginGroup(plot);
    rect->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    map->rescaleAxes();
    plot->replot();
}

void CTidalAnalysisDlg::onCopy() {
    // Does nothing before a successful analysis, because there is no table yet.
    if (!analysed_) return;
    QApplication::clipboard()->setText(TableText());
    setStatus(QStringLiteral("The table is on the clipboard."), false);
}

// Writes the same table as Copy, but with commas in place of tabs. On success the status line
// reports the path.
bool CTidalAnalysisDlg::SaveCsv(const QString& path) {
    if (!analysed_) return false;
    exporting::ExportTextFile f;
    if (f.Create(path.toStdString())) {
        f.buffer() = tides::ResultsTable(analysis_, ',');
        if (f.Close()) {
            setStatus(QStringLiteral("Saved ") + path, false);
            return true;
        }
    }
    // Uses the file's own error number, or EIO when it reports none, so the message always has a
    // reason.
    setStatus(path + QStringLiteral(" cannot be written: ") + QString::fromLocal8Bit(std::strerror(f.Error() ? f.Error() : EIO)),
              true);
    return false;
}

void CTidalAnalysisDlg::onSaveCsv() {
    if (!analysed_) return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Tidal Analysis"), QString(),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // A cancelled file dialog returns an empty path, and nothing is written.
    if (!path.isEmpty()) SaveCsv(path);
}

// `shown` tells the two exits apart. "Show in document" applies the settings at once with show
// true. A close by any other way applies the last successful settings with show false, and applies
// nothing when no analysis has succeeded or `apply` is empty.
void ShowTidalAnalysis(app::CContTSDoc& doc, QWidget* parent,
                       const std::function<void(const tides::BandSettings&, bool show)>& apply) {
    CTidalAnalysisDlg dlg(doc, parent);
    bool shown = false;
    QObject::connect(&dlg, &CTidalAnalysisDlg::showInDocument, &dlg, [&](const tides::BandSettings& settings) {
        shown = true;
        if (apply) apply(settings, true);
    });
    // Blocks until the dialog closes; the lambda's captures by reference stay valid because dlg
    // and shown outlive exec.
    dlg.exec();
    if (apply && !shown && dlg.Analysed()) apply(dlg.Settings(), false);
}

} // namespace gui
