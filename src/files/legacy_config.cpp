/*
 * Copies the binary plan-header configuration into LegacyConfig's plain fields, casting counts and
 * intervals to int.
 */
#include "files/legacy_config.h"

#include "files/byte_io.h"

namespace files {

void LegacyConfig::Load(const CPdConf& conf) {
    kelpa = conf.IsKelpa();
    headFrequencyKHz = static_cast<int>(conf.HeadFrequencyKHz());
    beams = static_cast<int>(conf.Beams());
    cells = static_cast<int>(conf.Cells());
    coordSystem = static_cast<int>(conf.CoordinateSystem());
    measurementInterval = static_cast<int>(conf.MeasurementInterval());
    averageInterval = static_cast<int>(conf.AverageInterval());
    pings = static_cast<int>(conf.Pings());
    samples = static_cast<int>(conf.Samples());
    planFlags = conf.PlanFileFlags();
    // The diagnostics interval is read raw as a 32-bit value at its fixed offset in the user
    // configuration.
    diagnosticsInterval = readU32(conf.User().data() + userdefaults::kDiagnosticsInterval);
    slantAngle = conf.SlantAngleDeg();
    cellSizeAlong = conf.CellSizeAlongBeam();
    // Blanking along the beam arrives in centimetres and is stored in metres: 150 gives 1.5.
    blankingAlong = conf.BlankingAlongBeamCm() / 100.0;
    cellSizeVertical = conf.CellSizeVertical();
    blankingVertical = conf.BlankingVertical();
    velocityScale = conf.VelocityScale();
}

} // namespace files
