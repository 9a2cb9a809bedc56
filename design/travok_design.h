// travok-design: a ramp described as engineers define it (plateaus, ramps
// limited in rate and acceleration, tables of points, explicit quadratics,
// test sines, s-curves, exponentials) turned into the polynomial file that
// travok converts, with every limit proven on the curve as it is written.
//
// The library's contract. Everything is plain data and free functions:
//   a description in  (design_parse() from TOML text, or filled in code),
//   a design out      (design_run(): records, per-segment figures, notes),
//   texts out         (the polynomial file, the report, CSV, a gnuplot script).
// No function exits, prints or throws; a refusal is a design_error_t.
//
// Time. The generator changes parameter sets only on its millisecond grid
// and plays 1 us steps within them. Every time of a design is a whole number
// of milliseconds from the design's start (t = 0), held as an integer;
// seconds are formed as k / 1000.0 from that integer wherever a double is
// needed, so that neighbouring records share the identical double.
//
// Units. Values are in the description's unit (`unit`, e.g. A), times in
// seconds, rates in unit/s, accelerations in unit/s^2, voltages in volt
// (R * value + L * rate, for a load given in ohm and henry).
#ifndef TRAVOK_DESIGN_H
#define TRAVOK_DESIGN_H

#include "converter.h"
#include "gnuplot_text.h"
#include "travokDR.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// ---- The generator ---------------------------------------------------------

// Its facts, from the engine's public header (plain C: nothing of the engine
// is linked for them).
// Generator steps per millisecond: the engine assigns 1 us steps.
constexpr int DESIGN_STEPS_PER_MS = 1000000 / ACCU_STEP_NS_KHZ_1000;
// The longest and the shortest fragment travok lays, in ms (32 and 1).
constexpr int DESIGN_LONGEST_FRAGMENT_MS = ACCU_STEPS_OF_TAG(ACCU_STEP_32000) / DESIGN_STEPS_PER_MS;
constexpr int DESIGN_SHORTEST_FRAGMENT_MS = ACCU_STEPS_OF_TAG(ACCU_STEP_1000) / DESIGN_STEPS_PER_MS;
// The most fragments of one record (2047).
constexpr int DESIGN_FRAGMENTS_PER_RECORD = ACCU_MAX_POLYS - 1;

// ---- The description -------------------------------------------------------

enum design_kind_e {
  KIND_PLATEAU,     // hold the value for `duration`
  KIND_RAMP,        // the fastest ramp to `to` within every limit (from rest, or taking
                    // over the curve's rate; to rest, or to `end_rate`)
  KIND_TABLE,       // linear between `points` (times from the segment's start), the
                    // corners rounded by parabolas with `parabolic_corners`
  KIND_POLYNOMIAL,  // C + B t + A t^2 for `duration` (C: the current value)
  KIND_SINE,        // current + amplitude sin(2 pi t / period), `cycles` whole cycles
  KIND_S_CURVE,     // current + (to - current)(3 s^2 - 2 s^3), s = t / duration
  KIND_EXPONENTIAL, // to + (current - to) exp(-t / tau) for `duration`: `to` the asymptote
  KIND_COSINE,      // current + amplitude (1 - cos(2 pi t / period)), `cycles` whole cycles
  KIND_SQUARE,      // `cycles` periods: up by `amplitude`, back; edges ramps at the limits
  KIND_STEPS,       // each of `levels` held `duration`; edges ramps at the limits
};
constexpr int DESIGN_KIND_COUNT = 10;

// The kind's name as the description spells it ("plateau", "s-curve", ...).
const char *design_kind_name(design_kind_e kind);

// Whether the kind is written as exact quadratics (plateau, ramp, table,
// polynomial) or approximated by them within `tolerance` (the others).
bool design_kind_is_approximated(design_kind_e kind);

// A key of the description and the line of the TOML file it stands on.
struct design_key_line_t {
  std::string key; // e.g. "duration", "points[2]", "limits.rate"
  int line;
};

struct design_point_t {
  double t;     // seconds from the segment's start
  double value; // unit
};

// One segment. A number that is not given is NaN (`has_*` for the others).
struct design_segment_t {
  design_kind_e kind = KIND_PLATEAU;
  std::string name; // the records' word; empty: kind and index ("ramp-2")
  int line = 0;     // the line of its [[segment]] header; 0 when not from a file
  std::vector<design_key_line_t> lines; // lines of its keys, for messages

  double duration; // s: plateau, polynomial, s-curve, exponential
  double to;       // unit: ramp, s-curve, exponential
  // Ramp limits tighter than [limits]; NaN: the description's.
  double rate, acceleration, deceleration;
  std::vector<design_point_t> points; // table, first point at t = 0
  // Polynomial [C, B, A]; has_c false: C is the value the segment starts at.
  double c, b, a;
  bool has_c = false;
  double amplitude, period; // sine
  int64_t cycles = 0;       // sine
  double tau;               // s: exponential
  // Ramp: start from the rate the curve has (not from rest), and end with
  // `end_rate` (NaN: at rest).
  bool take_over = false;
  double end_rate;
  // Sine and cosine: a window over the first and last period that starts
  // and ends them at rest.
  bool window = false;
  // Table: straight lines joined by parabolas within the acceleration limit.
  bool parabolic_corners = false;
  std::vector<double> levels; // steps
  double tolerance;           // approximated kinds; NaN: the description's
  // A plateau before a segment anchored at an event of a cycle, or the
  // last of a cycle's channel: it holds until `until_ms` (ms from the
  // design's start), its `duration`, when given, the least it holds; -1:
  // not so. `until_event` names the event in messages, `until_line` the
  // line of the key that anchors it.
  int64_t until_ms = -1;
  std::string until_event;
  int until_line = 0;
  // Not a key of the file: its records cut to at most this many ms (0: as
  // long as the longest fragments allow), where a converter needs them
  // shorter.
  int64_t record_ms = 0;

  design_segment_t();
};

struct design_load_t {
  bool present = false;
  double resistance = 0; // ohm
  double inductance = 0; // henry
  double voltage = 0;    // volt: R v + L dv/dt must stay at or below it
  // and at or above this one; NaN: -voltage (a limit given as one number).
  double voltage_min;

  design_load_t();
};

struct design_description_t {
  std::string source;        // name in messages (the file's path)
  std::string unit;          // for reports and plots
  double lower, upper;       // the file's header bounds; values stay inside
  double start = 0;          // value at t = 0
  double tolerance;          // approximation error allowed; NaN: none given
  double rate, acceleration; // [limits]; NaN: none
  design_load_t load;
  std::vector<design_segment_t> segments;
  std::vector<design_key_line_t> lines; // lines of the top-level keys
  // [converter]: the converter the records are made for (has_converter),
  // its source "[converter] of SOURCE".
  bool has_converter = false;
  converter_profile_t converter;
  // Not a key of the file: the conversion the design is made for, where it
  // is played (has_conversion): the converter's profile over travok's
  // defaults, or the conversion options given in its place. design_run()
  // takes the profile's (over the defaults) where a description has one
  // and this is not set.
  bool has_conversion = false;
  conversion_settings_t conversion{};
  // Not a key of the file: the longest fragment travok will be given, in ms
  // (DESIGN_SHORTEST_FRAGMENT_MS to DESIGN_LONGEST_FRAGMENT_MS). A record
  // holds at most DESIGN_FRAGMENTS_PER_RECORD fragments, so no record is
  // made longer than that many times it.
  int longest_fragment_ms = DESIGN_LONGEST_FRAGMENT_MS;
  // Not a key of the file either: times (ms from the design's start) at
  // which a record must start, a piece that spans one split there; a
  // cycle's events, at which every channel changes its parameter sets at
  // the same step.
  std::vector<int64_t> breaks_ms;

  design_description_t();
};

// ---- Errors ----------------------------------------------------------------

enum design_error_kind_e {
  DESIGN_OK,
  DESIGN_ERR_IO,           // the description could not be read
  DESIGN_ERR_SYNTAX,       // not TOML
  DESIGN_ERR_UNKNOWN_KEY,  // a key the description does not have
  DESIGN_ERR_MISSING_KEY,  // a key the kind needs
  DESIGN_ERR_TYPE,         // a value of the wrong type
  DESIGN_ERR_UNKNOWN_KIND, // a segment kind the description does not have
  DESIGN_ERR_VALUE,        // a value outside what the key takes
  DESIGN_ERR_ORDER,        // table points whose times do not increase
  DESIGN_ERR_BOUNDS,       // the lower bound not below the upper one
  DESIGN_ERR_GRID,         // a time not on the 1 ms grid
  DESIGN_ERR_JOIN,         // a segment that does not start at the value reached
  DESIGN_ERR_TOLERANCE,    // no quadratic of 1 ms is within the tolerance
  DESIGN_ERR_SIZE,         // more than the design handles (duration, pieces)
  DESIGN_ERR_LIMIT_VALUE,  // the written curve leaves the bounds
  DESIGN_ERR_LIMIT_RATE,   // |rate| beyond its limit
  DESIGN_ERR_LIMIT_ACCELERATION,
  DESIGN_ERR_LIMIT_VOLTAGE, // |R v + L v'| beyond the load's voltage
  DESIGN_ERR_LATE,          // a cycle's channel reaches an event after it
  DESIGN_ERR_DOMAIN,        // a follower's master beyond its map's table
  DESIGN_ERR_CONVERTER,     // the converter cannot play it: its limits, a refused record
  DESIGN_ERR_PLAYED,        // the generator's output beyond the tolerance
};

// The kind's short name ("unknown key", "rate limit", ...).
const char *design_error_kind_name(design_error_kind_e kind);

// A refusal, with everything known about where it is. Numbers that do not
// apply are NaN, `segment` is 0 outside any segment, `line` 0 when unknown.
struct design_error_t {
  design_error_kind_e kind = DESIGN_OK;
  int segment = 0;          // from 1, in the order of the description
  std::string segment_name; // its records' word
  std::string segment_kind; // its kind's name
  std::string channel;      // a cycle's channel it is in; empty: none
  int line = 0;             // in the TOML file
  std::string key;          // the key named
  double time;              // s from the design's start
  double value;             // the value reached (unit, unit/s, unit/s^2 or V)
  double limit;             // the limit it is beyond
  std::string message;      // the whole line, without a newline

  design_error_t();
  bool ok() const {
    return kind == DESIGN_OK;
  }
};

// ---- Reading ---------------------------------------------------------------

// Reads a description from TOML text; `source` names it in messages. Fills
// `out` and checks it as design_check() does. Unknown keys, kinds or types,
// missing keys, points out of order, a bound inverted, a time off the grid:
// refused with the line and the key.
design_error_t design_parse(const std::string &text, const std::string &source,
                            design_description_t *out);

// The same for the file at `path` (DESIGN_ERR_IO when it cannot be read).
design_error_t design_read_file(const std::string &path, design_description_t *out);

// The same for what is left to read of `fp` (standard input, say), named
// `source` in messages; the stream stays open.
design_error_t design_read_stream(FILE *fp, const std::string &source, design_description_t *out);

// Checks what every key must be, for a description filled in code (a
// binding's dictionary): domains, the grid, the order of points, the bounds,
// the keys each kind needs. design_run() calls it first.
design_error_t design_check(const design_description_t &d);

// ---- The design ------------------------------------------------------------

// One quadratic of the written curve, t in seconds from its own start.
struct design_piece_t {
  int segment;    // index into the description's segments, from 0
  int number;     // from 0 within the segment
  int64_t k0, k1; // start and end, ms from the design's start
  double c, b, a; // value(t) = c + b t + a t^2, 0 <= t <= (k1 - k0) / 1000
};

// What the file holds for one piece: [t_min, t_max, C, B, A] word.
struct design_record_t {
  double t_min, t_max; // k0 / 1000.0, k1 / 1000.0
  double c, b, a;
  std::string word; // the segment's name, a dot, the piece number
  int segment;      // from 0
  int number;
};

// Figures of one segment on the written curve.
struct design_segment_report_t {
  design_kind_e kind;
  std::string name;
  int line;
  double t0, t1;    // s
  double v0, v1;    // values at its start and end
  double peak_rate; // largest |rate|
  double peak_acceleration;
  double peak_voltage;                                  // largest |R v + L v'|; 0 without a load
  double rate_limit, acceleration_limit, voltage_limit; // what it was proven against; NaN: none
  int pieces;
  double max_error; // largest |function - curve| over every 1 us step; 0 when exact
  // Largest step of the rate where two of its own pieces meet (single
  // pieces of an approximated kind; 0 where the rate is continuous).
  double max_rate_step;
  // A ramp's: what holds it back ("rate", "acceleration", "voltage", or
  // "grid" where no limit is met exactly but the millisecond grid), and how
  // long it would take without the load (s; NaN: no load, or not a ramp).
  std::string limited_by;
  double unloaded;
  // A table with parabolic corners: the largest distance of the curve from
  // one of its points (the corner cut); 0 otherwise.
  double corner_cut;
  // Played by a converter (design_played_t): the largest |played -
  // designed| over the segment's steps (NaN: not played); its records cut
  // to at most this many ms for the conversion (0: not cut); a landing on
  // the interface's edge moved inside by this much (unit; 0: none).
  double played;
  int64_t record_ms;
  double landing;
};

// What the generator plays against the designed function, for a design
// made for a converter: at every 1 us step the played value (the
// accumulator replayed exactly from the record fields the conversion
// writes) against the designed function (the true sine, cosine, s-curve or
// exponential; the quadratics as designed for plateaus, ramps, tables and
// polynomials). The figures are within error_bound of the exact ones; the
// verdict against the tolerance is exact or on the safe side of that bound.
struct design_played_t {
  bool measured = false; // made for a converter, and played
  double largest = 0;    // |played - designed| at any step
  int segment = -1;      // where: the segment (from 0) and the time (s)
  double t = 0;
  // At that step: |designed - written| and |written - played|.
  double approximation = 0, conversion = 0;
  // The largest of each over every step of the design.
  double max_approximation = 0, max_conversion = 0;
  double error_bound = 0;
  bool within = true; // every step within the tolerance (none given: true)
  // The interface it was played on, and one step of c there.
  accu_sign_e sign = ACCU_SIGNED;
  double range = 0, value_max = 0, c_step = 0;
  correction_e correction = CORRECTION_END;
  int64_t steps = 0; // steps played
};

// A rate that jumps where two pieces meet: the generator's increment
// changes there in one step. Named at the joins of segments and the corners
// of tables; inside an approximated segment the steps are summed up in its
// report (max_rate_step).
struct design_note_t {
  int segment; // the segment the join starts, from 0 (-1: after the last)
  double time; // s
  double rate_before, rate_after;
};

struct design_result_t {
  design_error_t error; // DESIGN_OK: the design below is complete and proven
  std::vector<design_piece_t> pieces;
  std::vector<design_record_t> records;
  std::vector<design_segment_report_t> segments;
  std::vector<design_note_t> notes;
  double lower, upper; // the file's header
  double duration;     // s
  double peak_voltage; // largest over the design; 0 without a load
  double max_error;    // largest approximation error over the design
  // Every limit the written curve is beyond (the first is `error`), up to
  // a count; empty when it is proven.
  std::vector<design_error_t> violations;
  // How the proof's checks were decided: by the rounded filter, whose error
  // bound left no doubt, or in exact rational arithmetic.
  int64_t proof_filter = 0, proof_exact = 0;
  // The generator's output against the designed function (a design made
  // for a converter); not measured otherwise.
  design_played_t played;

  bool ok() const {
    return error.ok();
  }
};

// Designs the whole description: every segment's pieces on the millisecond
// grid, each value continuous at its joins, then every limit proven on the
// pieces as written (value, rate, acceleration, voltage over each
// quadratic's whole time, exactly or by a filter with a derived error
// bound). A refusal leaves result.error set (and, for limits, every
// violation in result.violations) and nothing else meaningful.
design_result_t design_run(const design_description_t &d);

// ---- Texts -----------------------------------------------------------------

// The polynomial file travok reads: "Lower bound : X", "Upper bound : Y", a
// word, then one record per piece, every number in the shortest form that
// reads back as the same double.
std::string design_polyfile(const design_result_t &r);

// The report: per segment its kind, times, values, peak rate, acceleration
// and voltage with the margin to each limit, pieces and approximation error;
// then the rate jumps and the totals.
std::string design_report(const design_description_t &d, const design_result_t &r);

// What the generator plays against the designed function, one line
// without a newline: the largest |played - designed| with where and its
// two parts; for a design made for no converter, that the tolerance holds
// for the polynomial file only.
std::string design_played_text(const design_description_t &d, const design_result_t &r);

// A window on the design's time axis, seconds from its start: what a CSV
// holds and a plot shows (never what is designed or reported). The whole
// design by default; an end beyond the design's is the design's end for
// the rows and stays the plot's axis.
struct design_window_t {
  double from = 0;
  double to = std::numeric_limits<double>::infinity();
};

// One row per record, with a header row: the records whose interval
// overlaps the window [from, to] (both ends included); the header alone
// when none does.
std::string design_csv(const design_description_t &d, const design_result_t &r,
                       const design_window_t &window = {});

// A gnuplot script, its data inline, drawing value, rate, acceleration and
// (with a load) voltage against time in panels whose frames line up, the
// limits as lines inside each panel's range and the records' starts as
// marks, thinned where they stand closer than the plot can show; a PNG,
// SVG or PDF picture on gnuplot's standard output. The x axis is the
// window's, [from, to] (to: the design's end when it is not given, i.e.
// infinite); a window that holds no record is drawn as an empty axis.
std::string design_gnuplot_script(const design_description_t &d, const design_result_t &r,
                                  travok::plot_format_e format, const design_window_t &window = {});

// ---- Exposed for tests and tools ---------------------------------------------

// A quadratic's value and rate at t, evaluated as everything here evaluates
// them (Horner's form; the build fuses no multiply-add).
double design_value_at(double c, double b, double a, double t);
double design_rate_at(double b, double a, double t);

#endif
