/*
 * Loads a processed file through the plan-file loader and returns the number of display points, or
 * 0 when the load fails.
 */
#include "app/cont_ts_proc_doc.h"

namespace app {

int CContTSProcDoc::LoadProcessed(const std::string& path, const files::CSystemTime& first,
                                  const files::CSystemTime& last, files::CSystemTime& start, files::CSystemTime& stop,
                                  const platform::ProgressFn& progress) {
    return Load(path, first, last, start, stop, progress) ? PointCount() : 0;
}

} // namespace app
