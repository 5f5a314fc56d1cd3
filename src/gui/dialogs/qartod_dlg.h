#pragma once
// "Quality control (QARTOD)": the tests of a configuration with their thresholds (editable, loaded
// from and saved to a YAML or JSON file), which flags the contour shows over its colours, and a
// run over the active document with the counts of each test.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphs/qc_overlay.h"
#include "qartod/config.h"
#include "qartod/run.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace gui {

class CQartodDlg : public QDialog {
    Q_OBJECT
public:
    CQartodDlg(const qartod::Config& config, const graphs::QcOverlayChoice& overlay,
               std::shared_ptr<const qartod::Results> results, QWidget* parent = nullptr);

    // Runs the tests of a checked configuration over the document; null when it could not run.
    std::function<std::shared_ptr<const qartod::Results>(const qartod::Config&)> onRun;
    // The overlay choice changed (the contour shows it at once).
    std::function<void(const graphs::QcOverlayChoice&)> onOverlay;

    // The table as a configuration; nothing (and `error` naming the row and key) when a row is
    // not a test with valid parameters.
    std::optional<qartod::Config> Configuration(std::string& error) const;
    void SetConfiguration(const qartod::Config& config);
    graphs::QcOverlayChoice Overlay() const;

    // Reads or writes a configuration file; false after a message box.
    bool LoadFile(const QString& path);
    bool SaveFile(const QString& path);
    // Checks the table and runs it; false after a message box.
    bool Run();

    QTableWidget* Table() const { return table_; }
    QComboBox* OverlayBox() const { return overlayBox_; }
    QTreeWidget* Counts() const { return counts_; }
    QLabel* Status() const { return status_; }

private:
    void addRow(const std::string& variable, const std::string& test, const std::string& params);
    void fillOverlayChoices();
    void fillCounts();
    void onLoad();
    void onSave();

    QTableWidget* table_;
    QComboBox* overlayBox_;
    QTreeWidget* counts_;
    QLabel* status_;
    std::shared_ptr<const qartod::Results> results_;
    std::string configJson_;   // of the last run: what the overlay's flags come from
    graphs::QcOverlayChoice overlay_;
    bool filling_ = false;
};

} // namespace gui
