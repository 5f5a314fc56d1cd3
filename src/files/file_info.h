#pragma once
// What a document knows about the plan file it shows: path, configuration records, the models
// derived from them, and the statistics of the measurement records it loaded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/kelpa_config.h"
#include "files/legacy_config.h"
#include "files/pd_conf.h"
#include "files/system_time.h"
#include "platform/archive.h"

namespace files {

class CDataInfo {
public:
    CDataInfo() = default;
    virtual ~CDataInfo() = default;

    int recordId = 0;         // measurement identifier counted (0x2B)
    int interval = 0;         // seconds between measurements
    CSystemTime fileFirstTime, fileLastTime;
    CSystemTime spanStart, spanEnd;
    int expectedSamples = 0;  // measurement slots in the loaded span
    int validMeasurements = 0;
    int checksumErrors = 0;
    int syncErrors = 0;       // kept, never counted
    int further1 = 0;         // kept, never counted
    int further2 = 0;         // kept, never counted
    int timeGaps = 0;

    // Stores the span and derives the expected samples; false (and 0 samples) for a span
    // shorter than one second.
    bool SetLoadedSpan(const CSystemTime& start, const CSystemTime& end);
    // Every value above 0 replaces its count; 0 and negative values leave it.
    void UpdateCounts(int valid, int checksum, int sync, int f1, int f2, int gaps);
    void ClearCounts();

    // Record identifier, interval, expected samples, valid, checksum errors, sync errors, the
    // two further counters, time gaps (32-bit integers); the times are not stored.
    bool Serialize(platform::CArchive& ar);
};

class CFileInfo {
public:
    CFileInfo() = default;
    virtual ~CFileInfo() = default;

    std::string path;
    CPdConf conf;                                    // hardware, head and user configuration
    LegacyConfig legacy;
    CKelpaConfig kelpa;
    std::vector<uint8_t> textRecord;                 // header, data and one byte more
    CDataInfo profileInfo;
    CDataInfo burstInfo;
    double slantAngle = 25.0;                        // degrees, for vertical conversions

    // Reads the configuration records at their fixed places at the start of a mapped plan
    // file of `size` bytes. False when one of them is missing or invalid.
    bool ReadPlanHeader(const uint8_t* start, size_t size);

    bool IsKelpa() const { return legacy.kelpa; }

    // Path, then the profile and the burst statistics.
    bool Serialize(platform::CArchive& ar);
};

} // namespace files
