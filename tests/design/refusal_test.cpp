// Every refusal: the kind, the line of the description, the key, the
// segment; for a limit also the time, the value reached and the limit,
// worked out by hand for each description.
#include "design_fixture.h"
#include "toml_guard.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

struct refusal_t {
  const char *name;
  const char *toml;
  design_error_kind_e kind;
  int line;                  // -1: any line but 0
  const char *key;           // null: not checked
  int segment;               // from 1; 0: none
  const char *says;          // a part of the message
  double time, value, limit; // NaN: not checked
  // How the message names the segment, "segment 1 (rise, ramp): "; null:
  // "segment N (" with the segment's number.
  const char *named = nullptr;
};

const char seg_plateau[] = "[[segment]]\nkind = \"plateau\"\nduration = 1.0\n";

const refusal_t refusals[] = {
    {"not_toml", "bounds = [0.0, 1.0\n", DESIGN_ERR_SYNTAX, -1, nullptr, 0, "", none, none, none},
    // Beyond ASCII outside a string: refused before the TOML reader sees it.
    {"not_ascii_outside_a_string", "bounds = [0.0, 1.0]\nunit = \xce\xa9\n", DESIGN_ERR_SYNTAX, 2,
     nullptr, 0, "beyond ASCII", none, none, none},
    // A quote glued to a bare word opens no string: what follows it is
    // read as part of the word.
    // After a multi-line string's escaped line break toml++ skips white
    // space, looking at what follows as it would at bare text.
    {"not_ascii_after_an_escaped_line_break",
     "bounds = [0.0, 1.0]\nunit = \"\"\"\\\n\xef\xbb\xbe\"\"\"\n", DESIGN_ERR_SYNTAX, 3, nullptr, 0,
     "beyond ASCII", none, none, none},
    // A line that reads as a comment on its own is text inside a
    // multi-line string opened above it.
    {"not_ascii_after_a_multi_line_string_opened",
     "bounds = [0.0, 1.0]\nx = \"\"\"\nunit = \"A\" # \\\xc5\xa8\n\"\"\"\n", DESIGN_ERR_SYNTAX, 3,
     nullptr, 0, "beyond ASCII", none, none, none},
    {"not_ascii_after_a_glued_quote", "bounds = [0.0, 100\"r\xd0\x84\"]\n", DESIGN_ERR_SYNTAX, 1,
     nullptr, 0, "beyond ASCII", none, none, none},
    // A '#' with a quote before it may be inside a string: what follows the
    // string's end is no comment.
    {"not_ascii_after_a_quote_and_a_hash", "bounds = [0.0, 1.0]\nx = \"a#\" \xce\xa9\n",
     DESIGN_ERR_SYNTAX, 2, nullptr, 0, "beyond ASCII", none, none, none},
    // An escape takes an ASCII letter.
    {"not_ascii_after_an_escape", "bounds = [0.0, 1.0]\nunit = \"\\\xce\xa9\"\n", DESIGN_ERR_SYNTAX,
     2, nullptr, 0, "beyond ASCII", none, none, none},
    {"unknown_top_key", "bounds = [0.0, 1.0]\nstrat = 0.0\n", DESIGN_ERR_UNKNOWN_KEY, 2, "strat", 0,
     "unknown key 'strat'; did you mean 'start'?", none, none, none},
    {"unknown_segment_key",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\ndurration = 1.0\n",
     DESIGN_ERR_UNKNOWN_KEY, 4, "durration", 1,
     "unknown key 'durration' for a plateau; did you mean 'duration'?", none, none, none},
    {"key_of_another_kind", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nto = 1.0\n",
     DESIGN_ERR_UNKNOWN_KEY, 4, "to", 1, "for a plateau", none, none, none},
    {"unknown_limit", "bounds = [0.0, 1.0]\n[limits]\nvoltage = 3.0\n", DESIGN_ERR_UNKNOWN_KEY, 3,
     "limits.voltage", 0, "unknown key 'voltage' in [limits]", none, none, none},
    // A segment whose kind is not known is named by its number, its name
    // and the kind as written, never by a kind it does not have.
    {"unknown_kind", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"trapezoid\"\n",
     DESIGN_ERR_UNKNOWN_KIND, 3, "kind", 1, "unknown kind 'trapezoid' (the kinds: plateau, ramp,",
     none, none, none, "segment 1 (trapezoid): "},
    {"misspelt_kind",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\n[[segment]]\nname = "
     "\"top\"\nkind = \"platau\"\n",
     DESIGN_ERR_UNKNOWN_KIND, 7, "kind", 2, "unknown kind 'platau'; did you mean 'plateau'?", none,
     none, none, "segment 2 (top, platau): "},
    {"string_for_a_number",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = \"1 s\"\n", DESIGN_ERR_TYPE,
     4, "duration", 1, "'duration' must be a number", none, none, none},
    {"cycles_not_whole",
     "bounds = [0.0, 1.0]\ntolerance = 1e-3\n[[segment]]\nkind = \"sine\"\namplitude = "
     "0.1\nperiod = 1.0\ncycles = 2.0\n",
     DESIGN_ERR_TYPE, 7, "cycles", 1, "a whole number", none, none, none},
    {"missing_bounds", seg_plateau, DESIGN_ERR_MISSING_KEY, 0, "bounds", 0, "missing key 'bounds'",
     none, none, none},
    {"missing_kind", "bounds = [0.0, 1.0]\n[[segment]]\nduration = 1.0\n", DESIGN_ERR_MISSING_KEY,
     2, "kind", 1, "missing key 'kind'", none, none, none, "segment 1: "},
    {"missing_duration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\n",
     DESIGN_ERR_MISSING_KEY, 2, "duration", 1, "missing key 'duration'", none, none, none},
    {"missing_tolerance",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"sine\"\namplitude = 0.1\nperiod = 1.0\ncycles "
     "= 1\n",
     DESIGN_ERR_MISSING_KEY, 2, "tolerance", 1, "missing key 'tolerance'", none, none, none},
    {"missing_acceleration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"ramp\"\nto = 1.0\n",
     DESIGN_ERR_MISSING_KEY, 2, "acceleration", 1, "needs an acceleration limit", none, none, none},
    {"missing_load_voltage",
     "bounds = [0.0, 1.0]\n[load]\nresistance = 1.0\ninductance = 1.0\n[[segment]]\nkind = "
     "\"plateau\"\nduration = 1.0\n",
     DESIGN_ERR_MISSING_KEY, 2, "load.voltage", 0, "missing key 'voltage' in [load]", none, none,
     none},
    {"no_segment", "bounds = [0.0, 1.0]\n", DESIGN_ERR_MISSING_KEY, 0, "segment", 0,
     "nothing to design", none, none, none},
    {"points_out_of_order",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [0.5, "
     "1.0],\n  [0.4, 2.0],\n]\n",
     DESIGN_ERR_ORDER, 7, "points[2]", 1, "0.4 s after 0.5 s", none, 0.4, 0.5},
    {"points_at_one_time",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [0.5, "
     "1.0],\n  [0.5, 2.0],\n]\n",
     DESIGN_ERR_ORDER, 7, "points[2]", 1, "0.5 s after 0.5 s", none, 0.5, 0.5},
    {"first_point_not_at_0",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.1, 0.0],\n  [0.5, "
     "1.0],\n]\n",
     DESIGN_ERR_VALUE, 5, "points[0]", 1, "the first point must be at time 0", none, 0.1, 0.0},
    {"bounds_inverted", "bounds = [5.0, -5.0]\n", DESIGN_ERR_BOUNDS, 1, "bounds", 0,
     "the lower bound 5 must be below the upper bound -5", none, 5.0, -5.0},
    {"bounds_equal", "start = 5.0\nbounds = [5.0, 5.0]\n", DESIGN_ERR_BOUNDS, 2, "bounds", 0,
     "the lower bound 5 must be below the upper bound 5", none, 5.0, 5.0},
    {"start_beyond_bounds", "bounds = [0.0, 10.0]\nstart = 12.0\n", DESIGN_ERR_LIMIT_VALUE, 2,
     "start", 0, "'start' 12 unit is beyond the upper bound 10 unit", none, 12.0, 10.0},
    // 0 where a value must be above it.
    {"tolerance_0", "bounds = [0.0, 1.0]\ntolerance = 0.0\n", DESIGN_ERR_VALUE, 2, "tolerance", 0,
     "'tolerance' must be a finite number above 0, not 0", none, 0.0, 0.0},
    {"acceleration_limit_0", "bounds = [0.0, 1.0]\n[limits]\nacceleration = 0\n", DESIGN_ERR_VALUE,
     3, "limits.acceleration", 0, "'limits.acceleration' must be a finite number above 0, not 0",
     none, 0.0, 0.0},
    {"duration_off_grid",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 0.0125\n", DESIGN_ERR_GRID,
     4, "duration", 1, "the nearest grid times are 0.012 s and 0.013 s", none, 0.0125, none},
    {"point_off_grid",
     "bounds = [0.0, 9.0]\n[[segment]]\nkind = \"table\"\npoints = [[0.0, 0.0],\n[0.2505, "
     "1.0]]\n",
     DESIGN_ERR_GRID, 5, "points[1]", 1, "the nearest grid times are 0.25 s and 0.251 s", none,
     none, none},
    {"sine_off_grid",
     "bounds = [-1.0, 1.0]\ntolerance = 1e-3\n[[segment]]\nkind = \"sine\"\namplitude = "
     "0.1\nperiod = 0.0333\ncycles = 3\n",
     DESIGN_ERR_GRID, 6, "period", 1, "the nearest grid times are 0.099 s and 0.1 s", none, none,
     none},
    {"name_with_a_blank",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\nname = \"flat "
     "top\"\n",
     DESIGN_ERR_VALUE, 5, "name", 1, "no white space", none, none, none},
    // travok would take its records' word for a record.
    {"name_like_a_record",
     "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\nname = \"[top\"\n",
     DESIGN_ERR_VALUE, 5, "name", 1, "not begin with '['", none, none, none},
    {"segment_rate_above_limits",
     "bounds = [0.0, 9.0]\n[limits]\nrate = 1.0\nacceleration = 1.0\n[[segment]]\nkind = "
     "\"ramp\"\nto = 5.0\nrate = 2.0\n",
     DESIGN_ERR_VALUE, 8, "rate", 1, "'rate' 2 is above [limits] rate 1", none, 2.0, 1.0},
    {"deceleration_above_limits",
     "bounds = [0.0, 9.0]\n[limits]\nacceleration = 1.0\n[[segment]]\nkind = \"ramp\"\nto = "
     "5.0\ndeceleration = 3.0\n",
     DESIGN_ERR_VALUE, 7, "deceleration", 1, "above [limits] acceleration 1", none, 3.0, 1.0},
    {"negative_duration", "bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduration = -1.0\n",
     DESIGN_ERR_VALUE, 4, "duration", 1, "0 or more, not -1", none, -1.0, 0.0},
    // The curve stands at 0.5 after the plateau; the table says 0.75.
    {"table_starts_elsewhere",
     "bounds = [0.0, 1.0]\nstart = 0.5\n[[segment]]\nkind = \"plateau\"\nduration = "
     "0.5\n[[segment]]\nkind = \"table\"\npoints = [[0.0, 0.75], [1.0, 0.5]]\n",
     DESIGN_ERR_JOIN, 8, "points[0]", 2, "it starts at 0.75", 0.5, 0.75, 0.5},
    // 0 + 10 t reaches 20 at t = 2 s, above 15.
    {"value_above_bound",
     "bounds = [-1.0, 15.0]\n[[segment]]\nkind = \"polynomial\"\nduration = 2.0\ncoefficients "
     "= [0.0, 10.0, 0.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 5, "coefficients", 1, "beyond the upper bound 15", 2.0, 20.0, 15.0},
    // 20 t - 20 t^2 is 0 at both ends and 5 at its vertex, t = 0.5 s.
    {"value_above_bound_at_vertex",
     "bounds = [-1.0, 4.0]\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients "
     "= [0.0, 20.0, -20.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 5, "coefficients", 1, "beyond the upper bound 4", 0.5, 5.0, 4.0},
    // The same through 1 ohm: 5 V at the vertex, against 4 V.
    {"voltage_beyond_limit_at_vertex",
     "bounds = [-1.0, 10.0]\n[load]\nresistance = 1.0\ninductance = 0.0\nvoltage = "
     "4.0\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients = [0.0, 20.0, "
     "-20.0]\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "coefficients", 1, "beyond the limit 4 V", 0.5, 5.0, 4.0},
    // With 0.1 H too the voltage is 2 + 16 t - 20 t^2, its vertex at t = 0.4 s
    // (5.2 V), not the value's at 0.5 s (5 V, within 5.1).
    {"voltage_beyond_limit_at_its_own_vertex",
     "bounds = [-1.0, 10.0]\n[load]\nresistance = 1.0\ninductance = 0.1\nvoltage = "
     "5.1\n[[segment]]\nkind = \"polynomial\"\nduration = 1.0\ncoefficients = [0.0, 20.0, "
     "-20.0]\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "coefficients", 1, "beyond the limit 5.1 V", 0.4, 5.2, 5.1},
    {"rate_beyond_limit",
     "bounds = [-100.0, 100.0]\n[limits]\nrate = 100.0\n[[segment]]\nkind = "
     "\"polynomial\"\nduration = 0.1\ncoefficients = [120.0, 0.0]\n",
     DESIGN_ERR_LIMIT_RATE, 7, "coefficients", 1, "the rate limit 100", 0.0, 120.0, 100.0},
    // 2 A = 60 from t = 1 s on, after the plateau.
    {"acceleration_beyond_limit",
     "bounds = [-100.0, 100.0]\n[limits]\nacceleration = 50.0\n[[segment]]\nkind = "
     "\"plateau\"\nduration = 1.0\n[[segment]]\nkind = \"polynomial\"\nduration = "
     "0.1\ncoefficients = [0.0, 30.0]\n",
     DESIGN_ERR_LIMIT_ACCELERATION, 10, "coefficients", 2, "the acceleration limit 50", 1.0, 60.0,
     50.0},
    // R v = 1 ohm * 10 A = 10 V against 5 V from the start.
    {"voltage_beyond_limit",
     "bounds = [0.0, 20.0]\nstart = 10.0\n[load]\nresistance = 1.0\ninductance = 0.0\nvoltage "
     "= 5.0\n[[segment]]\nkind = \"plateau\"\nduration = 1.0\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 9, "duration", 1, "beyond the limit 5 V", 0.0, 10.0, 5.0},
    // A ramp to a target beyond a bound is refused before any ramp is
    // looked for, naming the target as the reason.
    {"ramp_target_beyond_bound",
     "bounds = [0.0, 10.0]\n[limits]\nacceleration = 1.0\n[[segment]]\nkind = \"ramp\"\nto = "
     "12.0\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "to", 1,
     "the target itself, 'to' = 12 unit, is beyond the upper bound 10 unit", none, 12.0, 10.0},
    // The edges of a square wave and of steps are ramps to a target their
    // own key sets; a cosine's values are its amplitude's (0 to 12 here).
    {"steps_level_beyond_bound",
     "bounds = [-10.0, 10.0]\n[limits]\nrate = 100.0\nacceleration = 1000.0\n[[segment]]\nkind = "
     "\"steps\"\nduration = 0.1\nlevels = [1.0, 12.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 8, "levels", 1,
     "the level itself, 12 unit, is beyond the upper bound 10", none, 12.0, 10.0},
    {"square_beyond_bound",
     "bounds = [-10.0, 10.0]\n[limits]\nrate = 100.0\nacceleration = 1000.0\n[[segment]]\nkind = "
     "\"square\"\nperiod = 1.0\ncycles = 1\namplitude = 12.0\n",
     DESIGN_ERR_LIMIT_VALUE, 9, "amplitude", 1,
     "edge's target itself, 12 unit, is beyond the upper", none, 12.0, 10.0},
    {"cosine_beyond_bound",
     "bounds = [-10.0, 10.0]\ntolerance = 1e-3\n[[segment]]\nkind = \"cosine\"\nperiod = "
     "1.0\ncycles = 1\namplitude = 6.0\n",
     DESIGN_ERR_LIMIT_VALUE, 7, "amplitude", 1, "is beyond the upper bound 10 unit", none, none,
     10.0},
    // A table is at its points where it is farthest out.
    {"table_point_beyond_bound",
     "bounds = [0.0, 10.0]\n[[segment]]\nkind = \"table\"\npoints = [\n  [0.0, 0.0],\n  [1.0, "
     "12.0],\n]\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "points[1]", 1, "the point [1, 12] itself is beyond it", 1.0, 12.0,
     10.0},
    // The leg from 0.5 s to 0.6 s climbs 8 in 0.1 s: 80 against 20.
    {"table_leg_beyond_rate",
     "bounds = [0.0, 10.0]\n[limits]\nrate = 20.0\n[[segment]]\nkind = \"table\"\npoints = [\n  "
     "[0.0, 0.0],\n  [0.5, 1.0],\n  [0.6, 9.0],\n]\n",
     DESIGN_ERR_LIMIT_RATE, 9, "points[2]", 1, "the rate limit 20", 0.5, 80.0, 20.0},
    // 2 A at 10 Hz: a rate of up to 2 * 2 pi / 0.1 = 125.66 A/s.
    {"fast_sine_beyond_rate",
     "bounds = [-10.0, 130.0]\ntolerance = 1e-5\n[limits]\nrate = 100.0\n[[segment]]\nkind = "
     "\"sine\"\namplitude = 2.0\nperiod = 0.1\ncycles = 3\n",
     DESIGN_ERR_LIMIT_RATE, 7, "amplitude", 1, "the rate limit 100", none, none, 100.0},
    // A table whose first point is 0.09 off where the curve stands, and a
    // polynomial whose C is: another value, not its rounding.
    {"table_start_shifted",
     "bounds = [-1.0, 1.0]\ntolerance = 0.1\n[[segment]]\nkind = \"table\"\npoints = [[0.0, "
     "0.09], [1.0, 0.5]]\n",
     DESIGN_ERR_JOIN, 5, "points[0]", 1, "it starts at 0.09 unit, but the curve stands at 0", 0.0,
     0.09, 0.0},
    {"polynomial_start_shifted",
     "bounds = [-2.0, 2.0]\nstart = 1.0\ntolerance = 0.1\n[[segment]]\nkind = "
     "\"polynomial\"\nduration = 1.0\ncoefficients = [1.09, 0.0, 0.0]\n",
     DESIGN_ERR_JOIN, 7, "coefficients", 1, "it starts at 1.09", 0.0, 1.09, 1.0},
    // A ramp to where the curve stands as the only segment: nothing to write.
    {"empty_design",
     "bounds = [0.0, 10.0]\nstart = 5.0\n[limits]\nacceleration = 1.0\n[[segment]]\nkind = "
     "\"ramp\"\nto = 5.0\n",
     DESIGN_ERR_VALUE, 5, "segment", 0, "the design lasts 0 ms", none, none, none},
    // 0.3 - 0.1 * 3 in the very doubles is -2^-55 (0.3 is 0.29999999999999998890,
    // 0.1 is 0.10000000000000000555): beyond 0 by less than the rounding of
    // its evaluation in double (which gives -2^-54), decided exactly.
    {"below_the_bound_by_an_ulp",
     "bounds = [0.0, 1.0]\nstart = 0.3\n[[segment]]\nkind = \"polynomial\"\nduration = "
     "3.0\ncoefficients = [-0.1, 0.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "coefficients", 1, "beyond the lower bound 0", 3.0, -0x1p-55, 0.0},
    // 0.8 - 18.6046511627907 * 0.043 is +1.1e-16 in double, and -1.78e-18
    // in the very doubles with T = 43/1000 exactly (Python's fractions):
    // beyond the bound where the rounded evaluation is inside it.
    {"below_the_bound_where_the_double_says_inside",
     "bounds = [0.0, 10.0]\nstart = 0.8\n[[segment]]\nkind = \"polynomial\"\nduration = "
     "0.043\ncoefficients = [-18.6046511627907, 0.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "coefficients", 1, "beyond the lower bound 0", 0.043,
     -1.7763568394002505e-18, 0.0},
    // -5 - 1e-17 * 0.1 in the very doubles: beyond the lower bound -5 by
    // 1e-18 (Python's fractions), a value whose double is -5 itself. The
    // side is the exact comparison's, and the message says by how much.
    {"below_the_bound_by_less_than_its_rounding",
     "bounds = [-5.0, 10.0]\nstart = -5.0\n[[segment]]\nkind = \"polynomial\"\nduration = "
     "0.1\ncoefficients = [-1e-17, 0.0]\n",
     DESIGN_ERR_LIMIT_VALUE, 6, "coefficients", 1,
     "the value -5 unit at t=0.1 s is beyond the lower bound -5 unit (by 1e-18 unit)", 0.1, -5.0,
     -5.0},
    {"end_rate_beyond_the_rate_limit",
     "bounds = [0.0, 10.0]\n[limits]\nrate = 2.0\nacceleration = 1.0\n[[segment]]\nkind = "
     "\"ramp\"\nto = 5.0\nend_rate = 3.0\n",
     DESIGN_ERR_LIMIT_RATE, 8, "end_rate", 1, "the end rate 3", none, 3.0, 2.0},
    // 10 A through 0.05 ohm at rest needs 0.5 V, below the range's 2 V.
    {"ramp_target_outside_the_voltage_range",
     "bounds = [0.0, 200.0]\nstart = 190.0\n[limits]\nacceleration = 0.36\n[load]\nresistance = "
     "0.05\ninductance = 2.5\nvoltage = [2.0, 60.0]\n[[segment]]\nkind = \"ramp\"\nto = 10.0\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 11, "to", 1, "needs R v + L v' = 0.5 V", none, 0.5, 2.0},
    // 19.1 A at rest through 5.5 ohm needs 105.05 V where the ramp starts
    // (105.05000000000001 from the very double of 19.1, rounded to nearest),
    // above the range's 70 V: no ramp from there is within it.
    {"ramp_start_outside_the_voltage_range",
     "bounds = [0.0, 20.0]\nstart = 19.1\ntolerance = 1e-2\n[limits]\nrate = 36.0\nacceleration "
     "= 360.0\n[load]\nresistance = 5.5\ninductance = 0.25\nvoltage = [0.0, 70.0]\n"
     "[[segment]]\nkind = \"ramp\"\nto = 4.0\n",
     DESIGN_ERR_LIMIT_VOLTAGE, 11, "", 1, "the ramp starts at 19.1 unit, where R v + L v' = 105.05",
     none, 105.05, 70.0},
    {"voltage_range_inverted",
     "bounds = [0.0, 10.0]\n[load]\nresistance = 1.0\ninductance = 1.0\nvoltage = [5.0, "
     "-5.0]\n"
     "[[segment]]\nkind = \"plateau\"\nduration = 1.0\n",
     DESIGN_ERR_VALUE, 5, "load.voltage", 0, "must have v_min below v_max", none, none, none},
    {"corners_unknown",
     "bounds = [0.0, 10.0]\n[[segment]]\nkind = \"table\"\ncorners = \"round\"\npoints = "
     "[[0.0, 0.0], [1.0, 1.0]]\n",
     DESIGN_ERR_VALUE, 4, "corners", 1, "'corners' must be", none, none, none},
    // A corner from 90 to -90 A/s at 1000 A/s^2 needs 90 ms of parabola
    // each side of its point, 50 ms from the first.
    {"corners_too_close",
     "bounds = [-10.0, 10.0]\n[limits]\nacceleration = 1000.0\n[[segment]]\nkind = "
     "\"table\"\ncorners = \"parabolic\"\npoints = [[0.0, 0.0], [0.05, 4.5], [0.1, 0.0], [0.15, "
     "4.5]]\n",
     DESIGN_ERR_VALUE, 7, "points[1]", 1, "needs 0.09 s of parabola", none, none, none},
    {"square_edges_longer_than_half_a_period",
     "bounds = [-10.0, 10.0]\n[limits]\nrate = 10.0\nacceleration = 100.0\n[[segment]]\nkind "
     "= \"square\"\namplitude = 5.0\nperiod = 0.4\ncycles = 1\n",
     DESIGN_ERR_VALUE, 8, "period", 1, "after the half period", none, none, none},
    // (The reader takes a table's keys in their order by name: 'to' second.)
    {"to_and_asymptote_both",
     "bounds = [0.0, 10.0]\ntolerance = 0.1\n[[segment]]\nkind = \"exponential\"\nto = "
     "1.0\nasymptote = 1.0\ntau = 1.0\nduration = 1.0\n",
     DESIGN_ERR_VALUE, 5, "to", 1, "the same key", none, none, none},
    {"tolerance_out_of_reach",
     "bounds = [-10.0, 10.0]\ntolerance = 1e-13\n[[segment]]\nkind = \"sine\"\namplitude = "
     "2.0\nperiod = 0.1\ncycles = 1\n",
     DESIGN_ERR_TOLERANCE, 3, "tolerance", 1, "no quadratic of 1 ms", 0.0, none, 1e-13},
};

class Refusal : public ::testing::TestWithParam<refusal_t> {};

TEST_P(Refusal, NamesWhereAndWhy) {
  const refusal_t &c = GetParam();
  if (!travok::toml_guarded() && std::string(c.says) == "beyond ASCII")
    GTEST_SKIP() << "this build's toml++ is read without the guard";
  design_result_t r = design_of(c.toml);
  ASSERT_FALSE(r.ok()) << "accepted";
  const design_error_t &e = r.error;
  EXPECT_EQ(e.kind, c.kind) << e.message;
  if (c.line >= 0) {
    EXPECT_EQ(e.line, c.line) << e.message;
  } else
    EXPECT_GT(e.line, 0) << e.message;
  if (c.key != nullptr) {
    EXPECT_EQ(e.key, c.key) << e.message;
  }
  EXPECT_EQ(e.segment, c.segment) << e.message;
  EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  // The message leads with the file and the line.
  std::string where = c.line > 0 ? "test.toml:" + std::to_string(c.line) + ": " : "test.toml:";
  EXPECT_EQ(e.message.rfind(where, 0), 0u) << e.message;
  if (c.named != nullptr) {
    EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
  } else if (c.segment > 0) {
    EXPECT_NE(e.message.find("segment " + std::to_string(c.segment) + " ("), std::string::npos);
  }
  if (!std::isnan(c.time)) {
    EXPECT_NEAR(e.time, c.time, 1e-12);
  }
  if (!std::isnan(c.value)) {
    EXPECT_NEAR(e.value, c.value, 1e-9 * std::fabs(c.value));
  }
  if (!std::isnan(c.limit)) {
    EXPECT_EQ(e.limit, c.limit);
  }
  EXPECT_TRUE(r.records.empty());
}

INSTANTIATE_TEST_SUITE_P(Design, Refusal, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

// An unknown key or kind suggests the one meant when it is a letter or two
// off (swapped letters count as one), and nothing when none is that near.
TEST(Refusal, UnknownNamesSuggestTheNearestKnownOne) {
  const struct {
    const char *toml, *message;
  } cases[] = {
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nduraton = 1.0\n",
       "test.toml:4: segment 1 (plateau-1, plateau): unknown key 'duraton' for a plateau; did you "
       "mean 'duration'?"},
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"sine\"\namplitdue = 1.0\n",
       "test.toml:4: segment 1 (sine-1, sine): unknown key 'amplitdue' for a sine; did you mean "
       "'amplitude'?"},
      {"bounds = [0.0, 1.0]\n[limits]\nacceleraton = 1.0\n",
       "test.toml:3: unknown key 'acceleraton' in [limits]; did you mean 'acceleration'?"},
      {"bounds = [0.0, 1.0]\n[load]\nvoltag = 1.0\n",
       "test.toml:3: unknown key 'voltag' in [load]; did you mean 'voltage'?"},
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"Ramp\"\n",
       "test.toml:3: segment 1 (Ramp): unknown kind 'Ramp'; did you mean 'ramp'? (the kinds: "
       "plateau, ramp, table, polynomial, sine, s-curve, exponential, cosine, square, steps)"},
      // Nothing near: a key of another kind, of another table, a word.
      {"bounds = [0.0, 1.0]\n[[segment]]\nkind = \"plateau\"\nto = 1.0\n",
       "test.toml:4: segment 1 (plateau-1, plateau): unknown key 'to' for a plateau"},
      {"bounds = [0.0, 1.0]\n[limits]\nvoltage = 3.0\n",
       "test.toml:3: unknown key 'voltage' in [limits]"},
      {"bounds = [0.0, 1.0]\nspeed = 3.0\n", "test.toml:2: unknown key 'speed'"},
  };
  for (const auto &c : cases) {
    design_result_t r = design_of(c.toml);
    EXPECT_EQ(r.error.message, c.message);
  }
}

// The inputs the fuzzer found, read again: under the sanitizers, a reading
// that reaches undefined behaviour in the TOML library fails here. Those
// beyond ASCII are each refused where the guard is compiled in. (The
// harness itself replays them whole, designed and converted, in
// fuzz/run.sh.)
TEST(Refusal, FuzzRegressionsReadWithoutFault) {
  namespace fs = std::filesystem;
  size_t read = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(
           fs::path(TRAVOK_SOURCE_DIR) / "fuzz" / "regressions" / "fuzz_design")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    design_description_t d;
    design_error_t e = design_parse(text, "fuzz.toml", &d);
    if (!e.ok()) {
      EXPECT_EQ(e.message.rfind("fuzz.toml:", 0), 0u) << entry.path();
    }
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (travok::toml_guarded() && !ascii) {
      EXPECT_NE(e.message.find("beyond ASCII"), std::string::npos) << entry.path();
    }
    read++;
  }
  EXPECT_GE(read, 5u);
}

// Beyond ASCII inside strings and comments is the description's own.
TEST(Refusal, NotAsciiInStringsAndCommentsIsRead) {
  design_description_t d;
  design_result_t r = design_of("# \xc3\xa9tude\nunit = \"\xce\xa9\"\nbounds = [0.0, 1.0]\n"
                                "[[segment]]\nkind = 'plateau'\nname = '\xc3\xa9t\xc3\xa9'\n"
                                "duration = 1.0 # \xce\xa9\n",
                                &d);
  ASSERT_TRUE(r.ok()) << r.error.message;
  EXPECT_EQ(d.unit, "\xce\xa9");
  EXPECT_EQ(r.records[0].word, "\xc3\xa9t\xc3\xa9.0");
}

// The 2 A sine at 10 Hz is refused at its steepest: the rate reaches
// 4 pi / 0.1 = 125.66 A/s at a whole period, within the rounding of a 1 ms
// piece's slope.
TEST(Refusal, FastSineNamesItsPeakRate) {
  const refusal_t *c = refusals;
  while (std::string(c->name) != "fast_sine_beyond_rate")
    c++;
  design_result_t r = design_of(c->toml);
  ASSERT_EQ(r.error.kind, DESIGN_ERR_LIMIT_RATE);
  EXPECT_NEAR(std::fabs(r.error.value), 4 * std::numbers::pi / 0.1, 0.05);
}

// The proof's two paths. A design whose every figure is far from its limit
// is decided by the rounded filter alone. 0.8999999999999999 - 12.857142857142856
// t ends at 70 ms exactly on 0 in the very doubles, while its evaluation in
// double gives -1.1e-16: the filter cannot tell, and the exact path accepts
// it. The magnet's rate, 3.6 A/s on its linear phases, equals the limit:
// decided exactly too.
TEST(Proof, FilterDecidesWhatIsFarAndTheExactPathTheRest) {
  design_result_t far = design_of("bounds = [-10.0, 10.0]\n[limits]\nrate = 10.0\nacceleration = "
                                  "10.0\n[[segment]]\nkind = \"ramp\"\nto = 1.0\n");
  ASSERT_TRUE(far.ok()) << far.error.message;
  EXPECT_GT(far.proof_filter, 0);
  EXPECT_EQ(far.proof_exact, 0);

  design_result_t edge =
      design_of("bounds = [0.0, 1.0]\nstart = 0.8999999999999999\n[[segment]]\nkind = "
                "\"polynomial\"\nduration = 0.07\ncoefficients = [-12.857142857142856, 0.0]\n");
  ASSERT_TRUE(edge.ok()) << edge.error.message;
  EXPECT_LT(design_value_at(0.8999999999999999, -12.857142857142856, 0.0, 0.07), 0.0)
      << "the double evaluation is beyond the bound";
  EXPECT_GT(edge.proof_exact, 0);

  design_description_t d;
  ASSERT_TRUE(design_read_file(TRAVOK_SOURCE_DIR "/examples/magnet_ramp.toml", &d).ok());
  design_result_t magnet = design_run(d);
  ASSERT_TRUE(magnet.ok()) << magnet.error.message;
  EXPECT_GT(magnet.proof_exact, 0);
  EXPECT_GT(magnet.proof_filter, magnet.proof_exact);
  // Every piece checked for its value, rate, acceleration and voltage, and
  // each record named after its own segment (the seven rises are one ramp
  // designed once).
  EXPECT_EQ(magnet.proof_filter + magnet.proof_exact,
            4 * static_cast<int64_t>(magnet.pieces.size()));
  for (const design_record_t &rec : magnet.records)
    EXPECT_EQ(rec.word.rfind(d.segments[static_cast<size_t>(rec.segment)].name + ".", 0), 0u)
        << rec.word;
  for (const design_piece_t &p : magnet.pieces)
    EXPECT_EQ(magnet.records[static_cast<size_t>(&p - magnet.pieces.data())].segment, p.segment);
}

// A design beyond several limits names every place in one run: two
// polynomials beyond the rate limit, one of them beyond the upper bound too.
TEST(Proof, EveryViolationNamedInOneRun) {
  design_result_t r = design_of(
      "bounds = [-1.0, 1.0]\n[limits]\nrate = 1.0\n[[segment]]\nkind = \"polynomial\"\nduration = "
      "0.1\ncoefficients = [2.0, 0.0]\n[[segment]]\nkind = \"polynomial\"\nduration = "
      "0.5\ncoefficients = [3.0, 0.0]\n");
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.violations.size(), 3u);
  EXPECT_EQ(r.violations[0].kind, DESIGN_ERR_LIMIT_RATE);
  EXPECT_EQ(r.violations[0].segment, 1);
  // 0.2 + 3 * 0.5 = 1.7 at the end of the second, above 1.
  EXPECT_EQ(r.violations[1].kind, DESIGN_ERR_LIMIT_VALUE);
  EXPECT_EQ(r.violations[1].segment, 2);
  EXPECT_NEAR(r.violations[1].value, 1.7, 1e-12);
  EXPECT_EQ(r.violations[2].kind, DESIGN_ERR_LIMIT_RATE);
  EXPECT_EQ(r.violations[2].value, 3.0);
  EXPECT_EQ(r.error.message, r.violations[0].message);
}

// A refusal for the tolerance is true: 10 exp(-t / 1 ms) within 0.01 is
// refused, naming the least largest error of any quadratic over its first
// millisecond. Any quadratic over the 1001 steps is at least as far off as
// over four of them; over four, the quadratic with errors of equal size
// and alternating sign is the best there, and its error h (from the third
// divided differences of f and of the signs) is a lower bound; the largest
// h over all four-step sets is the least error itself (the function's third
// derivative keeps its sign, so the ends are two of the four). Searched over
// every pair of inner steps, it is above the tolerance, and it is the error
// the refusal names.
TEST(Refusal, ToleranceRefusalIsTrue) {
  design_result_t r = design_of("bounds = [-1.0, 11.0]\nstart = 10.0\ntolerance = 0.01\n"
                                "[[segment]]\nkind = \"exponential\"\nto = 0.0\ntau = 0.001\n"
                                "duration = 0.006\n");
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error.kind, DESIGN_ERR_TOLERANCE) << r.error.message;
  EXPECT_NE(r.error.message.find("no quadratic of 1 ms"), std::string::npos) << r.error.message;
  long double f[1001];
  for (int j = 0; j <= 1000; j++)
    f[j] = 10 * std::exp(-j / 1000.0L);
  auto level = [&](int j1, int j2) {
    const long double ts[4] = {0, j1 / 1e6L, j2 / 1e6L, 1e-3L};
    const long double ys[4] = {f[0], f[j1], f[j2], f[1000]}, signs[4] = {1, -1, 1, -1};
    auto dd3 = [&](const long double *y) {
      long double d1[3], d2[2];
      for (int i = 0; i < 3; i++)
        d1[i] = (y[i + 1] - y[i]) / (ts[i + 1] - ts[i]);
      for (int i = 0; i < 2; i++)
        d2[i] = (d1[i + 1] - d1[i]) / (ts[i + 2] - ts[i]);
      return (d2[1] - d2[0]) / (ts[3] - ts[0]);
    };
    return std::fabs(dd3(ys) / dd3(signs));
  };
  long double least = 0;
  for (int j1 = 1; j1 < 999; j1++)
    for (int j2 = j1 + 1; j2 < 1000; j2++)
      least = std::max(least, level(j1, j2));
  EXPECT_GT(least, 0.01L) << "the refusal is not proven";
  EXPECT_NEAR(r.error.value, static_cast<double>(least), 1e-6 * static_cast<double>(least));
  EXPECT_EQ(r.error.limit, 0.01);
}

} // namespace
