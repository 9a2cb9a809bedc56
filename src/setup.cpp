// Engine set-up: constant tables, result-code texts, defaults, accu_init()
// and the five setters (reduction, correction, longest and shortest
// fragment, choice of the parameter set).
#include "accu_internal.h"

#include <cmath>
#include <iterator>
#include <mutex>

namespace travok {

// The message of every result code, each row labelled with its code; the
// last row serves every code beyond the table.
struct accu_ret_text_t {
  accu_ret_e code;
  const char *text;
};
constexpr accu_ret_text_t accu_ret_str[ACCU_RET_MAX + 1] = {
    {ACCU_RET_OK, "OK"},
    {ACCU_RET_WRONG_PARAM, "Inconsistent or invalid parameter"},
    {ACCU_RET_INVALID_INTERVALL, "Invalid time intervall"},
    {ACCU_RET_INVALID_SIGN, "Invalid signedness"},
    {ACCU_RET_INVALID_RANGE_MAX, "Invalid maximal range"},
    {ACCU_RET_INVALID_POLY_RANGE_HIGH, "Invalid polynome range (high)"},
    {ACCU_RET_INVALID_POLY_RANGE_LOW, "Invalid polynome range (low)"},
    {ACCU_RET_NULL_ACCU, "Invalid accu object"},
    {ACCU_RET_INVALID_PREC, "Invalid precision reduction type"},
    {ACCU_RET_INVALID_CORR, "Invalid correction type"},
    {ACCU_RET_INVALID_ACCU, "Invalid accu initialization"},
    {ACCU_RET_INVALID_POLYNO, "Too much fragments, fatal"},
    {ACCU_RET_INVALID_STEP, "Invalid maximal step tag"},
    {ACCU_RET_MAX, "Unknown error"},
};

namespace {

// Every row stands at its code's index, so the lookup is an index.
constexpr bool rows_in_code_order() {
  for (size_t i = 0; i < std::size(accu_ret_str); i++)
    if (accu_ret_str[i].code != i)
      return false;
  return true;
}
static_assert(std::size(accu_ret_str) == ACCU_RET_MAX + 1, "one message per code, and the bound");
static_assert(rows_in_code_order(), "a message row out of its code's place");

std::once_flag defaults_once;

} // namespace

const char *const accu_signedness[2] = {"SIGNED", "UNSIGNED"};

// Step period per frequency tag in seconds: the correctly rounded quotient
// of accu_step_nsec by 1e9 (the compiler divides exactly), so that every
// place reckons with one period.
namespace {
constexpr double seconds_of(int64_t ns) {
  return static_cast<double>(ns) / 1e9;
}
} // namespace
const double accu_step_sec[8] = {seconds_of(accu_step_nsec[0]), seconds_of(accu_step_nsec[1]),
                                 seconds_of(accu_step_nsec[2]), seconds_of(accu_step_nsec[3]),
                                 seconds_of(accu_step_nsec[4]), seconds_of(accu_step_nsec[5]),
                                 seconds_of(accu_step_nsec[6]), seconds_of(accu_step_nsec[7])};
static_assert(seconds_of(1000) == 1e-06 && seconds_of(62500) == 6.25e-05 &&
                  seconds_of(15625) == 1.5625e-05 && seconds_of(500) == 5e-07,
              "the periods in seconds are the nearest doubles");

// Generator steps per fragment, per step tag.
const int accu_step[8] = {250, 500, 1000, 2000, 4000, 8000, 16000, 32000};

gl_data_t gl_data;

// Two threads may make their first accu_init() at once: the record is
// filled by exactly one of them, and both read it only after that.
void _init_globaldata() {
  std::call_once(defaults_once, [] {
    gl_data.prec = ACCU_PREC_ROUND;
    gl_data.corr = ACCU_CORR_AANDB;
    gl_data.maxstep = ACCU_STEP_16000;
    gl_data.minstep = ACCU_STEP_1000;
    gl_data.init_done = 1;
  });
}

bool _is_ready(const accu_data_t *accu) {
  return accu->magic == ACCU_MAGIC && accu->done != 0;
}

} // namespace travok

using namespace travok;

const char *accu_strerror(accu_ret_e rc) {
  constexpr size_t rows = std::size(accu_ret_str);
  size_t row = rc < rows ? static_cast<size_t>(rc) : rows - 1;
  return accu_ret_str[row].text;
}

const char *accu_version(void) {
  return ACCU_VERSION_STRING;
}

accu_ret_e accu_limits_check(double range, double value_max, accu_sign_e sign_type) {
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
  return ACCU_RET_OK;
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
  accu->choice = ACCU_CHOICE_DEFAULT;
  accu_ret_e rc = accu_limits_check(range, value_max, sign_type);
  if (rc != ACCU_RET_OK)
    return rc;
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

int accu_steps_of(accu_step_e tag) {
  return tag <= ACCU_STEP_32000 ? accu_step[tag] : 0;
}

int64_t accu_step_ns(accu_freq_e frequency) {
  return frequency <= ACCU_FREQ_KHZ_2000 ? accu_step_nsec[frequency] : 0;
}

accu_ret_e accu_refusal_of(const accu_data_t *accu, accu_refusal_t *out) {
  if (accu == nullptr)
    return ACCU_RET_NULL_ACCU;
  if (out == nullptr)
    return ACCU_RET_WRONG_PARAM;
  *out = accu->refusal;
  // A cleared object that no accu_poly() has seen holds zeros: fragment 0
  // would name a fragment.
  if (out->reason == ACCU_REFUSAL_NONE)
    out->fragment = -1;
  return ACCU_RET_OK;
}

const char *accu_refusal_text(accu_refusal_e reason) {
  static const char *const texts[ACCU_REFUSAL_MAX] = {
      "accepted",
      "the object is not initialised",
      "the interval is backwards, negative, shorter than 0.5 ms, too long or not a number",
      "the shortest fragment is longer than the longest",
      "more than 2047 fragments",
      "a value at a fragment end is not a number",
      "a value at a fragment end is below 0",
      "a value at a fragment end is beyond the largest magnitude",
      "a step coefficient is beyond the generator",
      "the accumulator leaves its span above",
      "the accumulator leaves its span below",
      "the signedness is invalid",
      "the exact curve leaves the accumulator's span",
  };
  return reason < ACCU_REFUSAL_MAX ? texts[reason] : "unknown reason";
}

accu_ret_e accu_choice_set(accu_data_t *accu, accu_choice_e choice) {
  return set_setting(accu, &accu_data_t::choice, choice, choice < ACCU_CHOICE_MAX,
                     ACCU_RET_WRONG_PARAM);
}
