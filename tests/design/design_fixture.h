// What the design's tests share: a description from TOML text, designed,
// and the test's own evaluation of the pieces, in long double and in the
// plain power form, so that no rounding of the library's is taken for
// granted.
#ifndef TRAVOK_DESIGN_FIXTURE_H
#define TRAVOK_DESIGN_FIXTURE_H

#include "travok_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The design of `toml`; a refusal fails the test that expects a design.
inline design_result_t design_of(const std::string &toml, design_description_t *d = nullptr) {
  design_description_t own;
  design_description_t *desc = d != nullptr ? d : &own;
  design_result_t r;
  r.error = design_parse(toml, "test.toml", desc);
  if (r.ok())
    r = design_run(*desc);
  return r;
}

inline long double piece_seconds(const design_piece_t &p) {
  return static_cast<long double>(p.k1 - p.k0) / 1000.0L;
}

// C + B t + A t^2 and B + 2 A t.
inline long double value_at(const design_piece_t &p, long double t) {
  return static_cast<long double>(p.c) + static_cast<long double>(p.b) * t +
         static_cast<long double>(p.a) * t * t;
}
inline long double rate_at(const design_piece_t &p, long double t) {
  return static_cast<long double>(p.b) + 2.0L * static_cast<long double>(p.a) * t;
}

// The pieces follow each other on the grid, each starting at the value the
// one before ends at.
inline void expect_contiguous(const design_result_t &r, long double slack) {
  for (size_t i = 1; i < r.pieces.size(); i++) {
    const design_piece_t &a = r.pieces[i - 1], &b = r.pieces[i];
    EXPECT_EQ(a.k1, b.k0) << "piece " << i;
    EXPECT_NEAR(static_cast<double>(value_at(a, piece_seconds(a))), b.c, static_cast<double>(slack))
        << "piece " << i;
  }
}

#endif
