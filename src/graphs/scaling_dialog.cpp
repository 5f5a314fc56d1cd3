/*
 * Loads one graph's scaling into the dialog's three groups, then writes the edited groups back.
 * `Load` records which band it read, setting -1 when the graph has no axis for the band. `Apply`
 * looks that same band up again. A band gets its left and right ranges clamped to the graph's
 * limits and then the band scales applied. Without a band, the graph's y and z scales are set
 * directly. Both paths set the x scale last and refresh once.
 */
#include "graphs/scaling_dialog.h"

#include "graphs/contour_graph.h"

namespace graphs {

void CScalingDlgLogic::Load(const CPEGraph& graph, int band, const std::string& xCaption) {
    const CPEAxis* a = graph.Axis(band);
    band_ = a ? band : -1;
    Group& l = groups[LeftGroup];
    Group& r = groups[RightGroup];
    Group& x = groups[XGroup];
    if (a) {
        l = {a->leftLabel, true, a->leftScaleControl, a->leftScaleType, a->leftMin, a->leftMax};
        r = {a->rightLabel, true, a->rightScaleControl, a->rightScaleType, a->rightMin, a->rightMax};
        // With no right axis the group is shown as N/A and disabled, and `Apply` then leaves the
        // band's right scale alone.
        if (!a->HasRightAxis()) {
            r.caption = kNotApplicable;
            r.enabled = false;
        }
    } else {
        l = {graph.yTitle, true, graph.yScaleControl, graph.yScaleType, graph.yMin, graph.yMax};
        r = {graph.zTitle, true, graph.zScaleControl, graph.zScaleType, graph.zMin, graph.zMax};
        // A graph with an empty z title gets a disabled right group, so `Apply` never writes a z
        // scale for it.
        if (graph.zTitle.empty()) {
            r.caption = kNotApplicable;
            r.enabled = false;
        }
    }
    x = {xCaption, true, graph.xScaleControl, graph.xScaleType, graph.xMin, graph.xMax};
}

void CScalingDlgLogic::Apply(CPEGraph& graph) const {
    const Group& l = groups[LeftGroup];
    const Group& r = groups[RightGroup];
    const Group& x = groups[XGroup];
    if (CPEAxis* a = graph.Axis(band_)) {
        double lmin = l.minimum, lmax = l.maximum;
        // Only local copies are clamped: `Apply` is const, so the dialog keeps showing the values
        // the user typed.
        ClampRange(lmin, lmax, graph.YLower(), graph.YUpper());
        a->SetLeftScale(l.type, l.control, lmin, lmax);
        if (r.enabled) {
            double rmin = r.minimum, rmax = r.maximum;
            ClampRange(rmin, rmax, graph.ZLower(), graph.ZUpper());
            a->SetRightScale(r.type, r.control, rmin, rmax);
        }
        graph.ApplyBandScales(band_);
    } else {
        graph.SetYScale(l.type, l.control == ScaleAuto ? ScaleManualMinMax : l.control, l.minimum, l.maximum);
        if (r.enabled) {
            // `SetZScale` takes no type, so the type is stored in the field directly.
            graph.zScaleType = r.type;
            graph.SetZScale(r.control, r.minimum, r.maximum);
            // A colour range the user set is kept from then on.
            if (auto* contour = dynamic_cast<CPEContourGraph*>(&graph))
                contour->SetColourRangeFixed(r.control != ScaleAuto);
        }
    }
    graph.SetXScale(x.type, x.control, x.minimum, x.maximum);
    graph.Refresh();
}

std::string TimeAxisCaption(const files::CSystemTime& first, const files::CSystemTime& last) {
    return "Time (" + first.Format() + " - " + last.Format() + ")";
}

} // namespace graphs
