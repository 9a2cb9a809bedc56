// Engine set-up: constant tables, result-code texts, defaults, accu_init()
// and the four setters.
#include "accu_internal.h"

#include <cmath>

namespace travok {

const char *const accu_ret_str[ACCU_RET_MAX + 1] = {
    "OK",
    "Inconsistent or invalid parameter",
    "Invalid time intervall",
    "Invalid signedness",
    "Invalid maximal range",
    "Invalid polynome range (high)",
    "Invalid polynome range (low)",
    "Invalid accu object",
    "Invalid precision reduction type",
    "Invalid correction type",
    "Invalid accu initialization",
    "Too much fragments, fatal",
    "Invalid maximal step tag",
    "Unknown error",
};

const char *const accu_signedness[2] = {"SIGNED", "UNSIGNED"};

// Step period in seconds per frequency tag: 1 / (16 kHz) ... 1 / (2 MHz).
const double accu_step_sec[8] = {6.25e-05, 3.125e-05, 1.5625e-05, 8e-06,
                                 4e-06,    2e-06,     1e-06,      5e-07};

// Generator steps per fragment, per step tag.
const int accu_step[8] = {250, 500, 1000, 2000, 4000, 8000, 16000, 32000};

gl_data_t gl_data;

void _init_globaldata() {
  if (gl_data.init_done != 0)
    return;
  gl_data.prec = ACCU_PREC_ROUND;
  gl_data.corr = ACCU_CORR_AANDB;
  gl_data.maxstep = ACCU_STEP_16000;
  gl_data.minstep = ACCU_STEP_1000;
  gl_data.init_done = 1;
}

bool _is_ready(const accu_data_t *accu) {
  return accu->magic == ACCU_MAGIC && accu->done != 0;
}

} // namespace travok

using namespace travok;

const char *accu_strerror(accu_ret_e rc) {
  if (rc > ACCU_RET_INVALID_STEP)
    return accu_ret_str[ACCU_RET_MAX];
  return accu_ret_str[rc];
}

accu_ret_e accu_init(accu_data_t *accu, double range, double value_max, accu_sign_e sign_type) {
  if (accu == nullptr)
    return ACCU_RET_NULL_ACCU;
  accu->magic = ACCU_MAGIC;
  _init_globaldata();
  accu->prec = gl_data.prec;
  accu->corr = gl_data.corr;
  accu->maxstep = gl_data.maxstep;
  accu->minstep = gl_data.minstep;
  if (sign_type != ACCU_SIGNED && sign_type != ACCU_UNSIGNED)
    return ACCU_RET_INVALID_SIGN;
  // Written so that a NaN fails: it would pass every later range test and
  // turn every fixed-point conversion into nonsense. The span that the 64-bit
  // accumulator covers (twice the range for a signed interface) must be
  // finite, or there is no fixed-point unit and every value digitizes to 0.
  double span = sign_type == ACCU_SIGNED ? range + range : range;
  if (!(range > ACCU_EPS_0_D) || !(value_max > ACCU_EPS_0_D) || std::isinf(span))
    return ACCU_RET_INVALID_RANGE_MAX;
  if (value_max > range)
    return ACCU_RET_INVALID_RANGE_MAX;
  accu->range = range;
  accu->value_max = value_max;
  accu->sign_type = sign_type;
  accu->done = 1;
  return ACCU_RET_OK;
}

namespace {

// The setters test the value first, then the object, and write nothing on
// either failure.
template <typename E>
accu_ret_e set_setting(accu_data_t *accu, E accu_data_t::*field, E value, bool valid,
                       accu_ret_e invalid) {
  if (!valid)
    return invalid;
  if (accu == nullptr)
    return ACCU_RET_NULL_ACCU;
  accu->*field = value;
  return ACCU_RET_OK;
}

// Fragments of 1 ms to 32 ms; the 250 and 500 step tags have no place in the
// fragmentation cascade.
bool step_settable(accu_step_e step) {
  return step >= ACCU_STEP_1000 && step <= ACCU_STEP_32000;
}

} // namespace

accu_ret_e accu_prec_set(accu_data_t *accu, accu_prec_type_e prec) {
  return set_setting(accu, &accu_data_t::prec, prec, prec > ACCU_PREC_MIN && prec < ACCU_PREC_MAX,
                     ACCU_RET_INVALID_PREC);
}

accu_ret_e accu_corr_set(accu_data_t *accu, accu_corr_type_e corr) {
  return set_setting(accu, &accu_data_t::corr, corr, corr > ACCU_CORR_MIN && corr < ACCU_CORR_MAX,
                     ACCU_RET_INVALID_CORR);
}

accu_ret_e accu_maxstep_set(accu_data_t *accu, accu_step_e step) {
  return set_setting(accu, &accu_data_t::maxstep, step, step_settable(step), ACCU_RET_INVALID_STEP);
}

accu_ret_e accu_minstep_set(accu_data_t *accu, accu_step_e step) {
  return set_setting(accu, &accu_data_t::minstep, step, step_settable(step), ACCU_RET_INVALID_STEP);
}
