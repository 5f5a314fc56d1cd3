/*
 * Converts the workspace's current-processing parameters between their archive form, the settings
 * page's beam-rejection choice and the quality-control settings record. Serialize sends both
 * directions through exchangeFields, whose field order fixes the 96-byte layout.
 */
#include "processing/prof_proc_param.h"

#include <cmath>

namespace processing {

void CProfProcParam::Serialize(platform::CArchive& ar) {
    if (ar.IsLoading()) {
        // Read into a copy so that a short archive leaves this record unchanged.
        CProfProcParam tmp;
        tmp.exchangeFields(ar);
        if (ar.ok()) *this = tmp;
        return;
    }
    exchangeFields(ar);
}

// The order is the archive layout: five doubles, eight int32-sized fields, two doubles, two int32
// (40 + 32 + 16 + 8 = 96 bytes), so reordering breaks reading existing archives.
void CProfProcParam::exchangeFields(platform::CArchive& ar) {
    ar.exchange(echoSpikeThreshold);
    ar.exchange(snrThreshold);
    ar.exchange(velocityVariationLimit);
    ar.exchange(sideLobeFraction);
    ar.exchange(sideLobeFraction2);
    ar.exchange(sideLobeReference);
    ar.exchange(removeTiltEffects);
    ar.exchange(beamSelectionActive);
    ar.exchange(beamMask);
    ar.exchange(sideLobeOn);
    ar.exchange(snrOn);
    ar.exchange(echoSpikeOn);
    ar.exchange(velocityVariationOn);
    ar.exchange(compassOffset);
    ar.exchange(pressureOffset);
    ar.exchange(correlationOn);
    ar.exchange(correlationThreshold);
}

// Only single-beam masks map back to a choice: 14 has bits 1..3 set, leaving out bit 0 (beam 1),
// so it gives 1; any other mask, or an inactive selection, reads as 0.
int CProfProcParam::beamRejectChoice() const {
    if (!beamSelectionActive) return 0;
    switch (beamMask) {
    case 14: return 1;
    case 13: return 2;
    case 11: return 3;
    case 7: return 4;
    default: return 0;
    }
}

// Choices outside 1..4, including 0, switch selection off and clear the mask, so masks[0] is never
// read.
void CProfProcParam::setBeamRejectChoice(int choice) {
    static constexpr int32_t masks[] = {0, 14, 13, 11, 7};
    if (choice < 1 || choice > 4) {
        beamSelectionActive = false;
        beamMask = 0;
        return;
    }
    beamSelectionActive = true;
    beamMask = masks[choice];
}

CurrentQualitySettings ToCurrentQualitySettings(const CProfProcParam& p) {
    CurrentQualitySettings s{};
    s.lowSnrThreshold = static_cast<float>(p.snrThreshold);
    s.sideLobeReference = p.sideLobeReference;
    s.sideLobeFraction = static_cast<float>(p.sideLobeFraction);
    s.sideLobeFraction2 = static_cast<float>(p.sideLobeFraction2);
    s.echoSpikeThreshold = static_cast<float>(p.echoSpikeThreshold);
    s.velocityVariationLimit = static_cast<float>(p.velocityVariationLimit);
    s.lowCorrThreshold = static_cast<uint8_t>(p.correlationThreshold);
    s.compassOffset = static_cast<float>(p.compassOffset);
    s.mapToVertical = p.removeTiltEffects ? 1 : 0;
    s.beamSelectionActive = p.beamSelectionActive ? 1 : 0;
    s.beamMask = p.beamMask;
    // The offset counts as active only above 1e-4 degrees in magnitude; 0.00005 counts as none.
    s.compassOffsetActive = std::fabs(p.compassOffset) > 1e-4 ? 1 : 0;
    s.sideLobeRejection = p.sideLobeOn ? 1 : 0;
    s.lowSnrRejection = p.snrOn ? 1 : 0;
    s.echoSpikeRejection = p.echoSpikeOn ? 1 : 0;
    s.velocityVariationRejection = p.velocityVariationOn ? 1 : 0;
    s.lowCorrRejection = p.correlationOn ? 1 : 0;
    return s;
}

} // namespace processing
