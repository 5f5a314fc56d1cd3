#pragma once
// Compass directions and averages of angles, shared by the documents and the exports so that the
// same pings give the same heading everywhere.
#include <cmath>

namespace angles {

// Compass direction of the vector (east, north) in degrees, in [0, 360); 0 for the zero vector.
inline double DirectionDegrees(double east, double north) {
    if (east == 0.0 && north == 0.0) return 0.0;
    double d = std::atan2(east, north) * (180.0 / M_PI);
    if (d < 0.0) d += 360.0;
    if (d >= 360.0 - 1e-9) d = 0.0;   // never 360
    return d;
}

// Mean of angles in degrees as the direction of the mean of their unit vectors, so that 359 and 1
// average to 0, not 180. When the vectors cancel out there is no mean direction and the arithmetic
// mean stands in.
class AngleMean {
public:
    void Add(double degrees) {
        const double r = degrees * (M_PI / 180.0);
        sin_ += std::sin(r);
        cos_ += std::cos(r);
        sum_ += degrees;
        ++n_;
    }
    void Reset() { *this = AngleMean(); }
    int Count() const { return n_; }
    double Mean() const {
        if (n_ == 0) return 0.0;
        if (std::hypot(sin_, cos_) <= 1e-9 * n_) return sum_ / n_;
        return DirectionDegrees(sin_, cos_);
    }

private:
    double sin_ = 0.0, cos_ = 0.0, sum_ = 0.0;
    int n_ = 0;
};

} // namespace angles
