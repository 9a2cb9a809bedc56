// The error bounds of the closest-set search, each derived once.
//
// The search decides with rounded figures where they leave no doubt and
// with exact integers where they do: a filter in double (or long double)
// that may decline, then the exact path. The bounds fall into two groups.
// Those of the enumeration keep it complete: every bound on where the sets
// with D <= U lie is widened by more than its rounding, so the region is
// visited whole, and a bound too wide only costs time. Those of the
// comparisons make each decision exact: a filter decides only where its
// error bound proves the exact decision the same, and declines otherwise.
// Every decision is therefore the one exact rational arithmetic would take.
//
// The rounded problem. The curve's coefficients in units, al, be and ga
// (E(n) = al n^2 + be n + ga), are the exact quotients e2 / W, e1 / W,
// e0 / W in double: to_ld keeps the top 128 bits and rounds them to the
// 64-bit mantissa (2^-63 of the value in all), W's reciprocal is rounded
// twice more and the product once (below 2^-61 together), and the double
// once more: within 2^-53 (1 + 2^-7) of the exact quotient. a, b and c 2^32
// of a set are exact doubles (at most 32 significant bits).
#ifndef TRAVOK_CLOSEST_BOUNDS_H
#define TRAVOK_CLOSEST_BOUNDS_H

namespace travok::closest {

// ---- Bounds that keep the enumeration complete ---------------------------

// Relative widening of a bound computed in double: a bound is a handful of
// double operations (a product, a quotient, a few sums), each off by at
// most 2^-53 of its operands, so it is within some 2^-51 of the magnitudes
// involved. Widened by 2^-44 of them it covers that 128 times over; floor
// and ceil of a double are exact, and each integer bound is widened by one
// more unit or step where the caller rounds to it.
constexpr double bound_slack = 0x1p-44;

// Along a line, where a run of sets of equal D makes a criterion
// |v0 + v1 y| decide, the candidates are the integers on either side of
// its rounded root -v0 / v1, and one more where that root lies within this
// margin of an integer. Every candidate is compared exactly by the key, and
// only the integer nearest the exact root can win (both, where the exact
// root lies halfway between two): the two on either side of the rounded
// root hold it whenever the root's error is below 1/2, and the margin then
// only adds a neighbour. v1 is exact (a unit step of one coordinate); v0 is
// a sum of exact products of the coordinates and powers of two, and the
// aim, rounded: within 2^-51 of its terms, some 2^64 units for sets in the
// span, so the root is within 2^13 / |v1| steps of the exact one. Along c
// (|v1| = 2^32) and along a (|v1| = 2^sa N(N-1)/2) that is far below 1/2;
// along b (|v1| = 2^sb N) it is where 2^sb N > 2^14 (every shift at
// 32 ms), but not proven below 1/2 for a shorter fragment with b of a low
// shift and c near the span's edge (no case is known where it changes the
// choice).
constexpr double root_margin = 0x1p-20;

// ---- Bounds that make a comparison exact ---------------------------------

// Relative error bound of a set's rounded figures. Its residual
// r(n) = k2 n^2 + k1 n + k0 has k2 = al - a/2, k1 = be - b + a/2,
// k0 = ga - c 2^32, each a sum of one or two roundings of 2^-53 on top of
// the quotient's own: each coefficient within 2^-51 of its terms
// (|al| + |a|, |be| + |b| + |a|, |ga| + |c 2^32|). The evaluation
// (k2 n + k1) n + k0 rounds four times, 2^-51 of the same terms, so r(n)
// is within 2^-50 of them at step n. The bound taken is 2^-46 of
// (|al| + |a|) N^2 + (|be| + |b|) N + |ga| + |c 2^32|, which holds the
// terms at any step n <= N but |a| n, itself within that sum: sixteen
// times the 2^-50, at least eight times the error. The same bound serves
// the increments r(n + 1) - r(n) = k2 (2n + 1) + k1 (with 2N for N^2), the
// curve alone (err0: the terms of al, be and ga) and the least start
// deviation F0 (2^-46 of its value, plus a unit for its rounding).
constexpr double figure_error = 0x1p-46;

// Between a residual's ends its extreme lies next to the root x of its
// increment, (-k1 / k2 - 1) / 2, where the increment changes sign: the
// rounded figures and the exact ones both take the steps next to it. A
// curvature k2 at least 2^20 times its own error bound (figure_error of
// |al| + |a|) moves that root by at most (N + 1/2) 2^-25, below 2^-10 of
// a step; k1's error moves it by at most 2^-26 (|be| + |b| + |a|) /
// (|al| + |a|) steps, below 1/2 while the slope's terms stay within 2^25
// of the curvature's, as they do within some 10^7 steps of the curve's
// vertex (b and be being near 2 al times that distance); farther from it,
// in a curved record of more than some 10 s at 1 MHz, a set whose
// curvature nearly cancels the curve's is not proven to have its extreme
// in the window. A flatter curvature makes the step uncertain: the wrong step
// costs at most |k2| N^2, which the error bound takes on, and the exact
// figures search the step where the exact increment changes sign.
constexpr double curvature_doubt = 0x1p-20;

// The 128-bit path of a set's exact figures. At every step it takes, the
// rounded figures bound |r(n)| by D + err (D the largest rounded |r| over
// those steps), so |r(n) W| <= (D + err) W. That product in long double, W
// within 2^-63 of itself and the product rounded once, is within 2^-62 of
// the exact one: below this limit the exact |r(n) W| is below 2^125, and
// the low 128 bits of every term, wrapping as the wide arithmetic does,
// give each r(n) W exactly (it needs |r(n) W| < 2^127).
constexpr long double narrow_limit = 0x1p124L;

// The limbs of the wide arithmetic. Every figure of a set stays below 2^95
// units in magnitude: |a n^2 / 2| and |al n^2| below 2^93 (the step
// coefficients fit 64 bits, n <= 2^15), the rest far below. Times W that is
// below 2^(95 + w) for a W of w bits, and L limbs hold signed values below
// 2^(64 L - 1): so L limbs serve while w <= 64 L - 96. One bit more is kept
// spare: w <= 64 L - figure_bits - 2.
constexpr int figure_bits = 95;

// A figure in whole units, from the quotient of its value times W by W in
// long double: to_ld keeps the top 128 bits and rounds them to the 64-bit
// mantissa, W's reciprocal is rounded twice more and the product once, so
// the quotient x is within 2^-61 of |x| of the exact one, below 2^-21
// units where |x| < quotient_reach. A fraction of |x| at least
// quotient_margin from 0 and from 1 then leaves the truncated quotient no
// doubt; else the exact products decide.
constexpr long double quotient_reach = 0x1p40L;
constexpr long double quotient_margin = 0x1p-20L;

} // namespace travok::closest

#endif
