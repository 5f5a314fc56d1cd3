#include "processing/processed_record.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "files/record_checksum.h"

namespace processing {

double decodeProcessedU16(uint16_t raw, double scale) {
    return raw == kProcessedMissing ? static_cast<double>(kInvalidValue) : raw / scale;
}

size_t BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, uint8_t* out,
                            size_t capacity) {
    if (!planRecord || !out || src.beams < 1 || src.beams > kProcessedMaxBeams || src.cells > kProcessedMaxCells)
        return 0;
    const ProcessedLayout lay{src.beams, src.cells};
    const size_t size = lay.size();
    if (capacity < size) return 0;
    const size_t n = src.cells, stride = src.beamStride ? src.beamStride : n;
    std::memset(out, 0, size);
    out[0] = files::kSyncByte;
    out[1] = kProcessedRecordId;
    files::writeU16(out + 2, static_cast<uint16_t>(size / 2));
    std::memcpy(out + p6a::kClock, planRecord + files::m2b::kClock, p6a::kTimeBytes);
    out[p6a::kBeams] = static_cast<uint8_t>(src.beams);
    out[p6a::kCells] = static_cast<uint8_t>(n & 0xFF);

    for (size_t b = 0; b < src.beams; ++b) {
        for (size_t c = 0; c < n; ++c) {
            const size_t s = b * stride + c, d = b * n + c;
            if (src.velocity) files::writeI16(out + lay.velocity() + 2 * d, encodeProcessedVelocity(src.velocity[s]));
            if (src.snr) files::writeU16(out + lay.snr() + 2 * d, encodeProcessedU16(src.snr[s], kSnrScale));
            if (src.beamFlags) out[lay.beamFlags() + d] = static_cast<uint8_t>(src.beamFlags[s] & 0xFF);
        }
    }
    for (size_t c = 0; c < n; ++c) {
        if (src.speed) files::writeU16(out + lay.speed() + 2 * c, encodeProcessedU16(src.speed[c], kSpeedScale));
        if (src.direction)
            files::writeU16(out + lay.direction() + 2 * c, encodeProcessedU16(src.direction[c], kDirectionScale));
        if (src.distance)
            files::writeU16(out + lay.distance() + 2 * c, encodeProcessedU16(src.distance[c], kDistanceScale));
        if (src.cellFlags) out[lay.cellFlags() + c] = static_cast<uint8_t>(src.cellFlags[c] & 0xFF);
        if (src.quality) out[lay.quality() + c] = static_cast<uint8_t>(src.quality[c] & 0xFF);
    }
    files::writeU16(out + size - 2, files::RecordChecksumWords(out, size / 2 - 1));
    return size;
}

bool BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, std::vector<uint8_t>& out) {
    if (src.beams < 1 || src.beams > kProcessedMaxBeams || src.cells > kProcessedMaxCells) return false;
    out.assign(processedRecordSize(src.beams, src.cells), 0);
    return BuildProcessedRecord(planRecord, src, out.data(), out.size()) != 0;
}

std::optional<unsigned> processedRecordCells(const uint8_t* r) {
    const size_t beams = r[p6a::kBeams];
    const size_t size = files::recordSizeBytes(r);
    if (beams < 1 || beams > kProcessedMaxBeams) return std::nullopt;
    for (size_t n = r[p6a::kCells]; n <= kProcessedMaxCells; n += 256)
        if (processedRecordSize(beams, n) == size) return static_cast<unsigned>(n);
    return std::nullopt;
}

std::optional<ProcessedProfileView> ProcessedProfileView::parse(const uint8_t* r, size_t available) {
    if (!r || available < processedRecordSize(1, 0)) return std::nullopt;
    if (r[0] != files::kSyncByte || r[1] != kProcessedRecordId) return std::nullopt;
    const size_t size = files::recordSizeBytes(r);
    if (size < processedRecordSize(1, 0) || size > available) return std::nullopt;
    if (files::RecordChecksumWords(r, size / 2 - 1) != files::readU16(r + size - 2)) return std::nullopt;
    const auto cells = processedRecordCells(r);
    if (!cells) return std::nullopt;
    return ProcessedProfileView(r, ProcessedLayout{r[p6a::kBeams], *cells});
}

bool ProcessedProfileView::sameTimeAs(const uint8_t* planRecord) const {
    return std::memcmp(r_ + p6a::kClock, planRecord + files::m2b::kClock, p6a::kTimeBytes) == 0;
}

void StoreProcessingParameters(uint8_t* u, const CProfProcParam& prof, const CWaveProcParam& wave) {
    auto put = [u](size_t off, double v) { files::writeU16(u + off, userConfigWord(v)); };
    put(344, prof.snrThreshold * 10);
    put(346, prof.sideLobeFraction * 100);
    put(348, prof.sideLobeFraction2 * 100);
    put(350, prof.echoSpikeThreshold * 10);
    put(352, prof.velocityVariationLimit * 10);
    uint16_t flags = static_cast<uint16_t>(files::readU16(u + 358) & ~procflags::kAll);
    if (prof.sideLobeReference == 1) flags |= procflags::kBottomReference;
    if (prof.removeTiltEffects) flags |= procflags::kRemoveTilt;
    if (prof.beamSelectionActive) flags |= procflags::kBeamSelection;
    if (prof.sideLobeOn) flags |= procflags::kSideLobe;
    if (prof.snrOn) flags |= procflags::kSnr;
    if (prof.echoSpikeOn) flags |= procflags::kEchoSpike;
    if (prof.velocityVariationOn) flags |= procflags::kVelocityVariation;
    if (prof.correlationOn) flags |= procflags::kCorrelation;
    files::writeU16(u + 358, flags);
    put(360, prof.beamMask);
    put(362, prof.correlationThreshold);
    StoreWaveParamsInUserConfig(wave, u);
    files::writeU16(u + files::kUserConfigSize - 2, files::RecordChecksumWords(u, files::kUserConfigSize / 2 - 1));
}

std::filesystem::path ProcessedFilePath(const std::filesystem::path& planPath) {
    std::filesystem::path p = planPath;
    p.replace_extension(".wpb");
    return p;
}

bool ProcessedHeaderMatches(const uint8_t* plan, size_t planSize, const uint8_t* processed, size_t processedSize) {
    if (!plan || !processed || planSize < kPairingCompareBytes || processedSize < kPairingCompareBytes) return false;
    return std::memcmp(plan, processed, kPairingCompareBytes) == 0;
}

namespace {
bool readHead(const std::filesystem::path& path, std::vector<uint8_t>& buf) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    buf.assign(kPairingCompareBytes, 0);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    buf.resize(static_cast<size_t>(in.gcount()));
    return true;
}
} // namespace

bool ProcessedFileMatches(const std::filesystem::path& planPath, const std::filesystem::path& processedPath) {
    try {
        std::vector<uint8_t> a, b;
        if (!readHead(planPath, a) || !readHead(processedPath, b)) return false;
        return ProcessedHeaderMatches(a.data(), a.size(), b.data(), b.size());
    } catch (...) {
        return false;
    }
}

} // namespace processing
