// Quality control of one current profile at a time.
#include "flowqual/flowqual.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/coord_trans.h"

namespace {

using namespace flowqual;

// Data-set description in force for the current processing run. Screening threads only read
// it; a new description is set between runs, never while profiles are being screened.
CurrentDataInfo g_dataInfo{};
// Changes with every description, so that each thread rebuilds its transforms.
uint64_t g_generation = 0;

constexpr float kDbPerCount = 0.5f;  // amplitude-scale code 16
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kRadToDeg = 57.2957795f;

// Counts clamped to the fixed array sizes of the interface.
struct Geometry {
    int nCells;
    int nBeams;
};

Geometry geometry() {
    Geometry g{};
    g.nCells = std::clamp(g_dataInfo.nCells, 0, kMaxCells);
    g.nBeams = std::clamp(g_dataInfo.nBeams, 0, kMaxBeams);
    return g;
}

// Truncates toward zero; out-of-range values saturate instead of overflowing.
int16_t toInt16Truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -32768.0) return -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<int16_t>(v);
}

// Half away from zero. A float plus one half is exact in double precision, so truncating that
// sum rounds exactly like std::round for every value the re-binning produces. No branch on the
// sign: the re-binned values change sign from cell to cell.
[[gnu::always_inline]] inline int16_t toInt16Rounded(float v) {
    const double d = static_cast<double>(v);
    if (!(std::fabs(d) < 1.0e9)) return toInt16Truncated(std::round(d));
    const int64_t r = static_cast<int64_t>(d + std::copysign(0.5, d));
    return static_cast<int16_t>(std::clamp<int64_t>(r, -32768, 32767));
}

[[gnu::always_inline]] inline uint8_t toUint8Rounded(float v) {
    const double d = static_cast<double>(v);
    if (!(std::fabs(d) < 1.0e9)) {
        const double r = std::round(d);
        if (!(r > 0.0)) return 0;
        return r >= 255.0 ? 255 : static_cast<uint8_t>(r);
    }
    const int64_t r = static_cast<int64_t>(d + std::copysign(0.5, d));
    return static_cast<uint8_t>(std::clamp<int64_t>(r, 0, 255));
}

struct SpeedDirection {
    float speed;
    float direction;
};

// Direction clockwise from north in [0, 360) and speed in m/s from East and North in mm/s.
// Returned by value: the packed result record may sit at any address.
SpeedDirection speedAndDirection(float east, float north) {
    float dir = kHalfPi - std::atan2(north, east);
    if (dir < 0.0f) dir += kTwoPi;
    else if (dir > kTwoPi) dir -= kTwoPi;
    float deg = dir * kRadToDeg;
    if (deg >= 360.0f) deg = 0.0f;  // a full turn is north
    return {std::sqrt(east * east + north * north) / 1000.0f, deg};
}

void writeSpeedDirection(CurrentQualityResult& out, int c, float east, float north) {
    const SpeedDirection sd = speedAndDirection(east, north);
    out.speed[c] = sd.speed;
    out.direction[c] = sd.direction;
}

// One conversion of the data set: the object as Init leaves it, for up- and down-looking
// profiles, and a working copy that takes each profile's orientation. Only the result matrix
// changes from profile to profile, and a failed SetOrientation keeps the previous one, so the
// working copy starts from the initialised object again when its first orientation fails.
struct Conversion {
    CCoordTrans initial[2];
    CCoordTrans working;

    void init(int source, int target, int nBeams) {
        int16_t matrix[16];
        std::memcpy(matrix, g_dataInfo.transMatrix, sizeof matrix);  // packed field: no direct pointer
        for (int down = 0; down < 2; ++down) {
            initial[down] = CCoordTrans();
            initial[down].Init(source, target, matrix, down, nBeams);
        }
        working = initial[0];
        memo = false;
    }

    // The object after Init for this orientation flag; its matrix does not depend on the attitude.
    const CCoordTrans& fixed(const CurrentQualityInput& in) const { return initial[in.downLooking != 0]; }

    // The object after Init followed by SetOrientation for this profile. The result depends on
    // nothing but the attitude and the orientation flag, so a repeat of the last ones (the same
    // attitude asked for again in a profile, or a steady instrument) reuses it.
    const CCoordTrans& oriented(const CurrentQualityInput& in, double heading, double pitch, double roll) {
        const int down = in.downLooking != 0;
        if (memo && down == memoDown && heading == memoHeading && pitch == memoPitch && roll == memoRoll)
            return working;
        working.SetDownLooking(down != 0);
        ok = working.SetOrientation(heading, pitch, roll);
        if (!ok) working = initial[down];
        memo = true;
        memoDown = down;
        memoHeading = heading;
        memoPitch = pitch;
        memoRoll = roll;
        return working;
    }

    // A further orientation within the same profile: a failure keeps the matrix it had.
    const CCoordTrans& reoriented(double heading, double pitch, double roll) {
        memo = false;
        working.SetOrientation(heading, pitch, roll);
        return working;
    }

    bool ok = false;  // the last oriented() call set the attitude it was given
private:
    bool memo = false;
    int memoDown = 0;
    double memoHeading = 0, memoPitch = 0, memoRoll = 0;
};

// The conversions of the data set in force, built once per data set by each screening thread.
struct Conversions {
    uint64_t generation = 0;
    Conversion storedToEarth, storedToBeam, earthToBeam, beamToStored, beamToEarth;

    void update(int nBeams) {
        if (generation == g_generation) return;
        const int stored = g_dataInfo.coordSystem;
        storedToEarth.init(stored, ENU, nBeams);
        storedToBeam.init(stored, BEAM, nBeams);
        earthToBeam.init(ENU, BEAM, nBeams);
        beamToStored.init(BEAM, stored, nBeams);
        beamToEarth.init(BEAM, ENU, nBeams);
        generation = g_generation;
    }
};

thread_local Conversions t_conversions;

// out = M * in with the object's result matrix, summed in the same order as CCoordTrans::Transform.
[[gnu::always_inline]] inline void transformCell(const CCoordTrans& t, const double* in, double* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    const math::matrix& m = t.ResultMatrix();
    const auto un = static_cast<std::size_t>(t.BeamCount());
    if (m.cols() != un) return;
    const std::size_t rows = std::min(m.rows(), un);
    const double* e = m.data();
    if (un == 4 && rows == 4) {
        for (std::size_t i = 0; i < 4; ++i, e += 4) {
            double s = 0.0;
            s += e[0] * in[0];
            s += e[1] * in[1];
            s += e[2] * in[2];
            s += e[3] * in[3];
            out[i] = s;
        }
        return;
    }
    for (std::size_t i = 0; i < rows; ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < un; ++k) s += e[i * un + k] * in[k];
        out[i] = s;
    }
}

using Columns = double[kMaxBeams][kMaxCells];

// Columns of beam values (cells along the rows) as doubles, for cells [from, to).
void toColumns(const int16_t (*values)[kMaxCells], int nBeams, int from, int to, Columns& out) {
    for (int b = 0; b < nBeams; ++b)
        for (int c = from; c < to; ++c) out[b][c] = static_cast<double>(values[b][c]);
}

// The same from the input record, whose packed fields may sit at any address: read through the
// record, never through a plain pointer to its 16-bit values.
void toColumns(const CurrentQualityInput& in, int nBeams, int from, int to, Columns& out) {
    for (int b = 0; b < nBeams; ++b)
        for (int c = from; c < to; ++c) out[b][c] = static_cast<double>(in.velocity[b][c]);
}

// out[i][c] = sum over k of M[i][k] * in[k][c], summed from 0.0 in the order of k: the arithmetic
// of transformCell for every cell, arranged so that the compiler takes several cells at once.
template <int N>
void transformColumnsN(const double* e, const Columns& in, Columns& out, int from, int to) {
    for (int i = 0; i < N; ++i) {
        const double* row = e + i * N;
        for (int c = from; c < to; ++c) {
            double s = 0.0;
            for (int k = 0; k < N; ++k) s += row[k] * in[k][c];
            out[i][c] = s;
        }
    }
}

// transformCell for cells [from, to) of beam columns; rows 0 .. nBeams-1 of out are written.
void transformColumns(const CCoordTrans& t, int nBeams, const Columns& in, Columns& out, int from, int to) {
    const math::matrix& m = t.ResultMatrix();
    const auto un = static_cast<std::size_t>(t.BeamCount());
    if (static_cast<int>(un) == nBeams && m.rows() == un && m.cols() == un) {
        if (un == 4) return transformColumnsN<4>(m.data(), in, out, from, to);
        if (un == 3) return transformColumnsN<3>(m.data(), in, out, from, to);
    }
    // Anything else (a conversion that could not be set up): cell by cell, with its rules.
    for (int c = from; c < to; ++c) {
        double v[4] = {0, 0, 0, 0};
        double r[4];
        for (int b = 0; b < nBeams; ++b) v[b] = in[b][c];
        transformCell(t, v, r);
        for (int b = 0; b < kMaxBeams; ++b) out[b][c] = r[b];
    }
}

// Vertical weight of beam b: element [b][2] (plus [b][3] with four beams) of the result matrix.
float verticalWeight(const CCoordTrans& t, int b, int nBeams) {
    const math::matrix& m = t.ResultMatrix();
    const auto row = static_cast<std::size_t>(b);
    if (row >= m.rows() || m.cols() < 3) return 0.0f;
    double w = m.at(row, 2);
    if (nBeams == 4 && m.cols() >= 4) w += m.at(row, 3);
    return static_cast<float>(w);
}

void sideLobeSurface(const CurrentQualitySettings& s, const CurrentQualityInput& in, const float* dist, int n,
                     CurrentQualityFlags& flags) {
    const float limit = s.sideLobeFraction * in.pressure;
    for (int i = 0; i < n; ++i) flags.cellFlags[i] |= dist[i] > limit ? kFlagSideLobe : 0;
}

void sideLobeBottom(const CurrentQualityInput& in, int n, int nBeams, CurrentQualityFlags& flags) {
    const float minRise = 7.0f / kDbPerCount;
    int peak[kMaxBeams] = {0, 0, 0, 0};
    bool anyFound = false;
    int smallestPeak = kMaxCells;
    for (int b = 0; b < nBeams; ++b) {
        int bestRise = 0;
        bool found = false;
        for (int c = 1; c < n - 2; ++c) {
            const int rise = static_cast<int>(in.amplitude[b][c]) - static_cast<int>(in.amplitude[b][c - 1]);
            if (static_cast<float>(rise) > minRise && (!found || rise > bestRise)) {
                bestRise = rise;
                peak[b] = c;
                found = true;
            }
        }
        if (found) {
            anyFound = true;
            smallestPeak = std::min(smallestPeak, peak[b]);
        }
    }
    // A spread needs at least two beams.
    if (!anyFound || nBeams < 2) return;
    double mean = 0.0;
    for (int b = 0; b < nBeams; ++b) mean += peak[b];
    mean /= nBeams;
    double var = 0.0;
    for (int b = 0; b < nBeams; ++b) var += (peak[b] - mean) * (peak[b] - mean);
    const double sd = std::sqrt(var / (nBeams - 1));
    if (!(sd < 2.0)) return;
    for (int c = smallestPeak; c < n; ++c) flags.cellFlags[c] |= kFlagBottom;
}

void velocityVariation(const CurrentQualitySettings& s, const CurrentQualityInput& in, const bool* masked, int n,
                       int nBeams, CurrentQualityFlags& flags) {
    // One value has no spread.
    if (n < 2) return;
    // The beams side by side: each beam's sums keep their order, cell after cell. The sum of the
    // 16-bit values is exact in either precision, so it is summed as an integer.
    double mean[kMaxBeams] = {0, 0, 0, 0};
    for (int b = 0; b < nBeams; ++b) {
        int64_t sum = 0;
        for (int c = 0; c < n; ++c) sum += in.velocity[b][c];
        mean[b] = static_cast<double>(sum) / n;
    }
    double var[kMaxBeams] = {0, 0, 0, 0};
    for (int c = 0; c < n; ++c)
        for (int b = 0; b < kMaxBeams; ++b) {
            const double d = in.velocity[b][c] - mean[b];
            var[b] += d * d;
        }
    for (int b = 0; b < nBeams; ++b) {
        if (!masked[b]) continue;
        const double sd = std::sqrt(var[b] / (n - 1));
        const double limit = std::fabs(mean[b]) + sd * s.velocityVariationLimit;
        for (int c = 0; c < n; ++c)
            flags.cellFlags[c] |= std::fabs(static_cast<double>(in.velocity[b][c])) > limit ? kFlagVelocityVariation : 0;
    }
}

// Cell i of one beam takes the values at position p = i * w0 / w1 of the unmapped profile,
// interpolated between the cells on either side; a position outside the profile marks the cell.
[[gnu::always_inline]] inline void rebinCell(int i, const int16_t* vel, const uint8_t* amp, const uint8_t* cor,
                                             float w0, float w1, float cells, int16_t* mapped, uint8_t* ampOut,
                                             uint8_t* corOut, CurrentQualityFlags& flags) {
    const float p = static_cast<float>(i) * w0 / w1;
    if (!(p > 0.0f && p < cells)) {
        flags.cellFlags[i] |= kFlagNotMapped;
        return;
    }
    // 0 < p < 256: the conversion truncates, which is the floor here.
    const float lowerF = static_cast<float>(static_cast<int>(p));
    const float upperF = p > lowerF ? lowerF + 1.0f : lowerF;
    float wLower = upperF - p;
    float wUpper = std::fabs(p - lowerF);
    if (wLower == 0.0f && wUpper == 0.0f) wLower = 1.0f;
    const int lower = static_cast<int>(lowerF);
    // The last cell stands in for the position just past it.
    const int upper = std::min(static_cast<int>(upperF), kMaxCells - 1);
    mapped[i] = toInt16Rounded(wLower * vel[lower] + wUpper * vel[upper]);
    ampOut[i] = toUint8Rounded(wLower * amp[lower] + wUpper * amp[upper]);
    corOut[i] = toUint8Rounded(wLower * cor[lower] + wUpper * cor[upper]);
}

#if defined(__SSE2__)
// Four interpolated values rounded half away from zero like toInt16Rounded/toUint8Rounded: the
// half added in double precision (exact), then truncated. The caller has made sure that every
// |value| < 1e9, so the truncation fits 32 bits; the saturating packs are the clamps.
[[gnu::always_inline]] inline __m128i roundedTimes4(__m128 v) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d d0 = _mm_cvtps_pd(v);
    const __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128i r0 = _mm_cvttpd_epi32(_mm_add_pd(d0, _mm_or_pd(_mm_and_pd(d0, sign), half)));
    const __m128i r1 = _mm_cvttpd_epi32(_mm_add_pd(d1, _mm_or_pd(_mm_and_pd(d1, sign), half)));
    return _mm_unpacklo_epi64(r0, r1);
}

// Four consecutive 16-bit or 8-bit values as floats.
[[gnu::always_inline]] inline __m128 int16x4(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

[[gnu::always_inline]] inline __m128 uint8x4(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
}

[[gnu::always_inline]] inline bool allBelow1e9(__m128 v) {
    const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    return _mm_movemask_ps(_mm_cmplt_ps(a, _mm_set1_ps(1.0e9f))) == 0xF;  // false for NaN too
}
#endif

// Re-bins cells 1 .. n-1 of one beam. Four cells at a time where the processor allows: every lane
// performs the single-cell operations in the same order and precision, so the results are the
// same to the bit (the identity test holds this to the reference code).
void rebinBeam(const int16_t* vel, const uint8_t* amp, const uint8_t* cor, float w0, float w1, int n,
               int16_t* mapped, uint8_t* ampOut, uint8_t* corOut, CurrentQualityFlags& flags) {
    const float cells = static_cast<float>(n);
    int i = 1;
#if defined(__SSE2__)
    const __m128 w0v = _mm_set1_ps(w0), w1v = _mm_set1_ps(w1), cellsV = _mm_set1_ps(cells);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 fi = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 p = _mm_div_ps(_mm_mul_ps(fi, w0v), w1v);
        const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(p, zero), _mm_cmplt_ps(p, cellsV));
        const int insideMask = _mm_movemask_ps(inside);
        if (insideMask != 0xF) {
            for (int l = 0; l < 4; ++l)
                if (!((insideMask >> l) & 1)) flags.cellFlags[i + l] |= kFlagNotMapped;
            if (insideMask == 0) continue;
        }
        // Outside lanes compute with p = 0 (safe indices) and are not stored.
        const __m128 pc = _mm_and_ps(p, inside);
        const __m128i lowerI = _mm_cvttps_epi32(pc);
        const __m128 lowerF = _mm_cvtepi32_ps(lowerI);
        const __m128 upperF = _mm_add_ps(lowerF, _mm_and_ps(_mm_cmpgt_ps(pc, lowerF), one));
        __m128 wLower = _mm_sub_ps(upperF, pc);
        const __m128 wUpper = _mm_andnot_ps(sign, _mm_sub_ps(pc, lowerF));
        const __m128 bothZero = _mm_and_ps(_mm_cmpeq_ps(wLower, zero), _mm_cmpeq_ps(wUpper, zero));
        wLower = _mm_or_ps(_mm_andnot_ps(bothZero, wLower), _mm_and_ps(bothZero, one));

        const __m128i upperI = _mm_cvttps_epi32(upperF);
        __m128 velLo, velUp, ampLo, ampUp, corLo, corUp;
        // With a small tilt the four source positions lie in four consecutive cells, each with
        // its neighbour above inside the profile: two plain loads instead of gathering.
        const int first = _mm_cvtsi128_si32(lowerI);
        const __m128i run = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i runAbove = _mm_add_epi32(run, _mm_set1_epi32(1));
        if (first + 4 <= kMaxCells - 1 &&
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(lowerI, run), _mm_cmpeq_epi32(upperI, runAbove))) ==
                0xFFFF) {
            velLo = int16x4(vel + first);
            velUp = int16x4(vel + first + 1);
            ampLo = uint8x4(amp + first);
            ampUp = uint8x4(amp + first + 1);
            corLo = uint8x4(cor + first);
            corUp = uint8x4(cor + first + 1);
        } else {
            alignas(16) int32_t lo[4], up[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lo), lowerI);
            _mm_store_si128(reinterpret_cast<__m128i*>(up), upperI);
            for (int& u : up) u = std::min(u, kMaxCells - 1);
            velLo = _mm_cvtepi32_ps(_mm_setr_epi32(vel[lo[0]], vel[lo[1]], vel[lo[2]], vel[lo[3]]));
            velUp = _mm_cvtepi32_ps(_mm_setr_epi32(vel[up[0]], vel[up[1]], vel[up[2]], vel[up[3]]));
            ampLo = _mm_cvtepi32_ps(_mm_setr_epi32(amp[lo[0]], amp[lo[1]], amp[lo[2]], amp[lo[3]]));
            ampUp = _mm_cvtepi32_ps(_mm_setr_epi32(amp[up[0]], amp[up[1]], amp[up[2]], amp[up[3]]));
            corLo = _mm_cvtepi32_ps(_mm_setr_epi32(cor[lo[0]], cor[lo[1]], cor[lo[2]], cor[lo[3]]));
            corUp = _mm_cvtepi32_ps(_mm_setr_epi32(cor[up[0]], cor[up[1]], cor[up[2]], cor[up[3]]));
        }
        const __m128 vSum = _mm_add_ps(_mm_mul_ps(wLower, velLo), _mm_mul_ps(wUpper, velUp));
        const __m128 aSum = _mm_add_ps(_mm_mul_ps(wLower, ampLo), _mm_mul_ps(wUpper, ampUp));
        const __m128 cSum = _mm_add_ps(_mm_mul_ps(wLower, corLo), _mm_mul_ps(wUpper, corUp));
        if (!(allBelow1e9(vSum) && allBelow1e9(aSum) && allBelow1e9(cSum))) {
            // Values this large need the slow rounding: cell by cell.
            for (int l = 0; l < 4; ++l)
                if ((insideMask >> l) & 1)
                    rebinCell(i + l, vel, amp, cor, w0, w1, cells, mapped, ampOut, corOut, flags);
            continue;
        }
        const __m128i v16 = _mm_packs_epi32(roundedTimes4(vSum), _mm_setzero_si128());
        const __m128i a8 = _mm_packus_epi16(
            _mm_packs_epi32(roundedTimes4(aSum), _mm_setzero_si128()), _mm_setzero_si128());
        const __m128i c8 = _mm_packus_epi16(
            _mm_packs_epi32(roundedTimes4(cSum), _mm_setzero_si128()), _mm_setzero_si128());
        alignas(16) int16_t v[8];
        alignas(16) uint8_t a[16], c[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), v16);
        _mm_store_si128(reinterpret_cast<__m128i*>(a), a8);
        _mm_store_si128(reinterpret_cast<__m128i*>(c), c8);
        if (insideMask == 0xF) {
            std::memcpy(mapped + i, v, 4 * sizeof v[0]);
            std::memcpy(ampOut + i, a, 4);
            std::memcpy(corOut + i, c, 4);
        } else {
            for (int l = 0; l < 4; ++l)
                if ((insideMask >> l) & 1) {
                    mapped[i + l] = v[l];
                    ampOut[i + l] = a[l];
                    corOut[i + l] = c[l];
                }
        }
    }
#endif
    for (; i < n; ++i) rebinCell(i, vel, amp, cor, w0, w1, cells, mapped, ampOut, corOut, flags);
}

// Re-bins every beam so that cell i holds the values at the level depth of cell i.
void mapToVertical(CurrentQualityInput& in, int n, int nBeams, CurrentQualityFlags& flags,
                   CurrentQualityResult& out, Conversions& conv) {
    if (n < 1) return;
    const int stored = g_dataInfo.coordSystem;
    // Cells 0 .. n-1 and the repeat of the last cell at n: no source position lies beyond it.
    const int used = std::min(n + 1, kMaxCells);
    int16_t vel[kMaxBeams][kMaxCells];
    uint8_t amp[kMaxBeams][kMaxCells];
    uint8_t cor[kMaxBeams][kMaxCells];
    for (int b = 0; b < kMaxBeams; ++b) {
        std::memset(vel[b], 0, used * sizeof vel[b][0]);
        std::memcpy(amp[b], in.amplitude[b], used);
        std::memcpy(cor[b], in.correlation[b], used);
    }

    const CCoordTrans& toBeam = stored == ENU ? conv.storedToBeam.oriented(in, in.heading, in.pitch, in.roll)
                                              : conv.storedToBeam.fixed(in);
    {
        Columns v, bv;
        toColumns(in, nBeams, 0, n, v);
        transformColumns(toBeam, nBeams, v, bv, 0, n);
        for (int b = 0; b < nBeams; ++b)
            for (int c = 0; c < n; ++c) vel[b][c] = toInt16Truncated(bv[b][c]);
    }
    for (int c = n; c < used; ++c)
        for (int b = 0; b < kMaxBeams; ++b) {
            vel[b][c] = vel[b][n - 1];
            amp[b][c] = amp[b][n - 1];
            cor[b][c] = cor[b][n - 1];
        }

    // The weights depend only on beam and attitude, so one pass per profile serves every cell.
    float w0[kMaxBeams] = {0, 0, 0, 0};
    float w1[kMaxBeams] = {0, 0, 0, 0};
    {
        const CCoordTrans& level = conv.earthToBeam.oriented(in, in.heading, 0.0, 0.0);
        for (int b = 0; b < nBeams; ++b) w0[b] = verticalWeight(level, b, nBeams);
        // Velocities stored in ENU were just turned into beams with this very attitude.
        const bool same = stored == ENU && conv.storedToBeam.ok;
        const CCoordTrans& tilted =
            same ? toBeam : conv.earthToBeam.reoriented(in.heading, in.pitch, in.roll);
        for (int b = 0; b < nBeams; ++b) w1[b] = verticalWeight(tilted, b, nBeams);
    }

    int16_t mapped[kMaxBeams][kMaxCells];
    for (int b = 0; b < kMaxBeams; ++b) std::memcpy(mapped[b], vel[b], n * sizeof vel[b][0]);
    // Every cell of a beam is re-binned on its own, so beams may go one after the other.
    for (int b = 0; b < nBeams; ++b)
        rebinBeam(vel[b], amp[b], cor[b], w0[b], w1[b], n, mapped[b], in.amplitude[b], in.correlation[b], flags);

    const CCoordTrans& fromBeam = stored == ENU ? conv.beamToStored.oriented(in, in.heading, in.pitch, in.roll)
                                                : conv.beamToStored.fixed(in);
    Columns bv, v;
    toColumns(mapped, nBeams, 1, n, bv);
    transformColumns(fromBeam, nBeams, bv, v, 1, n);
    for (int i = 1; i < n; ++i) {
        if (flags.cellFlags[i] & kFlagNotMapped) {
            for (int b = 0; b < nBeams; ++b) out.velocity[b][i] = kInvalid;
            // Its velocities are the invalid marker, so it must not pass as good data.
            out.quality[i] = kQualityFlagged;
            continue;
        }
        for (int b = 0; b < nBeams; ++b) out.velocity[b][i] = static_cast<float>(v[b][i]);
    }
}

void compassCorrection(const CurrentQualityInput& in, float correctedHeading, int n, int nBeams,
                       const CurrentQualityFlags& flags, CurrentQualityResult& out, Conversions& conv) {
    const CCoordTrans& toBeam = conv.storedToBeam.oriented(in, in.heading, in.pitch, in.roll);
    const CCoordTrans& toStored = conv.beamToStored.oriented(in, correctedHeading, in.pitch, in.roll);
    const CCoordTrans& toEarth = g_dataInfo.coordSystem == ENU
                                     ? toStored
                                     : conv.beamToEarth.oriented(in, correctedHeading, in.pitch, in.roll);

    for (int c = 0; c < n; ++c) {
        if (flags.cellFlags[c] != 0) continue;
        double v[4] = {0, 0, 0, 0};
        double bv[4];
        for (int b = 0; b < nBeams; ++b) v[b] = out.velocity[b][c];
        transformCell(toBeam, v, bv);
        for (double& x : bv) x = std::trunc(x);
        double back[4];
        transformCell(toStored, bv, back);
        for (int b = 0; b < nBeams; ++b) out.velocity[b][c] = static_cast<float>(back[b]);
        double enu[4];
        transformCell(toEarth, bv, enu);
        writeSpeedDirection(out, c, static_cast<float>(enu[0]), static_cast<float>(enu[1]));
    }
}

// Vertical distance of each cell.
void cellDistances(int n, float* dist) {
    const float cosSlant = std::cos(g_dataInfo.slantAngle / kRadToDeg);
    for (int i = 0; i < n; ++i)
        dist[i] = (static_cast<float>(i + 1) * g_dataInfo.cellSize + g_dataInfo.blankingDistance) * cosSlant;
}

// The flag loops below OR in a flag or nothing, without branches, so that they vectorize.

// Signal-to-noise ratio of every cell, flagged below the threshold when the test is on.
void lowSnr(const CurrentQualitySettings& s, const CurrentQualityInput& in, const bool* masked, int n, int nBeams,
            CurrentQualityFlags& flags, CurrentQualityResult& out) {
    const bool snrOn = s.lowSnrRejection == 1;
    for (int b = 0; b < nBeams; ++b) {
        const bool check = snrOn && masked[b];
        const int noise = in.noise[b];
        for (int c = 0; c < n; ++c) {
            const float snr = static_cast<float>(static_cast<int>(in.amplitude[b][c]) - noise) * kDbPerCount;
            out.snr[b][c] = snr;
            const int32_t f = check && snr < s.lowSnrThreshold ? kFlagLowSnr : 0;
            flags.beamFlags[b][c] |= f;
            flags.cellFlags[c] |= f;
        }
    }
}

// Echo spikes: a cell whose amplitude stands above both neighbours by more than the threshold.
void echoSpikes(const CurrentQualitySettings& s, const CurrentQualityInput& in, const bool* masked, int n,
                int nBeams, CurrentQualityFlags& flags) {
    const float t = s.echoSpikeThreshold / kDbPerCount;
    for (int b = 0; b < nBeams; ++b) {
        if (!masked[b]) continue;
        for (int c = 2; c < n - 3; ++c) {
            const int a = in.amplitude[b][c];
            const int d1 = a - in.amplitude[b][c + 1];
            const int d2 = a - in.amplitude[b][c - 1];
            const int32_t f = d1 > 0 && d2 > 0 && static_cast<float>(d1 + d2) * 0.5f > t ? kFlagEchoSpike : 0;
            flags.beamFlags[b][c] |= f;
            flags.cellFlags[c] |= f;
        }
    }
}

void lowCorrelation(const CurrentQualitySettings& s, const CurrentQualityInput& in, const bool* masked, int n,
                    int nBeams, CurrentQualityFlags& flags) {
    for (int b = 0; b < nBeams; ++b) {
        if (!masked[b]) continue;
        for (int c = 0; c < n; ++c) {
            const int32_t f = in.correlation[b][c] < s.lowCorrThreshold ? kFlagLowCorrelation : 0;
            flags.beamFlags[b][c] |= f;
            flags.cellFlags[c] |= f;
        }
    }
}

// Speed, direction and the velocities of each cell; flagged cells and beams get the invalid marker.
void writeVelocities(const CurrentQualityInput& in, const float* dist, int n, int nBeams,
                     const CurrentQualityFlags& flags, CurrentQualityResult& out, Conversions& conv) {
    // Velocities stored in ENU need no conversion for speed and direction.
    const int stored = g_dataInfo.coordSystem;
    Columns enu;
    if (stored != ENU) {
        const CCoordTrans& toEarth = conv.storedToEarth.oriented(in, in.heading, in.pitch, in.roll);
        // Flagged cells are converted too (their results are not used): all cells in one sweep.
        Columns v;
        toColumns(in, nBeams, 0, n, v);
        transformColumns(toEarth, nBeams, v, enu, 0, n);
    }
    for (int c = 0; c < n; ++c) {
        if (flags.cellFlags[c] != 0) {
            out.speed[c] = kInvalid;
            out.direction[c] = kInvalid;
        } else {
            float east, north;
            if (stored == ENU) {
                east = static_cast<float>(in.velocity[0][c]);
                north = static_cast<float>(in.velocity[1][c]);
            } else {
                east = static_cast<float>(enu[0][c]);
                north = static_cast<float>(enu[1][c]);
            }
            writeSpeedDirection(out, c, east, north);
        }
        for (int b = 0; b < nBeams; ++b)
            out.velocity[b][c] = flags.beamFlags[b][c] != 0 ? kInvalid : static_cast<float>(in.velocity[b][c]);
        out.distance[c] = dist[c];
    }
}

void qualityControl(const CurrentQualitySettings& s, CurrentQualityInput& in, CurrentQualityFlags& flags,
                    CurrentQualityResult& out) {
    const Geometry g = geometry();
    const int n = g.nCells;
    const int nBeams = g.nBeams;
    Conversions& conv = t_conversions;
    conv.update(nBeams);

    bool masked[kMaxBeams];
    for (int b = 0; b < kMaxBeams; ++b) masked[b] = s.beamSelectionActive == 0 || ((s.beamMask >> b) & 1) != 0;

    // 1. Heading with the compass offset.
    const bool compassActive = s.compassOffsetActive == 1;
    const float correctedHeading = compassActive ? in.heading + s.compassOffset : in.heading;

    // 2. Clear flags, start from the input velocities.
    std::memset(&flags, 0, sizeof flags);
    for (int b = 0; b < kMaxBeams; ++b)
        for (int c = 0; c < kMaxCells; ++c) out.velocity[b][c] = static_cast<float>(in.velocity[b][c]);

    // 3. Vertical distance of each cell.
    float dist[kMaxCells] = {};
    cellDistances(n, dist);

    // 4. Side lobes.
    if (s.sideLobeRejection == 1) {
        if (s.sideLobeReference == kSideLobeSurface) sideLobeSurface(s, in, dist, n, flags);
        else if (s.sideLobeReference == kSideLobeBottom) sideLobeBottom(in, n, nBeams, flags);
    }

    // 5. No noise-level correction with this amplitude scale.
    std::memset(in.noise, 0, sizeof in.noise);

    // 6. Signal-to-noise ratio.
    lowSnr(s, in, masked, n, nBeams, flags, out);

    // 7. Echo spikes.
    if (s.echoSpikeRejection == 1) echoSpikes(s, in, masked, n, nBeams, flags);

    // 8. Low correlation.
    if (s.lowCorrRejection != 0) lowCorrelation(s, in, masked, n, nBeams, flags);

    // 9. Velocity variation.
    if (s.velocityVariationRejection == 1) velocityVariation(s, in, masked, n, nBeams, flags);

    // 10. Speed, direction and the velocities of each cell.
    writeVelocities(in, dist, n, nBeams, flags, out, conv);

    // 11. Quality code.
    for (int c = 0; c < n; ++c) out.quality[c] = flags.cellFlags[c] == 0 ? kQualityGood : kQualityFlagged;

    // 12. Tilt removal.
    if (s.mapToVertical == 1) mapToVertical(in, n, nBeams, flags, out, conv);

    // 13. Compass offset.
    if (compassActive) compassCorrection(in, correctedHeading, n, nBeams, flags, out, conv);
}

} // namespace

extern "C" {

FLOWQUAL_EXPORT int PDSetCurrentDataInfo(const CurrentDataInfo* info) {
    if (info == nullptr) return 0;
    std::memcpy(&g_dataInfo, info, sizeof g_dataInfo);
    ++g_generation;
    return g_dataInfo.nCells;
}

FLOWQUAL_EXPORT void FlowqualQuality(const CurrentQualitySettings* settings, CurrentQualityInput* input,
                                     CurrentQualityFlags* flags, CurrentQualityResult* result) {
    if (settings == nullptr || input == nullptr || flags == nullptr || result == nullptr) return;
    try {
        qualityControl(*settings, *input, *flags, *result);
    } catch (...) {
        // Nothing may cross the C boundary; the outputs keep what was written so far.
    }
}

} // extern "C"
