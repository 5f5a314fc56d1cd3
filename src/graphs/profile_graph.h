#pragma once
// Profile graph: values against distance or depth at the selected times.
#include <string>
#include <vector>

#include "app/graph_data.h"
#include "graphs/graph_catalogue.h"
#include "graphs/pe_graph.h"

namespace graphs {

class CProfileGraph : public CPEGraph {
public:
    static constexpr int kProfileBand = 51;
    static constexpr const char* kNoProfile = "** No profile **";

    CProfileGraph() { kind = KindProfile; }

    // Titles "** No profile **", x "** No data **", left "Distance (m)", right "** No data **".
    void InitChart() override;
    // Adds the profile band when the graph has none (a new graph; a graph read from a
    // workspace brings its own).
    void EnsureProfileBand();
    // Title and x label = the quantity's title; y label "Distance (m)".
    void SetType(int series);
    int Type() const { return quantity_; }

    // One series per time selection ("Prof" + selection number, the selection's colour).
    void RebuildProfileBand(const CAnnotations& timeSelections);
    // Each series: x = the quantity at the selection's point, y = the cell positions. y label
    // "Depth (m)" with the depth axis, else "Distance (m)"; y inverted for a down-looking
    // instrument; subtitle = `timeText`; refresh.
    void SetData(app::CGraphData& store, const CAnnotations& timeSelections, const std::string& timeText);
    // Takes over the contour's profile-axis range (manual range of the profile band).
    void AdoptProfileRange(double yMin, double yMax);

protected:
    bool FillAxis(CPEAxis& axis, int cell) override;
    void OnRecordLoaded() override;

private:
    int quantity_ = 0;
    std::vector<std::vector<double>> xs_;
    std::vector<std::vector<float>> ys_;
};

} // namespace graphs
