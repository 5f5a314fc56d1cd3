/*
 * Implements a dense matrix of doubles in row order, stored inline for up to 16 elements and in a
 * vector beyond that. Which buffer is live is decided from rows_ * cols_ on every access, so the
 * shape must be set before allocate runs. Product, transpose, resize and inverse each build a
 * fresh matrix and return or move it, and at and the shape checks throw matrix_error.
 */
#include "common/matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace math {

matrix::matrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols) { allocate(rows * cols); }

void matrix::allocate(std::size_t count) {
    // Every element 0.
    if (count <= kInline) {
        // The whole inline buffer is cleared and large_ released, so a matrix shrunk to 16 or
        // fewer elements keeps no heap storage.
        std::fill(small_, small_ + kInline, 0.0);
        large_.clear();
    } else {
        large_.assign(count, 0.0);
    }
}

matrix::matrix(std::size_t rows, std::size_t cols, const double* const* rowData) : matrix(rows, cols) {
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) ref(r, c) = rowData[r][c];
}

double matrix::at(std::size_t r, std::size_t c) const {
    if (r >= rows_ || c >= cols_) throw matrix_error("Matrix index out of range!");
    return get(r, c);
}

double& matrix::at(std::size_t r, std::size_t c) {
    if (r >= rows_ || c >= cols_) throw matrix_error("Matrix index out of range!");
    return ref(r, c);
}

matrix matrix::operator*(const matrix& b) const {
    if (cols_ != b.rows_) throw matrix_error("Inconsistent matrix sizes in multiplication!");
    matrix out(rows_, b.cols_);
    for (std::size_t i = 0; i < rows_; ++i)
        for (std::size_t j = 0; j < b.cols_; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < cols_; ++k) s += get(i, k) * b.get(k, j);
            out.ref(i, j) = s;
        }
    return out;
}

matrix& matrix::operator*=(const matrix& b) {
    // The product goes to a temporary first because its loops read *this, and the shape may
    // change, as 3x3 times 3x1 gives 3x1.
    matrix product = *this * b;
    *this = std::move(product);
    return *this;
}

matrix matrix::transpose() const {
    matrix out(cols_, rows_);
    for (std::size_t r = 0; r < rows_; ++r)
        for (std::size_t c = 0; c < cols_; ++c) out.ref(c, r) = get(r, c);
    return out;
}

void matrix::resize(std::size_t rows, std::size_t cols) {
    if (rows == rows_ && cols == cols_) return;
    matrix out(rows, cols);
    // Only the overlap is copied: 3x3 to 4x4 keeps the top-left 3x3 with a zero new row and
    // column, and 4x4 to 3x3 drops the last ones.
    const std::size_t keepRows = std::min(rows, rows_);
    const std::size_t keepCols = std::min(cols, cols_);
    for (std::size_t r = 0; r < keepRows; ++r)
        for (std::size_t c = 0; c < keepCols; ++c) out.ref(r, c) = get(r, c);
    *this = std::move(out);
}

void matrix::identity() {
    const std::size_t n = std::min(rows_, cols_);
    // A non-square matrix becomes square: 3x4 turns into a 3x3 identity, and every earlier element
    // is lost.
    rows_ = cols_ = n;
    allocate(n * n);
    for (std::size_t i = 0; i < n; ++i) ref(i, i) = 1.0;
}

matrix matrix::inverse() const {
    if (rows_ != cols_) throw matrix_error("Inversion of a non-square matrix");
    const std::size_t n = rows_;
    matrix a = *this;
    matrix b(n, n);
    b.identity();
    // a is reduced to the identity while b, started as the identity, gets the same row operations
    // and ends as the inverse.
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivotRow = i;
        double best = 0.0;
        // The row at or below i with the largest absolute value in column i becomes the pivot row.
        for (std::size_t r = i; r < n; ++r) {
            const double v = std::fabs(a.get(r, i));
            if (v > best) {
                best = v;
                pivotRow = r;
            }
        }
        if (a.get(pivotRow, i) == 0.0) throw matrix_error("Inversion of a singular matrix");
        if (pivotRow != i) {
            for (std::size_t c = 0; c < n; ++c) {
                std::swap(a.ref(i, c), a.ref(pivotRow, c));
                std::swap(b.ref(i, c), b.ref(pivotRow, c));
            }
        }
        const double pivot = a.get(i, i);
        for (std::size_t c = 0; c < n; ++c) {
            a.ref(i, c) /= pivot;
            b.ref(i, c) /= pivot;
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            // d is read before row j changes; row i already has 1 on the diagonal, so subtracting
            // d times it clears column i in row j.
            const double d = a.get(j, i);
            for (std::size_t c = 0; c < n; ++c) {
                a.ref(j, c) -= d * a.get(i, c);
                b.ref(j, c) -= d * b.get(i, c);
            }
        }
    }
    return b;
}

} // namespace math
