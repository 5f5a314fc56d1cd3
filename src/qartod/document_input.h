#pragma once
// What a run needs from a loaded profile document: its store, the checksum errors its load
// counted, the share of pings kept (processed files) and, for four-beam data, the rows of the beam-to-XYZ matrix that give the two
// vertical estimates.
#include "app/cont_ts_doc.h"
#include "qartod/run.h"

namespace qartod {

RunInput InputOf(app::CContTSDoc& doc);

} // namespace qartod
