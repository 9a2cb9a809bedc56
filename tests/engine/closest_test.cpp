// The closest parameter sets (ACCU_CHOICE_MINIMAX): the setting, the
// fields the mode writes against what the check measures, never worse than
// the default set on random polynomials, the arithmetic for tiny
// coefficients, and the figure of the example ramp. The exact optimum
// itself is compared with an independent brute force in
// tests/model/minimax_table.py.
#include "closest/closest.h"
#include "closest/figures.h"
#include "engine_fixture.h"

#include <cmath>
#include <random>

namespace {

// Polynomials of every kind the search meets: the fine and coarse
// coefficients in each role, flat and nearly flat, curves at the span's
// edges, 1 ms fragments.
const poly_kind_t kinds[] = {
    {"parabola from rest", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.05,
     2000, 0, 0},
    {"linear rise", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.1, 0, 60, -2},
    {"slow parabola over a minute", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000,
     3.2, 0.0005, 2.6, -9},
    {"flat", ACCU_SIGNED, ACCU_PREC_ZERO, ACCU_CORR_NONE, ACCU_STEP_16000, 0.05, 0, 0, 3.3},
    {"nearly flat", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.1, 1e-3, 1e-4,
     -7.1},
    {"vertex inside, truncated", ACCU_SIGNED, ACCU_PREC_ZERO, ACCU_CORR_AORB, ACCU_STEP_8000, 0.024,
     -4000, 96, 1},
    {"1 ms fragments", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_1000, 0.006, 300,
     -1, 2},
    {"flat at +range", ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000, 0.064, 0, 0,
     10},
    {"unsigned from 0", ACCU_UNSIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_16000, 0.05, 40,
     0, 0},
    {"unsigned up to the top", ACCU_UNSIGNED, ACCU_PREC_ZERO, ACCU_CORR_AANDB, ACCU_STEP_4000, 0.02,
     0, 50, 9},
};

accu_data_t *engine_for(accu_sign_e sign, accu_prec_type_e prec, accu_corr_type_e corr,
                        accu_step_e maxstep, accu_choice_e choice, double range = 10) {
  accu_data_t *accu = fresh_engine({range, range, sign, prec, corr, maxstep});
  EXPECT_EQ(accu_choice_set(accu, choice), ACCU_RET_OK);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  return accu;
}

accu_check_t check_of(const accu_data_t *accu, const accu_poly_t &f, int64_t start, int flags) {
  accu_params_t p;
  accu_params_of(&f, &p);
  accu_curve_t c{accu->sign_type, accu->range, accu->value_max, accu->A, accu->B, accu->C, start};
  accu_check_t r;
  EXPECT_EQ(accu_check_fragment(&p, &c, flags, &r), ACCU_RET_OK);
  return r;
}

// The figures of every fragment of a polynomial, by the check.
std::vector<accu_check_t> figures(const accu_data_t *accu, int flags = 0) {
  std::vector<accu_check_t> out;
  int64_t start = 0;
  for (int i = 0; i < accu->poly_no; i++) {
    out.push_back(check_of(accu, accu->poly[i], start, flags));
    start += accu_steps_of(static_cast<accu_step_e>(accu->poly[i].stepnumber));
  }
  return out;
}

// The check evaluates the exact curve in long double, off by some 1e-19 of
// the curve's magnitude (here at most the range, 10): within 1e-16 of the
// optimiser's exact figure.
bool close(double x, double y) {
  return std::fabs(x - y) <= 1e-16;
}

// The figures the mode writes into a fragment against the check's: the
// largest |exact - generated| in the polynomial's unit, the greatest and the
// least in accumulator units of `unit`, rounded toward 0. The check's curve
// in long double is off by up to some 2^-60 of the range, 64 units here.
void expect_figures(const accu_poly_t &f, const accu_check_t &check, long double unit) {
  EXPECT_TRUE(close(f.valuecdf, check.max_abs_dev));
  EXPECT_NEAR(static_cast<double>(f.valuecd), check.max_dev / unit,
              1e-9 * std::fabs(check.max_dev / unit) + 64);
  EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(f.uvaluecd)), check.min_dev / unit,
              1e-9 * std::fabs(check.min_dev / unit) + 64);
}

TEST(Closest, SettingIsCheckedAndResetByInit) {
  accu_data_t *accu = fresh_engine();
  EXPECT_EQ(accu->choice, ACCU_CHOICE_DEFAULT);
  EXPECT_EQ(accu_choice_set(accu, ACCU_CHOICE_MAX), ACCU_RET_WRONG_PARAM);
  EXPECT_EQ(accu_choice_set(nullptr, ACCU_CHOICE_MAX), ACCU_RET_WRONG_PARAM); // value first
  EXPECT_EQ(accu_choice_set(nullptr, ACCU_CHOICE_MINIMAX), ACCU_RET_NULL_ACCU);
  EXPECT_EQ(accu->choice, ACCU_CHOICE_DEFAULT);
  EXPECT_EQ(accu_choice_set(accu, ACCU_CHOICE_MINIMAX), ACCU_RET_OK);
  EXPECT_EQ(accu->choice, ACCU_CHOICE_MINIMAX);
  EXPECT_EQ(accu_init(accu, 10.0, 10.0, ACCU_SIGNED), ACCU_RET_OK);
  EXPECT_EQ(accu->choice, ACCU_CHOICE_DEFAULT);
}

// Per fragment: the set stays in its span, its figure is the check's, it
// is never worse than the default set, the figures of the mode's fields are
// the check's, and the corrected fields hold the chosen set's end.
TEST(Closest, FieldsAgreeWithTheCheckAndNoFragmentIsWorse) {
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.what);
    accu_data_t *accu = engine_for(k.sign, k.prec, k.corr, k.maxstep, ACCU_CHOICE_DEFAULT);
    accu_poly_t *f;
    int n;
    ASSERT_EQ(accu_poly(accu, 0, k.t_max, k.A, k.B, k.C, &f, &n), ACCU_RET_OK);
    std::vector<accu_check_t> plain = figures(accu);
    ASSERT_EQ(accu_choice_set(accu, ACCU_CHOICE_MINIMAX), ACCU_RET_OK);
    ASSERT_EQ(accu_poly(accu, 0, k.t_max, k.A, k.B, k.C, &f, &n), ACCU_RET_OK);
    std::vector<accu_check_t> best = figures(accu);
    std::vector<accu_check_t> walked = figures(accu, ACCU_CHECK_EXHAUSTIVE);
    long double unit = (k.sign == ACCU_SIGNED ? 20.0L : 10.0L) * 0x1p-64L;
    for (int i = 0; i < n; i++) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(best[i].wraps);
      EXPECT_EQ(best[i].max_abs_dev, walked[i].max_abs_dev);
      EXPECT_LE(best[i].max_abs_dev, plain[i].max_abs_dev * (1 + 1e-12));
      expect_figures(f[i], best[i], unit);
      // the end value the set reaches, by the default's formulas
      int N = accu_steps_of(static_cast<accu_step_e>(f[i].stepnumber));
      int64_t a = travok::_convert_fg(f[i].a, f[i].shift_a);
      int64_t b = travok::_convert_fg(f[i].b, f[i].shift_b);
      EXPECT_EQ(f[i].acdd, a);
      EXPECT_EQ(f[i].bcdd, b);
      if (k.sign == ACCU_SIGNED) {
        int64_t c =
            static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(f[i].c)) << 32);
        EXPECT_EQ(f[i].valuecdd, travok::poly_d(a, b, c, N));
        EXPECT_EQ(f[i].deviation1cd, static_cast<int64_t>(static_cast<uint64_t>(f[i].value1d) -
                                                          static_cast<uint64_t>(f[i].valuecdd)));
      } else {
        uint64_t c = static_cast<uint64_t>(static_cast<uint32_t>(f[i].c)) << 32;
        EXPECT_EQ(f[i].uvaluecdd, travok::poly_ud(a, b, c, N));
      }
      EXPECT_EQ(f[i].deviationcf, f[i].value1 - f[i].valuecddf);
      // the written form is the reduced one
      int16_t m;
      int s;
      EXPECT_EQ(travok::_cut_precision16(a, &m, &s, ACCU_PREC_ROUND), a);
      EXPECT_EQ(m, f[i].a);
      EXPECT_EQ(s, f[i].shift_a);
      EXPECT_EQ(travok::_cut_precision16(b, &m, &s, ACCU_PREC_ROUND), b);
      EXPECT_EQ(m, f[i].b);
      EXPECT_EQ(s, f[i].shift_b);
    }
  }
}

// Random polynomials of every shape: no fragment worse than by default, no
// wrap, the figures written the check's. (The equality with the brute force is the model's test.)
TEST(Closest, RandomPolynomialsAreNeverWorseThanTheDefaultAndTheirFiguresAreTheChecks) {
  std::mt19937_64 gen(20261216);
  std::uniform_real_distribution<double> u(-1, 1);
  const accu_step_e steps[] = {ACCU_STEP_1000, ACCU_STEP_2000,  ACCU_STEP_4000,
                               ACCU_STEP_8000, ACCU_STEP_16000, ACCU_STEP_32000};
  int tried = 0;
  for (int i = 0; i < 400; i++) {
    accu_sign_e sign = gen() % 2 ? ACCU_SIGNED : ACCU_UNSIGNED;
    accu_prec_type_e prec = gen() % 2 ? ACCU_PREC_ROUND : ACCU_PREC_ZERO;
    accu_corr_type_e corr = gen() % 3 == 0 ? ACCU_CORR_NONE : ACCU_CORR_AANDB;
    accu_step_e maxstep = steps[gen() % 6];
    double T = 0.001 * static_cast<double>(1 + gen() % 80);
    double scale = std::pow(10.0, static_cast<double>(gen() % 12)) * 1e-6;
    double A = u(gen) * 10 * scale / (T * T), B = u(gen) * 10 * scale / T;
    double C = sign == ACCU_SIGNED ? 8 * u(gen) : 4 + 4 * u(gen);
    if (gen() % 5 == 0)
      A = 0;
    if (gen() % 7 == 0)
      B = 0;
    accu_data_t *accu = engine_for(sign, prec, corr, maxstep, ACCU_CHOICE_DEFAULT);
    accu_poly_t *f;
    int n;
    if (accu_poly(accu, 0, T, A, B, C, &f, &n) != ACCU_RET_OK)
      continue; // beyond the range at an end, or a default set that wraps
    std::vector<accu_check_t> plain = figures(accu);
    ASSERT_EQ(accu_choice_set(accu, ACCU_CHOICE_MINIMAX), ACCU_RET_OK);
    ASSERT_EQ(accu_poly(accu, 0, T, A, B, C, &f, &n), ACCU_RET_OK);
    std::vector<accu_check_t> best = figures(accu);
    tried++;
    for (int j = 0; j < n; j++) {
      SCOPED_TRACE(testing::Message()
                   << "T " << T << " A " << A << " B " << B << " C " << C << " fragment " << j);
      EXPECT_FALSE(best[j].wraps);
      EXPECT_LE(best[j].max_abs_dev, plain[j].max_abs_dev * (1 + 1e-12));
      expect_figures(f[j], best[j], (sign == ACCU_SIGNED ? 20.0L : 10.0L) * 0x1p-64L);
    }
  }
  EXPECT_GT(tried, 200);
}

// A constant curve: every fragment but the last keeps a = b = 0 and the
// nearest c, the last turns toward the curve at its end.
TEST(Closest, FlatTopStaysFlat) {
  accu_data_t *accu = engine_for(ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000,
                                 ACCU_CHOICE_MINIMAX);
  accu_poly_t *f;
  int n;
  ASSERT_EQ(accu_poly(accu, 0, 0.2, 0, 0, 3.3, &f, &n), ACCU_RET_OK);
  // 3.3 in units of 20/2^64, its upper half rounded
  long double units = 3.3L / 20 * 0x1p64L;
  int32_t c = static_cast<int32_t>(std::llround(units / 0x1p32L));
  for (int i = 0; i + 1 < n; i++) {
    EXPECT_EQ(f[i].a, 0);
    EXPECT_EQ(f[i].b, 0);
    EXPECT_EQ(f[i].c, c);
  }
  EXPECT_EQ(f[n - 1].c, c);
  // the last one ends closer to the curve than it starts
  accu_check_t last = check_of(accu, f[n - 1], 0, 0);
  EXPECT_LE(std::fabs(last.end_dev),
            std::fabs(static_cast<double>(3.3L - c * 0x1p32L * 20 * 0x1p-64L)));
}

// A parabola whose ends (9.9) lie within the maximal value 10 and whose
// vertex, at t = 16 ms, lies beyond the top of the signed range (10, one
// step of c being 20 / 2^32, 4.66e-9) by the given part of a step of c.
// The default tests only the ends and the default set's own span, and
// takes all three; the closest sets follow the curve to within a step of c
// and refuse the one that leaves the span by more, naming the step where
// it lies farthest beyond: the vertex, t = 16 ms, where the curve is `top`.
TEST(Closest, CurveBeyondTheSpanIsRefusedWhereItLeavesByMoreThanAStepOfC) {
  const struct {
    double steps_of_c;
    accu_ret_e closest;
  } cases[] = {{0.5, ACCU_RET_OK},
               {2, ACCU_RET_INVALID_POLY_RANGE_HIGH},
               {200, ACCU_RET_INVALID_POLY_RANGE_HIGH}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.steps_of_c);
    double top = 10 + k.steps_of_c * 20 * 0x1p-32;
    double q = (top - 9.9) / (0.016 * 0.016); // top - q (t - 0.016)^2
    double A = -q, B = 2 * q * 0.016, C = top - q * 0.016 * 0.016;
    accu_poly_t *f;
    int n;
    accu_data_t *accu = engine_for(ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000,
                                   ACCU_CHOICE_DEFAULT);
    ASSERT_EQ(accu_poly(accu, 0, 0.032, A, B, C, &f, &n), ACCU_RET_OK);
    ASSERT_EQ(accu_choice_set(accu, ACCU_CHOICE_MINIMAX), ACCU_RET_OK);
    ASSERT_EQ(accu_poly(accu, 0, 0.032, A, B, C, &f, &n), k.closest);
    accu_refusal_t why;
    ASSERT_EQ(accu_refusal_of(accu, &why), ACCU_RET_OK);
    if (k.closest == ACCU_RET_OK) {
      EXPECT_EQ(why.reason, ACCU_REFUSAL_NONE);
      EXPECT_FALSE(figures(accu)[0].wraps);
    } else {
      EXPECT_EQ(why.reason, ACCU_REFUSAL_CURVE_BEYOND);
      EXPECT_EQ(why.fragment, 0);
      EXPECT_EQ(why.t, 16000 * 1e-6);
      EXPECT_NEAR(why.value, top, 1e-12);
    }
  }
}

// A dip from 0 to -15 and back over 32 ms, 58593.75 t^2 - 1875 t with its
// vertex at 16 ms exactly, on an interface of +-10.1: the ends pass, the
// curve leaves the span below by far more than a step of c, and the
// refusal names the vertex, not the first step beyond (15.999 ms, where
// the curve is -15 + 58593.75e-12), as the default names the step where
// its accumulator lies farthest beyond.
TEST(Closest, CurveBeyondTheSpanIsNamedWhereItLiesFarthestBeyond) {
  engine_settings s;
  s.range = 10.1;
  s.value_max = 10.099;
  s.maxstep = ACCU_STEP_32000;
  for (accu_choice_e choice : {ACCU_CHOICE_DEFAULT, ACCU_CHOICE_MINIMAX}) {
    SCOPED_TRACE(choice);
    accu_data_t *accu = fresh_engine(s);
    ASSERT_EQ(accu_choice_set(accu, choice), ACCU_RET_OK);
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
    accu_poly_t *f;
    int n;
    EXPECT_EQ(accu_poly(accu, 0, 0.032, 58593.75, -1875, 0, &f, &n),
              ACCU_RET_INVALID_POLY_RANGE_HIGH);
    accu_refusal_t why;
    ASSERT_EQ(accu_refusal_of(accu, &why), ACCU_RET_OK);
    EXPECT_EQ(why.reason,
              choice == ACCU_CHOICE_MINIMAX ? ACCU_REFUSAL_CURVE_BEYOND : ACCU_REFUSAL_SPAN_BELOW);
    EXPECT_EQ(why.fragment, 0);
    EXPECT_EQ(why.t, 16000 * 1e-6);
    if (choice == ACCU_CHOICE_MINIMAX) {
      EXPECT_NEAR(why.value, -15, 1e-12);
    }
  }
}

// The arithmetic goes by the bits the common denominator takes: three
// limbs for ordinary coefficients, four where an exponent adds a few dozen
// bits, thirty-six for the tiniest doubles. Each is taken where it should
// be, and the widest chooses exactly what the narrower ones choose. The
// rows of 1 ms put W at the bounds: W = 2 fo^2 Ms 2^s, at 1 MHz fo^2 = 5^12
// (28 bits), a span of 20 = 5 2^2 (Ms = 5, 3 bits), and A = 2^-k needs
// s = k - 51: W takes k - 19 bits, three limbs serving up to 95 and four
// up to 159. The chosen set's D + err there is 2^31.8 units, so
// (D + err) W lies just below 2^124 for k = 112, just above for k = 113 and
// above 2^127 and 2^128 for k = 116 and 117: the 128-bit path serves the
// first only (narrow: whether the chosen set's exact figures take it).
TEST(Closest, ArithmeticByTheDenominatorsBitsAndAllAgree) {
  const struct {
    double A, B, C, t_max;
    int path;
    int narrow; // -1: not asked
  } cases[] = {
      {1000, 0.5, -2, 0.048, 3, -1},  {1e-40, 0, 1, 0.048, 36, -1},
      {0, 1e-200, 2, 0.048, 36, -1},  {0, 0, 1e-300, 0.048, 36, -1},
      {-300, 40, 3, 0.048, 3, -1},    {0.0005, 2.6, -9, 0.048, 3, -1},
      {1e-20, 3, 1, 0.048, 4, -1},    {0, 1e-9, 1e-30, 0.048, 4, -1},
      {0x1p-112, 3, -1, 0.001, 3, 1}, {0x1p-113, 3, -1, 0.001, 3, 0},
      {0x1p-114, 3, -1, 0.001, 3, 0}, {0x1p-115, 3, -1, 0.001, 4, 0},
      {0x1p-116, 3, -1, 0.001, 4, 0}, {0x1p-117, 3, -1, 0.001, 4, 0},
      {0x1p-178, 3, -1, 0.001, 4, 0}, {0x1p-179, 3, -1, 0.001, 36, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.A);
    accu_data_t *accu = engine_for(ACCU_SIGNED, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_16000,
                                   ACCU_CHOICE_DEFAULT);
    accu_poly_t *f;
    int n;
    ASSERT_EQ(accu_poly(accu, 0, c.t_max, c.A, c.B, c.C, &f, &n), ACCU_RET_OK);
    // the first shifts, as digitizing reports them to the search
    static travok::first_shifts_t first[ACCU_MAX_POLYS];
    ASSERT_EQ(travok::_digitize_fragments(accu, first), ACCU_RET_OK);
    int32_t c_next = 0;
    for (int i = n - 1; i >= 0; i--) {
      travok::closest_input_t in = travok::_closest_input(accu, i, first[i], c_next);
      EXPECT_EQ(travok::_closest_limbs(&in), c.path);
      travok::closest_result_t fast, wide;
      ASSERT_EQ(travok::_choose_closest_fragment(&in, &fast, 0), ACCU_RET_OK);
      ASSERT_EQ(travok::_choose_closest_fragment(&in, &wide, 1), ACCU_RET_OK);
      EXPECT_EQ(fast.a, wide.a);
      EXPECT_EQ(fast.b, wide.b);
      EXPECT_EQ(fast.c, wide.c);
      EXPECT_EQ(fast.dev_max, wide.dev_max);
      EXPECT_EQ(fast.dev_min, wide.dev_min);
      if (c.narrow >= 0) {
        // the filter before the wide arithmetic, on the chosen set
        using W36 = travok::wide<36>;
        namespace closest = travok::closest;
        closest::problem_t<W36> P;
        closest::build(in, closest::scaling_of(in), nullptr, &P);
        closest::eval_t<W36> e;
        closest::evaluate(P, fast.a, fast.b, fast.c, &e);
        W36 xmax, xmin, xN;
        EXPECT_EQ(closest::exact_extremes_narrow(P, e, &xmax, &xmin, &xN), c.narrow == 1);
      }
      c_next = fast.c;
    }
  }
}

// ---- The filters: each decides where its error bound lets it, and
// declines to the exact path where it does not -------------------------

namespace closest = travok::closest;
using W3 = travok::wide<3>;

// The exact problem of the last fragment of a record, in three limbs; the
// record laid out and digitized as the closest sets take it (a curve beyond
// the span too, which they then refuse).
closest::problem_t<W3> problem_of(accu_sign_e sign, double range, double t_max, double A, double B,
                                  double C) {
  accu_data_t *accu = engine_for(sign, ACCU_PREC_ROUND, ACCU_CORR_AANDB, ACCU_STEP_32000,
                                 ACCU_CHOICE_MINIMAX, range);
  accu_poly_t *f;
  int n;
  accu_poly(accu, 0, t_max, A, B, C, &f, &n);
  static travok::first_shifts_t first[ACCU_MAX_POLYS];
  EXPECT_EQ(travok::_digitize_fragments(accu, first), ACCU_RET_OK);
  int last = accu->poly_no - 1;
  travok::closest_input_t in = travok::_closest_input(accu, last, first[last], 0);
  closest::problem_t<W3> P;
  closest::build(in, closest::scaling_of(in), nullptr, &P);
  return P;
}

// The largest |r(n)| W of a set over every step, added up anew at each.
W3 walked_dev(const closest::problem_t<W3> &P, int64_t a, int64_t b, int64_t c) {
  W3 worst = W3::zero();
  for (int64_t n = 0; n <= P.N; n++) {
    W3 e = (P.e2 * (n * n) + P.e1 * n) + P.e0;
    W3 r = e - mul128(P.W, closest::generated_at(a, b, closest::start_value(c), n));
    if (worst < abs(r))
      worst = abs(r);
  }
  return worst;
}

TEST(Closest, FiltersDecideWhereTheirBoundsLetThemAndDeclineElse) {
  // D of two sets: far apart the rounded figures decide; two sets of one
  // exact D (a flat curve exactly halfway between two steps of c, the flat
  // set from either) they cannot, and the exact figures find them equal.
  {
    SCOPED_TRACE("compare_dev");
    auto P = problem_of(ACCU_SIGNED, 8, 0.001, 0, 0, 0x1.0000002p-2);
    closest::eval_t<W3> lower, upper, far;
    closest::evaluate(P, 0, 0, INT64_C(1) << 26, &lower);
    closest::evaluate(P, 0, 0, (INT64_C(1) << 26) + 1, &upper);
    closest::evaluate(P, 0, 0, (INT64_C(1) << 26) + 5, &far);
    EXPECT_EQ(closest::compare_rounded(lower.dev, lower.err, far.dev, far.err), -1);
    EXPECT_EQ(closest::compare_dev(P, lower, far), -1);
    EXPECT_EQ(closest::compare_rounded(lower.dev, lower.err, upper.dev, upper.err), 0);
    EXPECT_EQ(closest::compare_dev(P, lower, upper), 0);
    EXPECT_TRUE(lower.exact && upper.exact);
    // 64 units above halfway (C one unit of 2^-54 more): the lower c's D
    // 128 units more, far within the rounded figures' error
    auto Q = problem_of(ACCU_SIGNED, 8, 0.001, 0, 0, 0x1.0000002000001p-2);
    closest::evaluate(Q, 0, 0, INT64_C(1) << 26, &lower);
    closest::evaluate(Q, 0, 0, (INT64_C(1) << 26) + 1, &upper);
    EXPECT_EQ(closest::compare_rounded(lower.dev, lower.err, upper.dev, upper.err), 0);
    EXPECT_EQ(closest::compare_dev(Q, lower, upper), 1);
  }
  // The curve against the span: well inside the rounded terms decide; at
  // +range (2^63 units, one above the top) they cannot, and the exact test
  // finds it within 2^32 of the span; the dip to -15 on +-10 is beyond.
  {
    SCOPED_TRACE("beyond_span");
    travok::closest_result_t res;
    auto inside = problem_of(ACCU_SIGNED, 10, 0.032, 1000, 0.5, -2);
    EXPECT_TRUE(closest::inside_by_rounding(inside));
    auto edge = problem_of(ACCU_SIGNED, 10, 0.032, 0, 0, 10);
    EXPECT_FALSE(closest::inside_by_rounding(edge));
    EXPECT_EQ(closest::beyond_span(edge, &res), 0);
    auto dip = problem_of(ACCU_SIGNED, 10, 0.032, 58593.75, -1875, 0);
    EXPECT_FALSE(closest::inside_by_rounding(dip));
    EXPECT_EQ(closest::beyond_span(dip, &res), -1);
    EXPECT_EQ(res.beyond_step, 16000);
  }
  // A figure's whole units: a fraction clear of 0 and 1 in the rounded
  // quotient decides; one within 2^-20 of an integer, or a quotient beyond
  // 2^40, goes to the exact products.
  {
    SCOPED_TRACE("units");
    int64_t t = 0;
    EXPECT_TRUE(closest::truncated_units(5.5L, &t));
    EXPECT_EQ(t, 5);
    EXPECT_FALSE(closest::truncated_units(5 + 0x1p-21L, &t));
    EXPECT_FALSE(closest::truncated_units(6 - 0x1p-21L, &t));
    EXPECT_FALSE(closest::truncated_units(0x1p41L + 0.5L, &t));
    auto P = problem_of(ACCU_SIGNED, 10, 0.032, 1000, 0.5, -2);
    EXPECT_EQ(closest::units_of(P, P.W * 5 + P.hW), 5);          // 5.5: the filter
    EXPECT_EQ(closest::units_of(P, P.W * 5 + W3::of(1)), 5);     // just above 5
    EXPECT_EQ(closest::units_of(P, P.W * 5 - W3::of(1)), 4);     // just below 5
    EXPECT_EQ(closest::units_of(P, -(P.W * 7) - W3::of(1)), -7); // toward 0
  }
  // The inner extreme's step: a clear curvature puts it next to the
  // increment's root; a curvature 2^-40 of its terms (7017.2 t^2, whose
  // second difference is 12345 2^20 (1 + 2^-40) units, against a =
  // 12345 2^20) leaves it in doubt, and the exact figures search it, as a
  // walk over every step finds: with b = a/2 + 100 the increment
  // k2 (2n + 1) + k1 = 0.0059 (2n + 1) - 100 changes sign near step 8475.
  {
    SCOPED_TRACE("curvature");
    double A = 12345 * 0x1p19 * 20e12 * 0x1p-64 * (1 + 0x1p-40);
    auto P = problem_of(ACCU_SIGNED, 10, 0.032, A, 0, 0);
    int64_t a = 12345 * (INT64_C(1) << 20), c = 7;
    closest::eval_t<W3> doubt, clear;
    closest::evaluate(P, a, a / 2 + 100, c, &doubt);
    EXPECT_EQ(doubt.v_lo, 0);
    EXPECT_EQ(doubt.v_hi, -1);
    closest::make_exact(P, &doubt);
    EXPECT_EQ(doubt.xdev, walked_dev(P, a, a / 2 + 100, c));
    closest::evaluate(P, 0, 0, c, &clear);
    EXPECT_FALSE(clear.v_lo == 0 && clear.v_hi == -1);
    closest::make_exact(P, &clear);
    EXPECT_EQ(clear.xdev, walked_dev(P, 0, 0, c));
  }
}

// The example ramp (examples/ramp.txt, travok's default limits): its largest
// deviation over every step, 1.66e-4 by default, is 1.97e-5 at best on the
// generator's grid (computed independently by the exact brute force of the
// model).
TEST(Closest, ExampleRampReachesTheBestOnTheGrid) {
  const double records[][5] = {
      {0.00, 0.05, 0, 0, 2000},      {0.05, 0.45, 5, 200, 0},      {0.45, 0.50, 85, 200, -2000},
      {0.50, 0.70, 90, 0, 0},        {0.70, 0.75, 90, 0, -2000},   {0.75, 1.60, 85, -200, 0},
      {1.60, 1.65, -85, -200, 2000}, {1.65, 1.75, -90, 0, 0},      {1.75, 1.80, -90, 0, 2000},
      {1.80, 2.20, -85, 200, 0},     {2.20, 2.25, -5, 200, -2000},
  };
  static accu_data_t accu;
  std::memset(&accu, 0, sizeof accu);
  ASSERT_EQ(accu_init(&accu, 90 + 90 / 100.0, 90 + 90 / 101.0, ACCU_SIGNED), ACCU_RET_OK);
  ASSERT_EQ(accu_maxstep_set(&accu, ACCU_STEP_32000), ACCU_RET_OK);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  double worst[2] = {0, 0};
  for (int choice = 0; choice < 2; choice++) {
    ASSERT_EQ(accu_choice_set(&accu, choice ? ACCU_CHOICE_MINIMAX : ACCU_CHOICE_DEFAULT),
              ACCU_RET_OK);
    for (const auto &r : records) {
      accu_poly_t *f;
      int n;
      ASSERT_EQ(accu_poly(&accu, r[0], r[1], r[4], r[3], r[2], &f, &n), ACCU_RET_OK);
      for (const accu_check_t &c : figures(&accu))
        worst[choice] = std::max(worst[choice], c.max_abs_dev);
    }
  }
  EXPECT_NEAR(worst[0], 1.659e-4, 0.001e-4);
  EXPECT_NEAR(worst[1], 1.973e-5, 0.001e-5);
}

} // namespace
