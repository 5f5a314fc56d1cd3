#pragma once
// Scaling of an analog-input count (0..65535 for 0..5 V) into engineering units, with an
// optional dissolved-oxygen conversion from percent saturation to mg/l.
#include <cstdint>

namespace processing {

class CAnalogInput {
public:
    enum Conversion : int32_t { None = 0, DissolvedOxygen = 1 };
    // Texts of the conversion list, in list order.
    static constexpr const char* kConversionNames[2] = {"NONE", "DO% sat -> mg/l (ppm)"};

    CAnalogInput() = default;
    virtual ~CAnalogInput() = default;

    void Set(int32_t conversion, double sensorMin, double sensorMax, double engMin, double engMax, double offset);
    // Scaled value of `count`; temperature in deg C and salinity in ppt feed the DO conversion.
    double Convert(double count, double temperatureC, double salinityPpt) const;

    int32_t conversion = None;
    double sensorMin = 0.0;   // V
    double sensorMax = 5.0;   // V
    double engMin = 0.0;
    double engMax = 100.0;
    double offset = 0.0;
};

// Oxygen concentration in mg/l of water at `percentSaturation`, from the oxygen solubility
// at temperature (deg C) and salinity (ppt); 0 at or below absolute zero.
double DissolvedOxygenMgPerL(double percentSaturation, double temperatureC, double salinityPpt);

} // namespace processing
