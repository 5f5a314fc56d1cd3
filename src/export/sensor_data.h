#pragma once
// Sensor accumulator of the ASCII exports: time, error and status codes, battery, sound speed,
// heading, pitch, roll, temperature, pressure and analog inputs of a single ping or the average
// of an ensemble, and their text lines (sensor file, CSV columns, sensor sentence).
//
// Every Format* function appends to the caller's buffer and ends its line with "\r\n".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/angles.h"

#include "export/data_record.h"
#include "files/system_time.h"
#include "processing/analog_input.h"

namespace exporting {

class CSensorData : public CDataRecord {
public:
    CSensorData();

    void SetSensorInfo(int fileKind, int analog1Present, int analog2Present, int soundSpeedMode, double userSoundSpeed,
                       double salinity);
    // Clears the seven sensor values, the ensemble counter and the ping count.
    void Reset();
    // Adds a 0x2B record of `available` bytes (other identifiers are ignored). With averaging on,
    // a record whose ensemble counter is 1 while pings are open only closes the ensemble; the
    // caller adds it again. Returns false for a damaged record (checksum or size); nothing is
    // changed then.
    bool AddRecord(const files::CSystemTime* timeOverride, const uint8_t* record, size_t available);
    // Closes the open ensemble: means of the values; headings as the direction of the mean of
    // their unit vectors.
    void FinishAverage();

    // Counters as for the profile lines: printed when a >= 0 and b > 0.
    void FormatSensorLine(std::string& out, const processing::CAnalogInput& channel1,
                          const processing::CAnalogInput& channel2, bool analogScaled, int a, long long b) const;
    void FormatCsvSensors(std::string& out, std::string_view delimiter, const processing::CAnalogInput& channel1,
                          const processing::CAnalogInput& channel2) const;
    // One "$PQLMS" sentence.
    void FormatSensorSentence(std::string& out, const processing::CAnalogInput& channel1,
                              const processing::CAnalogInput& channel2) const;

    void setAveraging(bool on) { averaging_ = on; }
    bool averaging() const { return averaging_; }

    const files::CSystemTime& time() const { return time_; }
    uint16_t errorCode() const { return errorCode_; }
    uint16_t statusCode() const { return statusCode_; }
    uint16_t analogInput1() const { return analog1_; }
    uint16_t analogInput2() const { return analog2_; }
    double battery() const { return battery_; }
    double soundSpeed() const { return soundSpeed_; }
    double heading() const { return heading_; }
    double pitch() const { return pitch_; }
    double roll() const { return roll_; }
    double temperature() const { return temperature_; }
    double pressure() const { return pressure_; }
    double salinity() const { return salinity_; }
    long long ensembleCounter() const { return ensembleCounter_; }
    bool statusBit0() const { return statusBit0_; }
    bool valid() const { return valid_; }
    int pingCount() const { return pingCount_; }
    int largestPingCount() const { return largestPingCount_; }

private:
    void appendAnalog(std::string& out, const processing::CAnalogInput& channel, uint16_t count, bool scaled) const;

    int fileKind_ = 0;
    int analog1Present_ = 0;
    int analog2Present_ = 0;
    int soundSpeedMode_ = 0;
    double userSoundSpeed_ = 1500.0;
    double salinity_ = 35.0;
    files::CSystemTime time_;
    uint16_t errorCode_ = 0;
    uint16_t statusCode_ = 0;
    uint16_t analog1_ = 0;
    uint16_t analog2_ = 0;
    double battery_ = 0.0;
    double soundSpeed_ = 0.0;
    double heading_ = 0.0;
    double pitch_ = 0.0;
    double roll_ = 0.0;
    double temperature_ = 0.0;
    double pressure_ = 0.0;
    // Heading sums as unit vectors while an ensemble is open.
    angles::AngleMean headingMean_;   // headings of the pings of the open ensemble
    long long ensembleCounter_ = 0;
    bool statusBit0_ = false;
    bool valid_ = false;
    bool averaging_ = false;
    int pingCount_ = 0;
    int largestPingCount_ = 1;
};

} // namespace exporting
