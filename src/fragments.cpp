// Time-range fragmentation: the interval becomes whole milliseconds, laid out
// greedily in fragments of 32, 16, 8, 4, 2 and 1 ms of 1 us generator steps.
#include "accu_internal.h"
#include "diag.h"

#include <cmath>

namespace travok {

accu_ret_e _sec2msec(double tminsec, double tmaxsec, int *msec) {
  if (tminsec > tmaxsec)
    return ACCU_RET_INVALID_INTERVALL;
  if (tminsec < ACCU_CMP_0_D && std::fabs(tminsec) > ACCU_EPS_0_D)
    return ACCU_RET_INVALID_INTERVALL;
  double sec = tmaxsec - tminsec;
  if (std::fabs(sec) < ACCU_EPS_0_D)
    return ACCU_RET_INVALID_INTERVALL;
  // Halves round away from zero. The test is written so that a NaN or an
  // infinite length (from non-finite bounds) fails as well as a rounded length
  // that an int cannot hold.
  double ms = std::round(sec * 1000.0);
  if (!(ms > 0.0 && ms < 2147483648.0))
    return ACCU_RET_INVALID_INTERVALL;
  *msec = static_cast<int>(ms);
  return ACCU_RET_OK;
}

namespace {

// The cascade: one stage per fragment length, longest first. A stage takes
// as many fragments of its length as fit in the remaining milliseconds.
struct stage_t {
  accu_step_e step;
  int divisor; // fragment length in ms
};
constexpr stage_t stages[] = {
    {ACCU_STEP_32000, 32}, {ACCU_STEP_16000, 16}, {ACCU_STEP_8000, 8},
    {ACCU_STEP_4000, 4},   {ACCU_STEP_2000, 2},   {ACCU_STEP_1000, 1},
};
constexpr int stage_count = sizeof stages / sizeof stages[0];

} // namespace

int _msec2polyfracs(int msec, accu_step_e maxstep, accu_step_e minstep, accu_poly_t *poly,
                    int *poly_no) {
  int rest = msec;
  int count = 0;
  double t = 0.0;
  *poly_no = 0;

  bool lines = !diag_off();
  if (lines)
    diag_line("count=", count, ", rest=", rest, "\n");

  // Enter at the stage of maxstep and fall through the shorter ones.
  int first = stage_count;
  for (int s = 0; s < stage_count; s++)
    if (stages[s].step == maxstep)
      first = s;
  if (first == stage_count)
    return ACCU_RET_INVALID_STEP;

  for (int s = first; s < stage_count; s++) {
    const stage_t &st = stages[s];
    if (minstep > st.step)
      return ACCU_RET_INVALID_STEP;
    count = rest / st.divisor;
    rest = rest % st.divisor;

    if (lines)
      diag_line("step=", static_cast<int>(st.step), ",count=", count, ",rest=", rest, "\n");

    accu_ret_e rc = _set_poly(poly, poly_no, count, st.step, &t);
    if (rc != ACCU_RET_OK)
      return rc;
    if (rest == 0)
      return ACCU_RET_OK;
  }
  return ACCU_RET_OK; // not reached: the 1 ms stage leaves no rest
}

accu_ret_e _set_poly(accu_poly_t *poly, int *poly_no, int count, accu_step_e step, double *t) {
  int no = *poly_no;
  bool lines = !diag_off();
  if (lines)
    diag_line("_set_poly: entry: poly_no=", no, ", count=", count, ",t=", recurring_t{*t}, "\n");

  // One record of the array always stays unused.
  if (no + count >= ACCU_MAX_POLYS)
    return ACCU_RET_INVALID_POLYNO;

  // The count of fragments laid out so far is i in the loop. The running
  // time is a sum, not index times length: its rounding is part of the
  // fragment times the polynomial is evaluated at.
  double time = *t;
  double step_sec = accu_step_sec[ACCU_FREQ_KHZ_1000];
  double step_length = static_cast<double>(accu_step[step]) * step_sec;
  for (int i = no; i < no + count; i++) {
    if (lines)
      diag_line("_set_poly: loop: poly_no=", i, ",count=", count, ",i=", i, "\n");

    accu_poly_t *frag = &poly[i];
    frag->stepnumber = static_cast<int8_t>(step);
    frag->frequency = static_cast<int8_t>(ACCU_FREQ_KHZ_1000);
    frag->step_sec = step_sec;
    frag->t0 = time;
    time = time + step_length;
    frag->t1 = time;
  }
  *t = time;
  if (count > 0)
    *poly_no = no + count;

  if (lines)
    diag_line("_set_poly: exit: poly_no=", *poly_no, ",t=", recurring_t{*t}, "\n");
  return ACCU_RET_OK;
}

} // namespace travok

accu_ret_e accu_interval_msec(double t_min, double t_max, int *msec) {
  if (msec == nullptr)
    return ACCU_RET_WRONG_PARAM;
  return travok::_sec2msec(t_min, t_max, msec);
}
