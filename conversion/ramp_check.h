// Checking a ramp fragment by fragment: what the generator plays at every
// step against the exact curve, gathered per fragment, per record and for
// the whole file. travok-check feeds it fragments, either as travok makes
// them or as record lines say they are.
#ifndef TRAVOK_RAMP_CHECK_H
#define TRAVOK_RAMP_CHECK_H

#include "polyfile.h"
#include "settings.h"
#include "travokDR.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

// A fragment's verdict, in increasing severity: off the file's timeline
// (when that fails the check), worse than travok's own set for it, beyond
// the tolerance, the curve beyond the permitted span, the accumulator
// wrapping.
enum check_status_e {
  CHECK_OK,
  CHECK_TIMELINE,
  CHECK_WORSE,
  CHECK_TOLERANCE,
  CHECK_EXCURSION,
  CHECK_WRAP
};
const char *check_status_name(check_status_e status);

// No bound for a fragment (checker_fragment()): it cannot be worse.
inline constexpr double NO_BOUND = std::numeric_limits<double>::quiet_NaN();

// Where the generator's timeline and the file's part at a record. The
// generator plays the records back to back, each for its length rounded to
// whole milliseconds; the file gives every record its own t_min and t_max.
struct timeline_report_t {
  int msec;            // the milliseconds the generator plays (0: interval refused)
  double played_t_min; // where it starts the record, on the file's time axis: the
                       // file's first t_min plus the milliseconds of the records before
  bool gap;            // t_min is not exactly the previous record's t_max
  double gap_size;     // t_min - that t_max: above 0 a gap, below 0 an overlap
  bool not_whole;      // the length is not a whole number of milliseconds
  double length_off;   // then the played length less the file's, in seconds, else 0
  double drift;        // length_off of this record and every one before, added up
};

// Whether a record's timeline differs from the file's.
inline bool timeline_differs(const timeline_report_t &t) {
  return t.gap || t.not_whole;
}

struct fragment_report_t;
// The time of a fragment's step, in seconds from its record's interval start.
double fragment_time(const fragment_report_t &f, int step);

// One fragment, with everything known about it once the next one (or the
// end of the file) has come. Times are seconds from its record's interval
// start; values are in the polynomial's unit. The hand-over is what the
// generator adds to the curve where it loads the next set: within a record
// the curve is continuous, between records it jumps as the file says.
struct fragment_report_t {
  int line;              // the record's line in the polynomial file
  double t_min;          // the record's interval start, in seconds
  int fragment;          // from 0 within the record
  double t0, t1;         // its start and end
  accu_params_t params;  // what the generator receives
  accu_curve_t curve;    // what it is checked against
  accu_check_t figures;  // whole-fragment figures
  double played_t_min;   // the generator's start of the record (timeline_report_t)
  double bound;          // what its largest deviation is held against, or NO_BOUND
  bool worse;            // its largest deviation is beyond the bound
  bool has_handover;     // false for the file's last fragment
  double handover;       // the generator's jump to the next fragment less the curve's
  double source_jump;    // the curve's: next exact start - this exact end (0 in a record)
  check_status_e status; // wrap, excursion, tolerance or ok
};

// One record of the polynomial file, once all its fragments are known.
struct record_report_t {
  int line;
  double t_min, t_max; // as the engine got them (seconds)
  int fragments;
  double max_abs_dev;  // over every step of every fragment
  int fragment_at_max; // where: the fragment
  double t_at_max;     // and the time, from the interval's start
  double max_end_dev;  // largest |deviation| at fragment ends (end values) only
  double max_handover; // largest |hand-over| to the next fragment
  double source_jump;  // the curve's jump from its end to the next record's start
  timeline_report_t timeline;
  check_status_e status; // the worst of its fragments
};

struct checker_sink_t {
  void *context;
  void (*fragment)(void *context, const fragment_report_t &f); // any may be null
  void (*record)(void *context, const record_report_t &r);
  // A line for standard error naming a wrap or an excursion.
  void (*problem)(void *context, const char *text);
};

// The fragments of one record, in room for the most a record can have;
// a slot is written whole when it is taken, so none is cleared before.
struct fragment_list_t {
  std::unique_ptr<fragment_report_t[]> at{new fragment_report_t[ACCU_MAX_POLYS]};
  int count = 0;

  bool empty() const {
    return count == 0;
  }
  fragment_report_t &back() {
    return at[count - 1];
  }
  fragment_report_t &take() {
    return at[count++];
  }
};

// The running state of a check. Memory holds two records' fragments at most
// (2 x 2047): everything else is handed on as it is known.
struct checker_t {
  checker_sink_t sink;
  double tolerance; // negative: none
  int flags;        // for accu_check_fragment()
  // Set after checker_init(): a record off the file's timeline fails the
  // check (its fragments are at least CHECK_TIMELINE).
  bool strict_timeline = false;

  // The interface the fragments are checked on, once the file's header
  // has given its limits (checker_interface()).
  bool has_interface = false;
  accu_sign_e sign = ACCU_SIGNED;
  double range = 0, value_max = 0;

  // The record being gathered, and the one before it, whose last fragment
  // waits for the next fragment's start.
  fragment_list_t current;
  record_report_t current_record;
  fragment_list_t pending;
  record_report_t pending_record;
  bool has_pending = false;

  // The whole file so far.
  int records = 0;
  long long fragments = 0;
  double max_abs_dev = 0;
  int line_at_max = 0;
  int fragment_at_max = 0;
  double t_at_max = 0;     // from the interval's start of that record,
  double t_min_at_max = 0; // whose t_min this is
  double max_handover = 0;
  double max_source_jump = 0; // largest |source_jump|
  check_status_e status = CHECK_OK;
  bool failed = false; // a fragment that could not be checked at all

  // The record whose refusal ended the check (as it ends travok's
  // conversion): its line, its interval as read, the engine's reason. The
  // check has then done its work up to that record.
  bool refused = false;
  int refused_line = 0;
  double refused_t_min = 0, refused_t_max = 0;
  accu_refusal_t refusal{};

  // Fragments held against travok's own sets (record lines without a
  // tolerance), and those that are worse.
  bool held = false;
  long long worse = 0;

  // The generator's timeline so far: the file's first t_min, the
  // milliseconds played, the drift of lengths that are not whole, the last
  // record's t_max, and the findings.
  bool timeline_started = false;
  double first_t_min = 0;
  int64_t played_ms = 0;
  double drift = 0;
  double last_t_max = 0;
  int gaps = 0, overlaps = 0, lengths_not_whole = 0;
};

void checker_init(checker_t *c, const checker_sink_t &sink, double tolerance, int flags);

// The interface of the file's limits and the signedness, for the summary.
void checker_interface(checker_t *c, const file_limits_t &limits, accu_sign_e sign);

// Starts a record of the polynomial file: its line and interval (seconds),
// and where it lies on the generator's timeline.
//
// The record starts where the previous one ended when its t_min equals
// that t_max exactly, as doubles: the generator plays it right after the
// previous one, and any difference at all is the file's, so none is
// forgiven. Its length is whole when (t_max - t_min) * 1000 lies within
// 2^-50 * 1000 * (|t_min| + |t_max|) ms of the milliseconds the generator
// plays: the decimal text of a bound reads as a double within 2^-53 of it
// relative (and a microsecond-based one, divided by 1e6, within twice
// that), the difference and the product round once each, by 2^-53 of a
// length that is at most |t_min| + |t_max|; four roundings of 2^-53 of
// |t_min| + |t_max| bound the error, and the tolerance is twice that. A
// length written as whole milliseconds is thus never taken for another;
// one that is not, by more than about 1e-13 of its bounds, is.
void checker_record(checker_t *c, int line, double t_min, double t_max);

// Checks the next fragment of the record: its parameter set and its start
// (`start_step` steps of its period after the interval's start) on the
// interface of `curve`. A fragment whose largest deviation is beyond
// `bound` (negative infinity: every one is) is worse, unless the checker
// has a tolerance, which then decides. Returns the check's code; on a
// failure nothing of the fragment is kept.
accu_ret_e checker_fragment(checker_t *c, const accu_params_t &params, const accu_curve_t &curve,
                            double bound = NO_BOUND);

// Ends the record; its report follows once the next record's first
// fragment is known, or at checker_finish().
void checker_end_record(checker_t *c);

// Hands on what is still held back: the last record has no hand-over.
void checker_finish(checker_t *c);

// The last line of a check: "checked N records, M fragments: largest
// deviation ... at line L, t=T; largest hand-over H; largest source jump J;
// STATUS", then "; refused: line L: CODE; REASON, fragment F, t=T, value V"
// where a refused record ended it, or else "; input error" where the input
// stopped it (`complete` false); without a newline.
std::string checker_summary_line(const checker_t &c, bool complete);

// A record line whose c is the largest as the interface reads it (|c|
// signed, c unsigned), and the exact value where it starts: c times 2^32
// accumulator units is that value within a few steps of c, which tells the
// range and signedness a line was made with.
struct c_sample_t {
  bool present = false;
  uint32_t size = 0;
  int32_t c = 0;
  double exact = 0;
  long long line = 0; // as the caller counts them
};
// Keeps the line `line` of set `p` on `curve` where its c is larger than
// the sample's so far.
void keep_larger_sample(c_sample_t *s, const accu_params_t &p, const accu_curve_t &curve,
                        long long line);

// The generator's timeline against the file's, once records were started
// (timeline_started): "timeline: as the file's: ..." or the gaps, overlaps
// and lengths not whole milliseconds, the drift and where the generator
// ends against the file's last t_max (and that --strict-timeline fails
// them, where the checker's strict_timeline is set), without a newline.
std::string checker_timeline_line(const checker_t &c);

// Where a refusal lies, as its messages name it: ", fragment F, t=T, value
// V", or nothing where no single fragment is meant.
std::string refusal_place(const accu_refusal_t &why);

// Checks the first `n` fragments of the record the engine object holds, as
// one record of the file, until one cannot be checked (named through the
// sink); false then.
bool checker_engine_record(checker_t *c, const accu_data_t *accu, const poly_record_t &rec, int n);

// ---- The two ways to feed a checker -----------------------------------
// Both name every problem of the input through the checker's sink and
// return 0, or 1 when the input stopped them (an input error or, for the
// conversion, a refused record).

// Converts the polynomial file open at `fp` (its name `file`) as travok
// does with `settings`, silently, and checks every fragment it makes. A
// record refused because a fragment's accumulator wraps is checked up to
// that fragment, which names it.
int check_conversion(FILE *fp, const char *file, const conversion_settings_t &settings,
                     checker_t *checker);

// Checks the record lines read from `lines` (its name `lines_name`, in
// messages) against the polynomial file open at `fp`: each record of the
// file takes record lines until their steps fill its length. A malformed
// line, steps that run beyond a record, too few or too many lines stop it.
// Without a tolerance every line is held against travok's own sets for its
// record with `settings` (own_sets.h): it is worse when its largest
// deviation exceeds the largest of the own sets that overlap it in time by
// more than a step of c. The first worse fragment is named, with what
// explains it. The engine's progress lines go where the thread's go.
int check_record_lines(FILE *fp, const char *file, FILE *lines, const char *lines_name,
                       const conversion_settings_t &settings, checker_t *checker);

#endif
