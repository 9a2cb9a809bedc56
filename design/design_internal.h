// What the design's files share among themselves: sizes, the grid, errors
// with their messages, and the kinds' entry points. Not installed.
#ifndef TRAVOK_DESIGN_INTERNAL_H
#define TRAVOK_DESIGN_INTERNAL_H

#include "travok_design.h"

#include <gmpxx.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <limits>
#include <string>
#include <vector>

namespace design_detail {

// A number the description does not give, or a figure a refusal does not
// state.
constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();

// Generator steps per millisecond and per second, for a step's index turned
// into its time (j / STEPS_PER_SECOND, exact for every step of a design).
constexpr int64_t STEPS_PER_MS = DESIGN_STEPS_PER_MS;
constexpr double STEPS_PER_SECOND = 1000.0 * STEPS_PER_MS;
// The longest design, in ms (about 11.6 days); times stay exact integers and
// far inside what a double holds exactly.
constexpr int64_t MAX_DESIGN_MS = 1000000000;
// The most pieces a design may have.
constexpr size_t MAX_PIECES = 2000000;
// The longest ramp, in ms (1000 s): a ramp held back by the voltage slows
// without end as the limit comes near R times its values, and finding it
// takes a time that grows with its length.
constexpr int64_t MAX_RAMP_MS = 1000000;
// How far a segment's stated start (a table's first point, a polynomial's
// C) may be from the value the curve stands at, in units in the last place
// of the larger bound: the curve's value as evaluated is within a few of
// them of the exact one (each piece's end rounds a handful of times, and
// each segment lands on its end value as evaluated), so a start within 16
// is the same value rounded; anything farther is another value.
constexpr double JOIN_ULPS = 16;
// The quadratics of approximated kinds are each one fragment's worth at
// most: a generator fragment is at most DESIGN_LONGEST_FRAGMENT_MS.
constexpr int64_t MAX_APPROX_PIECE_MS = DESIGN_LONGEST_FRAGMENT_MS;

inline double seconds_of(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}

// A whole count of ms from a figure computed in floating point (truncated),
// held within [lo, hi] before the conversion: a figure beyond int64_t's
// range (a tolerance of 1e50 asks for pieces of 1e16 s) or NaN would be
// undefined behaviour there. NaN gives lo.
template <class F> int64_t whole_ms(F ms, int64_t lo, int64_t hi) {
  if (!(ms >= static_cast<F>(lo)))
    return lo;
  if (ms >= static_cast<F>(hi))
    return hi;
  return static_cast<int64_t>(ms);
}

// Whether `seconds` is a whole number of ms (within a nanosecond, which is
// what the decimal notation of a grid time leaves); the ms in *ms, or the
// grid times on either side in *below and *above. False also for a negative,
// non-finite or too large time (*ms then -1).
bool grid_ms(double seconds, int64_t *ms, int64_t *below, int64_t *above);

// A number in messages and texts: the shortest form that reads back as the
// same double.
std::string num(double v);

// The word of a segment's records: its name, or its kind and its number
// from 1 ("ramp-2").
std::string segment_word(const design_description_t &d, int segment);

// The line of a segment's key, or of the segment when the key has none.
int key_line(const design_segment_t &s, const std::string &key);
// The line of a top-level key ("bounds", "limits.rate"), or 0.
int top_line(const design_description_t &d, const std::string &key);

// A refusal. `segment` from 0, or -1 outside any segment. The message is
// "SOURCE:LINE: segment N (WORD, KIND): TEXT", with the parts that apply;
// `value` and `limit` are the figures the text states (NaN: none).
design_error_t fail(const design_description_t &d, design_error_kind_e kind, int segment,
                    const std::string &key, int line, const std::string &text,
                    double value = NOT_GIVEN, double limit = NOT_GIVEN);

// A refusal in a segment whose kind is not known, missing or not one of
// the kinds: named by its number, its name if it has one and the kind as
// written (`kind` empty when there is none), "segment 2 (rise, platau)".
design_error_t fail_unknown_kind(const design_description_t &d, design_error_kind_e kind,
                                 int segment, const std::string &name, const std::string &kind_text,
                                 const std::string &key, int line, const std::string &text);

// design_check()'s checks of the keys outside the segments: the bounds,
// the start, the tolerance, the limits, the load, the converter.
design_error_t design_check_top(const design_description_t &d);

// Of `candidates`, the one nearest to `word` when it is near enough to be
// what was meant (a letter or two off, swapped letters counting as one), or
// null: what an unknown key or kind suggests.
const char *nearest(const std::string &word, const char *const *candidates, size_t count);

// The unit's name for messages: the description's, or "unit".
std::string unit_of(const design_description_t &d);

// ---- The kinds -------------------------------------------------------------

// The function an approximated segment's pieces follow, t in seconds from
// the segment's start: the designed function, as the sine, cosine, s-curve
// or exponential the description names, from the value the segment starts
// at (v0); or, for a channel that follows another, a function given by its
// values at the generator's steps (`follow`).
struct design_function_t {
  // A function known at the generator's steps alone: its value at step j
  // (1 us steps from the segment's start), a name for messages, and the
  // magnitude of its terms (for the room its evaluation's rounding takes).
  struct sampled_t {
    double (*at)(const void *context, int64_t step);
    const void *context;
    const char *what; // "the function this channel follows", say
    double scale;
  };

  design_kind_e kind;
  double v0;               // the value the segment starts at
  double to;               // s-curve, exponential
  double amplitude, omega; // sine, cosine: rad/s
  double period;           // s
  double T;                // s: the segment's duration
  double tau;              // exponential
  bool window;
  const sampled_t *follow = nullptr; // set: the function is this one

  // The window over the first and last period: sin^2 rising over the first,
  // falling over the last; a single cycle under sin^2(pi t / period). In
  // double, or in long double (F) where the function is evaluated anew
  // more closely: pi and the angular frequency 2 pi / period in F.
  template <class F> F w(F t) const {
    const F pi = std::numbers::pi_v<F>;
    if (!window)
      return 1;
    if (T <= period * 1.5) {
      F s = std::sin(pi * t / F(T));
      return s * s;
    }
    if (t < F(period)) {
      F s = std::sin(pi * t / (2 * F(period)));
      return s * s;
    }
    if (t > F(T) - F(period)) {
      F s = std::sin(pi * (F(T) - t) / (2 * F(period)));
      return s * s;
    }
    return 1;
  }
  double w_rate(double t) const {
    if (!window)
      return 0;
    if (T <= period * 1.5)
      return std::numbers::pi / T * std::sin(2 * std::numbers::pi * t / T);
    if (t < period)
      return std::numbers::pi / (2 * period) * std::sin(std::numbers::pi * t / period);
    if (t > T - period)
      return -std::numbers::pi / (2 * period) * std::sin(std::numbers::pi * (T - t) / period);
    return 0;
  }
  template <class F> F value_as(F t) const {
    const F om = F(2) * std::numbers::pi_v<F> / F(period);
    switch (kind) {
    case KIND_SINE:
      return F(v0) + F(amplitude) * w(t) * std::sin(om * t);
    case KIND_COSINE:
      return F(v0) + F(amplitude) * w(t) * (1 - std::cos(om * t));
    case KIND_S_CURVE: {
      F s = t / F(T);
      return F(v0) + (F(to) - F(v0)) * (s * s * (F(3) - F(2) * s));
    }
    default:
      return F(to) + (F(v0) - F(to)) * std::exp(-t / F(tau));
    }
  }
  double value(double t) const {
    return value_as<double>(t);
  }
  // The value at the generator's step j from the segment's start.
  double at_step(int64_t j) const {
    if (follow != nullptr)
      return follow->at(follow->context, j);
    return value(static_cast<double>(j) / (1000.0 * DESIGN_STEPS_PER_MS));
  }
  double rate(double t) const {
    switch (kind) {
    case KIND_SINE:
      return amplitude * (w_rate(t) * std::sin(omega * t) + w(t) * omega * std::cos(omega * t));
    case KIND_COSINE:
      return amplitude *
             (w_rate(t) * (1 - std::cos(omega * t)) + w(t) * omega * std::sin(omega * t));
    case KIND_S_CURVE: {
      double s = t / T;
      return (to - v0) * (6.0 * s * (1.0 - s)) / T;
    }
    default:
      return -(v0 - to) / tau * std::exp(-t / tau);
    }
  }
  // Where the segment is meant to end: whole cycles come back to v0.
  double end_value() const {
    if (follow != nullptr)
      return at_step(std::llround(T * 1000.0) * DESIGN_STEPS_PER_MS);
    switch (kind) {
    case KIND_SINE:
    case KIND_COSINE:
      return v0;
    case KIND_S_CURVE:
      return to;
    default:
      return value(T);
    }
  }
  // At rest at both ends: the s-curve, the cosine, and a windowed sine.
  bool at_rest() const {
    return follow == nullptr && (kind == KIND_S_CURVE || kind == KIND_COSINE || window);
  }
  double scale() const {
    if (follow != nullptr)
      return follow->scale;
    double s = std::fabs(v0);
    if (kind == KIND_S_CURVE || kind == KIND_EXPONENTIAL)
      s += std::fabs(to) + std::fabs(v0 - to);
    else
      s += std::fabs(amplitude) * (2 + omega * T);
    return s;
  }
};

// The function is evaluated with libm's sin, cos and exp (within an ulp or
// two) of an argument rounded from t: an error of a few units in the last
// place of its terms' magnitude, |v0| + |to| + |amplitude| (1 + omega t)
// (the argument's rounding grows with it). The tolerance is met within
// FUNCTION_ULPS of that, for another evaluation of the same function.
constexpr double FUNCTION_ULPS = 16;

// The function of segment `segment` from v0 over `total` ms, going to `to`
// (its own, or where a landing moved it).
design_function_t segment_function(const design_description_t &d, int segment, double v0,
                                   int64_t total, double to);

// Where the curve stands when a segment starts.
struct cursor_t {
  int64_t k;    // ms from the design's start
  double value; // the last piece's end value as it evaluates it
  double rate;  // and its end rate (0 at the start: from rest)
};

// Appends a quadratic piece of `ms` milliseconds, split where a record would
// hold more than DESIGN_FRAGMENTS_PER_RECORD fragments; moves the cursor to
// its end.
void add_piece(std::vector<design_piece_t> *pieces, cursor_t *at, int segment, int64_t ms, double c,
               double b, double a, int64_t longest_record_ms);

// Splits every piece that spans one of `breaks` (ms from the design's
// start) there, and numbers the pieces of each segment anew.
void split_pieces_at(std::vector<design_piece_t> *pieces, const std::vector<int64_t> &breaks);

// Whether the rate jumps from `before` to `after` by more than their
// rounding: a jump the report names.
bool rate_jumps(const design_description_t &d, double before, double after);

// The end value and end rate of a piece, as the next piece starts from them.
double piece_end_value(const design_piece_t &p);
double piece_end_rate(const design_piece_t &p);

// One ramp: to `to`, from the rate the curve has (take_over) or from rest,
// ending with `end_rate`.
struct ramp_goal_t {
  double to;
  bool take_over;
  double end_rate;
};
// What the report tells of it.
struct ramp_outcome_t {
  std::string limited_by;   // "rate", "acceleration", "voltage", "grid", joined by ", "
  int64_t unloaded_ms = -1; // the least total without the load; -1: no load
  double max_error = 0;     // of an exponential phase to the exponential
};

// Ramps already designed in this run, by everything they depend on: a
// cycle repeats its ramps (the magnet's seven rises and seven falls).
struct ramp_key_t {
  double from, to, r0, r1, rate, acc, dec, lower, upper, tolerance;
  int64_t longest_record_ms;
  bool operator==(const ramp_key_t &) const = default;
};
struct ramp_cache_t {
  struct entry_t {
    ramp_key_t key;
    std::vector<design_piece_t> pieces; // from ms 0
    ramp_outcome_t outcome;
  };
  std::vector<entry_t> entries;
};

// A ramp's pieces within the segment's limits, appended (ramp.cpp).
design_error_t ramp_pieces(const design_description_t &d, int segment, const ramp_goal_t &goal,
                           cursor_t *at, std::vector<design_piece_t> *pieces,
                           int64_t longest_record_ms, ramp_outcome_t *outcome, ramp_cache_t *cache);

// What the conversion for a converter may add to a piece's deviation from
// the designed function, for a design made for a converter (present): the
// budget an approximated piece leaves it. The default set of a fragment of
// l seconds starts up to a step of c below its curve (c is the upper half
// of the start value, cut), and its 16-bit b and a are each off by at most
// rho of themselves (half a unit in the last of 15 bits of magnitude,
// 2^-15, when rounded; a whole one, 2^-14, when truncated): after n steps
// the accumulator is off by at most a step of c + n |db| + n (n - 1) / 2
// |da|, with b the increment per step (the rate times the step) and a the
// second difference (2 A h^2), which over the fragment is
//   step_c + rho (l |rate| + l^2 |A|) + 2^-50 (|C| + l |rate| + l^2 |A|),
// the last term for the engine's rounding of the fixed-point values from
// doubles (ENGINE_ROUNDING). That is derived for the default set before
// its end correction (which moves the end toward the exact value; the
// closest sets are never worse than the default one): it plans the split,
// and the replay of every step is what proves the records.
struct conversion_budget_t {
  bool present = false;
  double c_step = 0;
  double rho = 0;
  int longest_ms = 32; // the longest fragment the converter lays
  // The allowance for a piece of `ms` milliseconds, c + b t + a t^2.
  double need(int64_t ms, double c, double b, double a) const;
};

// An approximated segment's pieces over `total` ms, each within the
// tolerance at every step, less what `budget` leaves the conversion, and
// at most `longest_ms` long; the largest error in *max_error; the function
// going to `to` (approx.cpp).
design_error_t approx_pieces(const design_description_t &d, int segment, int64_t total,
                             cursor_t *at, std::vector<design_piece_t> *pieces, double *max_error,
                             double to, const conversion_budget_t &budget, int64_t longest_ms);

// The same for the function `f` (a followed one), over `total` ms from the
// cursor: the pieces numbered in `segment`, within its tolerance less what
// `budget` leaves the conversion, at most `longest_ms` long.
design_error_t approx_function_pieces(const design_description_t &d, int segment,
                                      const design_function_t &f, int64_t total, cursor_t *at,
                                      std::vector<design_piece_t> *pieces, double *max_error,
                                      const conversion_budget_t &budget, int64_t longest_ms);

// The tolerance a segment is approximated within: its own, or the
// description's.
double segment_tolerance(const design_description_t &d, const design_segment_t &s);

// The extremes of one piece over 0 <= t <= T, where a quadratic has them:
// at its ends and at the vertex of the value and of the voltage (R q + L q',
// itself a quadratic); the rate is linear and the acceleration constant.
// Times are seconds from the piece's start; signed values at the extremes.
// In double: what the report and the plot show. The limits are proven
// exactly (check_piece).
struct extreme_t {
  double value;
  double t;
};
struct piece_extremes_t {
  extreme_t low, high;                 // least and greatest value
  extreme_t rate;                      // of the largest |rate|
  double acceleration;                 // 2 a
  extreme_t voltage;                   // of the largest |voltage| (0 without a load)
  extreme_t voltage_low, voltage_high; // least and greatest voltage (0 without a load)
};
void piece_extremes(const design_piece_t &p, const design_load_t &load, piece_extremes_t *x);

// The load's voltage range: [voltage_min, voltage], voltage_min -voltage
// when it was given as one number.
double load_vmin(const design_load_t &load);
double load_vmax(const design_load_t &load);

// What one piece is held to. Infinite limits: none.
struct piece_limits_t {
  double lower, upper;       // the values
  double rate;               // |rate|
  double acceleration;       // |2a| while |rate| grows (every piece but a ramp's: always)
  double deceleration;       // |2a| while |rate| falls; both where the rate passes 0
  const design_load_t *load; // null: no voltage limit
};

// A limit a piece as written is beyond: where (s from the piece's start),
// by how much, and which limit.
struct piece_violation_t {
  design_error_kind_e kind;
  double t;
  double value;
  double limit;
  const char *what; // "the value", "the rate", ...
  const char *limit_name;
  const char *unit; // "", "/s", "/s^2" after the description's unit; "V" alone
  bool below;       // beyond the lower end of a range (else the upper or a magnitude)
  double by;        // how far beyond, from the exact figure (0 where not computed)
};

// How the checks were decided: by the rounded filter, or exactly.
struct proof_counts_t {
  int64_t filter = 0;
  int64_t exact = 0;
};

// Checks every limit of one piece on its very doubles: in exact rational
// arithmetic, or by a filter in double where its derived error bound leaves
// no doubt (proof.cpp). Appends what is beyond to *out (may be null); true
// when nothing is.
bool check_piece(const design_piece_t &p, const piece_limits_t &l, proof_counts_t *counts,
                 std::vector<piece_violation_t> *out);

// The double nearest an exact figure, ties to even (proof.cpp).
double nearest_double(const mpq_class &x);

// The value a piece ends at, in exact arithmetic, compared with v: -1, 0, +1.
int exact_end_compare(const design_piece_t &p, double v);

// v and the doubles `count` units in the last place either side of it,
// nearest first (ramp.cpp).
std::vector<double> around(double v, int count);

// What a landing asks of the last piece beyond its limits (may be empty).
using piece_keep_t = std::function<bool(const design_piece_t &)>;

// Moves the last of `pieces`' b and a by units in their last place so that
// it ends exactly on `to` as evaluated, keeps every limit of `l` exactly (a
// landing onto a bound: no value of it beyond the bound in rationals) and
// what `keep` asks, its end rate as near r1 as the rounding allows; false,
// with the piece as it was, where no such pair lies within
// `farthest_b_ulps` of b (ramp.cpp).
bool land_last_piece(const piece_limits_t &l, double to, double r1, int farthest_b_ulps,
                     const piece_keep_t &keep, std::vector<design_piece_t> *pieces);

// The limits proven on the pieces as written, and each segment's figures
// (proof.cpp). Every violation, up to MAX_VIOLATIONS, in r->violations.
design_error_t prove(const design_description_t &d, design_result_t *r);

// The limits a segment's pieces are held to.
piece_limits_t segment_limits(const design_description_t &d, int segment);

// Approximated segments already designed, by everything they depend on:
// a design made for a converter is made again in rounds that change a few
// segments only (their records cut shorter, a landing moved).
struct approx_key_t {
  int segment;
  int64_t k;
  double value, rate, to; // `to` NaN for a sine or cosine: equal to NaN here
  int64_t longest_record_ms;
  bool operator==(const approx_key_t &o) const {
    return segment == o.segment && k == o.k && value == o.value && rate == o.rate &&
           (to == o.to || (std::isnan(to) && std::isnan(o.to))) &&
           longest_record_ms == o.longest_record_ms;
  }
};
struct approx_cache_t {
  struct entry_t {
    approx_key_t key;
    std::vector<design_piece_t> pieces;
    double max_error;
  };
  std::vector<entry_t> entries;
};

// What the rounds of one design share.
struct design_cache_t {
  ramp_cache_t ramps;
  approx_cache_t approx;
};

// The design of every segment and the proof, with what the conversion for
// a converter leaves the approximated pieces; `cache` (may be null) keeps
// ramps and approximated segments for another round (design.cpp).
design_result_t design_core(const design_description_t &d, const conversion_budget_t &budget,
                            design_cache_t *cache = nullptr);

// A design made for the converter of d.conversion: designed, converted,
// played at every step against the designed function; records cut shorter
// and landings on the interface's edge moved inside where the conversion
// needs it, refused where nothing does (played.cpp).
design_result_t design_for_converter(const design_description_t &d);

// The budget the conversion of d's converter takes of the tolerance (for a
// followed function's approximation); the converter's refusal of its
// limits, or ok (played.cpp).
design_error_t converter_budget(const design_description_t &d, conversion_budget_t *budget);

// A cycle's follower, designed from its master's for the converter of
// d.conversion, played at every step against its designed function: per
// segment `functions` (a followed function, t from the segment's start)
// where the piece is approximated (`approximated`, per piece), its own
// quadratic elsewhere. Sets r->played and the segments' played; a record
// the engine refuses or a segment played beyond its tolerance refused as
// design_for_converter() refuses them, without its rounds: the follower's
// pieces are its master's (played.cpp).
design_error_t play_followed(const design_description_t &d, design_result_t *r,
                             const std::vector<design_function_t> &functions,
                             const std::vector<bool> &approximated);

// The most violations one run names.
constexpr size_t MAX_VIOLATIONS = 20;

} // namespace design_detail

#endif
