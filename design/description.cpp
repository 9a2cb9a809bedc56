// The description: read from TOML (toml++) and checked key by key; the
// text first through the guard for toml++ 3.3 (toml_guard.cpp).
#include "design_internal.h"
#include "travok_design_toml.h"

#include "polyfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace design_detail;

namespace {

int line_of(const toml::node &n) {
  return static_cast<int>(n.source().begin.line);
}
int line_of(const toml::key &k) {
  return static_cast<int>(k.source().begin.line);
}

// The reader's state: the description filled so far, which names the
// segment in messages.
struct reader_t {
  // Not owned: the reader writes straight into the caller's description, so after an error it
  // holds what was read up to there.
  design_description_t *d;
  // It is -1 while top-level keys are read. read_segment sets it, and read_top puts it back once
  // the segments are done; errors and noted lines both go by it.
  int segment = -1; // the segment being read, from 0

  design_error_t error(design_error_kind_e kind, const std::string &key, int line,
                       const std::string &text) const {
    return fail(*d, kind, segment, key, line, text);
  }
  design_error_t type(const std::string &key, int line, const char *what) const {
    return error(DESIGN_ERR_TYPE, key, line, "'" + key + "' must be " + what);
  }
  // Files the line under the key's name, with the current segment or with the top level. The
  // validator looks lines up by the same names later, so the spelling of a key, 'points[3]' for
  // one, must agree in both places.
  void note_line(const std::string &key, int line) {
    design_key_line_t kl{key, line};
    if (segment >= 0)
      d->segments[static_cast<size_t>(segment)].lines.push_back(kl);
    else
      d->lines.push_back(kl);
  }

  // A number: TOML's integers and floats both.
  design_error_t number(const std::string &key, const toml::node &n, double *out) {
    // The line is noted before the type is looked at, so it is on record whether or not the value
    // is taken.
    note_line(key, line_of(n));
    // 'duration = 2' and 'duration = 2.0' both give 2.0. TOML's inf and nan are floats and pass
    // here too; the checks later refuse an infinity and take NAN as a key not given.
    if (const auto *f = n.as_floating_point())
      *out = f->get();
    else if (const auto *i = n.as_integer())
      *out = static_cast<double>(i->get());
    else
      return type(key, line_of(n), "a number");
    return {};
  }
};

// The keys a kind takes besides `kind` and `name`.
const char *const kind_keys[DESIGN_KIND_COUNT][7] = {
    {"duration"},
    {"to", "rate", "acceleration", "deceleration", "take_over", "end_rate"},
    {"points", "corners"},
    {"duration", "coefficients"},
    {"amplitude", "period", "cycles", "window", "tolerance"},
    {"to", "duration", "tolerance"},
    {"to", "asymptote", "tau", "duration", "tolerance"},
    {"amplitude", "period", "cycles", "window", "tolerance"},
    {"amplitude", "period", "cycles", "rate", "acceleration", "deceleration"},
    {"levels", "duration", "rate", "acceleration", "deceleration"},
};

// The row is picked by the enum's value, so the rows of kind_keys must stand in the order of
// design_kind_e. A row has 7 slots and at most 6 keys; the free ones are null and must be skipped,
// as a string cannot be compared with a null pointer.
bool kind_takes(design_kind_e kind, const std::string &key) {
  for (const char *k : kind_keys[kind])
    if (k != nullptr && key == k)
      return true;
  return false;
}

// "unknown key 'K'" and what follows it, with the nearest key of `keys`
// when one is near enough to be what was meant.
std::string unknown_key(const std::string &key, const std::string &where,
                        const std::vector<const char *> &keys) {
  std::string text = "unknown key '" + key + "'" + where;
  // nearest gives null when no key is close, and the message then ends without a suggestion.
  if (const char *near = nearest(key, keys.data(), keys.size()))
    text += "; did you mean '" + std::string(near) + "'?";
  return text;
}

// The match is exact, upper and lower case included. Without a match *kind is left as it was, so a
// segment of unknown kind keeps its default one.
bool kind_of(const std::string &name, design_kind_e *kind) {
  for (int k = 0; k < DESIGN_KIND_COUNT; k++)
    if (name == design_kind_name(static_cast<design_kind_e>(k))) {
      *kind = static_cast<design_kind_e>(k);
      return true;
    }
  return false;
}

// Checks only the shape, an array of pairs of numbers. Whether the times start at 0, increase and
// lie on the grid is left to check_points, so that points filled in by other means are held to the
// same rules.
design_error_t read_points(reader_t &r, const toml::node &n, design_segment_t *s) {
  const toml::array *arr = n.as_array();
  r.note_line("points", line_of(n));
  if (arr == nullptr)
    return r.type("points", line_of(n), "an array of [time, value] pairs");
  for (size_t i = 0; i < arr->size(); i++) {
    const toml::node &p = *arr->get(i);
    std::string key = "points[" + std::to_string(i) + "]";
    const toml::array *pair = p.as_array();
    if (pair == nullptr || pair->size() != 2)
      return r.type(key, line_of(p), "a pair [time, value]");
    // The pair is read into a local and appended once both numbers are good, so a half-read point
    // does not get into the segment.
    design_point_t pt{};
    design_error_t e = r.number(key, *pair->get(0), &pt.t);
    if (e.ok())
      e = r.number(key, *pair->get(1), &pt.value);
    // The error from number() is replaced by one that describes the whole pair, since the fault
    // may be in either half.
    if (!e.ok())
      return r.type(key, line_of(p), "a pair of numbers [time, value]");
    s->points.push_back(pt);
  }
  return {};
}

// Two lengths are allowed: [5, 2, 1] sets c = 5, b = 2, a = 1 and has_c; [2, 1] sets b = 2 and a =
// 1 and leaves has_c false, so that the segment starts at the value reached.
design_error_t read_coefficients(reader_t &r, const toml::node &n, design_segment_t *s) {
  const toml::array *arr = n.as_array();
  r.note_line("coefficients", line_of(n));
  if (arr == nullptr || (arr->size() != 3 && arr->size() != 2))
    return r.type("coefficients", line_of(n), "[C, B, A], or [B, A] to start at the value reached");
  // Not initialised: the length check above keeps the array at 2 or 3 numbers, and below only as
  // many elements are used as were read.
  double v[3];
  for (size_t i = 0; i < arr->size(); i++)
    if (design_error_t e = r.number("coefficients", *arr->get(i), &v[i]); !e.ok())
      return r.type("coefficients", line_of(n), "an array of numbers");
  s->has_c = arr->size() == 3;
  // The index moves past C only when C is there, so B and A are the last two numbers in both
  // forms.
  size_t at = 0;
  if (s->has_c)
    s->c = v[at++];
  s->b = v[at++];
  s->a = v[at];
  return {};
}

// The segment is appended before anything in it is checked, so that errors and noted lines have a
// segment to refer to. After a failure it stays in the description, partly filled.
design_error_t read_segment(reader_t &r, const toml::node &node) {
  design_description_t &d = *r.d;
  d.segments.emplace_back();
  // Set after the append, because note_line uses it as an index into d.segments.
  r.segment = static_cast<int>(d.segments.size()) - 1;
  // This reference into the vector holds only while no segment is added, so nothing called from
  // here may append one.
  design_segment_t &s = d.segments.back();
  s.line = line_of(node);
  const toml::table *t = node.as_table();
  if (t == nullptr)
    return r.type("segment", line_of(node), "a table ([[segment]])");
  // Until its kind is known, the segment is named by its number, its name
  // and the kind as written.
  const toml::node *name = t->get("name");
  // Taken ahead of the key loop, for the messages about the kind. A name that is not a string
  // counts as empty here; the loop reports its type later.
  const std::string given =
      name != nullptr && name->is_string() ? name->as_string()->get() : std::string();
  // Used in place of r.error for as long as s.kind has not been read: the kind is passed as the
  // text written, or empty when there is none.
  auto unknown = [&](design_error_kind_e kind, const std::string &kind_text, const std::string &key,
                     int line, const std::string &text) {
    return fail_unknown_kind(d, kind, r.segment, given, kind_text, key, line, text);
  };
  // The kind is looked up first because it decides which keys are allowed. toml++ tables are
  // walked in sorted key order, not file order, so 'duration' would come before 'kind' in the
  // loop.
  const toml::node *kind = t->get("kind");
  if (kind == nullptr)
    return unknown(DESIGN_ERR_MISSING_KEY, "", "kind", s.line, "missing key 'kind'");
  if (!kind->is_string())
    return unknown(DESIGN_ERR_TYPE, "", "kind", line_of(*kind), "'kind' must be a string");
  const std::string &kind_name = kind->as_string()->get();
  if (!kind_of(kind_name, &s.kind)) {
    // The names are collected twice over: as an array for nearest, and as one comma-separated text
    // for the end of the message.
    const char *kinds[DESIGN_KIND_COUNT];
    std::string all;
    for (int k = 0; k < DESIGN_KIND_COUNT; k++) {
      kinds[k] = design_kind_name(static_cast<design_kind_e>(k));
      all += (k > 0 ? ", " : "") + std::string(kinds[k]);
    }
    std::string text = "unknown kind '" + kind_name + "'";
    if (const char *near = nearest(kind_name, kinds, DESIGN_KIND_COUNT))
      text += "; did you mean '" + std::string(near) + "'?";
    return unknown(DESIGN_ERR_UNKNOWN_KIND, kind_name, "kind", line_of(*kind),
                   text + " (the kinds: " + all + ")");
  }
  // The walk stops at the first error. As keys come sorted by name, of two bad keys the one
  // reported is the first by name, not the first in the file.
  for (auto &&[k, v] : *t) {
    const std::string key(k.str());
    if (key == "kind")
      continue;
    if (key == "name") {
      r.note_line(key, line_of(v));
      if (!v.is_string())
        return r.type(key, line_of(v), "a string");
      s.name = v.as_string()->get();
      // A name written as empty is refused here, because the later checks take an empty name to
      // mean that none was given.
      if (s.name.empty())
        return r.error(DESIGN_ERR_VALUE, key, line_of(v), "'name' must not be empty");
      continue;
    }
    // Past this test the key is one that kind_keys lists for this kind. The branches below rely on
    // that, the last one above all.
    if (!kind_takes(s.kind, key)) {
      // 'kind' and 'name' are not in kind_keys, so they are added here to be open for suggestion
      // too.
      std::vector<const char *> keys{"kind", "name"};
      for (const char *known : kind_keys[s.kind])
        if (known != nullptr)
          keys.push_back(known);
      return r.error(DESIGN_ERR_UNKNOWN_KEY, key, line_of(k),
                     unknown_key(key, " for a " + kind_name, keys));
    }
    // Starts out as success, so the branches that store a value themselves need not set it.
    design_error_t e;
    if (key == "points")
      e = read_points(r, v, &s);
    else if (key == "coefficients")
      e = read_coefficients(r, v, &s);
    else if (key == "take_over" || key == "window") {
      r.note_line(key, line_of(v));
      if (!v.is_boolean())
        return r.type(key, line_of(v), "true or false");
      (key == "window" ? s.window : s.take_over) = v.as_boolean()->get();
    } else if (key == "corners") {
      r.note_line(key, line_of(v));
      if (!v.is_string())
        return r.type(key, line_of(v), "\"linear\" or \"parabolic\"");
      const std::string &c = v.as_string()->get();
      if (c != "linear" && c != "parabolic")
        return r.error(DESIGN_ERR_VALUE, key, line_of(v),
                       "'corners' must be \"linear\" or \"parabolic\", not \"" + c + "\"");
      s.parabolic_corners = c == "parabolic";
    } else if (key == "levels") {
      r.note_line(key, line_of(v));
      const toml::array *arr = v.as_array();
      if (arr == nullptr)
        return r.type(key, line_of(v), "an array of values");
      // Levels are appended in the order written. An element that is not a number ends the read
      // with an error on the whole key.
      for (size_t i = 0; i < arr->size(); i++) {
        double x = NAN;
        if (!r.number(key, *arr->get(i), &x).ok())
          return r.type(key, line_of(v), "an array of numbers");
        s.levels.push_back(x);
      }
    } else if (key == "asymptote" || (key == "to" && s.kind == KIND_EXPONENTIAL)) {
      // An exponential's 'to' and 'asymptote' share s.to, so a value other than NAN means the
      // other key was read already. With both given, 'asymptote' sorts first and the error falls
      // on the line of 'to'.
      if (!std::isnan(s.to))
        return r.error(DESIGN_ERR_VALUE, key, line_of(k),
                       "'to' and 'asymptote' are the same key: give one");
      e = r.number(key, v, &s.to);
    } else if (key == "cycles") {
      // Only a TOML integer will do: 3 is taken, 3.0 is a float and refused. The range is checked
      // in check_segment.
      r.note_line(key, line_of(v));
      if (!v.is_integer())
        return r.type(key, line_of(v), "a whole number");
      s.cycles = v.as_integer()->get();
    } else {
      // Whatever matches no name in this chain goes to tau. A new numeric key in kind_keys
      // therefore needs its own line here, or its value would end up in tau.
      double *field = key == "duration"       ? &s.duration
                      : key == "to"           ? &s.to
                      : key == "rate"         ? &s.rate
                      : key == "acceleration" ? &s.acceleration
                      : key == "deceleration" ? &s.deceleration
                      : key == "amplitude"    ? &s.amplitude
                      : key == "period"       ? &s.period
                      : key == "end_rate"     ? &s.end_rate
                      : key == "tolerance"    ? &s.tolerance
                                              : &s.tau;
      e = r.number(key, v, field);
    }
    if (!e.ok())
      return e;
  }
  return {};
}

// [limits] or [load]: each key a number.
design_error_t read_table(reader_t &r, const std::string &name, const toml::node &node,
                          const char *const *keys, double *const *fields,
                          const char *skip = nullptr) {
  // keys ends with a null, and fields runs parallel to it: the value of keys[i] is written to
  // *fields[i]. A key equal to skip is passed over, the caller having read it already.
  r.note_line(name, line_of(node));
  const toml::table *t = node.as_table();
  if (t == nullptr)
    return r.type(name, line_of(node), "a table");
  for (auto &&[k, v] : *t) {
    const std::string key(k.str());
    if (skip != nullptr && key == skip)
      continue;
    int i = 0;
    // Stops at the match or at the closing null. In the second case i is the number of known keys,
    // which makes keys to keys + i the list to suggest from.
    while (keys[i] != nullptr && key != keys[i])
      i++;
    if (keys[i] == nullptr)
      return r.error(
          DESIGN_ERR_UNKNOWN_KEY, name + "." + key, line_of(k),
          unknown_key(key, " in [" + name + "]", std::vector<const char *>(keys, keys + i)));
    if (design_error_t e = r.number(name + "." + key, v, fields[i]); !e.ok())
      return e;
  }
  return {};
}

// Reads what is there and does not ask for what is absent, except inside [load]. Absent values
// stay at their defaults, and design_check decides which of them are needed.
design_error_t read_top(reader_t &r, const toml::table &top) {
  design_description_t &d = *r.d;
  for (auto &&[k, v] : top) {
    const std::string key(k.str());
    design_error_t e;
    if (key == "unit") {
      r.note_line(key, line_of(v));
      if (!v.is_string())
        return r.type(key, line_of(v), "a string");
      d.unit = v.as_string()->get();
    } else if (key == "bounds") {
      r.note_line(key, line_of(v));
      const toml::array *arr = v.as_array();
      if (arr == nullptr || arr->size() != 2)
        return r.type(key, line_of(v), "[lower, upper]");
      e = r.number(key, *arr->get(0), &d.lower);
      // The second bound is read only if the first was a number; either failure gives the one
      // message below, which describes the pair.
      if (e.ok())
        e = r.number(key, *arr->get(1), &d.upper);
      if (!e.ok())
        return r.type(key, line_of(v), "[lower, upper], two numbers");
    } else if (key == "start") {
      e = r.number(key, v, &d.start);
    } else if (key == "tolerance") {
      e = r.number(key, v, &d.tolerance);
    } else if (key == "limits") {
      static const char *const keys[] = {"rate", "acceleration", nullptr};
      // The order must follow that of keys above, since read_table pairs the two by index.
      double *const fields[] = {&d.rate, &d.acceleration};
      e = read_table(r, key, v, keys, fields);
    } else if (key == "load") {
      static const char *const keys[] = {"resistance", "inductance", "voltage", nullptr};
      // Locals that start as NAN, so that the loop after the read can tell which of the three keys
      // were not given.
      double r_ = NAN, l_ = NAN, v_ = NAN;
      double *const fields[] = {&r_, &l_, &v_};
      // The voltage as a range [v_min, v_max]: read here, the rest as numbers.
      const char *skip = nullptr;
      // When 'load' is not a table this block is passed over, and read_table reports the wrong
      // type.
      if (const toml::table *lt = v.as_table()) {
        // 'voltage = [10, 12]' puts 10 in voltage_min and 12 in v_, which becomes load.voltage. A
        // plain number goes only to load.voltage, and a voltage_min left at NAN is how the checks
        // tell the two forms apart.
        if (const toml::node *volt = lt->get("voltage"); volt != nullptr && volt->is_array()) {
          const toml::array &range = *volt->as_array();
          r.note_line("load.voltage", line_of(*volt));
          if (range.size() != 2 ||
              !r.number("load.voltage", *range.get(0), &d.load.voltage_min).ok() ||
              !r.number("load.voltage", *range.get(1), &v_).ok())
            return r.type("load.voltage", line_of(*volt), "a number or [v_min, v_max]");
          // Without this read_table would come upon the array and refuse it as not a number.
          skip = "voltage";
        }
      }
      e = read_table(r, key, v, keys, fields, skip);
      d.load.present = true;
      d.load.resistance = r_;
      d.load.inductance = l_;
      d.load.voltage = v_;
      // Runs only if the read went well, so an earlier error is not overwritten. The first missing
      // key in the order of keys is the one reported, and a value of nan counts as missing.
      for (int i = 0; i < 3 && e.ok(); i++)
        if (std::isnan(*fields[i]))
          e = r.error(DESIGN_ERR_MISSING_KEY, std::string("load.") + keys[i], line_of(v),
                      std::string("missing key '") + keys[i] + "' in [load]");
    } else if (key == "converter") {
      r.note_line(key, line_of(v));
      const toml::table *t = v.as_table();
      if (t == nullptr)
        return r.type(key, line_of(v), "a table ([converter])");
      // The converter's own reader does the work and its error is carried over. The kind of error
      // is judged by whether the text begins with 'unknown key', so that wording matters here. The
      // key gets the prefix 'converter.', and an error without a line takes the table's.
      converter_error_t ce = converter_from_table(*t, "[converter] of " + d.source, &d.converter);
      if (!ce.ok())
        return r.error(
            ce.text.rfind("unknown key", 0) == 0 ? DESIGN_ERR_UNKNOWN_KEY : DESIGN_ERR_VALUE,
            ce.key.empty() ? key : key + "." + ce.key, ce.line > 0 ? ce.line : line_of(v), ce.text);
      // Set only after a successful read, as design_check_top looks at the converter when this is
      // true.
      d.has_converter = true;
    } else if (key == "segment") {
      r.note_line(key, line_of(v));
      const toml::array *arr = v.as_array();
      if (arr == nullptr)
        return r.type(key, line_of(v), "an array of tables ([[segment]])");
      for (const toml::node &s : *arr) {
        e = read_segment(r, s);
        if (!e.ok())
          return e;
      }
      // Keys that sort after 'segment', such as 'start', 'tolerance' and 'unit', are still to
      // come. Their lines and errors would go to the last segment if this were not put back.
      r.segment = -1;
    } else {
      return r.error(
          DESIGN_ERR_UNKNOWN_KEY, key, line_of(k),
          unknown_key(key, "",
                      {"unit", "bounds", "start", "tolerance", "limits", "load", "segment"}));
    }
    if (!e.ok())
      return e;
  }
  return {};
}

// ---- Checks of a description, however it was filled -------------------------

// The description's validator: where each check's refusal is named.
struct validator_t {
  const design_description_t &d;
  // The segment under check, from 0, or -1 for the top level; it decides where a key's line is
  // looked up and what the error names.
  int segment;

  // `value` and `limit`: the figures the text states.
  design_error_t error(design_error_kind_e kind, const std::string &key, const std::string &text,
                       double value = NOT_GIVEN, double limit = NOT_GIVEN) const {
    int line =
        segment >= 0 ? key_line(d.segments[static_cast<size_t>(segment)], key) : top_line(d, key);
    return fail(d, kind, segment, key, line, text, value, limit);
  }
  design_error_t missing(const std::string &key) const {
    return error(DESIGN_ERR_MISSING_KEY, key, "missing key '" + key + "'");
  }
  // A value given, finite, and above 0 (or at least 0).
  design_error_t positive(const std::string &key, double v, bool zero_too = false) const {
    // NAN is the mark of a value not given, so it is tested first and reported as a missing key,
    // not as a bad number.
    if (std::isnan(v))
      return missing(key);
    if (!std::isfinite(v) || v < 0 || (v == 0 && !zero_too))
      return error(DESIGN_ERR_VALUE, key,
                   "'" + key + "' must be a finite number " +
                       (zero_too ? "of 0 or more" : "above 0") + ", not " + num(v),
                   v, 0.0);
    return {};
  }
  design_error_t finite(const std::string &key, double v) const {
    if (std::isnan(v))
      return missing(key);
    if (!std::isfinite(v))
      return error(DESIGN_ERR_VALUE, key, "'" + key + "' must be finite, not " + num(v), v);
    return {};
  }
  // A time on the grid, in ms (above 0 unless `zero_too`).
  design_error_t grid(const std::string &key, double seconds, int64_t *ms, bool zero_too = false,
                      const std::string &what = "") const {
    // `what` replaces the quoted key in the texts when the time is a product and not a key's own
    // value, while `key` still finds the line. *ms can be relied on only if the result is ok.
    int64_t below = 0, above = 0;
    const std::string name = what.empty() ? "'" + key + "'" : what;
    if (std::isnan(seconds))
      return missing(key);
    if (!(seconds >= 0))
      return error(DESIGN_ERR_VALUE, key,
                   name + " must be a time of 0 or more, not " + num(seconds), seconds, 0.0);
    // Infinity passes the test above and is stopped here, so grid_ms gets only finite times up to
    // the longest design.
    if (!(seconds <= seconds_of(MAX_DESIGN_MS)))
      return error(DESIGN_ERR_SIZE, key,
                   name + " of " + num(seconds) + " s is beyond the longest design, " +
                       num(seconds_of(MAX_DESIGN_MS)) + " s",
                   seconds, seconds_of(MAX_DESIGN_MS));
    // 0.0015 s, for one, is refused, and the message offers its neighbours 0.001 s and 0.002 s.
    if (!grid_ms(seconds, ms, &below, &above))
      return error(DESIGN_ERR_GRID, key,
                   name + " of " + num(seconds) +
                       " s is not on the generator's 1 ms grid: the nearest grid times are " +
                       num(seconds_of(below)) + " s and " + num(seconds_of(above)) + " s",
                   seconds);
    // Tested on the milliseconds and not on the seconds, so whatever the grid takes as 0 is
    // refused.
    if (*ms == 0 && !zero_too)
      return error(DESIGN_ERR_VALUE, key, name + " must be above 0, not " + num(seconds), seconds,
                   0.0);
    return {};
  }
  // A per-segment ramp limit, tighter than [limits].
  design_error_t tighter(const std::string &key, double v, double global,
                         const char *global_key) const {
    // A limit not given is no error here: the segment just has none of its own.
    if (std::isnan(v))
      return {};
    if (design_error_t e = positive(key, v); !e.ok())
      return e;
    // An equal value passes: with 10 in [limits], a segment may say 10 or 8 but not 12. With
    // nothing in [limits] there is nothing to compare with.
    if (!std::isnan(global) && v > global)
      return error(DESIGN_ERR_VALUE, key,
                   "'" + key + "' " + num(v) + " is above [limits] " + global_key + " " +
                       num(global) + ": a segment's limit may only be tighter",
                   v, global);
    return {};
  }
};

design_error_t check_points(const validator_t &c, const design_segment_t &s) {
  if (s.points.empty())
    return c.missing("points");
  if (s.points.size() < 2)
    return c.error(DESIGN_ERR_VALUE, "points", "a table needs 2 points or more");
  // The times are compared as grid milliseconds, so two points must be at least 1 ms apart: 0,
  // 0.5, 0.5 is refused at the third point.
  int64_t last = -1;
  for (size_t i = 0; i < s.points.size(); i++) {
    std::string key = "points[" + std::to_string(i) + "]";
    int64_t ms = 0;
    if (design_error_t e = c.finite(key, s.points[i].value); !e.ok())
      return e;
    // Zero is let through for the sake of the first point; on later ones the test for increasing
    // times rules it out.
    if (design_error_t e = c.grid(key, s.points[i].t, &ms, true); !e.ok())
      return e;
    if (i == 0 && ms != 0)
      return c.error(DESIGN_ERR_VALUE, key,
                     "the first point must be at time 0 (the segment's start), not " +
                         num(s.points[i].t) + " s",
                     s.points[i].t, 0.0);
    if (i > 0 && ms <= last)
      return c.error(DESIGN_ERR_ORDER, key,
                     "point times must increase: " + num(s.points[i].t) + " s after " +
                         num(s.points[i - 1].t) + " s",
                     s.points[i].t, s.points[i - 1].t);
    last = ms;
  }
  return {};
}

// On success *ms is the length the description itself fixes. It stays 0 for a ramp, for an s-curve
// without a duration, and for a plateau held until an event without one, so these add nothing to
// the total in design_check.
design_error_t check_segment(const validator_t &c, const design_segment_t &s, int64_t *ms) {
  const design_description_t &d = c.d;
  *ms = 0;
  // travok takes a word that begins with '[' for a record that lost its own.
  if (!s.name.empty() && !polyfile_word_ok(s.name))
    return c.error(DESIGN_ERR_VALUE, "name",
                   "'name' must have no white space and not begin with '[': it is the "
                   "records' word");
  design_error_t e;
  switch (s.kind) {
  case KIND_PLATEAU:
    // Held until an event, its duration is the least it holds, if any.
    if (s.until_ms >= 0 && std::isnan(s.duration))
      return {};
    // A plateau with an event may have a duration of 0; without an event the duration is required
    // and must be above 0.
    return c.grid("duration", s.duration, ms, s.until_ms >= 0);
  case KIND_RAMP:
    if (!std::isnan(s.end_rate) && !(e = c.finite("end_rate", s.end_rate)).ok())
      return e;
    // The three kinds share the rate and acceleration checks at the end of this case. A ramp gets
    // there through the last branch, which checks 'to'.
    [[fallthrough]];
  case KIND_SQUARE:
  case KIND_STEPS:
    if (s.kind == KIND_SQUARE) {
      if (!(e = c.finite("amplitude", s.amplitude)).ok())
        return e;
      if (s.cycles < 1)
        return c.error(DESIGN_ERR_VALUE, "cycles", "'cycles' must be 1 or more");
      if (s.cycles > MAX_DESIGN_MS)
        return c.error(DESIGN_ERR_SIZE, "cycles", "'cycles' is beyond the longest design");
      // For a square the period itself must lie on the grid, and then the whole duration. The
      // second call overwrites *ms: a period of 0.5 s with 4 cycles gives 500 first and 2000 in
      // the end.
      if (!(e = c.grid("period", s.period, ms)).ok())
        return e;
      if (!(e = c.grid("period", s.period * static_cast<double>(s.cycles), ms, false,
                       "the duration, 'period' times 'cycles',"))
               .ok())
        return e;
    } else if (s.kind == KIND_STEPS) {
      if (s.levels.empty())
        return c.missing("levels");
      for (double v : s.levels)
        if (!(e = c.finite("levels", v)).ok())
          return e;
      // The duration is that of one level, and 0 is allowed.
      if (!(e = c.grid("duration", s.duration, ms, true)).ok())
        return e;
      // Compared as doubles, so that the integer product after it cannot overflow. A duration of
      // 0.2 s with 5 levels gives 200 times 5, or 1000 ms.
      if (static_cast<double>(*ms) * static_cast<double>(s.levels.size()) >
          static_cast<double>(MAX_DESIGN_MS))
        return c.error(DESIGN_ERR_SIZE, "duration", "the steps are beyond the longest design");
      *ms *= static_cast<int64_t>(s.levels.size());
    } else if (!(e = c.finite("to", s.to)).ok()) {
      return e;
    }
    // The chain stops at the first refusal, which is in e and returned below. Deceleration is held
    // against the acceleration in [limits], which has no deceleration of its own. Only when all
    // three pass is a missing acceleration looked for; a missing rate is no error.
    if ((e = c.tighter("rate", s.rate, d.rate, "rate")).ok() &&
        (e = c.tighter("acceleration", s.acceleration, d.acceleration, "acceleration")).ok() &&
        (e = c.tighter("deceleration", s.deceleration, d.acceleration, "acceleration")).ok() &&
        std::isnan(s.acceleration) && std::isnan(d.acceleration))
      return c.error(DESIGN_ERR_MISSING_KEY, "acceleration",
                     "a ramp needs an acceleration limit: 'acceleration' in [limits] or in "
                     "the segment");
    return e;
  case KIND_TABLE:
    if ((e = check_points(c, s)).ok()) {
      // check_points has already put this time through the grid, so the result and both neighbours
      // are ignored. The last point's time is the table's length: 1.5 s gives 1500 ms.
      int64_t below = 0, above = 0;
      grid_ms(s.points.back().t, ms, &below, &above);
    }
    return e;
  case KIND_POLYNOMIAL:
    // Either one left at NAN means that no coefficients were given. c is checked only if has_c is
    // set, as otherwise it is not used.
    if (std::isnan(s.b) || std::isnan(s.a))
      return c.missing("coefficients");
    if ((e = c.finite("coefficients", s.b)).ok() && (e = c.finite("coefficients", s.a)).ok() &&
        s.has_c)
      e = c.finite("coefficients", s.c);
    return e.ok() ? c.grid("duration", s.duration, ms) : e;
  case KIND_SINE:
  case KIND_COSINE:
    // Unlike a square's, this period need only be positive. It is the whole duration that must be
    // on the grid: 0.0025 s is not a grid time, but 4 cycles of it make 10 ms and pass.
    if (!(e = c.finite("amplitude", s.amplitude)).ok() ||
        !(e = c.positive("period", s.period)).ok())
      return e;
    if (s.cycles < 1)
      return c.error(DESIGN_ERR_VALUE, "cycles",
                     "'cycles' must be 1 or more, not " + std::to_string(s.cycles),
                     static_cast<double>(s.cycles), 1.0);
    if (s.cycles > MAX_DESIGN_MS)
      return c.error(DESIGN_ERR_SIZE, "cycles",
                     "'cycles' " + std::to_string(s.cycles) + " is beyond the longest design, of " +
                         std::to_string(MAX_DESIGN_MS) + " ms",
                     static_cast<double>(s.cycles), static_cast<double>(MAX_DESIGN_MS));
    return c.grid("period", s.period * static_cast<double>(s.cycles), ms, false,
                  "the duration, 'period' times 'cycles',");
  case KIND_S_CURVE:
    if (!(e = c.finite("to", s.to)).ok())
      return e;
    // The duration is optional here, and without it *ms stays 0.
    return std::isnan(s.duration) ? e : c.grid("duration", s.duration, ms);
  case KIND_EXPONENTIAL:
    if (!(e = c.finite("to", s.to)).ok() || !(e = c.positive("tau", s.tau)).ok())
      return e;
    return c.grid("duration", s.duration, ms);
  }
  // Reached only by a kind value outside the cases above, which a description filled in by code
  // could hold.
  return c.error(DESIGN_ERR_UNKNOWN_KIND, "kind", "unknown kind");
}

} // namespace

namespace design_detail {

// Checks everything outside the segments, and can be called without them. The bounds come first
// because the start is compared with them.
design_error_t design_check_top(const design_description_t &d) {
  validator_t top{d, -1};
  if (std::isnan(d.lower) || std::isnan(d.upper))
    return top.missing("bounds");
  if (!std::isfinite(d.lower) || !std::isfinite(d.upper))
    return top.error(DESIGN_ERR_VALUE, "bounds",
                     "the bounds must be finite, not [" + num(d.lower) + ", " + num(d.upper) + "]",
                     std::isfinite(d.lower) ? d.upper : d.lower);
  // Written as a negation, so equal bounds are refused as well.
  if (!(d.lower < d.upper))
    return top.error(DESIGN_ERR_BOUNDS, "bounds",
                     "the lower bound " + num(d.lower) + " must be below the upper bound " +
                         num(d.upper),
                     d.lower, d.upper);
  design_error_t e;
  if (d.has_converter) {
    converter_error_t ce = converter_check(d.converter);
    if (!ce.ok())
      return top.error(DESIGN_ERR_VALUE, "converter." + ce.key, ce.text);
  }
  if (!(e = top.finite("start", d.start)).ok())
    return e;
  // Both bounds are allowed as a start value.
  if (!(d.start >= d.lower && d.start <= d.upper)) {
    bool below = d.start < d.lower;
    double bound = below ? d.lower : d.upper;
    return top.error(DESIGN_ERR_LIMIT_VALUE, "start",
                     "'start' " + num(d.start) + " " + unit_of(d) + " is beyond the " +
                         (below ? "lower" : "upper") + " bound " + num(bound) + " " + unit_of(d),
                     d.start, bound);
  }
  // Tolerance, rate and acceleration are optional: NAN is skipped, and only a given value has to
  // be finite and above 0.
  if (!std::isnan(d.tolerance) && !(e = top.positive("tolerance", d.tolerance)).ok())
    return e;
  if (!std::isnan(d.rate) && !(e = top.positive("limits.rate", d.rate)).ok())
    return e;
  if (!std::isnan(d.acceleration) &&
      !(e = top.positive("limits.acceleration", d.acceleration)).ok())
    return e;
  // Both must be given in a load, but either may be 0.
  if (d.load.present && (!(e = top.positive("load.resistance", d.load.resistance, true)).ok() ||
                         !(e = top.positive("load.inductance", d.load.inductance, true)).ok()))
    return e;
  if (d.load.present && std::isnan(d.load.voltage_min) &&
      !(e = top.positive("load.voltage", d.load.voltage)).ok())
    return e;
  // A range needs two finite values in order and, unlike a single voltage, may reach below 0:
  // [-12, 12] passes.
  if (d.load.present && !std::isnan(d.load.voltage_min)) {
    if (!(e = top.finite("load.voltage", d.load.voltage_min)).ok() ||
        !(e = top.finite("load.voltage", d.load.voltage)).ok())
      return e;
    if (!(d.load.voltage_min < d.load.voltage))
      return top.error(DESIGN_ERR_VALUE, "load.voltage",
                       "the voltage range [" + num(d.load.voltage_min) + ", " +
                           num(d.load.voltage) + "] must have v_min below v_max");
  }
  // Both ends of the range are allowed. No key in read_top sets this value, so the error names
  // none.
  if (d.longest_fragment_ms < DESIGN_SHORTEST_FRAGMENT_MS ||
      d.longest_fragment_ms > DESIGN_LONGEST_FRAGMENT_MS)
    return top.error(DESIGN_ERR_VALUE, "",
                     "the longest fragment must be " + std::to_string(DESIGN_SHORTEST_FRAGMENT_MS) +
                         " to " + std::to_string(DESIGN_LONGEST_FRAGMENT_MS) + " ms, not " +
                         std::to_string(d.longest_fragment_ms),
                     d.longest_fragment_ms,
                     d.longest_fragment_ms < DESIGN_SHORTEST_FRAGMENT_MS
                         ? DESIGN_SHORTEST_FRAGMENT_MS
                         : DESIGN_LONGEST_FRAGMENT_MS);
  return {};
}

} // namespace design_detail

// Serves a description that was read and one filled in by code alike. The first refusal is
// returned, the top level before the segments and these in their order.
design_error_t design_check(const design_description_t &d) {
  if (design_error_t e = design_check_top(d); !e.ok())
    return e;
  validator_t top{d, -1};
  design_error_t e;
  if (d.segments.empty())
    return top.error(DESIGN_ERR_MISSING_KEY, "segment", "no [[segment]]: nothing to design");
  int64_t total = 0;
  for (size_t i = 0; i < d.segments.size(); i++) {
    validator_t c{d, static_cast<int>(i)};
    const design_segment_t &s = d.segments[i];
    int64_t ms = 0;
    if (!(e = check_segment(c, s, &ms)).ok())
      return e;
    if (!std::isnan(s.tolerance) && !(e = c.positive("tolerance", s.tolerance)).ok())
      return e;
    // Either tolerance will do, the segment's or the description's. With neither, the error takes
    // the line noted for the top-level key if there is one, and else the segment's.
    if (design_kind_is_approximated(s.kind) && std::isnan(d.tolerance) && std::isnan(s.tolerance))
      return fail(d, DESIGN_ERR_MISSING_KEY, static_cast<int>(i), "tolerance",
                  top_line(d, "tolerance") > 0 ? top_line(d, "tolerance") : s.line,
                  "missing key 'tolerance': a " + std::string(design_kind_name(s.kind)) +
                      " is approximated within it (the description's, or the segment's)");
    // Each length is at most MAX_DESIGN_MS and the sum is tested after every addition, so it
    // cannot overflow.
    total += ms;
    if (total > MAX_DESIGN_MS)
      return c.error(DESIGN_ERR_SIZE, "duration",
                     "the design is longer than " + num(seconds_of(MAX_DESIGN_MS)) + " s",
                     NOT_GIVEN, seconds_of(MAX_DESIGN_MS));
  }
  return {};
}

design_error_t design_parse(const std::string &text, const std::string &source,
                            design_description_t *out) {
  *out = design_description_t();
  // Set straight after the reset, which clears it, so that an error from here on can name the
  // source.
  out->source = source;
  // Must come before toml::parse: the guard is there to keep such text from reaching the parser. A
  // result of 0 or less means nothing was found.
  if (int line = travok::toml_unsafe_line(text); line > 0)
    return fail(*out, DESIGN_ERR_SYNTAX, -1, "", line,
                "a character beyond ASCII outside a string or a comment");
  toml::table top;
  // toml++ reports a syntax error by throwing; it is turned into a design_error_t here, like the
  // other failures.
  try {
    top = toml::parse(text, source);
  } catch (const toml::parse_error &err) {
    return fail(*out, DESIGN_ERR_SYNTAX, -1, "", static_cast<int>(err.source().begin.line),
                std::string(err.description()));
  }
  return design_from_table(top, source, out);
}

// The way in for a table already parsed: it reads the keys, then checks the whole. design_parse
// ends here too.
design_error_t design_from_table(const toml::table &top, const std::string &source,
                                 design_description_t *out) {
  *out = design_description_t();
  out->source = source;
  if (design_error_t e = design_read_keys(top, source, out); !e.ok())
    return e;
  if (std::isnan(out->lower))
    return fail(*out, DESIGN_ERR_MISSING_KEY, -1, "bounds", 0, "missing key 'bounds'");
  return design_check(*out);
}

// Reads keys without design_check, so types and key names are verified but ranges, most missing
// keys and the grid are not. A caller that needs a valid description must run the check itself.
design_error_t design_read_keys(const toml::table &top, const std::string &source,
                                design_description_t *out) {
  *out = design_description_t();
  out->source = source;
  reader_t r{out};
  return read_top(r, top);
}

namespace {

// A description that cannot be read, for the system's reason `err`.
design_error_t unreadable(design_description_t *out, const std::string &source, int err) {
  *out = design_description_t();
  out->source = source;
  return fail(*out, DESIGN_ERR_IO, -1, "", 0, std::string("cannot read it: ") + std::strerror(err));
}

} // namespace

// Reads to the end of the stream and then parses the whole text. The stream remains the caller's
// to close.
design_error_t design_read_stream(FILE *fp, const std::string &source, design_description_t *out) {
  std::string text;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
    text.append(block, n);
  // fread returns 0 at the end and on an error alike, and this tells them apart, so a text cut
  // short is not parsed. EIO stands in when errno is 0, for which strerror would give no useful
  // reason.
  if (std::ferror(fp))
    return unreadable(out, source, errno != 0 ? errno : EIO);
  return design_parse(text, source, out);
}

// The path also serves as the source named in messages. The file is opened as binary, so the text
// arrives byte for byte.
design_error_t design_read_file(const std::string &path, design_description_t *out) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr)
    return unreadable(out, path, errno);
  // Errors come back as a value, so the file is closed below whether or not the read succeeded.
  design_error_t e = design_read_stream(fp, path, out);
  std::fclose(fp);
  return e;
}
