// Fuzz harness: the engine's public operations in any order, with any
// arguments, on one engine object; checks what the header promises after
// every call: the fragments' layout and fields, every accepted set's
// accumulator within its span and its recorded end values (in exact
// integers computed here), the closed-form check against its walk, a
// refusal's reason, fragment and place (for a set that would wrap, where its
// accumulator lies farthest beyond, found here), the closest sets never
// worse than the default ones.
//
// Input: a sequence of operations, each an opcode byte (taken modulo 12)
// followed by its operands. Missing bytes read as zero.
//   0 clear the object       1 accu_init(range, value_max, sign)
//   2 accu_prec_set(v)       3 accu_corr_set(v)
//   4 accu_maxstep_set(v)    5 accu_minstep_set(v)
//   6 accu_poly(t_min, t_max, A, B, C)
//   7 accu_find_max_deviation(dev)   8 accu_find_min_deviation(dev)
//      on the fragments the last successful accu_poly() returned
//   9 accu_dump               10 the calls on a null object, accu_strerror(v)
//  11 accu_choice_set(v)
// A real operand starts with a tag byte (see reader::real), a 32-bit one with
// a byte that chooses a small value or four more bytes.
#include "accu_internal.h"
#include "require.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

using namespace travok;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Values at the edges of the engine's tests: non-finite and extreme doubles,
// the 1e-12 tolerance, fragment and interval lengths around whole and half
// milliseconds, 2047 fragments and the int range of milliseconds, the
// fixed-point span.
const double specials[] = {
    nan,
    -nan,
    inf,
    -inf,
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2.2250738585072009e-308, // largest subnormal
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    1e-12,
    1.0000000000000002e-12,
    -1e-12,
    -1.0000000000000002e-12,
    1e-13,
    0.0005,
    0.00049999999999999995,
    0.001,
    0.0015,
    0.016,
    0.032,
    0.0325,
    0.063,
    65.504,
    65.5045,
    65.505,
    2147483.647,
    2147483.6475,
    1.0,
    -1.0,
    10.0,
    -10.0,
    90.0,
    0.5,
    2.0,
    1000.0,
    -2000.0,
    1e6,
    1e12,
    1e300,
    9223372036854775808.0,  // 2^63
    18446744073709551616.0, // 2^64
};
constexpr int special_count = sizeof specials / sizeof specials[0];

const double powers_of_ten[7] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};

struct reader {
  const uint8_t *p;
  const uint8_t *end;

  bool more() const {
    return p < end;
  }
  uint8_t u8() {
    return p < end ? *p++ : 0;
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  uint64_t u64() {
    uint64_t lo = u32();
    return lo | (static_cast<uint64_t>(u32()) << 32);
  }

  // Tag bits 0-1 choose the form, bits 2-7 its parameter:
  //   0 an entry of `specials`        1 any bit pattern (8 bytes)
  //   2 int16 * 2^(param - 32)        3 int16 / 10^(param mod 7)
  double real() {
    uint8_t tag = u8();
    int param = tag >> 2;
    switch (tag & 3) {
    case 0:
      return specials[param % special_count];
    case 1:
      return std::bit_cast<double>(u64());
    case 2:
      return std::ldexp(static_cast<double>(static_cast<int16_t>(u16())), param - 32);
    default:
      return static_cast<double>(static_cast<int16_t>(u16())) / powers_of_ten[param % 7];
    }
  }

  // A byte below 0xC0 gives a value of 0..7 (around every valid enumerator),
  // 0xC0 and above any 32-bit value.
  uint32_t enum_value() {
    uint8_t b = u8();
    return b < 0xC0 ? b % 8u : u32();
  }
};

// What the harness knows of the object's settings, from the calls alone.
struct model_t {
  bool ready;
  double range;
  double value_max;
  uint32_t sign;
  uint32_t prec;
  uint32_t corr;
  uint32_t maxstep;
  uint32_t minstep;
  uint32_t choice;
};

accu_data_t accu;  // about half a megabyte: static
accu_data_t plain; // the same polynomial with the default choice
FILE *devnull;

void clear(model_t *m) {
  std::memset(&accu, 0, sizeof accu);
  *m = model_t{};
}

bool same_bits(double x, double y) {
  return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y);
}

// A field above shift 0 is normalised: its top two bits differ.
bool normalised(int16_t field) {
  unsigned top = static_cast<uint16_t>(field) >> 14;
  return top == 1 || top == 2;
}

// ---- A parameter set's accumulator in exact integers, computed here ----

// x / y rounded down, y != 0.
i128 floor_div(i128 x, i128 y) {
  i128 q = x / y;
  return (x % y != 0 && (x < 0) != (y < 0)) ? q - 1 : q;
}

// The accumulator of a set, as the fields stand for it: S(n) = c 2^32 +
// n b + a n (n - 1) / 2 at the steps 0..N, c read with the interface's
// signedness, without wrapping.
struct exact_set_t {
  i128 a, b, c0;
  int64_t N;

  i128 at(int64_t n) const {
    return c0 + n * b + a * (n * (n - 1) / 2);
  }
};

exact_set_t exact_set_of(const accu_poly_t &f, uint32_t sign) {
  exact_set_t e;
  e.a = static_cast<i128>(f.a) * (static_cast<i128>(1) << f.shift_a);
  e.b = static_cast<i128>(f.b) * (static_cast<i128>(1) << f.shift_b);
  e.c0 =
      (sign == ACCU_SIGNED ? static_cast<i128>(f.c) : static_cast<i128>(static_cast<uint32_t>(f.c)))
      << 32;
  e.N = accu_steps_of(static_cast<accu_step_e>(f.stepnumber));
  return e;
}

// Where S is least and greatest over 0..N, the first such step where
// several tie: S is a parabola in n with its vertex at 1/2 - b/a, so its
// extremes lie at the ends and at the whole steps on either side of the
// vertex, here found by exact division.
struct extremes_t {
  i128 min, max;
  int64_t min_step, max_step;
};

extremes_t extremes_of(const exact_set_t &e) {
  int64_t steps[4] = {0, e.N, 0, 0};
  int count = 2;
  if (e.a != 0) {
    i128 k = floor_div(e.a - 2 * e.b, 2 * e.a); // floor(1/2 - b/a)
    for (i128 n : {k, k + 1})
      if (n > 0 && n < e.N)
        steps[count++] = static_cast<int64_t>(n);
  }
  extremes_t x{e.at(0), e.at(0), 0, 0};
  for (int i = 1; i < count; i++) {
    i128 v = e.at(steps[i]);
    if (v < x.min || (v == x.min && steps[i] < x.min_step)) {
      x.min = v;
      x.min_step = steps[i];
    }
    if (v > x.max || (v == x.max && steps[i] < x.max_step)) {
      x.max = v;
      x.max_step = steps[i];
    }
  }
  return x;
}

i128 span_low(uint32_t sign) {
  return sign == ACCU_SIGNED ? -(static_cast<i128>(1) << 63) : 0;
}

i128 span_high(uint32_t sign) {
  return sign == ACCU_SIGNED ? (static_cast<i128>(1) << 63) - 1 : (static_cast<i128>(1) << 64) - 1;
}

// The figures of the closed form and of the walk over every step agree, to
// the rounding of long double evaluations of values of the range's size
// where steps tie (as fuzz_check holds them for record lines).
bool near(double x, double y, double range) {
  return x == y || std::fabs(x - y) <= 1e-15 * range + 1e-12 * std::fabs(x);
}

void check_closed_form(const accu_params_t &p, const accu_curve_t &c) {
  accu_check_t closed, walked;
  REQUIRE(accu_check_fragment(&p, &c, 0, &closed) == ACCU_RET_OK);
  REQUIRE(accu_check_fragment(&p, &c, ACCU_CHECK_EXHAUSTIVE, &walked) == ACCU_RET_OK);
  REQUIRE(closed.steps == walked.steps && closed.wraps == walked.wraps);
  REQUIRE(closed.start_generated == walked.start_generated &&
          closed.end_generated == walked.end_generated && closed.end_dev == walked.end_dev);
  REQUIRE(closed.min_generated == walked.min_generated &&
          closed.max_generated == walked.max_generated);
  if (!(std::isfinite(walked.max_abs_dev) && std::isfinite(walked.min_exact) &&
        std::isfinite(walked.max_exact)))
    return; // a curve beyond the doubles: no figure to compare
  double range = c.range;
  REQUIRE(near(closed.max_abs_dev, walked.max_abs_dev, range));
  REQUIRE(near(closed.min_dev, walked.min_dev, range) &&
          near(closed.max_dev, walked.max_dev, range));
  REQUIRE(near(closed.min_exact, walked.min_exact, range) &&
          near(closed.max_exact, walked.max_exact, range));
}

void check_fragments(const model_t &m, double t_min, double t_max, const accu_poly_t *poly, int n) {
  REQUIRE(poly == &accu.poly[0]);
  REQUIRE(n >= 1 && n <= ACCU_MAX_POLYS - 1);
  REQUIRE(accu.poly_no == n);

  // The interval is rounded to whole milliseconds, half away from zero, and
  // laid out greedily: fragments of the longest length first, then at most
  // one of each shorter length, longest first.
  const double msec = std::round((t_max - t_min) * 1000.0);
  int64_t total_ms = 0;
  for (int i = 0; i < n; i++) {
    const accu_poly_t &f = poly[i];
    const uint32_t tag = static_cast<uint32_t>(f.stepnumber);
    REQUIRE(tag >= m.minstep && tag <= m.maxstep);
    if (i > 0) {
      const uint32_t prev = static_cast<uint32_t>(poly[i - 1].stepnumber);
      REQUIRE(tag == prev ? tag == m.maxstep : tag < prev);
    }
    const int64_t start_ms = total_ms;
    total_ms += INT64_C(1) << (tag - ACCU_STEP_1000); // 1000 steps of 1 us per ms
    REQUIRE(f.frequency == ACCU_FREQ_KHZ_1000 && f.step_sec == 1e-6);

    REQUIRE(f.t0 == (i == 0 ? 0.0 : poly[i - 1].t1));
    REQUIRE(f.t1 > f.t0);

    REQUIRE(f.shift_a >= 0 && f.shift_a <= ACCU_MAX_SHIFT);
    REQUIRE(f.shift_b >= 0 && f.shift_b <= ACCU_MAX_SHIFT);
    REQUIRE(f.shift_a == 0 || normalised(f.a));
    REQUIRE(f.shift_b == 0 || normalised(f.b));
    if (m.corr == ACCU_CORR_AANDB || m.choice == ACCU_CHOICE_MINIMAX) {
      REQUIRE(_convert_fg(f.a, f.shift_a) == f.acdd);
      REQUIRE(_convert_fg(f.b, f.shift_b) == f.bcdd);
    }

    // Both ends within the limits of the interface.
    for (double v : {f.value0, f.value1}) {
      REQUIRE(std::fabs(v) <= m.value_max);
      REQUIRE(m.sign == ACCU_SIGNED || v >= 0.0);
    }

    // The fixed-point values stand for the exact ones. One accumulator unit
    // is 2*range/2^64 (signed) or range/2^64 (unsigned); `c` counts units of
    // 2^32 and lies at most one of them below the start value (its lower
    // half is dropped); the end value is within a few units, as the double
    // quotient is good to 2^-53 of the span. Exactly +range is the largest
    // value: one unit, or one unit of c, below. The slack, 2^18 units of the
    // signed span, covers the rounding.
    const bool is_signed = m.sign == ACCU_SIGNED;
    const double c_unit = std::ldexp(m.range, is_signed ? -31 : -32);
    const double slack = std::ldexp(m.range, -45);
    const double c_value =
        is_signed ? f.c * c_unit : static_cast<double>(static_cast<uint32_t>(f.c)) * c_unit;
    if (m.choice == ACCU_CHOICE_MINIMAX) {
      // The start deviation is one of the steps' deviations. It is measured
      // from the exact curve at the exact start time, not from value0: t0 is
      // a running sum of fragment lengths, rounded at every addition.
      const long double t = static_cast<long double>(start_ms) / 1000.0L;
      const long double A = accu.A, B = accu.B, C = accu.C;
      const long double exact = A * t * t + B * t + C;
      const long double terms = std::fabs(A * t * t) + std::fabs(B * t) + std::fabs(C);
      REQUIRE(std::fabs(exact - c_value) <= f.valuecdf + slack + terms * 0x1p-60L);
    } else
      REQUIRE(f.value0 - c_value >= -slack && f.value0 - c_value <= c_unit + slack);
    const double end_value = is_signed ? static_cast<double>(f.value1d) * std::ldexp(m.range, -63)
                                       : static_cast<double>(f.uvalue1d) * std::ldexp(m.range, -64);
    REQUIRE(std::fabs(f.value1 - end_value) <= slack);
  }
  REQUIRE(static_cast<double>(total_ms) == msec);

  // The generator's accumulator stays in its span at every step of every
  // fragment accepted, as the exact integers here find it; the end value
  // the fields reach is the one recorded, and the end deviation the target
  // less it in the register's 64 bits, wherever the engine records them.
  const bool corrected = m.corr == ACCU_CORR_AANDB || m.choice == ACCU_CHOICE_MINIMAX;
  for (int i = 0; i < n; i++) {
    const accu_poly_t &f = poly[i];
    const exact_set_t e = exact_set_of(f, m.sign);
    const extremes_t x = extremes_of(e);
    REQUIRE(x.min >= span_low(m.sign) && x.max <= span_high(m.sign));
    if (!corrected)
      continue;
    const i128 end = e.at(e.N);
    if (m.sign == ACCU_SIGNED) {
      REQUIRE(f.valuecdd == static_cast<int64_t>(end));
      REQUIRE(f.deviation1cd == static_cast<int64_t>(static_cast<uint64_t>(f.value1d) -
                                                     static_cast<uint64_t>(f.valuecdd)));
    } else {
      REQUIRE(f.uvaluecdd == static_cast<uint64_t>(end));
      REQUIRE(f.deviation1cd == static_cast<int64_t>(f.uvalue1d - f.uvaluecdd));
    }
    REQUIRE(same_bits(f.deviationcf, f.value1 - f.valuecddf));
  }

  // The check of what the generator plays: its closed form as its walk over
  // every step, on three fragments of the polynomial's own curve.
  for (int i : {0, n / 2, n - 1}) {
    accu_params_t p;
    accu_curve_t c;
    REQUIRE(accu_params_of(&poly[i], &p) == ACCU_RET_OK);
    REQUIRE(accu_curve_of(&accu, i, &c) == ACCU_RET_OK);
    check_closed_form(p, c);
  }
}

void op_init(reader &in, model_t *m) {
  const double range = in.real();
  const double value_max = in.real();
  const uint32_t sign = in.u8() < 0x80 ? in.u8() % 2u : in.u32();

  // The span the 64-bit accumulator covers must be finite: twice the range
  // for a signed interface.
  const double span = sign == ACCU_SIGNED ? range + range : range;
  accu_ret_e expected = ACCU_RET_OK;
  if (sign != ACCU_SIGNED && sign != ACCU_UNSIGNED)
    expected = ACCU_RET_INVALID_SIGN;
  else if (!(range > 1e-12) || std::isinf(span) || !(value_max > 1e-12) || value_max > range)
    expected = ACCU_RET_INVALID_RANGE_MAX;

  const accu_ret_e rc = accu_init(&accu, range, value_max, static_cast<accu_sign_e>(sign));
  REQUIRE(rc == expected);
  // The defaults are restored whatever the outcome.
  m->prec = ACCU_PREC_ROUND;
  m->corr = ACCU_CORR_AANDB;
  m->maxstep = ACCU_STEP_16000;
  m->minstep = ACCU_STEP_1000;
  m->choice = ACCU_CHOICE_DEFAULT;
  if (rc == ACCU_RET_OK) {
    m->ready = true;
    m->range = range;
    m->value_max = value_max;
    m->sign = sign;
  }
}

// One of the four setters, which accepts the values lo..hi.
template <typename E>
void op_set(reader &in, accu_ret_e (*set)(accu_data_t *, E), uint32_t lo, uint32_t hi,
            accu_ret_e refusal, uint32_t *setting) {
  const uint32_t v = in.enum_value();
  const bool valid = v >= lo && v <= hi;
  REQUIRE(set(&accu, static_cast<E>(v)) == (valid ? ACCU_RET_OK : refusal));
  if (valid)
    *setting = v;
}

// Calls on a null object: the value test comes first for the setters.
void op_null(reader &in) {
  const uint32_t v = in.enum_value();
  REQUIRE(accu_init(nullptr, 10.0, 10.0, ACCU_SIGNED) == ACCU_RET_NULL_ACCU);
  REQUIRE(accu_prec_set(nullptr, static_cast<accu_prec_type_e>(v)) ==
          (v >= 1 && v <= 2 ? ACCU_RET_NULL_ACCU : ACCU_RET_INVALID_PREC));
  REQUIRE(accu_corr_set(nullptr, static_cast<accu_corr_type_e>(v)) ==
          (v >= 1 && v <= 3 ? ACCU_RET_NULL_ACCU : ACCU_RET_INVALID_CORR));
  REQUIRE(accu_maxstep_set(nullptr, static_cast<accu_step_e>(v)) ==
          (v >= 2 && v <= 7 ? ACCU_RET_NULL_ACCU : ACCU_RET_INVALID_STEP));
  REQUIRE(accu_minstep_set(nullptr, static_cast<accu_step_e>(v)) ==
          (v >= 2 && v <= 7 ? ACCU_RET_NULL_ACCU : ACCU_RET_INVALID_STEP));
  accu_poly_t *poly = nullptr;
  int n = -1;
  REQUIRE(accu_poly(nullptr, 0.0, 0.001, 0.0, 0.0, 0.0, &poly, &n) == ACCU_RET_NULL_ACCU);
  REQUIRE(poly == nullptr && n == -1);
  const char *text = accu_strerror(static_cast<accu_ret_e>(v));
  REQUIRE(text != nullptr && text[0] != '\0');
}

// The closest sets of a polynomial: the figure recorded is the check's, and
// no fragment is worse than with the default choice (where that accepts the
// polynomial: its sets may wrap where the closest do not).
void check_closest(const model_t &m, double t_min, double t_max, double A, double B, double C) {
  std::memcpy(&plain, &accu, sizeof plain);
  REQUIRE(accu_choice_set(&plain, ACCU_CHOICE_DEFAULT) == ACCU_RET_OK);
  accu_poly_t *poly = nullptr;
  int n = 0;
  const bool compare = accu_poly(&plain, t_min, t_max, A, B, C, &poly, &n) == ACCU_RET_OK;
  REQUIRE(!compare || n == accu.poly_no);
  int64_t start = 0;
  for (int i = 0; i < accu.poly_no; i++) {
    accu_curve_t c{static_cast<accu_sign_e>(m.sign), m.range, m.value_max, A, B, C, start};
    accu_params_t p;
    accu_check_t best, other;
    REQUIRE(accu_params_of(&accu.poly[i], &p) == ACCU_RET_OK);
    REQUIRE(accu_check_fragment(&p, &c, 0, &best) == ACCU_RET_OK);
    REQUIRE(best.wraps == 0);
    // the check evaluates the curve in long double: within 2^-60 of its
    // terms' magnitude, which the span bounds
    const double near = std::ldexp(m.range, -58);
    REQUIRE(std::fabs(best.max_abs_dev - accu.poly[i].valuecdf) <= near);
    if (compare) {
      REQUIRE(accu_params_of(&plain.poly[i], &p) == ACCU_RET_OK);
      REQUIRE(accu_check_fragment(&p, &c, 0, &other) == ACCU_RET_OK);
      REQUIRE(best.max_abs_dev <= other.max_abs_dev + near);
    }
    start += accu_steps_of(static_cast<accu_step_e>(accu.poly[i].stepnumber));
  }
}

// A refusal's reason goes with its code, and names a fragment that was laid
// out exactly where the refusal concerns one; the refused value at an end is
// the fragment's value there.
void check_refusal(const accu_data_t &accu, const accu_refusal_t &why) {
  struct {
    accu_refusal_e reason;
    accu_ret_e code;
    bool fragment;
  } const table[] = {
      {ACCU_REFUSAL_NOT_READY, ACCU_RET_INVALID_ACCU, false},
      {ACCU_REFUSAL_INTERVAL, ACCU_RET_INVALID_INTERVALL, false},
      {ACCU_REFUSAL_STEP_TAG, ACCU_RET_INVALID_STEP, false},
      {ACCU_REFUSAL_FRAGMENTS, ACCU_RET_INVALID_POLYNO, false},
      {ACCU_REFUSAL_NOT_A_NUMBER, ACCU_RET_WRONG_PARAM, true},
      {ACCU_REFUSAL_BELOW_ZERO, ACCU_RET_INVALID_POLY_RANGE_LOW, true},
      {ACCU_REFUSAL_BEYOND_MAX, ACCU_RET_INVALID_POLY_RANGE_HIGH, true},
      {ACCU_REFUSAL_COEFFICIENT, ACCU_RET_INVALID_POLY_RANGE_HIGH, true},
      {ACCU_REFUSAL_SPAN_ABOVE, ACCU_RET_INVALID_POLY_RANGE_HIGH, true},
      {ACCU_REFUSAL_SPAN_BELOW,
       accu.sign_type == ACCU_UNSIGNED ? ACCU_RET_INVALID_POLY_RANGE_LOW
                                       : ACCU_RET_INVALID_POLY_RANGE_HIGH,
       true},
      {ACCU_REFUSAL_SIGN, ACCU_RET_INVALID_SIGN, false},
      {ACCU_REFUSAL_CURVE_BEYOND,
       accu.sign_type == ACCU_UNSIGNED && why.value < 0 ? ACCU_RET_INVALID_POLY_RANGE_LOW
                                                        : ACCU_RET_INVALID_POLY_RANGE_HIGH,
       true},
  };
  bool known = false;
  for (const auto &row : table)
    if (row.reason == why.reason) {
      known = true;
      REQUIRE(why.code == row.code);
      REQUIRE(row.fragment ? why.fragment >= 0 && why.fragment < accu.poly_no : why.fragment == -1);
    }
  REQUIRE(known);
  if (why.reason == ACCU_REFUSAL_NOT_A_NUMBER || why.reason == ACCU_REFUSAL_BELOW_ZERO ||
      why.reason == ACCU_REFUSAL_BEYOND_MAX) {
    const accu_poly_t &f = accu.poly[why.fragment];
    REQUIRE((same_bits(why.t, f.t0) && same_bits(why.value, f.value0)) ||
            (same_bits(why.t, f.t1) && same_bits(why.value, f.value1)));
  }
  if (why.reason == ACCU_REFUSAL_SPAN_ABOVE || why.reason == ACCU_REFUSAL_SPAN_BELOW) {
    // The record holds the whole set that would wrap: its accumulator,
    // added up exactly here, leaves the span on the side named (below when
    // it leaves on both), first farthest beyond at the step named, with the
    // accumulator's value there, unwrapped.
    const accu_poly_t &f = accu.poly[why.fragment];
    const exact_set_t e = exact_set_of(f, accu.sign_type);
    const extremes_t x = extremes_of(e);
    const bool below = x.min < span_low(accu.sign_type);
    REQUIRE(below || x.max > span_high(accu.sign_type));
    REQUIRE(why.reason == (below ? ACCU_REFUSAL_SPAN_BELOW : ACCU_REFUSAL_SPAN_ABOVE));
    const int64_t step = below ? x.min_step : x.max_step;
    REQUIRE(std::fabs(why.t - (f.t0 + static_cast<double>(step) * f.step_sec)) <=
            1e-12 * (1 + std::fabs(why.t)));
    const long double unit =
        (accu.sign_type == ACCU_SIGNED ? 2.0L * accu.range : 1.0L * accu.range) * 0x1p-64L;
    const long double value = static_cast<long double>(below ? x.min : x.max) * unit;
    REQUIRE(std::fabs(why.value - value) <= 1e-12L * std::fabs(value));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The engine writes progress lines on stderr; they go to a stream on
  // /dev/null. freopen() on stderr would also silence libFuzzer, which
  // prints through the same FILE object.
  devnull = std::fopen("/dev/null", "w");
  if (devnull == nullptr)
    std::abort();
  stderr = devnull;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in{data, data + size};
  model_t m;
  clear(&m);
  const accu_poly_t *last = nullptr; // what the last successful accu_poly() returned
  int last_n = 0;

  while (in.more()) {
    const int op = in.u8() % 12;
    switch (op) {
    case 0:
      clear(&m);
      break;
    case 1:
      op_init(in, &m);
      break;
    case 2:
      op_set(in, accu_prec_set, ACCU_PREC_ZERO, ACCU_PREC_ROUND, ACCU_RET_INVALID_PREC, &m.prec);
      break;
    case 3:
      op_set(in, accu_corr_set, ACCU_CORR_AORB, ACCU_CORR_NONE, ACCU_RET_INVALID_CORR, &m.corr);
      break;
    case 4:
      op_set(in, accu_maxstep_set, ACCU_STEP_1000, ACCU_STEP_32000, ACCU_RET_INVALID_STEP,
             &m.maxstep);
      break;
    case 5:
      op_set(in, accu_minstep_set, ACCU_STEP_1000, ACCU_STEP_32000, ACCU_RET_INVALID_STEP,
             &m.minstep);
      break;
    case 6: {
      const double t_min = in.real();
      const double t_max = in.real();
      const double A = in.real();
      const double B = in.real();
      const double C = in.real();
      accu_poly_t *poly = nullptr;
      int n = -1;
      const accu_ret_e rc = accu_poly(&accu, t_min, t_max, A, B, C, &poly, &n);
      if (!m.ready) {
        REQUIRE(rc == ACCU_RET_INVALID_ACCU);
      } else {
        REQUIRE(accu.prec == m.prec && accu.corr == m.corr && accu.maxstep == m.maxstep &&
                accu.minstep == m.minstep && accu.sign_type == m.sign && accu.choice == m.choice);
        REQUIRE(same_bits(accu.range, m.range) && same_bits(accu.value_max, m.value_max));
        // The polynomial is recorded before any test.
        REQUIRE(same_bits(accu.A, A) && same_bits(accu.B, B) && same_bits(accu.C, C));
        REQUIRE(same_bits(accu.t_min, t_min) && same_bits(accu.t_max, t_max));
      }
      accu_refusal_t why;
      REQUIRE(accu_refusal_of(&accu, &why) == ACCU_RET_OK);
      REQUIRE(why.code == rc);
      if (rc != ACCU_RET_OK) {
        REQUIRE(rc < ACCU_RET_MAX);
        REQUIRE(poly == nullptr && n == -1);
        check_refusal(accu, why);
        break;
      }
      REQUIRE(why.reason == ACCU_REFUSAL_NONE && why.fragment == -1);
      REQUIRE(m.minstep <= m.maxstep);
      check_fragments(m, t_min, t_max, poly, n);
      if (m.choice == ACCU_CHOICE_MINIMAX)
        check_closest(m, t_min, t_max, A, B, C);
      last = poly;
      last_n = n;
      break;
    }
    case 7:
    case 8: {
      const bool max = op == 7;
      const int64_t start = static_cast<int64_t>(in.u64());
      int64_t expected = start;
      for (int i = 0; i < last_n; i++)
        if (max ? last[i].deviation1cd > expected : last[i].deviation1cd < expected)
          expected = last[i].deviation1cd;
      int64_t dev = start;
      const int rc = max ? accu_find_max_deviation(last, last_n, &dev)
                         : accu_find_min_deviation(last, last_n, &dev);
      REQUIRE(rc == 0 && dev == expected);
      break;
    }
    case 9:
      REQUIRE(accu_dump(devnull, &accu) == 0);
      break;
    case 11:
      op_set(in, accu_choice_set, ACCU_CHOICE_DEFAULT, ACCU_CHOICE_MINIMAX, ACCU_RET_WRONG_PARAM,
             &m.choice);
      break;
    default:
      op_null(in);
      break;
    }
  }
  return 0;
}
