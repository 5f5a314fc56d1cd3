#pragma once
// The "Properties" dock's grid: categories and rows of the loaded file.
#include <QString>
#include <QTreeWidget>

class QResizeEvent;

namespace files {
class CFileInfo;
}

namespace gui {

// Content of the "Properties" dock: two columns ("Property", "Value"), categories with rows.
// "Data File Statistics" keeps its expanded state across reloads.
class CPropertyGrid : public QTreeWidget {
    Q_OBJECT
public:
    // The value column keeps at least this much while the names are fitted.
    static constexpr int kMinValueWidth = 48;

    explicit CPropertyGrid(QWidget* parent = nullptr);
    // The one grid of the program (created on first use, parentless).
    static CPropertyGrid& Instance();

    // Rebuilds the rows from a document's file information.
    void ShowDataFileInfo(const files::CFileInfo& info);
    QTreeWidgetItem* Category(const QString& name) const;
    // The width the name column needs to show every name whole.
    int NameColumnWidth() const;
    // Whether the user has moved the divider (the grid then leaves it alone).
    bool DividerMoved() const { return dividerMoved_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Sizes the name column to its longest name, as far as the pane allows, until the user
    // moves the divider.
    void fitNameColumn();
    bool dividerMoved_ = false;
    bool fitting_ = false;
};

} // namespace gui
