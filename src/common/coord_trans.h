#pragma once
// Conversion of one velocity vector (one depth cell, all beams) between BEAM, XYZ and ENU.
#include <cstdint>
#include <string>

#include "common/matrix.h"

// Coordinate-system codes.
enum CoordSystem : int32_t { ENU = 0, XYZ = 1, BEAM = 2 };

class CCoordTrans {
public:
    CCoordTrans();
    virtual ~CCoordTrans();

    // Transformation matrix as n x n Q12 integers (1/4096) in row order; n must be 3 or 4.
    bool Init(int source, int target, const int16_t* matrix, int down, int n);
    // Same with the matrix as n x n unscaled doubles.
    bool Init(int source, int target, const double* matrix, int down, int n);
    // Takes effect at the next SetOrientation.
    void SetDownLooking(bool down);
    // Angles in degrees; recomputes the result matrix.
    bool SetOrientation(double heading, double pitch, double roll);
    // out = M * in, both n doubles.
    bool Transform(const double* in, double* out);
    const std::string& GetLastError() const { return m_lastError; }

    int BeamCount() const { return m_nBeams; }
    const math::matrix& ResultMatrix() const { return m_result; }

private:
    bool initFromDoubles(int source, int target, const double* values, int down, int n);
    template <int N>
    bool setOrientation(double heading, double pitch, double roll);
    bool singular();

    math::matrix m_heading;
    math::matrix m_tilt;
    math::matrix m_rotation;
    math::matrix m_rotationInv;
    math::matrix m_scratch4;
    math::matrix m_result;
    math::matrix m_in;
    math::matrix m_out;
    int32_t m_nBeams = 3;
    int32_t m_source = BEAM;
    int32_t m_target = BEAM;
    bool m_downLooking = false;
    bool m_fourBeam = false;
    std::string m_lastError;
    math::matrix m_trans;
    math::matrix m_transDown;
};

// Builds the Q12 transformation matrix from per-beam (slant, azimuth) pairs in degrees.
// Returns false unless n is 3 or 4, or when the beam directions are degenerate.
bool TransformationMatrixFromBeamAngles(const double* angles, int16_t* out, int n);
