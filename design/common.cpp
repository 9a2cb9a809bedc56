// Names, numbers in messages, the millisecond grid and the refusals that
// every part of the design shares.
#include "design_internal.h"

#include "fmt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How far seconds * 1000 may be from a whole number of ms and still be it:
// a time written in decimal seconds (0.001 s steps) is read as the nearest
// double, and its product with 1000 is within a few units in the last place
// of the whole ms, some 1e-10 ms at the longest design; a nanosecond (1e-6
// ms) is far above that and far below the next ms.
constexpr double GRID_READ_MS = 1e-6;

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

const char *const kind_names[DESIGN_KIND_COUNT] = {
    "plateau", "ramp",        "table",  "polynomial", "sine",
    "s-curve", "exponential", "cosine", "square",     "steps",
};

} // namespace

design_segment_t::design_segment_t()
    : duration(nan_v), to(nan_v), rate(nan_v), acceleration(nan_v), deceleration(nan_v), c(nan_v),
      b(nan_v), a(nan_v), amplitude(nan_v), period(nan_v), tau(nan_v), end_rate(nan_v),
      tolerance(nan_v) {}

design_load_t::design_load_t() : voltage_min(nan_v) {}

design_description_t::design_description_t()
    : lower(nan_v), upper(nan_v), tolerance(nan_v), rate(nan_v), acceleration(nan_v) {}

design_error_t::design_error_t() : time(nan_v), value(nan_v), limit(nan_v) {}

const char *design_kind_name(design_kind_e kind) {
  int k = static_cast<int>(kind);
  return k >= 0 && k < DESIGN_KIND_COUNT ? kind_names[k] : "?";
}

bool design_kind_is_approximated(design_kind_e kind) {
  return kind == KIND_SINE || kind == KIND_S_CURVE || kind == KIND_EXPONENTIAL ||
         kind == KIND_COSINE;
}

const char *design_error_kind_name(design_error_kind_e kind) {
  switch (kind) {
  case DESIGN_OK:
    return "ok";
  case DESIGN_ERR_IO:
    return "cannot read";
  case DESIGN_ERR_SYNTAX:
    return "not TOML";
  case DESIGN_ERR_UNKNOWN_KEY:
    return "unknown key";
  case DESIGN_ERR_MISSING_KEY:
    return "missing key";
  case DESIGN_ERR_TYPE:
    return "wrong type";
  case DESIGN_ERR_UNKNOWN_KIND:
    return "unknown kind";
  case DESIGN_ERR_VALUE:
    return "bad value";
  case DESIGN_ERR_ORDER:
    return "points out of order";
  case DESIGN_ERR_BOUNDS:
    return "bounds inverted";
  case DESIGN_ERR_GRID:
    return "off the 1 ms grid";
  case DESIGN_ERR_JOIN:
    return "value jumps";
  case DESIGN_ERR_TOLERANCE:
    return "tolerance not met";
  case DESIGN_ERR_SIZE:
    return "too large";
  case DESIGN_ERR_LIMIT_VALUE:
    return "bound";
  case DESIGN_ERR_LIMIT_RATE:
    return "rate limit";
  case DESIGN_ERR_LIMIT_ACCELERATION:
    return "acceleration limit";
  case DESIGN_ERR_CONVERTER:
    return "converter";
  case DESIGN_ERR_PLAYED:
    return "played beyond the tolerance";
  case DESIGN_ERR_LIMIT_VOLTAGE:
    return "voltage limit";
  case DESIGN_ERR_LATE:
    return "late for its event";
  case DESIGN_ERR_DOMAIN:
    return "beyond the map";
  }
  return "?";
}

double design_value_at(double c, double b, double a, double t) {
  return c + (b + a * t) * t;
}

double design_rate_at(double b, double a, double t) {
  return b + 2.0 * a * t;
}

namespace design_detail {

bool grid_ms(double seconds, int64_t *ms, int64_t *below, int64_t *above) {
  *ms = -1;
  double x = seconds * 1000.0;
  // Checked before any conversion: a double beyond int64_t has no integer.
  if (!(x >= 0.0 && x <= static_cast<double>(MAX_DESIGN_MS)))
    return false;
  double whole = std::round(x);
  if (std::fabs(x - whole) <= GRID_READ_MS) {
    *ms = static_cast<int64_t>(whole);
    return true;
  }
  *below = static_cast<int64_t>(std::floor(x));
  *above = static_cast<int64_t>(std::ceil(x));
  return false;
}

std::string num(double v) {
  return travok::shortest_text(v);
}

std::string segment_word(const design_description_t &d, int segment) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  if (!s.name.empty())
    return s.name;
  return std::string(design_kind_name(s.kind)) + "-" + std::to_string(segment + 1);
}

int key_line(const design_segment_t &s, const std::string &key) {
  for (const design_key_line_t &k : s.lines)
    if (k.key == key)
      return k.line;
  return s.line;
}

int top_line(const design_description_t &d, const std::string &key) {
  for (const design_key_line_t &k : d.lines)
    if (k.key == key)
      return k.line;
  return 0;
}

std::string unit_of(const design_description_t &d) {
  return d.unit.empty() ? std::string("unit") : d.unit;
}

namespace {

// "SOURCE:LINE: " and "segment N (WORD, KIND): " as far as they are known.
design_error_t refusal(const design_description_t &d, design_error_kind_e kind, int segment,
                       const std::string &word, const std::string &kind_text,
                       const std::string &key, int line, const std::string &text) {
  design_error_t e;
  e.kind = kind;
  e.key = key;
  e.line = line;
  std::string where;
  if (!d.source.empty())
    where = d.source + ":";
  if (line > 0)
    where += std::to_string(line) + ":";
  if (!where.empty())
    where += " ";
  if (segment >= 0) {
    e.segment = segment + 1;
    e.segment_name = word;
    e.segment_kind = kind_text;
    where += "segment " + std::to_string(segment + 1);
    if (!word.empty() || !kind_text.empty())
      where += " (" + word + (!word.empty() && !kind_text.empty() ? ", " : "") + kind_text + ")";
    where += ": ";
  }
  e.message = where + text;
  return e;
}

} // namespace

design_error_t fail(const design_description_t &d, design_error_kind_e kind, int segment,
                    const std::string &key, int line, const std::string &text, double value,
                    double limit) {
  design_error_t e;
  if (segment >= 0 && static_cast<size_t>(segment) < d.segments.size())
    e = refusal(d, kind, segment, segment_word(d, segment),
                design_kind_name(d.segments[static_cast<size_t>(segment)].kind), key, line, text);
  else
    e = refusal(d, kind, -1, "", "", key, line, text);
  e.value = value;
  e.limit = limit;
  return e;
}

design_error_t fail_unknown_kind(const design_description_t &d, design_error_kind_e kind,
                                 int segment, const std::string &name, const std::string &kind_text,
                                 const std::string &key, int line, const std::string &text) {
  return refusal(d, kind, segment, name, kind_text, key, line, text);
}

const char *nearest(const std::string &word, const char *const *candidates, size_t count) {
  // The edit distance with adjacent letters swapped as one edit (optimal
  // string alignment), by rows of the usual table.
  auto distance = [](const std::string &a, const std::string &b) {
    const size_t n = a.size(), m = b.size();
    std::vector<size_t> before(m + 1), last(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; j++)
      last[j] = j;
    for (size_t i = 1; i <= n; i++) {
      row[0] = i;
      for (size_t j = 1; j <= m; j++) {
        size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          row[j] = std::min(row[j], before[j - 2] + 1);
      }
      before.swap(last);
      last.swap(row);
    }
    return last[m];
  };
  // Near enough: two edits at most, and fewer than half the word's letters
  // (so that "to" suggests no "tau").
  const char *best = nullptr;
  size_t best_distance = 3;
  for (size_t i = 0; i < count; i++) {
    size_t dist = distance(word, candidates[i]);
    if (dist < best_distance && 2 * dist < word.size()) {
      best = candidates[i];
      best_distance = dist;
    }
  }
  return best;
}

} // namespace design_detail
