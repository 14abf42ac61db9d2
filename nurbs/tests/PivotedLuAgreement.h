#pragma once

// The pivoted LU against Crout's column-by-column form, bit for bit, on a table of matrices; each
// test program that includes this instantiates it once, under a name of its own.

#include "NqMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

namespace {

NqMatrix randomMatrix(int rows, int cols, unsigned seed, double diagBoost = 0.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    NqMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m[i][j] = dist(gen) + (i == j ? diagBoost : 0.0);
    return m;
}

// The same bits, NaN included.
::testing::AssertionResult sameBits(double a, double b)
{
    if (std::memcmp(&a, &b, sizeof a) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " against " << b;
}

// Crout's method with scaled partial pivoting, column by column, as the decomposition was first
// written: the reference that the row-wise, panelled form must match bit for bit.
struct CroutResult
{
    bool ok = false;
    std::vector<int> perm;
    std::vector<double> lu;
};

CroutResult croutReference(const NqMatrix& a)
{
    const int n = a.GetRow();
    CroutResult r;
    r.perm.assign(n, -1);
    r.lu.resize(static_cast<size_t>(n) * n);
    auto m = [&](int i, int j) -> double& { return r.lu[static_cast<size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m(i, j) = a[i][j];
    std::vector<double> scale(n);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(m(i, j)));
        if (big < 1e-10)
            return r;
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double s = m(i, j);
            for (int k = 0; k < i; ++k)
                s -= m(i, k) * m(k, j);
            m(i, j) = s;
        }
        double best = 0.0;
        int pivot = j;
        for (int i = j; i < n; ++i) {
            double s = m(i, j);
            for (int k = 0; k < j; ++k)
                s -= m(i, k) * m(k, j);
            m(i, j) = s;
            const double merit = scale[i] * std::fabs(s);
            if (merit >= best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 0; k < n; ++k)
                std::swap(m(pivot, k), m(j, k));
            scale[pivot] = scale[j];
        }
        r.perm[j] = pivot;
        if (std::fabs(m(j, j)) < 1e-10)
            return r;
        if (j != n - 1) {
            const double inv = 1.0 / m(j, j);
            for (int i = j + 1; i < n; ++i)
                m(i, j) *= inv;
        }
    }
    r.ok = true;
    return r;
}

struct LuCase
{
    const char* name;
    bool invertible;
    std::function<NqMatrix()> make;
};

NqMatrix hilbert(int n)
{
    NqMatrix h(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            h[i][j] = 1.0 / (i + j + 1);
    return h;
}

// Rank n - 1: the last row is the sum of two others, so elimination meets a zero pivot late.
NqMatrix rankDeficient(int n, unsigned seed)
{
    NqMatrix a = randomMatrix(n, n, seed);
    for (int j = 0; j < n; ++j)
        a[n - 1][j] = a[0][j] + a[n / 2][j];
    return a;
}

// Small integers: many rows tie for the pivot, and the later one must win.
NqMatrix integerTies(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-2, 2);
    NqMatrix a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = dist(gen);
    for (int i = 0; i < n; ++i)
        a[i][(i * 7) % n] = 2; // no zero row
    return a;
}

const LuCase kLuCases[] = {
    {"Random1", true, [] { return randomMatrix(1, 1, 1); }},
    {"Random2", true, [] { return randomMatrix(2, 2, 2); }},
    {"Random7", true, [] { return randomMatrix(7, 7, 3); }},
    {"Random47", true, [] { return randomMatrix(47, 47, 4); }},
    {"Random48", true, [] { return randomMatrix(48, 48, 5); }},
    {"Random49", true, [] { return randomMatrix(49, 49, 6); }},
    {"Random101", true, [] { return randomMatrix(101, 101, 7); }},
    {"Random150", true, [] { return randomMatrix(150, 150, 8); }},
    // Large enough for blocks of panels: a last block of two panels, the last one short, and rows
    // left over beside the groups of four.
    {"Random263", true, [] { return randomMatrix(263, 263, 15); }},
    {"Hilbert6", true, [] { return hilbert(6); }},
    {"Hilbert8", true, [] { return hilbert(8); }},
    {"Hilbert10Singular", false, [] { return hilbert(10); }},
    {"Hilbert14Singular", false, [] { return hilbert(14); }},
    {"RankDeficient5", false, [] { return rankDeficient(5, 9); }},
    {"RankDeficient60", false, [] { return rankDeficient(60, 10); }},
    {"RankDeficient120", false, [] { return rankDeficient(120, 11); }},
    {"RankDeficient230", false, [] { return rankDeficient(230, 16); }},
    {"IntegerTies9", true, [] { return integerTies(9, 12); }},
    {"IntegerTies64", true, [] { return integerTies(64, 13); }},
    {"ZeroColumn", false, [] {
         NqMatrix a = randomMatrix(70, 70, 14);
         for (int i = 0; i < 70; ++i)
             a[i][55] = 0.0;
         return a;
     }},
    // NaN in four rows, one for each lane of the pivot search, whose other entries are small beside
    // their last, so that no earlier pivot comes from them: from column 9 on their merits lose
    // every comparison, and the last four columns, where only those rows are left, take their
    // first candidate.
    {"NanEntries", true, [] {
         NqMatrix a = randomMatrix(45, 45, 18);
         for (int i = 20; i < 24; ++i) {
             for (int j = 0; j < 44; ++j)
                 a[i][j] *= 1e-3;
             a[i][9] = std::nan("");
         }
         return a;
     }},
    {"ZeroColumnInThirdBlock", false, [] {
         NqMatrix a = randomMatrix(210, 210, 17);
         for (int i = 0; i < 210; ++i)
             a[i][100] = 0.0;
         return a;
     }},
};

void PrintTo(const LuCase& c, std::ostream* os)
{
    *os << c.name;
}

class PivotedLuAgreement : public ::testing::TestWithParam<LuCase>
{
};

TEST_P(PivotedLuAgreement, SamePivotsFactorsAndSolutionAsCrout)
{
    const NqMatrix a = GetParam().make();
    const int n = a.GetRow();
    const CroutResult expected = croutReference(a);
    ASSERT_EQ(expected.ok, GetParam().invertible);
    NqMatrix lu(a);
    std::vector<int> perm(n, -1);
    ASSERT_EQ(lu.LUDecompose(perm), expected.ok);
    EXPECT_EQ(perm, expected.perm);
    if (!expected.ok)
        return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            ASSERT_TRUE(sameBits(lu[i][j], expected.lu[static_cast<size_t>(i) * n + j])) << i << "," << j;
    // A copy of the factors is the same matrix: the rows stay where the storage has them.
    const NqMatrix copy(lu);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            ASSERT_TRUE(sameBits(copy[i][j], lu[i][j]));

    // A right-hand side nonzero throughout, and one zero in its first two thirds, whose first
    // nonzero entry after the exchanges comes late and at any place among groups of rows.
    for (int zeros : {0, 2 * n / 3}) {
        SCOPED_TRACE(zeros);
        std::vector<double> b(n);
        std::vector<NqPoint> bp(n);
        for (int i = 0; i < n; ++i) {
            b[i] = i < zeros ? 0.0 : std::sin(0.7 * i) + 0.1;
            bp[i].Set(b[i], 1.0, -2.0 * b[i]);
        }
        std::vector<double> x = b;
        ASSERT_TRUE(lu.GetSolutionAfterLUDecompose(perm, x.data()));
        ASSERT_TRUE(lu.GetSolutionAfterLUDecompose(perm, bp));
        // Substitution with the reference factors, in the solver's order.
        std::vector<double> y = b;
        int first = -1;
        for (int i = 0; i < n; ++i) {
            const int ip = expected.perm[i];
            double sum = y[ip];
            y[ip] = y[i];
            if (first >= 0) {
                for (int k = first; k < i; ++k)
                    sum -= expected.lu[static_cast<size_t>(i) * n + k] * y[k];
            } else if (std::fabs(sum) > 1e-10) {
                first = i;
            }
            y[i] = sum;
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = y[i];
            for (int k = i + 1; k < n; ++k)
                sum -= expected.lu[static_cast<size_t>(i) * n + k] * y[k];
            y[i] = sum / expected.lu[static_cast<size_t>(i) * n + i];
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(sameBits(x[i], y[i])) << i;
            EXPECT_TRUE(sameBits(bp[i].x, y[i])) << i;
            EXPECT_TRUE(sameBits(bp[i].z, -2.0 * y[i])) << i;
        }
    }
}

} // namespace
