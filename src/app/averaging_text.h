#pragma once
// The averaging of a view-settings record written as text, as the command line and the plot
// helper take it: "samples:N", "hourly", "daily" or "hms:H:M:S".
#include <string>

#include "app/view_settings.h"

namespace app {

// Sets the averaging fields of `vs` from `text` (any case); false, and `vs` unchanged, on a
// malformed value.
bool ParseAveragingText(const std::string& text, CViewSettings& vs);

} // namespace app
