#include "common/coord_trans.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kDegPerRad = 57.29577951308232;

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

bool CCoordTrans::initFromDoubles(int source, int target, const double* values, int down, int n) {
    try {
        const auto un = static_cast<std::size_t>(n);
        math::matrix t(un, un);
        math::matrix tDown(un, un);
        for (std::size_t r = 0; r < un; ++r)
            for (std::size_t c = 0; c < un; ++c) {
                const double v = values[r * un + c];
                t.at(r, c) = v;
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

void CCoordTrans::SetDownLooking(bool down) { m_downLooking = down; }

math::matrix CCoordTrans::orientationMatrix(double heading, double pitch, double roll) const {
    math::matrix h(3, 3);
    double ch, sh;
    if (heading == 0.0) {
        // Exact values so that north stays free of rounding residue.
        ch = 0.0;
        sh = -1.0;
    } else {
        const double hr = (heading - 90.0) / kDegPerRad;
        ch = std::cos(hr);
        sh = std::sin(hr);
    }
    h.at(0, 0) = ch;  h.at(0, 1) = sh; h.at(0, 2) = 0.0;
    h.at(1, 0) = -sh; h.at(1, 1) = ch; h.at(1, 2) = 0.0;
    h.at(2, 0) = 0.0; h.at(2, 1) = 0.0; h.at(2, 2) = 1.0;

    const double p = pitch / kDegPerRad;
    const double r = roll / kDegPerRad;
    const double cp = std::cos(p), sp = std::sin(p), cr = std::cos(r), sr = std::sin(r);
    math::matrix t(3, 3);
    t.at(0, 0) = cp;  t.at(0, 1) = -sr * sp; t.at(0, 2) = -cr * sp;
    t.at(1, 0) = 0.0; t.at(1, 1) = cr;       t.at(1, 2) = -sr;
    t.at(2, 0) = sp;  t.at(2, 1) = sr * cp;  t.at(2, 2) = cr * cp;

    math::matrix rot = h * t;
    const auto un = static_cast<std::size_t>(m_nBeams);
    if (m_fourBeam && m_nBeams == 4) {
        math::matrix r4(4, 4);
        for (std::size_t row = 0; row < 2; ++row) {
            r4.at(row, 0) = rot.at(row, 0);
            r4.at(row, 1) = rot.at(row, 1);
            r4.at(row, 2) = rot.at(row, 2) / 2.0;
            r4.at(row, 3) = rot.at(row, 2) / 2.0;
        }
        r4.at(2, 0) = rot.at(2, 0); r4.at(2, 1) = rot.at(2, 1); r4.at(2, 2) = rot.at(2, 2); r4.at(2, 3) = 0.0;
        r4.at(3, 0) = rot.at(2, 0); r4.at(3, 1) = rot.at(2, 1); r4.at(3, 2) = 0.0;          r4.at(3, 3) = rot.at(2, 2);
        rot = r4;
    } else {
        rot.resize(un, un);
    }
    return rot;
}

bool CCoordTrans::SetOrientation(double heading, double pitch, double roll) {
    try {
        const auto un = static_cast<std::size_t>(m_nBeams);
        const bool earth = m_source == ENU || m_target == ENU;
        math::matrix rot;
        math::matrix rotAdjusted;
        if (earth) {
            rot = orientationMatrix(heading, pitch, roll);
            rotAdjusted = rot;
            if (m_downLooking)
                for (std::size_t r = 0; r < un; ++r)
                    for (std::size_t c = 1; c < un; ++c) rotAdjusted.at(r, c) = -rotAdjusted.at(r, c);
            m_rotation = rot;
        }
        if (m_source < ENU || m_source > BEAM) return true;

        math::matrix m;
        if (m_source == m_target) {
            m = math::matrix(un, un);
            m.identity();
        } else if (m_source == BEAM && m_target == XYZ) {
            m = m_trans;
        } else if (m_source == XYZ && m_target == BEAM) {
            m = m_trans.inverse();
        } else if (m_source == XYZ && m_target == ENU) {
            m = rotAdjusted;
        } else if (m_source == ENU && m_target == XYZ) {
            m = rotAdjusted.inverse();
            m_rotationInv = m;
        } else if (m_source == BEAM && m_target == ENU) {
            m = rot * (m_downLooking ? m_transDown : m_trans);
        } else if (m_source == ENU && m_target == BEAM) {
            m = (rot * (m_downLooking ? m_transDown : m_trans)).inverse();
        } else {
            // Target code outside the known systems: nothing to apply.
            return true;
        }
        m_result = m;
    } catch (const math::matrix_error& e) {
        m_lastError = e.what();
        return false;
    }
    return true;
}

bool CCoordTrans::Transform(const double* in, double* out) {
    // Called for every cell: the product is summed in place, in the matrix product's order.
    const auto un = static_cast<std::size_t>(m_nBeams);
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
    if (rows < un) {
        m_lastError = "Matrix index out of range!";
        return false;
    }
    return true;
}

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
        const math::matrix t = d.inverse();
        for (std::size_t r = 0; r < un; ++r)
            for (std::size_t c = 0; c < un; ++c) out[r * un + c] = roundQ12(t.at(r, c));
    } catch (const math::matrix_error&) {
        return false;
    }
    return true;
}
