/*
 * Builds the tab-separated text export of a chart's data: a header with the key's name and the
 * series labels, then one row per point of the first series. Rows are keyed by the first series' x
 * (a timestamp or a number), or by its y in the profile layout. Other series are matched by point
 * index, and a cell past a series' end or holding the null value stays empty. Timestamps come from
 * CSystemTime's ISO form, and the raw number is written when the date cannot be converted.
 */
#include "graphs/chart.h"

#include <cstdio>

#include "files/system_time.h"

namespace graphs {

namespace {

void appendNumber(std::string& out, double v) {
    char buf[32];
    // "%.6g" keeps six significant digits, so 1234567.0 is written as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    out += buf;
}

void appendTime(std::string& out, double oleDate) {
    files::CSystemTime t;
    // Writing the raw number keeps the row's key when the OLE date cannot be converted.
    if (!t.SetOleDate(oleDate)) {
        appendNumber(out, oleDate);
        return;
    }
    std::string iso = t.ToIso8601();
    // Turns "YYYY-MM-DDTHH:MM:SS" into "YYYY-MM-DD HH:MM:SS" by replacing the separator at index
    // 10.
    if (iso.size() > 10 && iso[10] == 'T') iso[10] = ' ';
    out += iso;
}

} // namespace

std::string ChartDataText(std::span<const ChartSeriesData> series, DataLayout layout, double nullValue) {
    std::string out;
    if (series.empty()) return out;
    out += layout == DataLayout::TimeSeries ? "Time" : layout == DataLayout::Profile ? "Distance" : "X";
    for (const ChartSeriesData& s : series) {
        out += '\t';
        out += s.label;
    }
    out += "\r\n";

    const ChartSeriesData& first = series.front();
    // Only the first series sets the row count, so points of a longer later series are not
    // written.
    const std::size_t points = layout == DataLayout::Profile ? first.y.size() : first.x.size();
    // y values are floats, so the null value is compared as a float to match a null stored in y.
    const float nullF = static_cast<float>(nullValue);
    for (std::size_t p = 0; p < points; ++p) {
        if (layout == DataLayout::Profile) {
            const float key = first.y[p];
            // A row whose key is null is dropped entirely, not written empty.
            if (key == nullF) continue;
            appendNumber(out, key);
        } else {
            const double key = first.x[p];
            if (key == nullValue) continue;
            if (layout == DataLayout::TimeSeries)
                appendTime(out, key);
            else
                appendNumber(out, key);
        }
        for (const ChartSeriesData& s : series) {
            out += '\t';
            if (layout == DataLayout::Profile) {
                if (p < s.x.size() && s.x[p] != nullValue) appendNumber(out, s.x[p]);
            } else {
                if (p < s.y.size() && s.y[p] != nullF) appendNumber(out, s.y[p]);
            }
        }
        out += "\r\n";
    }
    return out;
}

} // namespace graphs
