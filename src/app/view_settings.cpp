/*
 * Computes the averaging interval of the view settings and converts the thirteen fields to and
 * from a fixed 64-byte record. ToBytes and FromBytes use the same offsets: int32 fields at 4-byte
 * steps and doubles at 24, 32 and 48. Serialize moves that record through the archive in either
 * direction. Reading fills a zeroed buffer and decodes it only after a complete read.
 */
#include "app/view_settings.h"

#include <algorithm>

#include "files/byte_io.h"

namespace app {

// The averaging mode picks a target span, which is clamped to INT32_MAX and then raised to at
// least `a`. For example, 10 samples with `a` of 5 gives 50, and Hourly with `a` of 7200 gives
// 7200. An unknown mode returns `a` unchanged.
int32_t CViewSettings::AveragingInterval(int32_t a) const {
    // 64-bit products: hostile settings from a workspace file must not overflow.
    int64_t wanted;
    switch (averagingMode) {
    case AverageSamples: wanted = static_cast<int64_t>(samples) * a; break;
    case Hourly: wanted = 3600; break;
    case Daily: wanted = 86400; break;
    case AverageHms:
        wanted = static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60 + seconds;
        break;
    default: return a;
    }
    wanted = std::min<int64_t>(wanted, INT32_MAX);
    return static_cast<int32_t>(std::max<int64_t>(a, wanted));
}

bool CViewSettings::Serialize(platform::CArchive& ar) {
    if (ar.IsStoring()) {
        const auto bytes = ToBytes();
        ar.writeBytes(bytes.data(), bytes.size());
        return ar.ok();
    }
    std::array<uint8_t, kRecordSize> bytes{};
    if (!ar.readBytes(bytes.data(), bytes.size())) return false;
    FromBytes(bytes.data());
    return true;
}

std::array<uint8_t, CViewSettings::kRecordSize> CViewSettings::ToBytes() const {
    std::array<uint8_t, kRecordSize> b{};
    uint8_t* p = b.data();
    files::writeI32(p + 0, averagingMode);
    files::writeI32(p + 4, hours);
    files::writeI32(p + 8, minutes);
    files::writeI32(p + 12, seconds);
    files::writeI32(p + 16, samples);
    files::writeI32(p + 20, showDataGaps);
    files::writeF64(p + 24, analogScale1);
    files::writeF64(p + 32, analogScale2);
    files::writeI32(p + 40, playbackRate);
    files::writeI32(p + 44, playbackInterval);
    files::writeF64(p + 48, mountingDepth);
    files::writeI32(p + 56, depthAxis);
    files::writeI32(p + 60, downLooking);
    return b;
}

void CViewSettings::FromBytes(const uint8_t* p) {
    averagingMode = files::readI32(p + 0);
    hours = files::readI32(p + 4);
    minutes = files::readI32(p + 8);
    seconds = files::readI32(p + 12);
    samples = files::readI32(p + 16);
    showDataGaps = files::readI32(p + 20);
    analogScale1 = files::readF64(p + 24);
    analogScale2 = files::readF64(p + 32);
    playbackRate = files::readI32(p + 40);
    playbackInterval = files::readI32(p + 44);
    mountingDepth = files::readF64(p + 48);
    depthAxis = files::readI32(p + 56);
    downLooking = files::readI32(p + 60);
}

} // namespace app
