/*
 * Applies the corrections ChartProperties promises as values are set. Band layouts always keep at
 * least one band. The axis setters resolve X and Z to the shared axes, and Left and Right to the
 * axes of the working band.
 */
#include "graphs/chart_properties.h"

#include <algorithm>

namespace graphs {

void ChartProperties::SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) {
    // An empty count list still yields one band, and shares beyond the band count are ignored.
    // With counts {2,3} and shares {0.7}, the shares become 0.7 and 0.5.
    const std::size_t n = std::max<std::size_t>(1, seriesPerBand.size());
    const double equal = 1.0 / double(n);
    // resize keeps the existing bands' axes and rightSeries; only the series counts and shares are
    // overwritten below.
    bands_.resize(n);
    for (std::size_t b = 0; b < n; ++b) {
        bands_[b].seriesCount = b < seriesPerBand.size() ? std::max(0, seriesPerBand[b]) : 0;
        const double share = b < heightShares.size() ? heightShares[b] : equal;
        bands_[b].share = share > 0 ? share : equal;
    }
    // Keeps the working band valid. A working band of 3 under a new two-band layout becomes 1.
    working_ = std::min(working_, static_cast<int>(n) - 1);
}

std::vector<int> ChartProperties::SeriesPerBand() const {
    std::vector<int> counts;
    for (const BandProperties& b : bands_) counts.push_back(b.seriesCount);
    return counts;
}

std::vector<double> ChartProperties::HeightShares() const {
    std::vector<double> shares;
    for (const BandProperties& b : bands_) shares.push_back(b.share);
    return shares;
}

void ChartProperties::SetWorkingBand(int band) {
    if (band >= 0 && band < BandCount()) working_ = band;
}

void ChartProperties::SetRightAxisSeries(int count) {
    // The count is not limited to the band's series count.
    bands_[static_cast<std::size_t>(working_)].rightSeries = std::max(0, count);
}

AxisProperties* ChartProperties::axis(Axis a) {
    switch (a) {
    case Axis::X: return &x_;
    case Axis::Z: return &z_;
    case Axis::Left: return &bands_[static_cast<std::size_t>(working_)].left;
    case Axis::Right: return &bands_[static_cast<std::size_t>(working_)].right;
    }
    // Reached only for an Axis value outside the enum, and the setters then change nothing.
    return nullptr;
}

void ChartProperties::SetAxisTitle(Axis a, const std::string& text) {
    if (AxisProperties* p = axis(a)) p->title = text;
}

void ChartProperties::SetScaleControl(Axis a, int control) {
    if (AxisProperties* p = axis(a)) p->control = std::clamp(control, int(ScaleAuto), int(ScaleManualMinMax));
}

void ChartProperties::SetScaleLimits(Axis a, double minimum, double maximum) {
    if (AxisProperties* p = axis(a)) {
        p->minimum = minimum;
        p->maximum = maximum;
    }
}

void ChartProperties::SetScaleType(Axis a, int type) {
    if (AxisProperties* p = axis(a)) p->type = std::clamp(type, int(ScaleTypeAuto), int(ScaleTypeLog));
}

} // namespace graphs
