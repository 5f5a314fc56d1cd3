#pragma once
// The configuration model behind the plan-file header. The tabled words of the three
// configuration records are read through CPdConf; this file adds the words of the older
// configuration model that plan files carry with fixed defaults (written in one place here),
// and the model documents use: beams, cells, distances, intervals and flags.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/pd_conf.h"

namespace files {

// Plan-file header: hardware, head and user configuration records at their fixed places.
constexpr size_t kPlanHeaderSize = kHardwareConfigSize + kHeadConfigSize + kUserConfigSize;
constexpr size_t kHardwareOffset = 0;
constexpr size_t kHeadOffset = kHardwareConfigSize;
constexpr size_t kUserOffset = kHardwareConfigSize + kHeadConfigSize;

// Words of the user configuration that come from the older configuration model.
namespace userdefaults {
constexpr size_t kCompassRate = 22;         // u16
constexpr size_t kDeploymentTime = 40;      // 6 BCD bytes: minute, second, day, hour, year, month
constexpr size_t kWrapMode = 46;            // u16
constexpr size_t kDeploymentName = 48;      // char[6]
constexpr size_t kDeploymentNameLength = 6;
constexpr size_t kDiagnosticsInterval = 54; // u32, seconds
constexpr size_t kSalinity = 60;            // u16, 0.1 ppt
constexpr size_t kSoundSpeed = 62;          // u16, 0.1 m/s; 0 measured

constexpr uint16_t kCompassRateValue = 1;
constexpr uint16_t kWrapModeValue = 1;
constexpr const char* kDeploymentNameValue = "NONAME";
constexpr uint32_t kDiagnosticsIntervalValue = 10800;
constexpr uint16_t kModeValue = 0;          // before bit 4 is cleared
constexpr uint16_t kT5Value = 512;
constexpr uint16_t kSamplesValue = 512;     // averaged files carry no burst samples
} // namespace userdefaults

// Model of the three records as documents and readers use it.
struct LegacyConfig {
    bool kelpa = false;           // instrument name starts with "KELPA"
    int headFrequencyKHz = 0;
    int beams = 3;
    int cells = 1;
    int coordSystem = 0;
    int measurementInterval = 0;
    int averageInterval = 0;
    int pings = 0;
    int samples = 0;
    uint16_t planFlags = 0;
    uint32_t diagnosticsInterval = 0;
    double slantAngle = 25.0;      // degrees
    double cellSizeAlong = 0.0;    // m
    double blankingAlong = 0.0;    // m
    double cellSizeVertical = 0.0; // m
    double blankingVertical = 0.0; // m
    double velocityScale = 0.001;  // m/s per count

    bool alternatePlan() const { return (planFlags & userconf::kFlagAlternatePlan) != 0; }
    // 0 averaged, 1 burst, 2 interleaved burst.
    int planKind() const {
        return (planFlags & userconf::kFlagInterleaved) ? 2 : (planFlags & userconf::kFlagBurst) ? 1 : 0;
    }

    void Load(const CPdConf& conf);
};

} // namespace files
