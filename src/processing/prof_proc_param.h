#pragma once
// Current-processing parameters: the workspace's set, its 96-byte archive form and the
// settings record handed to the quality-control library.
#include <cstdint>

#include "flowqual/flowqual.h"
#include "platform/archive.h"

namespace processing {

class CProfProcParam {
public:
    CProfProcParam() = default;
    virtual ~CProfProcParam() = default;
    CProfProcParam(const CProfProcParam&) = default;
    CProfProcParam& operator=(const CProfProcParam&) = default;

    // Archive order: five doubles, eight int32 (bools 0/1), two doubles, two int32; 96 bytes.
    static constexpr size_t kArchiveSize = 96;
    void Serialize(platform::CArchive& ar);

    // Beam-rejection choice of the settings page: 0 = use all beams, 1..4 = reject beam 1..4.
    int beamRejectChoice() const;
    void setBeamRejectChoice(int choice);

    // Side-lobe percentage as edited: stores value / 100 into both fractions.
    void setSideLobePercent(double percent) { sideLobeFraction = sideLobeFraction2 = percent * 0.01; }

    bool operator==(const CProfProcParam&) const = default;

    double echoSpikeThreshold = 70.0;   // dB
    double snrThreshold = 3.0;          // dB
    double velocityVariationLimit = 5.0;// standard deviations
    double sideLobeFraction = 0.9;
    double sideLobeFraction2 = 0.9;     // kept equal to sideLobeFraction
    int32_t sideLobeReference = 0;      // 0 surface, 1 bottom
    bool removeTiltEffects = false;
    bool beamSelectionActive = false;
    int32_t beamMask = 7;               // bit 0..3 = beams 1..4
    bool sideLobeOn = true;
    bool snrOn = true;
    bool echoSpikeOn = true;
    bool velocityVariationOn = true;
    bool correlationOn = true;
    int32_t correlationThreshold = 50;  // %
    double compassOffset = 0.0;         // degrees
    double pressureOffset = 0.0;        // m

private:
    void exchangeFields(platform::CArchive& ar);
};

// Settings of the quality-control routine for one processing run.
CurrentQualitySettings ToCurrentQualitySettings(const CProfProcParam& p);

} // namespace processing
