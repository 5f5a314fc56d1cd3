#pragma once
// Instrument configuration as given by the configuration text record of a raw file:
// one query command per line ("GETAVG,NC=20,CS=1.00,..."), read into fixed fields.
// Per-plan settings are held twice: index 0 main plan, index 1 alternate plan.
#include <string>

namespace files {

// Text fields hold up to 64 characters; one extra byte keeps them always terminated.
constexpr int kConfigTextLength = 64;

// Coordinate-system codes of the CY= key.
constexpr int kCoordENU = 0;
constexpr int kCoordXYZ = 1;
constexpr int kCoordBEAM = 2;

// GETPLAN / GETPLAN1
struct PlanSchedule {
    int measurementInterval = 0;   // MIAVG= or MICP=, seconds between averaged profiles
    bool averagingEnabled = false; // AVG= or CP=
    double salinity = 0.0;         // SA=, ppt
    bool burstEnabled = false;     // BURST=
    int burstInterval = 0;         // MIBURST=, seconds between bursts; 0 continuous
    double soundSpeed = 0.0;       // SV=, m/s; 0 measured
    char fileName[kConfigTextLength + 1] = {}; // FN=
    bool serialOutput = false;     // SO=
    int frequency = 0;             // FREQ= x 1000, Hz
};

// GETAVG / GETAVG1
struct AverageSettings {
    int cells = 0;                 // NC=
    double cellSize = 0.0;         // CS=, m along the vertical
    double blanking = 0.0;         // BD=, m along the vertical
    int coordSystem = 0;           // CY=
    int powerLevel = 0;            // PL=, dB
    int averageInterval = 0;       // AI=, s
    double velocityPrecision = 0.0; // VP=
    double velocityRange = 0.0;    // VR=, m/s
    int pings = 0;                 // NPING=
    int beams = 0;                 // NB=; 0 means the head beam count
    int beamSelection = 0;         // CH=; decimal digits name the beams, 0 all
    bool multiplexing = false;     // MUX=
    bool broadband = false;        // BW= contains "BROAD"
    bool altimeter = false;        // ALTI=
    bool bottomTrack = false;      // BT=
    bool ice = false;              // ICE=
};

// GETBURST / GETBURST1
struct BurstSettings {
    int cells = 0;                 // NC=
    double cellSize = 0.0;         // CS=
    double blanking = 0.0;         // BD=
    int coordSystem = 0;           // CY=
    int powerLevel = 0;            // PL=
    int samplingRate = 0;          // SR=, Hz
    int samples = 0;               // NS=, samples per burst
    double velocityPrecision = 0.0; // VP=
    double velocityRange = 0.0;    // VR=
    double velocityRangeBeam5 = 0.0; // VR5=
    int pings = 0;                 // NPING=
    int beams = 0;                 // NB=; 0 means the head beam count
    int beamSelection = 0;         // CH=
    bool altimeter = false;        // ALTI=
    bool bottomTrack = false;      // BT=
    bool highResolution = false;   // HR=
    bool highResolutionBeam5 = false; // HR5=
};

// GETBURSTHR / GETBURSTHR1
struct BurstHrSettings {
    int cells = 0;                 // NC=
    double cellSize = 0.0;         // CS=
    double blanking = 0.0;         // BD=
    int powerLevel = 0;            // PL=
    int processing = 0;            // PROC=
    float lag = 0.0f;              // LAG=
    float lagBeam5 = 0.0f;         // LAG5=
    int correlationSetting = 0;    // SCORR=
};

// BEAMCFGLIST entry.
struct BeamAngles {
    double theta = 0.0;            // degrees from the instrument axis
    double phi = 0.0;              // azimuth, degrees
};

class CKelpaConfig {
public:
    CKelpaConfig() = default;
    virtual ~CKelpaConfig() = default;

    // Reads one configuration text into the fields. Keys that are absent keep their
    // values, so a second text overlays the first. Always returns true.
    bool Parse(const std::string& text);

    // Vertical-beam use and beam counts (1 to 4) of a plan's averaged and burst blocks.
    // A plan index other than 0 or 1 gives false and 1.
    bool AverageUsesVerticalBeam(int plan) const;
    bool BurstUsesVerticalBeam(int plan) const;
    int AverageBeamCount(int plan) const;
    int BurstBeamCount(int plan) const;

    // Number of plans the schedule uses: 2 when the alternate or the seasonal plan is on.
    int PlanCount() const { return (alternateEnabled || seasonEnabled) ? 2 : 1; }

    // Text fields as strings (at most 64 characters).
    std::string InstrumentName() const;
    std::string FileName(int plan) const;

    // Identity and hardware
    char instrumentName[kConfigTextLength + 1] = {}; // ID STR=
    int serialNumber = 0;          // ID SN=
    int firmwareVersion = 0;       // GETHW FW=
    int firmwareMinor = 0;         // GETHW FWMINOR=
    int fpgaVersion = 0;           // GETHW FPGA=
    bool tiltSensor = false;       // BOARDSENSGET AV= bit 4
    bool compass = false;          // AV= bit 2
    bool temperatureSensor = false; // AV= bit 1
    bool pressureSensor = false;   // AV= bit 0
    int headBeams = 0;             // BOARDSENSGET NB=
    int headFrequency = 0;         // BOARDSENSGET HF= x 1000, Hz

    // Transformation matrices [plan][row][column]; element (1,1) of 0 means absent.
    double averageMatrix[2][4][4] = {};  // GETXFAVG / GETXFAVG1
    double burstMatrix[2][4][4] = {};    // GETXFBURST / GETXFBURST1

    // GETUSER
    double pressureOffset = 0.0;   // POFF=
    double declination = 0.0;      // DECL=, degrees

    // BEAMCFGLIST, beams 1 to 5 at index 0 to 4.
    BeamAngles beamAngles[5];

    // Schedule
    bool seasonEnabled = false;    // GETSEASON1 EN=
    bool alternateEnabled = false; // GETALTERNATE EN=
    int mainPlanRepetition = 0;    // GETALTERNATE PLAN=
    int mainPlanIdle = 0;          // GETALTERNATE IDLE=
    int alternatePlanRepetition = 0; // GETALTERNATE PLAN1=
    int alternatePlanIdle = 0;     // GETALTERNATE IDLE1=

    PlanSchedule plan[2];
    AverageSettings average[2];
    BurstSettings burst[2];
    BurstHrSettings burstHr[2];

    // Set by extraction when the text came in a text record with identifier 0x12;
    // parsing never changes it.
    bool textIdentifier12 = false;

private:
    // Beam named by the last BEAM= token (0 to 4), or -1; carries over between lines.
    int currentBeam_ = -1;
};

} // namespace files
