#pragma once
// The rows of the properties grid as data: what the program knows about a loaded plan or
// processed file (statistics, system information, deployment configuration), in the order and
// with the value texts the grid shows. The program's grid and `tidalis info` both print these.
#include <string>
#include <vector>

#include "files/file_info.h"

namespace exporting {

struct PropertyRow {
    std::string label;
    std::string value;
    std::vector<PropertyRow> children;   // the "Profile Data" group holds the statistics rows
};

struct PropertyCategory {
    std::string name;
    std::vector<PropertyRow> rows;
};

// Category names the grid remembers the expanded state of.
inline constexpr const char* kStatisticsCategory = "Data File Statistics";
inline constexpr const char* kSystemCategory = "System Information";
inline constexpr const char* kDeploymentCategory = "Deployment configuration";
// The data set's deployment record (station, position, people), when it has one.
inline constexpr const char* kDeploymentRecordCategory = "Deployment";

// "Data File Statistics" (with the "Profile Data" group), then for KELPA files "System
// Information" and "Deployment configuration" of the file's plan and record kind; last
// "Deployment" with the data set's deployment record when there is one (or it cannot be read).
std::vector<PropertyCategory> PropertyGridCategories(const files::CFileInfo& info);

} // namespace exporting
