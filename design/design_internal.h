// What the design's files share among themselves: sizes, the grid, errors
// with their messages, and the kinds' entry points. Not installed.
#ifndef TRAVOK_DESIGN_INTERNAL_H
#define TRAVOK_DESIGN_INTERNAL_H

#include "travok_design.h"

#include <cstdint>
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
// The quadratics of approximated kinds are each one fragment's worth at
// most: a generator fragment is at most DESIGN_LONGEST_FRAGMENT_MS.
constexpr int64_t MAX_APPROX_PIECE_MS = DESIGN_LONGEST_FRAGMENT_MS;

inline double seconds_of(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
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

// Of `candidates`, the one nearest to `word` when it is near enough to be
// what was meant (a letter or two off, swapped letters counting as one), or
// null: what an unknown key or kind suggests.
const char *nearest(const std::string &word, const char *const *candidates, size_t count);

// The unit's name for messages: the description's, or "unit".
std::string unit_of(const design_description_t &d);

// ---- The kinds -------------------------------------------------------------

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

// The end value and end rate of a piece, as the next piece starts from them.
double piece_end_value(const design_piece_t &p);
double piece_end_rate(const design_piece_t &p);

// A ramp segment's pieces (ramp.cpp).
design_error_t ramp_pieces(const design_description_t &d, int segment, cursor_t *at,
                           std::vector<design_piece_t> *pieces, int64_t longest_record_ms);

// An approximated segment's pieces, each within the tolerance at every step;
// the largest error in *max_error (approx.cpp).
design_error_t approx_pieces(const design_description_t &d, int segment, cursor_t *at,
                             std::vector<design_piece_t> *pieces, double *max_error);

// The extremes of one piece over 0 <= t <= T, where a quadratic has them:
// at its ends and at the vertex of the value and of the voltage (R q + L q',
// itself a quadratic); the rate is linear and the acceleration constant.
// Times are seconds from the piece's start; signed values at the extremes.
struct extreme_t {
  double value;
  double t;
};
struct piece_extremes_t {
  extreme_t low, high; // least and greatest value
  extreme_t rate;      // of the largest |rate|
  double acceleration; // 2 a
  extreme_t voltage;   // of the largest |voltage| (0 without a load)
};
void piece_extremes(const design_piece_t &p, const design_load_t &load, piece_extremes_t *x);

// The limits proven on the pieces as written, and each segment's figures
// (proof.cpp).
design_error_t prove(const design_description_t &d, design_result_t *r);

} // namespace design_detail

#endif
