/*
 * Tests math::matrix, a row-major matrix of doubles with checked element access. It covers
 * products, copying, resizing, transposing, identity and inversion. Each misuse throws a
 * math::matrix_error with a fixed text, and that error is also catchable as std::logic_error.
 */
#include "common/matrix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Fills row by row from the list, which must hold at least rows × cols values.
math::matrix make(std::size_t rows, std::size_t cols, std::initializer_list<double> values) {
    math::matrix m(rows, cols);
    auto it = values.begin();
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) m.at(r, c) = *it++;
    return m;
}

// Gives back the text of a thrown matrix_error, or an empty string if fn does not throw.
std::string errorText(auto&& fn) {
    try {
        fn();
    } catch (const math::matrix_error& e) {
        return e.what();
    }
    return "";
}

TEST(Matrix, ConstructFromRowPointersCopiesValues) {
    double r0[] = {1, 2, 3};
    double r1[] = {4, 5, 6};
    const double* rows[] = {r0, r1};
    math::matrix m(2, 3, rows);
    // Changing the source row afterwards shows the constructor copied the values.
    r0[0] = 99;
    EXPECT_EQ(m.rows(), 2u);
    EXPECT_EQ(m.cols(), 3u);
    EXPECT_EQ(m.at(0, 0), 1.0);
    EXPECT_EQ(m.at(1, 2), 6.0);
}

TEST(Matrix, ProductAndInPlaceProduct) {
    const math::matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    const math::matrix b = make(3, 2, {7, 8, 9, 10, 11, 12});
    const math::matrix p = a * b;
    ASSERT_EQ(p.rows(), 2u);
    ASSERT_EQ(p.cols(), 2u);
    // 58 = 1·7 + 2·9 + 3·11.
    EXPECT_EQ(p.at(0, 0), 58.0);
    EXPECT_EQ(p.at(0, 1), 64.0);
    EXPECT_EQ(p.at(1, 0), 139.0);
    EXPECT_EQ(p.at(1, 1), 154.0);

    math::matrix c = a;
    // The in-place product takes the product's shape, so a 2×3 times a 3×2 leaves c as 2×2.
    c *= b;
    EXPECT_EQ(c.rows(), 2u);
    EXPECT_EQ(c.at(1, 1), 154.0);
    // The copy taken before the product is unaffected.
    EXPECT_EQ(a.cols(), 3u);
    EXPECT_EQ(a.at(1, 2), 6.0);
}

TEST(Matrix, CopiesDoNotShareWrites) {
    math::matrix a = make(2, 2, {1, 2, 3, 4});
    math::matrix b = a;
    b.at(0, 0) = 10;
    EXPECT_EQ(a.at(0, 0), 1.0);
    EXPECT_EQ(b.at(0, 0), 10.0);
}

TEST(Matrix, KeepsItsValuesAcrossSmallAndLargeShapes) {
    // 5 x 5 with 2 on the diagonal and 1 on the last column: inverse known in closed form.
    math::matrix big(5, 5);
    for (std::size_t i = 0; i < 5; ++i) {
        big.at(i, i) = 2.0;
        if (i < 4) big.at(i, 4) = 1.0;
    }
    const math::matrix copy = big;
    big.at(0, 0) = 8.0;
    EXPECT_EQ(copy.at(0, 0), 2.0);
    const math::matrix inv = copy.inverse();
    const math::matrix product = copy * inv;
    for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t c = 0; c < 5; ++c) EXPECT_DOUBLE_EQ(product.at(r, c), r == c ? 1.0 : 0.0) << r << "," << c;
    // Row 0 reads 2x0 + x4 and row 4 reads 2x4. So x0 = (b0 - b4/2)/2, and the coefficient of b4
    // is -0.25.
    EXPECT_EQ(inv.at(0, 4), -0.25);
    // Element (1, 1) of a five-column row-major matrix sits at 1·5 + 1 = 6.
    EXPECT_EQ(product.data()[6], 1.0);  // row order: element (1, 1)

    // Shrinking keeps the overlap; growing again fills with zeros.
    big.resize(3, 2);
    EXPECT_EQ(big.at(0, 0), 8.0);
    EXPECT_EQ(big.at(2, 1), 0.0);
    EXPECT_EQ(big.at(1, 1), 2.0);
    big.resize(6, 4);
    EXPECT_EQ(big.at(0, 0), 8.0);
    EXPECT_EQ(big.at(1, 1), 2.0);
    EXPECT_EQ(big.at(5, 3), 0.0);
    EXPECT_EQ(big.at(0, 3), 0.0);
    // Both identity cases here give a square of the smaller dimension: 6×4 becomes 4×4, and 2×3
    // below becomes 2×2.
    big.identity();
    EXPECT_EQ(big.rows(), 4u);
    EXPECT_EQ(big.at(3, 3), 1.0);
    EXPECT_EQ(big.at(0, 3), 0.0);
}

TEST(Matrix, TransposeResizeIdentity) {
    const math::matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    const math::matrix t = a.transpose();
    ASSERT_EQ(t.rows(), 3u);
    ASSERT_EQ(t.cols(), 2u);
    EXPECT_EQ(t.at(2, 1), 6.0);
    EXPECT_EQ(t.at(0, 1), 4.0);

    math::matrix r = a;
    r.resize(3, 2);
    EXPECT_EQ(r.at(0, 0), 1.0);
    EXPECT_EQ(r.at(1, 1), 5.0);
    EXPECT_EQ(r.at(2, 0), 0.0);
    EXPECT_EQ(r.at(2, 1), 0.0);

    math::matrix id = a;
    id.identity();
    ASSERT_EQ(id.rows(), 2u);
    ASSERT_EQ(id.cols(), 2u);
    EXPECT_EQ(id.at(0, 0), 1.0);
    EXPECT_EQ(id.at(0, 1), 0.0);
    EXPECT_EQ(id.at(1, 1), 1.0);
}

TEST(Matrix, InverseNeedsPivotingAndLeavesOperand) {
    // A zero in the first pivot position forces a row exchange.
    const math::matrix a = make(3, 3, {0, 2, 1, 1, 1, 0, 3, 0, 1});
    const math::matrix inv = a.inverse();
    const math::matrix p = a * inv;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(p.at(r, c), r == c ? 1.0 : 0.0, 1e-12);
    // inverse leaves its operand unchanged.
    EXPECT_EQ(a.at(0, 0), 0.0);
    EXPECT_EQ(a.at(2, 0), 3.0);
}

TEST(Matrix, ErrorsCarryTheirTexts) {
    const math::matrix m33 = make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const math::matrix m41(4, 1);
    struct Case {
        const char* name;
        std::function<void()> fn;
        const char* text;
    } cases[] = {
        {"row out of range", [&] { (void)m33.at(3, 0); }, "Matrix index out of range!"},
        {"column out of range", [&] { math::matrix m = m33; m.at(0, 3) = 1; }, "Matrix index out of range!"},
        {"product sizes", [&] { (void)(m33 * m41); }, "Inconsistent matrix sizes in multiplication!"},
        {"in-place product sizes", [&] { math::matrix m = m33; m *= m41; }, "Inconsistent matrix sizes in multiplication!"},
        {"non-square", [&] { (void)m41.inverse(); }, "Inversion of a non-square matrix"},
        {"singular rank 2", [&] { (void)make(3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}).inverse(); }, "Inversion of a singular matrix"},
        {"zero matrix", [&] { (void)math::matrix(2, 2).inverse(); }, "Inversion of a singular matrix"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.fn), c.text) << c.name;
}

TEST(Matrix, ErrorIsALogicError) {
    // Catching std::logic_error shows that matrix_error derives from it.
    try {
        (void)math::matrix(1, 1).at(1, 1);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Matrix index out of range!");
    }
}

} // namespace
