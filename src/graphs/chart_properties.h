#pragma once
// The chart's properties as the graph model sets them through graphs::IChart, kept alike by
// every chart: titles, the bands (series counts, height shares, right-axis series, left and
// right axes), the working band, the x and colour-scale axes and the y direction. Bad values
// are corrected here, once: negative counts become 0, missing or non-positive shares become
// equal shares, scale controls and types are clamped to their ranges, and a new band layout
// keeps the working band, clamped to the last band.
#include <span>
#include <string>
#include <vector>

#include "graphs/chart.h"

namespace graphs {

struct AxisProperties {
    std::string title;
    int control = ScaleAuto;
    double minimum = 0, maximum = 100;
    int type = ScaleTypeAuto;
};

struct BandProperties {
    AxisProperties left, right;
    int seriesCount = 0;   // series of the band (the last band takes the rest)
    int rightSeries = 0;   // the band's last series, drawn against its right axis
    double share = 1.0;    // share of the plotting height
};

class ChartProperties {
public:
    void SetMainTitle(const std::string& text) { mainTitle_ = text; }
    void SetSubTitle(const std::string& text) { subTitle_ = text; }
    const std::string& MainTitle() const { return mainTitle_; }
    const std::string& SubTitle() const { return subTitle_; }

    // One band per count (at least one band); a share is used when it is given and positive.
    void SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares);
    int BandCount() const { return static_cast<int>(bands_.size()); }
    const std::vector<BandProperties>& Bands() const { return bands_; }
    std::vector<int> SeriesPerBand() const;
    std::vector<double> HeightShares() const;

    // The band the left/right axis setters and SetRightAxisSeries apply to; a band outside the
    // layout is ignored.
    void SetWorkingBand(int band);
    int WorkingBand() const { return working_; }
    void SetRightAxisSeries(int count);

    void SetAxisTitle(Axis axis, const std::string& text);
    void SetScaleControl(Axis axis, int control);
    void SetScaleLimits(Axis axis, double minimum, double maximum);
    void SetScaleType(Axis axis, int type);
    const AxisProperties& XAxis() const { return x_; }
    const AxisProperties& ZAxis() const { return z_; }

    void SetYInverted(bool inverted) { yInverted_ = inverted; }
    bool YInverted() const { return yInverted_; }

private:
    AxisProperties* axis(Axis a);

    std::string mainTitle_, subTitle_;
    std::vector<BandProperties> bands_ = std::vector<BandProperties>(1);
    int working_ = 0;
    AxisProperties x_, z_;
    bool yInverted_ = false;
};

} // namespace graphs
