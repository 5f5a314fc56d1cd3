/*
 * Takes the sensor values of 0x2B measurement records and formats them as a fixed-width sensor
 * line or as CSV columns. With averaging off, each record overwrites the values. With averaging
 * on, records add to running sums until FinishAverage divides them. A record whose ensemble
 * counter is 1, arriving while pings are open, only closes the open ensemble, and the caller must
 * add it again. The Format functions print whatever state the last AddRecord or FinishAverage
 * left.
 */
#include "export/sensor_data.h"

#include <cmath>
#include <numbers>

#include "export/record_input.h"
#include "export/text_format.h"

namespace exporting {

CSensorData::CSensorData() = default;

void CSensorData::SetSensorInfo(int fileKind, int analog1Present, int analog2Present, int soundSpeedMode,
                                double userSoundSpeed, double salinity) {
    fileKind_ = fileKind;
    analog1Present_ = analog1Present;
    analog2Present_ = analog2Present;
    soundSpeedMode_ = soundSpeedMode;
    userSoundSpeed_ = userSoundSpeed;
    salinity_ = salinity;
}

// Time, error and status codes, analog counts, valid_ and largestPingCount_ are kept.
void CSensorData::Reset() {
    battery_ = soundSpeed_ = heading_ = pitch_ = roll_ = temperature_ = pressure_ = 0.0;
    headingMean_.Reset();
    ensembleCounter_ = 0;
    pingCount_ = 0;
}

bool CSensorData::AddRecord(const files::CSystemTime* timeOverride, const uint8_t* r, size_t available) {
    if (r == nullptr || available < 2) return false;
    if (files::recordId(r) != files::kIdMeasurement) return true;
    size_t size = 0;
    if (!checkedPlanRecord(r, available, files::kMeasurementOverhead, size)) return false;
    const files::MeasurementView v{r};

    // The codes and counter are stored for every checked record, including one that only closes an
    // ensemble. After a close they therefore belong to that closing record, not to the last
    // averaged ping.
    errorCode_ = v.errorWord();
    statusCode_ = v.status();
    statusBit0_ = (statusCode_ & 1U) != 0;
    const long long counter = v.ensembleCounter();
    ensembleCounter_ = counter;

    if (averaging_) {
        // Returning here leaves the record unsummed, so the finished means hold only the previous
        // ensemble's pings.
        if (counter == 1 && pingCount_ > 0) {
            FinishAverage();
            return true;  // not consumed: the caller adds this record again
        }
        // A counter of 1 at a fresh start clears the sums, and the ensemble takes its time from
        // this first ping.
        if (counter == 1) {
            Reset();
            ensembleCounter_ = counter;
            time_ = measurementTime(timeOverride, r);
        } else if (pingCount_ == 0) {
            time_ = measurementTime(timeOverride, r);
        }
        battery_ += v.batteryV();
        soundSpeed_ += v.soundSpeed();
        // Headings go through the unit-vector mean. A plain average of 359 and 1 would give 180
        // instead of 0.
        headingMean_.Add(v.headingDeg());
        pitch_ += v.pitchDeg();
        roll_ += v.rollDeg();
        temperature_ += v.temperatureC();
        pressure_ += v.pressureDbar();
        ++pingCount_;
    } else {
        time_ = measurementTime(timeOverride, r);
        battery_ = v.batteryV();
        soundSpeed_ = v.soundSpeed();
        heading_ = v.headingDeg();
        pitch_ = v.pitchDeg();
        roll_ = v.rollDeg();
        temperature_ = v.temperatureC();
        pressure_ = v.pressureDbar();
    }
    valid_ = true;
    return true;
}

void CSensorData::FinishAverage() {
    if (pingCount_ <= 0) return;
    const int n = pingCount_;
    battery_ /= n;
    soundSpeed_ /= n;
    heading_ = headingMean_.Mean();
    headingMean_.Reset();
    pitch_ /= n;
    roll_ /= n;
    temperature_ /= n;
    pressure_ /= n;
    // Keeps the largest ensemble seen over the run. It starts at 1.
    if (largestPingCount_ < n) largestPingCount_ = n;
    pingCount_ = 0;
}

void CSensorData::appendAnalog(std::string& out, const processing::CAnalogInput& channel, uint16_t count,
                               bool scaled) const {
    // Scaled values are converted using the current temperature and salinity and printed with one
    // decimal. Unscaled values are printed as the raw count.
    if (scaled)
        appendFixed(out, channel.Convert(count, temperature_, salinity_), 5, 1);
    else
        appendInt(out, count, 5);
}

void CSensorData::FormatSensorLine(std::string& out, const processing::CAnalogInput& channel1,
                                   const processing::CAnalogInput& channel2, bool analogScaled, int a,
                                   long long b) const {
    // Milliseconds and both counters appear only together. The index a is printed one-based, so a
    // = 0 with b = 12 prints 1 and 12.
    const bool counters = a >= 0 && b > 0;
    appendInt(out, time_.wMonth, 2, 2);
    out.push_back(' ');
    appendInt(out, time_.wDay, 2, 2);
    out.push_back(' ');
    appendInt(out, time_.wYear, 4, 4);
    out.push_back(' ');
    appendInt(out, time_.wHour, 2, 2);
    out.push_back(' ');
    appendInt(out, time_.wMinute, 2, 2);
    out.push_back(' ');
    appendInt(out, time_.wSecond, 2, 2);
    if (counters) {
        out.push_back('.');
        appendInt(out, time_.wMilliseconds, 3, 3);
        out.push_back(' ');
        appendInt(out, static_cast<long long>(a) + 1, 5);
        out.push_back(' ');
        appendInt(out, b, 5);
    }
    out.push_back(' ');
    // Both codes are written through appendBits8, not as decimal numbers.
    appendBits8(out, errorCode_);
    out.push_back(' ');
    appendBits8(out, statusCode_);
    out.push_back(' ');
    appendFixed(out, battery_, 5, 1);
    out.push_back(' ');
    appendFixed(out, soundSpeed_, 6, 1);
    out.push_back(' ');
    appendFixed(out, heading_, 5, 1);
    out.push_back(' ');
    appendFixed(out, pitch_, 5, 1);
    out.push_back(' ');
    appendFixed(out, roll_, 5, 1);
    out.push_back(' ');
    appendFixed(out, pressure_, 8, 3);
    out.push_back(' ');
    appendFixed(out, temperature_, 6, 2);
    out.push_back(' ');
    appendAnalog(out, channel1, analog1_, analogScaled);
    out.push_back(' ');
    appendAnalog(out, channel2, analog2_, analogScaled);
    appendLineEnd(out);
}

// Unlike the sensor line, this leaves out sound speed, the codes and the counters. It always
// converts the analog inputs, whatever the scaling option.
void CSensorData::FormatCsvSensors(std::string& out, std::string_view d, const processing::CAnalogInput& channel1,
                                   const processing::CAnalogInput& channel2) const {
    appendDateTimeText(out, time_);
    out.append(d);
    appendFixed(out, battery_, 5, 1);
    out.append(d);
    appendFixed(out, heading_, 5, 1);
    out.append(d);
    appendFixed(out, pitch_, 5, 1);
    out.append(d);
    appendFixed(out, roll_, 5, 1);
    out.append(d);
    appendFixed(out, pressure_, 7, 3);
    out.append(d);
    appendFixed(out, temperature_, 6, 2);
    out.append(d);
    appendAnalog(out, channel1, analog1_, true);
    out.append(d);
    appendAnalog(out, channel2, analog2_, true);
    out.append(d);
    appendLineEnd(out);
}

} // namespace exporting
