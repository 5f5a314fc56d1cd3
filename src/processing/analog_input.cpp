/*
 * Scales analog-input counts linearly from the sensor's voltage span to an engineering span. It
 * can then convert the result from percent oxygen saturation to a concentration, and it adds a
 * fixed offset.
 */
#include "processing/analog_input.h"

#include <cmath>

namespace processing {

void CAnalogInput::Set(int32_t conv, double sMin, double sMax, double eMin, double eMax, double off) {
    conversion = conv;
    sensorMin = sMin;
    sensorMax = sMax;
    engMin = eMin;
    engMax = eMax;
    offset = off;
}

double DissolvedOxygenMgPerL(double percentSaturation, double temperatureC, double salinityPpt) {
    const double K = temperatureC + 273.16;
    // The negated test also returns 0 for a NaN temperature.
    if (!(K > 0)) return 0.0;
    const double k = K / 100.0;
    const double solubility = std::exp(-173.4292 + 24963.39 / K + 143.3483 * std::log(k) - 21.8492 * k +
                                       salinityPpt * (-0.033096 + 0.014259 * k - 0.0017 * k * k));
    return solubility * 1.4276 * percentSaturation / 100.0;
}

double CAnalogInput::Convert(double count, double temperatureC, double salinityPpt) const {
    // A count of 65535 stands for 5 V.
    const double c0 = sensorMin * 65535.0 / 5.0;
    const double c1 = sensorMax * 65535.0 / 5.0;
    // An empty voltage span would divide by zero, so the count is returned unscaled and without
    // the offset.
    if (std::fabs(c1 - c0) < 1e-10) return count;
    double value = (engMax - engMin) / (c1 - c0) * (count - c0) + engMin;
    if (conversion == DissolvedOxygen) value = DissolvedOxygenMgPerL(value, temperatureC, salinityPpt);
    return value + offset;
}

} // namespace processing
