#pragma once
// The chart's own customisation dialog: colours, font, grid, legend and annotations.
#include "gui/chart/chart_state.h"

class QWidget;

namespace gui::chart {

// Shows the dialog modally for `style`; true (and `style` changed) on OK.
bool EditChartStyle(QWidget* parent, ChartStyle& style);

} // namespace gui::chart
