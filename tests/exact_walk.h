// The largest |exact - generated| of a parameter set over every step,
// walked in rationals (GMP): what the check's figures and travok-check's
// verdict are held against by the unit tests and the fuzz harness.
#ifndef TRAVOK_TESTS_EXACT_WALK_H
#define TRAVOK_TESTS_EXACT_WALK_H

#include "travokDR.h"

#include <gmpxx.h>

#include <cstdint>

// The curve from its doubles taken exactly at t = (K + n) ns / 10^9, the
// accumulator added up as the generator adds it (modulo 2^64) and read with
// the interface's signedness, one unit being span / 2^64 (span = 2 range
// signed, range unsigned).
inline mpq_class walked_figure(const accu_params_t &p, const accu_curve_t &c) {
  mpq_class A(c.A), B(c.B), C(c.C);
  mpq_class unit = mpq_class(c.sign_type == ACCU_SIGNED ? 2 * c.range : c.range);
  unit /= mpq_class(mpz_class(1) << 64);
  long ns = static_cast<long>(accu_step_ns(static_cast<accu_freq_e>(p.frequency)));
  int N = accu_steps_of(static_cast<accu_step_e>(p.stepnumber));
  uint64_t s = static_cast<uint64_t>(static_cast<uint32_t>(p.c)) << 32;
  uint64_t inc = static_cast<uint64_t>(static_cast<int64_t>(p.b) * (INT64_C(1) << p.shift_b));
  uint64_t a = static_cast<uint64_t>(static_cast<int64_t>(p.a) * (INT64_C(1) << p.shift_a));
  mpq_class worst = 0;
  for (int n = 0; n <= N; n++) {
    if (n > 0) {
      s += inc;
      inc += a;
    }
    mpq_class t(mpz_class(static_cast<long>(c.start_step + n)) * ns, mpz_class(1000000000));
    t.canonicalize();
    mpq_class g = c.sign_type == ACCU_SIGNED ? mpq_class(static_cast<long>(static_cast<int64_t>(s)))
                                             : mpq_class(static_cast<unsigned long>(s));
    mpq_class d = (A * t + B) * t + C - g * unit;
    if (abs(d) > worst)
      worst = abs(d);
  }
  return worst;
}

// One step of c, 2^32 units, exactly.
inline mpq_class exact_c_step(accu_sign_e sign, double range) {
  mpq_class step(sign == ACCU_SIGNED ? 2 * range : range);
  step /= mpq_class(mpz_class(1) << 32);
  return step;
}

#endif
