#pragma once
// What the program's window tests share: letting the queued events run, and the graph types of a
// graph's bands from top to bottom.
#include <QApplication>

#include <vector>

#include "graphs/pe_graph.h"

namespace guitest {

inline void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

inline std::vector<int> bandTypes(const graphs::CPEGraph& g) {
    std::vector<int> out;
    for (const auto& a : g.Axes()) out.push_back(a->graphType);
    return out;
}

} // namespace guitest
