/*
 * Converts current-profiler velocity vectors between beam, instrument (XYZ) and earth (ENU)
 * coordinates for three or four beams. Init stores the beam-to-XYZ matrix, taken either as Q12
 * fixed point or as doubles, along with a copy for the down-looking case that has every row but
 * the first negated. Init then resets the orientation to zero. SetOrientation, called for each
 * profile, combines heading, pitch and roll with that matrix into m_result, using fixed-size
 * arrays and a two-entry memo per thread. Transform multiplies each cell's vector by m_result.
 * TransformationMatrixFromBeamAngles derives a Q12 matrix from beam angles.
 */
#include "common/coord_trans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr double kDegPerRad = 57.29577951308232;

// In Q12, 4096 stands for 1.0. For example, 0.5 becomes 2048 and -1.00012 becomes -4097. 8.0 would
// be 32768, so it is clamped to 32767. The negated comparison below also sends NaN to the minimum.
int16_t roundQ12(double v) {
    const double scaled = v * 4096.0;
    // Half away from zero; saturate instead of overflowing the 16-bit field.
    double r = std::round(scaled);
    if (!(r >= std::numeric_limits<int16_t>::min())) r = std::numeric_limits<int16_t>::min();
    if (r > std::numeric_limits<int16_t>::max()) r = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(r);
}
} // namespace

CCoordTrans::CCoordTrans()
    : m_heading(3, 3), m_tilt(3, 3), m_rotation(3, 3), m_rotationInv(3, 3), m_scratch4(4, 4), m_result(3, 3),
      m_in(3, 1), m_out(3, 1), m_trans(3, 3), m_transDown(3, 3) {}

CCoordTrans::~CCoordTrans() = default;

// matrix holds n*n row-major Q12 values, and each is divided by 4096: 4096 becomes 1.0 and -2048
// becomes -0.5.
bool CCoordTrans::Init(int source, int target, const int16_t* matrix, int down, int n) {
    if (n != 3 && n != 4) return false;
    double values[16];
    for (int i = 0; i < n * n; ++i) values[i] = matrix[i] * (1.0 / 4096.0);
    return initFromDoubles(source, target, values, down, n);
}

bool CCoordTrans::Init(int source, int target, const double* matrix, int down, int n) {
    if (n != 3 && n != 4) return false;
    return initFromDoubles(source, target, matrix, down, n);
}

// Both matrices are built before any member is assigned, so a matrix_error that occurs while they
// are built leaves the earlier state untouched. On success, SetOrientation(0, 0, 0) computes the
// first m_result.
bool CCoordTrans::initFromDoubles(int source, int target, const double* values, int down, int n) {
    try {
        const auto un = static_cast<std::size_t>(n);
        math::matrix t(un, un);
        math::matrix tDown(un, un);
        for (std::size_t r = 0; r < un; ++r)
            for (std::size_t c = 0; c < un; ++c) {
                const double v = values[r * un + c];
                t.at(r, c) = v;
                // The down-looking copy keeps row 0 as it is and negates every other row.
                tDown.at(r, c) = r == 0 ? v : -v;
            }
        m_nBeams = n;
        m_source = source;
        m_target = target;
        m_trans = t;
        m_transDown = tDown;
        m_downLooking = down != 0;
        m_fourBeam = n == 4;
        m_rotation.resize(un, un);
        m_rotationInv.resize(un, un);
        m_result.resize(un, un);
        m_in.resize(un, 1);
        m_out.resize(un, 1);
        m_result.identity();
    } catch (const math::matrix_error& e) {
        m_lastError = e.what();
        return false;
    }
    SetOrientation(0.0, 0.0, 0.0);
    return true;
}

// The flag only takes effect at the next SetOrientation; m_result is not recomputed here.
void CCoordTrans::SetDownLooking(bool down) { m_downLooking = down; }

namespace {
// Fixed-size arithmetic for SetOrientation, which runs for every profile: the same operations in
// the same order as the general matrix code, so the results are identical to the last bit, but
// without building matrix objects.
struct Square {
    // Always 4x4; N selects the upper-left part that is in use.
    double e[4][4];
};

template <int N>
Square product(const Square& a, const Square& b) {
    Square out{};
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double s = 0.0;
            for (int k = 0; k < N; ++k) s += a.e[i][k] * b.e[k][j];
            out.e[i][j] = s;
        }
    return out;
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
template <int N>
bool inverse(const Square& m, Square& out) {
    Square a = m;
    Square b{};
    for (int i = 0; i < N; ++i) b.e[i][i] = 1.0;
    for (int i = 0; i < N; ++i) {
        int pivotRow = i;
        double best = 0.0;
        for (int r = i; r < N; ++r) {
            const double v = std::fabs(a.e[r][i]);
            if (v > best) {
                best = v;
                pivotRow = r;
            }
        }
        // The pivot is the entry with the largest magnitude in the column, so a zero here means
        // the whole remaining column is zero. Only an exact zero counts as singular.
        if (a.e[pivotRow][i] == 0.0) return false;
        if (pivotRow != i)
            for (int c = 0; c < N; ++c) {
                std::swap(a.e[i][c], a.e[pivotRow][c]);
                std::swap(b.e[i][c], b.e[pivotRow][c]);
            }
        // Columns up to i of `a` are never read again: only the ones to the right are reduced.
        const double pivot = a.e[i][i];
        for (int c = i + 1; c < N; ++c) a.e[i][c] /= pivot;
        for (int c = 0; c < N; ++c) b.e[i][c] /= pivot;
        for (int j = 0; j < N; ++j) {
            if (j == i) continue;
            const double d = a.e[j][i];
            for (int c = i + 1; c < N; ++c) a.e[j][c] -= d * a.e[i][c];
            for (int c = 0; c < N; ++c) b.e[j][c] -= d * b.e[i][c];
        }
    }
    out = b;
    return true;
}

template <int N>
Square fromMatrix(const math::matrix& m) {
    Square out{};
    const double* d = m.data();
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) out.e[r][c] = d[r * N + c];
    return out;
}

template <int N>
void toMatrix(const Square& s, math::matrix& m) {
    m.resize(N, N);
    double* d = m.data();
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) d[r * N + c] = s.e[r][c];
}

// Heading, then pitch and roll (degrees); for four beams the vertical component is shared
// between the two vertical rows.
template <int N>
Square computeOrientation(double heading, double pitch, double roll) {
    double ch, sh;
    // A heading of 0 gives an angle of -90 degrees, where cos would be about 6e-17 rather than 0.
    // For a heading of 90 the angle is 0, giving ch = 1 and sh = 0.
    if (heading == 0.0) {
        // Exact values so that north stays free of rounding residue.
        ch = 0.0;
        sh = -1.0;
    } else {
        const double hr = (heading - 90.0) / kDegPerRad;
        ch = std::cos(hr);
        sh = std::sin(hr);
    }
    // The heading rotation turns about the vertical axis. Only its 3x3 part is used, so the fourth
    // row is left empty.
    const Square h{{{ch, sh, 0.0, 0.0}, {-sh, ch, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {}}};
    const double p = pitch / kDegPerRad;
    const double r = roll / kDegPerRad;
    const double cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
    const Square t{{{cp, -sr * sp, -cr * sp, 0.0}, {0.0, cr, -sr, 0.0}, {sp, sr * cp, cr * cp, 0.0}, {}}};
    const Square rot = product<3>(h, t);
    if (N == 3) return rot;
    // With four beams, rows 0 and 1 split their vertical component equally between columns 2 and
    // 3, so 0.2 becomes 0.1 and 0.1. Rows 2 and 3 each carry one vertical component, in column 2
    // or column 3.
    Square r4{};
    for (int row = 0; row < 2; ++row) {
        r4.e[row][0] = rot.e[row][0];
        r4.e[row][1] = rot.e[row][1];
        r4.e[row][2] = rot.e[row][2] / 2.0;
        r4.e[row][3] = rot.e[row][2] / 2.0;
    }
    r4.e[2][0] = rot.e[2][0]; r4.e[2][1] = rot.e[2][1]; r4.e[2][2] = rot.e[2][2]; r4.e[2][3] = 0.0;
    r4.e[3][0] = rot.e[2][0]; r4.e[3][1] = rot.e[2][1]; r4.e[3][2] = 0.0;         r4.e[3][3] = rot.e[2][2];
    return r4;
}

// The rotation depends on nothing but the three angles, and a profile asks for the same ones
// several times (by different conversions): the last two results of each thread are kept.
template <int N>
Square orientation(double heading, double pitch, double roll) {
    struct Entry {
        double heading, pitch, roll;
        Square rot;
        bool valid;
    };
    // The memo is thread_local, so no locking is needed. It is shared by every CCoordTrans in the
    // thread, and each value of N has its own memo.
    static thread_local Entry memo[2] = {};
    static thread_local int next = 0;
    // Compared bit for bit: -0.0 and 0.0 give different sines.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Entry& e : memo)
        if (e.valid && same(e.heading, heading) && same(e.pitch, pitch) && same(e.roll, roll)) return e.rot;
    Entry& e = memo[next];
    // The two slots are filled in turn, so a miss always overwrites the older entry.
    next ^= 1;
    e = {heading, pitch, roll, computeOrientation<N>(heading, pitch, roll), true};
    return e.rot;
}
} // namespace

bool CCoordTrans::SetOrientation(double heading, double pitch, double roll) {
    if (m_nBeams == 4) return setOrientation<4>(heading, pitch, roll);
    if (m_nBeams == 3) return setOrientation<3>(heading, pitch, roll);
    return false;
}

template <int N>
bool CCoordTrans::setOrientation(double heading, double pitch, double roll) {
    // The heading, pitch and roll rotation is computed only when one side of the conversion is
    // ENU.
    const bool earth = m_source == ENU || m_target == ENU;
    Square rot{}, rotAdjusted{};
    if (earth) {
        rot = orientation<N>(heading, pitch, roll);
        rotAdjusted = rot;
        // For down-looking, columns 1 and above of the adjusted copy are negated. m_rotation keeps
        // the unadjusted rotation, and the BEAM-ENU conversions use rot with the down-looking beam
        // matrix instead.
        if (m_downLooking)
            for (int r = 0; r < N; ++r)
                for (int c = 1; c < N; ++c) rotAdjusted.e[r][c] = -rotAdjusted.e[r][c];
        toMatrix<N>(rot, m_rotation);
    }
    // A source code outside ENU..BEAM leaves m_result as it was and still reports success.
    if (m_source < ENU || m_source > BEAM) return true;

    const auto trans = [&] { return fromMatrix<N>(m_downLooking ? m_transDown : m_trans); };
    Square m{};
    if (m_source == m_target) {
        for (int i = 0; i < N; ++i) m.e[i][i] = 1.0;
    } else if (m_source == BEAM && m_target == XYZ) {
        m = fromMatrix<N>(m_trans);
    } else if (m_source == XYZ && m_target == BEAM) {
        // When the matrix is singular, m_lastError is set and m_result keeps its previous value.
        if (!inverse<N>(fromMatrix<N>(m_trans), m)) return singular();
    } else if (m_source == XYZ && m_target == ENU) {
        m = rotAdjusted;
    } else if (m_source == ENU && m_target == XYZ) {
        if (!inverse<N>(rotAdjusted, m)) return singular();
        // m_rotationInv is refreshed only by the ENU-to-XYZ conversion.
        toMatrix<N>(m, m_rotationInv);
    } else if (m_source == BEAM && m_target == ENU) {
        m = product<N>(rot, trans());
    } else if (m_source == ENU && m_target == BEAM) {
        if (!inverse<N>(product<N>(rot, trans()), m)) return singular();
    } else {
        // Target code outside the known systems: nothing to apply.
        return true;
    }
    toMatrix<N>(m, m_result);
    return true;
}

bool CCoordTrans::singular() {
    m_lastError = "Inversion of a singular matrix";
    return false;
}

bool CCoordTrans::Transform(const double* in, double* out) {
    // Called for every cell: the product is summed in place, in the matrix product's order.
    const auto un = static_cast<std::size_t>(m_nBeams);
    // in and out must hold m_nBeams values each, and must be different arrays, because later rows
    // still read in after earlier rows have written out.
    if (m_result.cols() != un) {
        m_lastError = "Inconsistent matrix sizes in multiplication!";
        return false;
    }
    const std::size_t rows = std::min(m_result.rows(), un);
    const double* m = m_result.data();
    for (std::size_t i = 0; i < rows; ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < un; ++k) s += m[i * un + k] * in[k];
        out[i] = s;
    }
    // When m_result has fewer rows than beams, the rows it has are still written before the error
    // is reported.
    if (rows < un) {
        m_lastError = "Matrix index out of range!";
        return false;
    }
    return true;
}

// angles holds n pairs of degrees: theta, measured from the vertical because cos(theta) fills the
// vertical column, and phi, the azimuth. For theta 25 and phi 0 the row is 0.4226, 0, 0.9063. With
// four beams, beams 0 and 2 put their vertical part in column 2 and beams 1 and 3 put theirs in
// column 3.
bool TransformationMatrixFromBeamAngles(const double* angles, int16_t* out, int n) {
    if (n != 3 && n != 4) return false;
    const auto un = static_cast<std::size_t>(n);
    try {
        math::matrix d(un, un);
        for (std::size_t i = 0; i < un; ++i) {
            const double theta = angles[2 * i] / kDegPerRad;
            const double phi = angles[2 * i + 1] / kDegPerRad;
            d.at(i, 0) = std::sin(theta) * std::cos(phi);
            d.at(i, 1) = std::sin(theta) * std::sin(phi);
            if (n == 3) {
                d.at(i, 2) = std::cos(theta);
            } else if (i == 0 || i == 2) {
                d.at(i, 2) = std::cos(theta);
                d.at(i, 3) = 0.0;
            } else {
                d.at(i, 2) = 0.0;
                d.at(i, 3) = std::cos(theta);
            }
        }
        // A matrix_error from building or inverting the matrix returns false. out is written only
        // after the inversion succeeds.
        const math::matrix t = d.inverse();
        for (std::size_t r = 0; r < un; ++r)
            for (std::size_t c = 0; c < un; ++c) out[r * un + c] = roundQ12(t.at(r, c));
    } catch (const math::matrix_error&) {
        return false;
    }
    return true;
}
