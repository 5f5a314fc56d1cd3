#pragma once
// The "Quality control" category of the Properties pane: per variable the counts of its
// aggregate flag, and below it the counts of each test.
#include <QTreeWidget>

#include "qartod/run.h"

namespace gui {

constexpr const char* kQualityControlCategory = "Quality control";

// Appends (or replaces) the category at the end of the grid.
void ShowQualityControl(QTreeWidget& grid, const qartod::Results& results);

} // namespace gui
