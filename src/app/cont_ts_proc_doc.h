#pragma once
// Document of a processed file (".wpb"): loads like a plan file, with each profile merged with
// its processed-profile record; flagged samples do not enter the averages.
#include "app/cont_ts_doc.h"

namespace app {

class CContTSProcDoc : public CContTSDoc {
public:
    CContTSProcDoc() = default;

    // Loads the processed file; returns the number of display points (0 on failure).
    int LoadProcessed(const std::string& path, const files::CSystemTime& first, const files::CSystemTime& last,
                      files::CSystemTime& start, files::CSystemTime& stop, const platform::ProgressFn& progress);
    bool IsProcessed() const override { return true; }

protected:
    const char* TitleSuffix() const override { return ":curr(proc)"; }
};

} // namespace app
