// "Quality control (QARTOD)" dialog.
#include "gui/dialogs/qartod_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/prompter.h"

namespace gui {

namespace {

// Indices of the three table columns; the constructor's header labels and every read and write of
// a cell use them, so they must stay in that order.
enum Column { VariableColumn = 0, TestColumn = 1, ParamsColumn = 2 };

// Parameters as the table shows them: a YAML flow mapping without its braces.
std::string paramsText(const nlohmann::ordered_json& params) {
    // Each key is followed by its value dumped as compact JSON, in the order the mapping keeps.
    // For example {"fail_span":[0,2.5],"suspect_span":[0,1.5]} becomes "fail_span: [0,2.5],
    // suspect_span: [0,1.5]". String values keep their JSON quotes, and an empty mapping gives an
    // empty string.
    std::string s;
    for (auto it = params.begin(); it != params.end(); ++it) {
        std::string v = it.value().dump();
        s += (s.empty() ? "" : ", ") + it.key() + ": " + v;
    }
    return s;
}

} // namespace

// The dialog keeps its own copy of the overlay choice and the shared results. It reports changes
// only through onOverlay and onRun, which the owner sets after construction.
CQartodDlg::CQartodDlg(const qartod::Config& config, const graphs::QcOverlayChoice& overlay,
                       std::shared_ptr<const qartod::Results> results, QWidget* parent)
    : QDialog(parent), results_(std::move(results)), overlay_(overlay) {
    setWindowTitle(QStringLiteral("Quality control (QARTOD)"));
    setObjectName(QStringLiteral("QartodDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Tests and thresholds (ioos_qc names; units of the data: m/s, degrees, "
                                                "counts, dB, percent, volts, seconds):"),
                                 this));
    // The table starts with no rows; SetConfiguration fills it at the end of the constructor.
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Test"), QStringLiteral("Parameters")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setMinimumWidth(620);
    layout->addWidget(table_, 3);

    auto* rowButtons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    auto* load = new QPushButton(QStringLiteral("&Load..."), this);
    auto* save = new QPushButton(QStringLiteral("&Save..."), this);
    auto* run = new QPushButton(QStringLiteral("R&un"), this);
    run->setObjectName(QStringLiteral("RunButton"));
    for (QPushButton* b : {add, remove, defaults, load, save}) rowButtons->addWidget(b);
    rowButtons->addStretch();
    rowButtons->addWidget(run);
    layout->addLayout(rowButtons);

    auto* overlayRow = new QHBoxLayout;
    overlayRow->addWidget(new QLabel(QStringLiteral("Contour overlay:"), this));
    overlayBox_ = new QComboBox(this);
    overlayBox_->setMinimumContentsLength(30);
    overlayRow->addWidget(overlayBox_, 1);
    layout->addLayout(overlayRow);

    counts_ = new QTreeWidget(this);
    counts_->setHeaderLabels({QStringLiteral("Variable / test"), QStringLiteral("Pass"), QStringLiteral("Suspect"),
                              QStringLiteral("Fail"), QStringLiteral("Not evaluated"), QStringLiteral("Missing")});
    counts_->setRootIsDecorated(true);
    layout->addWidget(counts_, 2);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A new row is a template appended at the end. The current cell moves to its Parameters cell
    // so the thresholds are the first thing edited.
    connect(add, &QPushButton::clicked, this, [this]() {
        addRow("speed", "gross_range_test", "fail_span: [0, 2.5], suspect_span: [0, 1.5]");
        table_->setCurrentCell(table_->rowCount() - 1, ParamsColumn);
    });
    // currentRow() is -1 when nothing is selected, and then nothing is removed.
    connect(remove, &QPushButton::clicked, this, [this]() {
        const int row = table_->currentRow();
        if (row >= 0) table_->removeRow(row);
    });
    // This replaces every row, edited ones included, with the default configuration.
    connect(defaults, &QPushButton::clicked, this, [this]() { SetConfiguration(qartod::DefaultConfig()); });
    connect(load, &QPushButton::clicked, this, &CQartodDlg::onLoad);
    connect(save, &QPushButton::clicked, this, &CQartodDlg::onSave);
    connect(run, &QPushButton::clicked, this, [this]() { Run(); });
    // While fillOverlayChoices clears and refills the box, each index change is ignored. Otherwise
    // clear() and the first addItem would read back an empty or "None" choice into overlay_. That
    // would erase the choice the refill is trying to select and report it to onOverlay.
    connect(overlayBox_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (filling_) return;
        overlay_ = Overlay();
        if (onOverlay) onOverlay(overlay_);
    });

    // The configuration the incoming overlay was built from is kept, so a later pick in the box
    // carries the same configuration. The box and the counts are then filled from the given
    // results.
    SetConfiguration(config);
    configJson_ = overlay_.configuration;
    fillOverlayChoices();
    fillCounts();
}

// The new items belong to the table, which deletes them with their row.
void CQartodDlg::addRow(const std::string& variable, const std::string& test, const std::string& params) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, VariableColumn, new QTableWidgetItem(QString::fromStdString(variable)));
    table_->setItem(row, TestColumn, new QTableWidgetItem(QString::fromStdString(test)));
    table_->setItem(row, ParamsColumn, new QTableWidgetItem(QString::fromStdString(params)));
}

void CQartodDlg::SetConfiguration(const qartod::Config& config) {
    // Dropping every row first makes this a replacement. There is one row per test of each
    // variable, so a variable with three tests gives three rows.
    table_->setRowCount(0);
    for (const qartod::VariableConfig& v : config.variables)
        for (const qartod::TestConfig& t : v.tests) addRow(v.variable->name, t.definition->name, paramsText(t.params));
    // Columns are sized to their text, then the Parameters column is stretched again to the
    // table's edge.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
}

// Rows are gathered into {variable: {"qartod": {test: params}}} and handed to ConfigFromJson. Row
// numbers in messages count from 1, and a cell with no item reads as empty. The checks run in
// order: variable and test given, parameters parsed, no repeated pair. The first failing row ends
// the loop.
std::optional<qartod::Config> CQartodDlg::Configuration(std::string& error) const {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (int row = 0; row < table_->rowCount(); ++row) {
        auto text = [&](int column) {
            const QTableWidgetItem* item = table_->item(row, column);
            return item ? item->text().trimmed().toStdString() : std::string();
        };
        const std::string variable = text(VariableColumn), test = text(TestColumn);
        const std::string where = "row " + std::to_string(row + 1);
        if (variable.empty() || test.empty()) {
            error = where + ": give a variable and a test";
            return std::nullopt;
        }
        std::string paramError;
        const auto params = qartod::ParseParamsText(text(ParamsColumn), paramError);
        if (!params) {
            error = where + " (" + variable + ", " + test + "): " + paramError;
            return std::nullopt;
        }
        // Two rows with the same variable and test would overwrite one another in the mapping, so
        // the second is reported instead. For example: "row 2: speed has gross_range_test twice".
        if (root.contains(variable) && root[variable]["qartod"].contains(test)) {
            error = where + ": " + variable + " has " + test + " twice";
            return std::nullopt;
        }
        root[variable]["qartod"][test] = *params;
    }
    // Any error from this conversion is left in `error` for the caller, as the row checks above
    // do.
    auto config = qartod::ConfigFromJson(root, "the table", error);
    return config;
}

// Each box item stores a list of three strings: mode, variable and test. When there is no current
// item the list is empty, and a default choice is returned without a configuration.
graphs::QcOverlayChoice CQartodDlg::Overlay() const {
    graphs::QcOverlayChoice c;
    const QStringList data = overlayBox_->currentData().toStringList();
    if (data.size() == 3) {
        c.mode = data[0].toInt();
        c.variable = data[1].toStdString();
        c.test = data[2].toStdString();
        c.configuration = configJson_;
    }
    return c;
}

// The box holds "None" first, then for each variable an aggregate item and one item per test. The
// mode strings are "0", "1" and "2".
void CQartodDlg::fillOverlayChoices() {
    filling_ = true;
    overlayBox_->clear();
    overlayBox_->addItem(QStringLiteral("None"), QStringList{QStringLiteral("0"), QString(), QString()});
    if (results_) {
        for (const qartod::VariableResult& v : results_->variables) {
            const QString name = QString::fromLatin1(v.variable->name);
            overlayBox_->addItem(QStringLiteral("Aggregate of %1").arg(name),
                                 QStringList{QStringLiteral("1"), name, QString()});
            for (const qartod::TestResult& t : v.tests) {
                const QString test = QString::fromLatin1(t.test.definition->name);
                overlayBox_->addItem(QStringLiteral("%1: %2").arg(name, test), QStringList{QStringLiteral("2"), name, test});
            }
        }
    }
    // The item to select must match overlay_.mode. Its variable is compared only when the mode is
    // not 0, and its test only when the mode is Test; otherwise the stored strings must be empty.
    // That way an aggregate choice selects the "Aggregate of" item, not a test of the same
    // variable. With no match the index stays 0, "None", and a later match replaces an earlier
    // one.
    int index = 0;
    for (int i = 0; i < overlayBox_->count(); ++i) {
        const QStringList d = overlayBox_->itemData(i).toStringList();
        if (d[0].toInt() == overlay_.mode && d[1].toStdString() == (overlay_.mode ? overlay_.variable : "") &&
            d[2].toStdString() == (overlay_.mode == graphs::QcOverlayChoice::Test ? overlay_.test : ""))
            index = i;
    }
    overlayBox_->setCurrentIndex(index);
    filling_ = false;
}

// The tree is rebuilt from results_ each time. Each variable's aggregate row gets its tests as
// children, expanded, with columns in the header's order: pass, suspect, fail, not evaluated,
// missing.
void CQartodDlg::fillCounts() {
    counts_->clear();
    if (!results_) {
        status_->setText(QStringLiteral("Not run yet."));
        return;
    }
    auto row = [&](QTreeWidgetItem* parent, const QString& name, const std::vector<qartod::Flag>& flags) {
        const qartod::FlagCounts n = qartod::Count(flags);
        QStringList cells{name};
        for (std::size_t c : {n.pass, n.suspect, n.fail, n.notEvaluated, n.missing}) cells << QString::number(c);
        // A null parent makes the row top-level in counts_.
        return parent ? new QTreeWidgetItem(parent, cells) : new QTreeWidgetItem(counts_, cells);
    };
    for (const qartod::VariableResult& v : results_->variables) {
        QTreeWidgetItem* top = row(nullptr, QString::fromLatin1(v.variable->name) + QStringLiteral(" (aggregate)"), v.aggregate);
        for (const qartod::TestResult& t : v.tests) row(top, QString::fromLatin1(t.test.definition->name), t.flags);
        top->setExpanded(true);
    }
    for (int c = 0; c < counts_->columnCount(); ++c) counts_->resizeColumnToContents(c);
    // The status reports results_->points, the number of time steps the last run covered.
    status_->setText(QStringLiteral("%1 time steps checked.").arg(results_->points));
}

// A table that fails the checks only shows a warning. With no onRun, or a null result from it,
// false is returned without changing anything. A successful run keeps the serialized configuration
// it ran, so the overlay's flags come from those same tests.
bool CQartodDlg::Run() {
    std::string error;
    const auto config = Configuration(error);
    if (!config) {
        platform::prompter().message(error, platform::MessageIcon::Warning);
        return false;
    }
    if (!onRun) return false;
    auto results = onRun(*config);
    if (!results) return false;
    results_ = std::move(results);
    configJson_ = config->ToJson().dump();
    // With no overlay chosen, a run switches to the aggregate of the first variable, so its flags
    // show at once. With no variables, "speed" is used.
    if (overlay_.mode == graphs::QcOverlayChoice::None) {
        overlay_.mode = graphs::QcOverlayChoice::Aggregate;
        overlay_.variable = results_->variables.empty() ? "speed" : results_->variables.front().variable->name;
    }
    overlay_.configuration = configJson_;
    // The box is refilled from the new results before overlay_ is read back from it.
    fillOverlayChoices();
    fillCounts();
    // A choice whose variable or test is not in the new results finds no item, so the box falls
    // back to "None" and overlay_ becomes that.
    overlay_ = Overlay();
    if (onOverlay) onOverlay(overlay_);
    return true;
}

// The table is replaced only when the file loads. The results, the counts and the overlay stay as
// they were.
bool CQartodDlg::LoadFile(const QString& path) {
    std::string error;
    const auto config = qartod::LoadConfig(path.toStdString(), error);
    if (!config) {
        platform::prompter().message(error, platform::MessageIcon::Warning);
        return false;
    }
    SetConfiguration(*config);
    return true;
}

// `error` comes either from the table check or from the write. Short-circuiting means no file is
// written while the table is invalid.
bool CQartodDlg::SaveFile(const QString& path) {
    std::string error;
    const auto config = Configuration(error);
    if (!config || !qartod::SaveConfig(*config, path.toStdString(), error)) {
        platform::prompter().message(error, platform::MessageIcon::Warning);
        return false;
    }
    return true;
}

// An empty path means the file dialog was cancelled.
void CQartodDlg::onLoad() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load QC configuration"), QString(),
                                                      QStringLiteral("QC configuration (*.yaml *.yml *.json);;All files (*)"));
    if (!path.isEmpty()) LoadFile(path);
}

// Saving offers only YAML patterns, while loading also accepts JSON.
void CQartodDlg::onSave() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save QC configuration"), QString(),
                                                      QStringLiteral("QC configuration (*.yaml *.yml);;All files (*)"));
    if (!path.isEmpty()) SaveFile(path);
}

} // namespace gui
