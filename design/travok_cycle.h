// A machine cycle: many channels (each a power converter with its own
// description: bounds, limits, load, converter, segments) on one timeline of
// named events, and channels that follow another through a transfer map.
//
//   [events]                      named times on the 1 ms grid, `end` among
//   injection = 0.0               them: every channel lasts until `end`
//   flat_top = 1.2
//   end = 2.4
//
//   unit = "A"                    keys every channel inherits unless it gives
//   [limits] ...                  its own (cycle_inherited_keys below)
//
//   [[channel]]                   a description's keys, read by its reader
//   name = "dipole"
//   [[channel.segment]]
//   at = "flat_top"               this segment starts exactly at the event
//
//   [[channel]]                   a follower: no segments; its function is
//   name = "qf"                   the map of the master's designed function
//   follows = "dipole"
//   map = [[0.0, 0.0], [1000.0, 120.0]]    or map = { polynomial = [c0, c1, ...] },
//                                          or scale = ..., offset = ...
//
// Plain data and free functions, as the design library's; refusals are
// design_error_t with `channel` set.
#ifndef TRAVOK_CYCLE_H
#define TRAVOK_CYCLE_H

#include "travok_design.h"

#include <cstdint>
#include <string>
#include <vector>

// The keys of a cycle's top level that are every channel's defaults: a
// channel that gives one has its own; the tables [limits] and [converter]
// key by key, [load] as a whole.
extern const char *const cycle_inherited_keys[];

struct cycle_event_t {
  std::string name;
  int64_t ms; // from the cycle's start
  int line;
};

// A follower's transfer map from the master's value x to its own.
enum cycle_map_kind_e {
  MAP_LINEAR,     // offset + scale x
  MAP_TABLE,      // piecewise linear through points, x increasing
  MAP_POLYNOMIAL, // sum of coefficients[k] x^k
};

struct cycle_map_t {
  cycle_map_kind_e kind = MAP_LINEAR;
  double scale = 1, offset = 0;
  std::vector<design_point_t> points; // MAP_TABLE: t is the master's value
  std::vector<double> coefficients;   // MAP_POLYNOMIAL, from x^0 up
  int line = 0;                       // of `map` (or `scale`/`offset`)
  std::vector<int> point_lines;       // of each point, where known
};

// The map's value at the master's value x (a table's value beyond its
// points is its end line's continued: the reader of the master refuses it
// first), and its slope there from below and from above (they differ at a
// table's corners).
double cycle_map_value(const cycle_map_t &m, double x);
double cycle_map_slope(const cycle_map_t &m, double x, bool from_above);

// A segment anchored at an event.
struct cycle_anchor_t {
  int segment; // from 0, in the channel's description
  int event;   // into cycle_t::events
  int line;    // of `at`
};

struct cycle_channel_t {
  std::string name;
  int line = 0; // of its [[channel]] header
  // Its description, defaults filled in; a follower's has no segments. A
  // master's last segment holds until `end` (a plateau stretched, or a
  // plateau named "end" added after it).
  design_description_t description;
  std::vector<cycle_anchor_t> anchors;
  // A follower: the index of the channel it follows (-1: none) and the map.
  int master = -1;
  int follows_line = 0;
  cycle_map_t map;
};

struct cycle_t {
  std::string source;                // the file's name in messages
  std::vector<cycle_event_t> events; // by time, `end` the last
  int64_t end_ms = 0;
  std::vector<cycle_channel_t> channels; // in the file's order
  std::vector<design_key_line_t> lines;  // of the top-level keys
};

// Reads a cycle from TOML text (`source` names it in messages): events on
// the grid, each channel by the description's reader from its table with
// the top-level defaults, anchors resolved into the plateaus before them,
// followers' masters found. Refusals name the channel, the key and the line.
design_error_t cycle_parse(const std::string &text, const std::string &source, cycle_t *out);
design_error_t cycle_read_file(const std::string &path, cycle_t *out);

// Whether the TOML text is a cycle (has [[channel]] tables) rather than a
// description; false for text that is not TOML.
bool cycle_text_is_cycle(const std::string &text);

// A channel designed: the description it was designed from (a follower's
// with one segment per segment of its master) and the result.
struct cycle_design_t {
  design_description_t description;
  design_result_t result;
};

// Designs channel `i`: a master as design_run() does; a follower from its
// master's design (`master`, designed first), its function the map of the
// master's designed function (the sine, not its pieces) approximated within
// its own tolerance, and proven against its own bounds, limits and load. A
// refusal is in result.error, `channel` set, the message led by the channel.
cycle_design_t cycle_design_channel(const cycle_t &c, int i, const cycle_design_t *master);

// The message of a refusal in channel `name`: "SOURCE:LINE: channel 'NAME':
// ..." (the text after the source's place as the description's reader
// gave it).
void cycle_name_channel(design_error_t *e, const std::string &source, const std::string &name);

#endif
