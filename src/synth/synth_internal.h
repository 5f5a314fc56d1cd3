#pragma once
// Pieces shared between the synthesiser's source files.
#include <cstdint>

#include "synth/synth.h"

namespace synth {

// Writes the 76-byte fixed part of a measurement record's data (profile arrays untouched).
void writeMeasurementFixedPart(uint8_t* data, const MeasurementFields& f);

} // namespace synth
