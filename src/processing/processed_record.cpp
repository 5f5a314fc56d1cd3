/*
 * Encodes processed profiles as self-describing records and reads them back. BuildProcessedRecord
 * writes the sync byte, the record id and the size in 16-bit words, then the clock copied from the
 * plan record and the beam and cell counts. It adds each field block at its ProcessedLayout offset
 * and ends with a checksum word, and parse checks each of these before a ProcessedProfileView is
 * made. The put helpers turn float values into stored words, with SSE2 paths for groups of four
 * and a scalar tail. The file also writes processing parameters into a user-configuration block
 * and pairs a plan file with its processed file by their first bytes.
 */
#include "processing/processed_record.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

#include "files/record_checksum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace processing {

double decodeProcessedU16(uint16_t raw, double scale) {
    // The missing marker decodes to kInvalidValue; any other word is divided by scale.
    return raw == kProcessedMissing ? static_cast<double>(kInvalidValue) : raw / scale;
}

namespace {

#if defined(__SSE2__)
// Four 32-bit lanes to unsigned 16-bit words, for lanes holding 0 .. 65535 (SSE2 has no unsigned pack).
inline __m128i packU16(__m128i lanes) {
    // Subtracting 32768 moves 0..65535 into the signed range the saturating pack keeps exactly,
    // and flipping the top bit undoes the shift: 65535 becomes 32767 (0x7FFF), then 0xFFFF.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lanes, bias), _mm_setzero_si128());
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// Lanes 0 and 2 of a double-precision mask (all ones or zeros) as two 32-bit lanes in the low half.
inline __m128i narrowMask(__m128d m) { return _mm_shuffle_epi32(_mm_castpd_si128(m), _MM_SHUFFLE(3, 3, 2, 0)); }

// encodeProcessedU16 for two values, in 32-bit lanes 0 and 1.
inline __m128i scaledPair(__m128d d, __m128d scale) {
    // A lane is missing when it is NaN or lies within 1e-4 of kInvalidValue.
    const __m128d missing = _mm_or_pd(
        _mm_cmpunord_pd(d, d),
        _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(d, _mm_set1_pd(kInvalidValue))), _mm_set1_pd(1e-4)));
    const __m128d p = _mm_mul_pd(d, scale);
    const __m128d capped = _mm_cmpnlt_pd(p, _mm_set1_pd(kProcessedMaxStored));  // also NaN and +inf
    const __m128d nonPositive = _mm_cmple_pd(p, _mm_setzero_pd());
    // In range (0 < p < 65534) the conversion truncates like the scalar code; other lanes are replaced.
    const __m128d safe = _mm_andnot_pd(_mm_or_pd(capped, nonPositive), p);
    // Replaced lanes are zeroed before conversion so they cannot yield an out-of-range integer;
    // the results fill lanes 0 and 1, and the upper two are zero.
    __m128i r = _mm_cvttpd_epi32(safe);
    const __m128i c = narrowMask(capped), z = narrowMask(nonPositive), m = narrowMask(missing);
    // Capped lanes take kProcessedMaxStored, lanes at or below zero that are not capped become 0,
    // and missing lanes override both with kProcessedMissing.
    r = _mm_or_si128(_mm_andnot_si128(c, r), _mm_and_si128(c, _mm_set1_epi32(kProcessedMaxStored)));
    r = _mm_andnot_si128(_mm_andnot_si128(c, z), r);
    return _mm_or_si128(_mm_andnot_si128(m, r), _mm_and_si128(m, _mm_set1_epi32(kProcessedMissing)));
}
#endif

// The encoders of processed_record.h over a run of values; the SSE2 paths give the same words.
void putVelocities(uint8_t* dst, const float* values, size_t n) {
    size_t c = 0;
#if defined(__SSE2__)
    // The vector stores write host-order words, so this path runs only on little-endian hosts;
    // elsewhere every value takes the scalar loop.
    if constexpr (std::endian::native == std::endian::little) {
        for (; c + 4 <= n; c += 4) {
            const __m128 v = _mm_loadu_ps(values + c);
            const __m128 nan = _mm_cmpunord_ps(v, v);
            const __m128 high = _mm_cmpge_ps(v, _mm_set1_ps(32768.0f));
            const __m128 low = _mm_cmple_ps(v, _mm_set1_ps(-32769.0f));
            // In range the conversion truncates; the saturating pack turns the replaced lanes into
            // the bounds, and NaN lanes take the invalid marker.
            const __m128 safe = _mm_andnot_ps(_mm_or_ps(_mm_or_ps(high, low), nan), v);
            __m128i r = _mm_cvttps_epi32(safe);
            // A high lane is 0 after the safe mask, so OR-ing in 32767 sets it exactly.
            r = _mm_or_si128(r, _mm_and_si128(_mm_castps_si128(high), _mm_set1_epi32(32767)));
            r = _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(low), r),
                             _mm_and_si128(_mm_castps_si128(low), _mm_set1_epi32(-32768)));
            r = _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(nan), r),
                             _mm_and_si128(_mm_castps_si128(nan), _mm_set1_epi32(static_cast<int>(kInvalidValue))));
            // Every lane already fits int16, so the saturating pack keeps it, and the low eight
            // bytes hold the four words.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * c), _mm_packs_epi32(r, r));
        }
    }
#endif
    // Values left after the groups of four, or all values without SSE2, go through the scalar
    // encoder.
    for (; c < n; ++c) files::writeI16(dst + 2 * c, encodeProcessedVelocity(values[c]));
}

void putScaled(uint8_t* dst, const float* values, size_t n, double scale) {
    size_t c = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        const __m128d s = _mm_set1_pd(scale);
        for (; c + 4 <= n; c += 4) {
            const __m128 v = _mm_loadu_ps(values + c);
            const __m128i lo = scaledPair(_mm_cvtps_pd(v), s);
            // movehl brings values 2 and 3 down for the second pair, and unpacklo joins both pairs
            // into four lanes in order.
            const __m128i hi = scaledPair(_mm_cvtps_pd(_mm_movehl_ps(v, v)), s);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * c), packU16(_mm_unpacklo_epi64(lo, hi)));
        }
    }
#endif
    for (; c < n; ++c) files::writeU16(dst + 2 * c, encodeProcessedU16(values[c], scale));
}

void putLowBytes(uint8_t* dst, const int32_t* values, size_t n) {
    for (size_t c = 0; c < n; ++c) dst[c] = static_cast<uint8_t>(values[c] & 0xFF);
}

} // namespace

size_t BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, uint8_t* out,
                            size_t capacity) {
    // Invalid beam or cell counts and a null pointer give 0, as does a capacity below the record
    // size.
    if (!planRecord || !out || src.beams < 1 || src.beams > kProcessedMaxBeams || src.cells > kProcessedMaxCells)
        return 0;
    const ProcessedLayout lay{src.beams, src.cells};
    const size_t size = lay.size();
    if (capacity < size) return 0;
    // beamStride 0 means the source rows are packed at cells values each.
    const size_t n = src.cells, stride = src.beamStride ? src.beamStride : n;
    // Zero-filling leaves every field whose source pointer is null as zeros.
    std::memset(out, 0, size);
    out[0] = files::kSyncByte;
    out[1] = kProcessedRecordId;
    files::writeU16(out + 2, static_cast<uint16_t>(size / 2));
    std::memcpy(out + p6a::kClock, planRecord + files::m2b::kClock, p6a::kTimeBytes);
    out[p6a::kBeams] = static_cast<uint8_t>(src.beams);
    // Only the low byte of the cell count is stored; processedRecordCells recovers the rest from
    // the record size.
    out[p6a::kCells] = static_cast<uint8_t>(n & 0xFF);

    // One loop per field and beam over consecutive cells: each vectorizes on its own.
    for (size_t b = 0; b < src.beams; ++b) {
        const size_t s = b * stride, d = b * n;
        if (src.velocity) putVelocities(out + lay.velocity() + 2 * d, src.velocity + s, n);
        if (src.snr) putScaled(out + lay.snr() + 2 * d, src.snr + s, n, kSnrScale);
        if (src.beamFlags) putLowBytes(out + lay.beamFlags() + d, src.beamFlags + s, n);
    }
    if (src.speed) putScaled(out + lay.speed(), src.speed, n, kSpeedScale);
    if (src.direction) putScaled(out + lay.direction(), src.direction, n, kDirectionScale);
    if (src.distance) putScaled(out + lay.distance(), src.distance, n, kDistanceScale);
    if (src.cellFlags) putLowBytes(out + lay.cellFlags(), src.cellFlags, n);
    if (src.quality) putLowBytes(out + lay.quality(), src.quality, n);
    // The checksum covers every word but the last, which holds it.
    files::writeU16(out + size - 2, files::RecordChecksumWords(out, size / 2 - 1));
    return size;
}

bool BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, std::vector<uint8_t>& out) {
    // The counts are checked here too because processedRecordSize sizes the buffer from them
    // first; a null planRecord still yields false.
    if (src.beams < 1 || src.beams > kProcessedMaxBeams || src.cells > kProcessedMaxCells) return false;
    out.assign(processedRecordSize(src.beams, src.cells), 0);
    return BuildProcessedRecord(planRecord, src, out.data(), out.size()) != 0;
}

std::optional<unsigned> processedRecordCells(const uint8_t* r) {
    const size_t beams = r[p6a::kBeams];
    const size_t size = files::recordSizeBytes(r);
    if (beams < 1 || beams > kProcessedMaxBeams) return std::nullopt;
    // Candidates step by 256 from the stored byte: 300 cells store 44, and the size matches at 44
    // + 256 = 300. The first matching candidate wins.
    for (size_t n = r[p6a::kCells]; n <= kProcessedMaxCells; n += 256)
        if (processedRecordSize(beams, n) == size) return static_cast<unsigned>(n);
    return std::nullopt;
}

std::optional<ProcessedProfileView> ProcessedProfileView::parse(const uint8_t* r, size_t available) {
    // The smallest possible record must be available before the header is read.
    if (!r || available < processedRecordSize(1, 0)) return std::nullopt;
    if (r[0] != files::kSyncByte || r[1] != kProcessedRecordId) return std::nullopt;
    const size_t size = files::recordSizeBytes(r);
    // Sizes beyond available are rejected, so the checksum reads only bytes the caller supplied.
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
    // Each value becomes a fixed-point word at its byte offset: thresholds in tenths and side-lobe
    // fractions in hundredths.
    auto put = [u](size_t off, double v) { files::writeU16(u + off, userConfigWord(v)); };
    put(344, prof.snrThreshold * 10);
    put(346, prof.sideLobeFraction * 100);
    put(348, prof.sideLobeFraction2 * 100);
    put(350, prof.echoSpikeThreshold * 10);
    put(352, prof.velocityVariationLimit * 10);
    // Bits outside procflags::kAll are kept, and the processing bits are rebuilt from prof.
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
    // The checksum is recomputed last, after the wave parameters are stored, so it covers every
    // word written above.
    files::writeU16(u + files::kUserConfigSize - 2, files::RecordChecksumWords(u, files::kUserConfigSize / 2 - 1));
}

std::filesystem::path ProcessedFilePath(const std::filesystem::path& planPath) {
    std::filesystem::path p = planPath;
    // E.g. "site.prf" becomes "site.wpb", and a path without an extension gains ".wpb".
    p.replace_extension(".wpb");
    return p;
}

bool ProcessedHeaderMatches(const uint8_t* plan, size_t planSize, const uint8_t* processed, size_t processedSize) {
    // A header shorter than kPairingCompareBytes on either side never matches.
    if (!plan || !processed || planSize < kPairingCompareBytes || processedSize < kPairingCompareBytes) return false;
    return std::memcmp(plan, processed, kPairingCompareBytes) == 0;
}

namespace {
bool readHead(const std::filesystem::path& path, std::vector<uint8_t>& buf) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    buf.assign(kPairingCompareBytes, 0);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    // A file shorter than kPairingCompareBytes leaves a shorter buffer, which
    // ProcessedHeaderMatches rejects.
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
