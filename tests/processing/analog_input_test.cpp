/*
 * Tests CAnalogInput, which scales a raw count through a sensor range to an engineering range,
 * adds an offset and can convert dissolved-oxygen saturation to mg/l using temperature and
 * salinity. The table test builds a fresh input per case with Set and checks Convert. The
 * expectations hold if a count becomes count × 5 / 65535 volts, regardless of the sensor limits.
 * The second test checks the defaults and the direction of the oxygen formula.
 */
#include "processing/analog_input.h"

#include <gtest/gtest.h>

#include <cmath>

using processing::CAnalogInput;

TEST(AnalogInput, ConversionTable) {
    struct Case {
        const char* what;
        int32_t conversion;
        double sMin, sMax, eMin, eMax, offset;
        double count, temperature, salinity;
        double expected, tolerance;
    };
    // Trace for "1..4 V to -10..20": a count of 2.5 × 65535 / 5 is 2.5 V, which is half of 1..4,
    // giving -10 + 0.5 × 30 = 5. For "below sensor minimum", 0 V on a 1..2 range gives -10, so no
    // clamping happens. Equal sensor limits return the raw count unchanged: the offset of 7 is not
    // added, and with conversion 1 the DO step is skipped too.
    const Case cases[] = {
        {"default full scale", 0, 0, 5, 0, 100, 0, 65535, 10, 35, 100.0, 1e-9},
        {"default zero", 0, 0, 5, 0, 100, 0, 0, 10, 35, 0.0, 1e-9},
        {"default mid", 0, 0, 5, 0, 100, 0, 32768, 10, 35, 50.0008, 5e-5},
        {"offset added", 0, 0, 5, 0, 100, 2.5, 0, 0, 0, 2.5, 1e-9},
        {"1..4 V to -10..20", 0, 1, 4, -10, 20, 0, 2.5 * 65535 / 5, 0, 0, 5.0, 1e-9},
        {"below sensor minimum extrapolates", 0, 1, 2, 0, 10, 0, 0, 0, 0, -10.0, 1e-9},
        {"equal sensor limits return the count", 0, 2, 2, 0, 100, 7, 1234, 0, 0, 1234.0, 0},
        {"equal limits, DO conversion skipped", 1, 3, 3, 0, 100, 7, 99, 20, 0, 99.0, 0},
        {"DO 100% at 20 C, fresh water", 1, 0, 5, 0, 100, 0, 65535, 20, 0, 9.07, 0.01},
        {"DO 50% at 20 C is half", 1, 0, 5, 0, 100, 0, 32767.5, 20, 0, 4.535, 0.01},
        {"DO below absolute zero gives the offset", 1, 0, 5, 0, 100, 1.5, 65535, -273.16, 0, 1.5, 0},
        {"DO far below absolute zero", 1, 0, 5, 0, 100, 0, 65535, -400, 35, 0.0, 0},
    };
    for (const auto& c : cases) {
        CAnalogInput a;
        a.Set(c.conversion, c.sMin, c.sMax, c.eMin, c.eMax, c.offset);
        EXPECT_NEAR(a.Convert(c.count, c.temperature, c.salinity), c.expected, c.tolerance) << c.what;
    }
}

TEST(AnalogInput, DefaultsAndSalinityLowersOxygen) {
    const CAnalogInput a;
    EXPECT_EQ(a.conversion, CAnalogInput::None);
    EXPECT_EQ(a.sensorMin, 0.0);
    EXPECT_EQ(a.sensorMax, 5.0);
    EXPECT_EQ(a.engMin, 0.0);
    EXPECT_EQ(a.engMax, 100.0);
    EXPECT_EQ(a.offset, 0.0);
    // Index 1 is the conversion code that the table cases pass for the DO conversion.
    EXPECT_STREQ(CAnalogInput::kConversionNames[1], "DO% sat -> mg/l (ppm)");

    // Sea water holds less oxygen than fresh water, cold water more than warm.
    const double fresh = processing::DissolvedOxygenMgPerL(100, 20, 0);
    const double sea = processing::DissolvedOxygenMgPerL(100, 20, 35);
    const double cold = processing::DissolvedOxygenMgPerL(100, 5, 0);
    EXPECT_NEAR(sea, 7.37, 0.05);
    EXPECT_LT(sea, fresh);
    EXPECT_GT(cold, fresh);
}
