#pragma once
// Helpers of the flag tables: series with missing values and flags written as digits.
#include <span>
#include <string>
#include <vector>

#include "qartod/flags.h"

namespace qartod_test {

constexpr float M = qartod::kMissingValue;

// "1193" → {1, 1, 9, 3}.
inline std::vector<qartod::Flag> Flags(const std::string& digits) {
    std::vector<qartod::Flag> f;
    for (char c : digits) f.push_back(static_cast<qartod::Flag>(c - '0'));
    return f;
}
inline std::string Digits(std::span<const qartod::Flag> flags) {
    std::string s;
    for (qartod::Flag f : flags) s += static_cast<char>('0' + f);
    return s;
}
// Times 0, step, 2 step, ...
inline std::vector<double> Times(std::size_t n, double step = 1.0) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) * step;
    return t;
}

} // namespace qartod_test
