#pragma once
// What the "Scaling" dialog shows and does, without the window: three groups (left y axis,
// right y axis or z axis, x axis), each with its scale control (radio buttons "Auto", "Min",
// "Max", "Min / Max"), scale type ("Auto", "Linear", "Log") and "Min:" / "Max:" values.
#include <string>

#include "files/system_time.h"
#include "graphs/pe_graph.h"

namespace graphs {

class CScalingDlgLogic {
public:
    static constexpr const char* kTitle = "Scaling";
    static constexpr const char* kNotApplicable = "N/A";
    // Dialog resources: time-series views, and profile and contour views.
    static constexpr int kTimeSeriesResource = 132;
    static constexpr int kGraphResource = 177;

    enum GroupIndex { LeftGroup = 0, RightGroup = 1, XGroup = 2 };
    struct Group {
        std::string caption;
        bool enabled = true;     // false: every control of the group is disabled
        int control = 0;         // 0 auto, 1 min, 2 max, 3 min / max
        int type = 0;            // 0 auto, 1 linear, 2 log
        double minimum = 0, maximum = 100;
    };

    // Takes the values of band `band` of `graph` (or, for a graph without bands, of the graph
    // itself). `xCaption` is the x group's caption (TimeAxisCaption for time-series graphs).
    void Load(const CPEGraph& graph, int band, const std::string& xCaption);

    // "Apply": stores the values in the band (or the graph, where a left scale control of 0
    // becomes 3), clamps and pushes them, and refreshes the chart. OK is Apply and close.
    void Apply(CPEGraph& graph) const;

    Group groups[3];
    int Band() const { return band_; }

private:
    int band_ = -1;
};

// "Time (" + first + " - " + last + ")" in the user's locale.
std::string TimeAxisCaption(const files::CSystemTime& first, const files::CSystemTime& last);

} // namespace graphs
