#pragma once
// Writing side of the plan-file header: the hardware, head and user configuration records
// that extraction puts at the start of every plan file.
#include <array>
#include <cstddef>
#include <cstdint>

#include "files/kelpa_config.h"
#include "files/legacy_config.h"
#include "files/measurement_conversion.h" // PlanKind

namespace files {

// The 784 header bytes: hardware (48), head (224) and user (512) configuration records.
struct PlanHeader {
    std::array<uint8_t, kPlanHeaderSize> bytes{};
    uint8_t* hardware() { return bytes.data() + kHardwareOffset; }
    uint8_t* head() { return bytes.data() + kHeadOffset; }
    uint8_t* user() { return bytes.data() + kUserOffset; }
    const uint8_t* hardware() const { return bytes.data() + kHardwareOffset; }
    const uint8_t* head() const { return bytes.data() + kHeadOffset; }
    const uint8_t* user() const { return bytes.data() + kUserOffset; }
};

// Calendar fields of the deployment time written into the user configuration.
struct DeploymentTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Everything the three records are made of, already chosen for one plan and kind.
struct PlanHeaderValues {
    bool textId12 = false;          // the configuration text came in a text record 0x12
    int headFrequencyHz = 0;
    int serialNumber = 0;
    std::array<int16_t, 16> matrix{}; // Q12, already laid out as stored
    int beams = 3;                  // B
    int kind = kKindAveraged;
    int plan = 0;
    // block values along the vertical, as the configuration text gives them
    double cellSize = 0.0;          // m
    double blanking = 0.0;          // m
    int cells = 0;
    int coordSystem = 0;
    // schedule words
    int averageInterval = 0;        // AI= or the burst duration
    int intervalWord = 0;           // MIAVG= or MIBURST=
    int measurementInterval = 0;
    int samples = userdefaults::kSamplesValue;
    double salinity = 0.0;          // ppt
    double soundSpeed = 0.0;        // m/s, 0 measured
    DeploymentTime deployment;
};

// Derived user-configuration quantities; exposed so they can be checked one by one.
struct UserTiming {
    int lengthCm = 0;   // along-beam cell size, cm
    int blankingCm = 0; // along-beam blanking, cm
    uint16_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    uint16_t pings = 1;
    uint16_t cellLengthWord = 0;
};
UserTiming ComputeUserTiming(double cellSizeVertical, double blankingVertical, int cells, int headFrequencyHz,
                             int beams, uint16_t averageIntervalWord);

// Fills the three records, checksums included.
void WritePlanHeader(const PlanHeaderValues& v, PlanHeader& out);

// Burst duration in seconds for the average-interval word of burst files.
int BurstDuration(int samples, int samplingRate, int burstInterval);

// Beam count B of a plan file of this plan and kind.
int PlanBeamCount(const CKelpaConfig& config, int plan, int kind);

// The transformation matrix field of the head configuration (16 Q12 elements as stored).
std::array<int16_t, 16> PlanMatrix(const CKelpaConfig& config, int plan, int kind, int beams);

// Chooses the values for a plan and kind; false when that kind is disabled in the plan
// (or plan or kind are out of range).
bool MakePlanHeaderValues(const CKelpaConfig& config, int plan, int kind, PlanHeaderValues& out);

// MakePlanHeaderValues followed by WritePlanHeader.
bool BuildPlanHeader(const CKelpaConfig& config, int plan, int kind, PlanHeader& out,
                     const DeploymentTime& deployment = {});

} // namespace files
