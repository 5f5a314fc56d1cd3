#pragma once
// Small dense matrix of doubles with range-checked access, product, transpose and inverse.
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace math {

class matrix_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class matrix {
public:
    matrix() = default;
    // Elements start at 0; callers fill or resize before use.
    matrix(std::size_t rows, std::size_t cols);
    // Copies rows x cols values from an array of row pointers.
    matrix(std::size_t rows, std::size_t cols, const double* const* rowData);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }

    // Elements in row order.
    const double* data() const { return elements(); }
    double* data() { return elements(); }

    double at(std::size_t r, std::size_t c) const;
    double& at(std::size_t r, std::size_t c);

    matrix operator*(const matrix& b) const;
    matrix& operator*=(const matrix& b);

    matrix transpose() const;
    // Keeps the elements inside both shapes; new elements are 0.
    void resize(std::size_t rows, std::size_t cols);
    // Square of side min(rows, cols) with ones on the diagonal.
    void identity();
    // Gauss-Jordan with partial pivoting; the operand is left unchanged.
    matrix inverse() const;

private:
    // Up to 4 x 4 elements live inline, larger matrices on the heap.
    static constexpr std::size_t kInline = 16;
    void allocate(std::size_t count);
    const double* elements() const { return rows_ * cols_ <= kInline ? small_ : large_.data(); }
    double* elements() { return rows_ * cols_ <= kInline ? small_ : large_.data(); }
    double get(std::size_t r, std::size_t c) const { return elements()[r * cols_ + c]; }
    double& ref(std::size_t r, std::size_t c) { return elements()[r * cols_ + c]; }

    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    double small_[kInline] = {};
    std::vector<double> large_;
};

} // namespace math
