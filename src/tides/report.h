#pragma once
// Texts of a tidal analysis: the constituent table as CSV or tab-separated text, and the
// prediction or residual series as CSV.
#include <string>
#include <vector>

#include "app/graph_data.h"
#include "tides/analysis.h"
#include "tides/store_series.h"

namespace tides {

// One row per fitted cell and constituent, then the pressure's rows (cell "pressure"; its
// amplitude in the major columns). `separator` is ',' for CSV, '\t' for the clipboard.
std::string ResultsTable(const Analysis& a, char separator);

// Column names of ResultsTable, in order.
const std::vector<std::string>& ResultsColumns();

// time, then east and north of every fitted cell (and the pressure when fitted) of the
// prediction (`residual` false) or the residual, at the store's points; -99999 where missing.
std::string SeriesCsv(const Analysis& a, const TideSeries& s, const app::CGraphData& store, bool residual);

} // namespace tides
