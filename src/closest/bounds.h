// The error bounds of the closest-set search.
#ifndef TRAVOK_CLOSEST_BOUNDS_H
#define TRAVOK_CLOSEST_BOUNDS_H

namespace travok::closest {

// A bound is a handful of double operations, each off by at most 2^-53 of
// its operands. Widening it by 2^-44 of the magnitudes involved covers that
// with room to spare; floor and ceil of a double are exact.
constexpr double slack = 0x1p-44;

} // namespace travok::closest

#endif
