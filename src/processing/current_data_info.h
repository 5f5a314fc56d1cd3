#pragma once
// What a processing run hands the two libraries: the data-set description of the quality
// control, one profile in its input form, and the instrument record of the wave library.
#include <cstddef>
#include <cstdint>

#include "files/kelpa_config.h"
#include "files/pd_conf.h"
#include "files/plan_record.h"
#include "flowqual/flowqual.h"
#include "swellcore/swellcore.h"

namespace processing {

// Noise level handed to the quality control for every used beam. With amplitude-scale code 16
// the routine clears the noise levels before it uses them, so no per-instrument value exists.
constexpr uint8_t kDefaultNoiseLevel = 0;

// Data-set description for `cells` cells (1..256) and `beams` beams (3 or 4) from the plan
// file's configuration records: head frequency in Hz, amplitude code 16, the stored coordinate
// system (user word 32), the Q12 matrix of the head record (B x B from its start), the slant
// angle, and the along-beam blanking and cell size in metres.
CurrentDataInfo MakeCurrentDataInfo(const files::CPdConf& conf, int beams, int cells);

// Fills `in` with one 0x2B profile laid out for `planBeams` x `recordCells`; the first
// `beams` x `cells` samples are copied (callers keep these within 4 x 256 and the record).
// Velocities of records in 0.1 mm/s (status bit 1) are converted to mm/s, truncated toward
// zero; `pressureOffset` (m) is added to the pressure.
void FillQualityInput(const files::MeasurementView& rec, unsigned planBeams, unsigned recordCells, unsigned beams,
                      unsigned cells, double pressureOffset, CurrentQualityInput& in);

// Plan of the data set for the wave library: bit 4 of the plan-file flags.
int WavePlanIndex(const files::CPdConf& conf);

// Instrument record of the wave library from the configuration records and the parsed
// configuration text (`text` may be null when the plan file has no text record). The
// coordinate system is left at the stored one; ConfigureWaveLibrary adjusts it.
WaveInstrumentConfig MakeWaveInstrumentConfig(const files::CPdConf& conf, const files::CKelpaConfig* text);

// Capability word of the data set for the wave method: 1 when the plan's bursts use a
// vertical beam (surface tracking is possible), else 0.
int WaveCapabilityWord(const files::CPdConf& conf, const files::CKelpaConfig* text);

} // namespace processing
