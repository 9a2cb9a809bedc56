// travok's own parameter sets for a record, as the figures that record lines
// are held against: lines pass where they deviate no farther from the curve
// than what travok itself writes with the same options. And where they do
// not, the settings under which travok would have written them.
#ifndef TRAVOK_OWN_SETS_H
#define TRAVOK_OWN_SETS_H

#include "polyfile.h"
#include "settings.h"
#include "travokDR.h"

#include <cstdint>
#include <memory>
#include <string>

// One fragment of travok's own: where it lies in the record (nanoseconds
// from the interval's start), its set and its largest deviation over every
// step.
struct own_fragment_t {
  int64_t start_ns, end_ns;
  accu_params_t params;
  double figure;
};

struct own_sets_t {
  bool refused = false; // travok refuses the record: no set to hold lines against
  accu_refusal_t why{};
  int count = 0;
  std::unique_ptr<own_fragment_t[]> at{new own_fragment_t[ACCU_MAX_POLYS]};
};

// One step of c, 2^32 accumulator units, in the polynomial's unit: the
// finest a fragment's start can be set, and so the slack a set of the same
// curve may differ by at a step (2 * range / 2^32 signed, range / 2^32
// unsigned).
double c_step(accu_sign_e sign, double range);
// One accumulator unit: 2 * range / 2^64 signed, range / 2^64 unsigned.
double accumulator_unit(accu_sign_e sign, double range);

// The range for which a record line's c (its bits, read as the interface
// `sign` reads them) starts the generator at `exact`, in fewest digits:
// false where c is too small to tell it (a few hundred steps) or of the
// other sign.
bool range_of_c(int32_t c, double exact, accu_sign_e sign, double *range);

// Converts `rec` as travok does with `settings` and the file's `limits`
// on `accu` (any engine object, cleared once), and checks every fragment it
// makes with `flags` (accu_check_fragment()). A refusal is a result
// (out->refused), not a failure; the return is another code, else OK.
accu_ret_e own_sets_of(accu_data_t *accu, const file_limits_t &limits,
                       const conversion_settings_t &settings, const poly_record_t &rec, int flags,
                       own_sets_t *out);

// The largest figure of the own fragments that overlap [start_ns, end_ns)
// in time: a record line of another fragmentation is held against every
// set of travok's that plays while it does.
double own_figure_over(const own_sets_t &own, int64_t start_ns, int64_t end_ns);

// A record line as checked: its set and its start, in steps of its own
// period from the interval's start.
struct line_set_t {
  accu_params_t params;
  int64_t start_step;
};

// Record lines that are not as travok writes them, and what is known to
// explain them: every record read so far and its lines.
struct explain_input_t {
  const poly_record_t *records; // in the file's order
  int record_count;
  const int *first_line; // each record's first line in `lines`; [record_count]: the end
  const line_set_t *lines;
  bool complete;                  // the last record's lines fill it
  file_limits_t limits;           // as the given settings make them of the header
  conversion_settings_t settings; // as given
  int flags;                      // for accu_check_fragment()
  // A line whose c is large and the exact value where it starts: c times
  // 2^32 accumulator units is that value within a few steps of c, which
  // tells the range the lines were made with.
  bool has_sample;
  int32_t sample_c;
  double sample_exact;
};

// Which of the plausible other settings makes travok write exactly these
// lines for every record, or lines they match within a step of c: the
// other signedness, the file's own range (where -r was given) and the range
// the sample's c tells, -z or not, -n or not, another -i, --minimax or not;
// with the file's own -m or a larger one where a record is refused for a
// value beyond it. The text ends the message that names the first fragment
// that is worse, e.g. "travok writes exactly these lines with -r 100".
std::string explain_lines(accu_data_t *accu, const explain_input_t &in);

#endif
