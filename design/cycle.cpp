// A cycle read from TOML (toml++, through the guard for toml++ 3.3 that
// every reader asks first): its events, its defaults, and every channel by
// the description's own reader from the channel's table.
#include "design_internal.h"
#include "travok_cycle.h"
#include "travok_design_toml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

using namespace design_detail;

// Turns a TOML cycle into a cycle_t and evaluates the maps that give a follower's value from its
// master's. A file, a text or a ready table ends up in read_cycle, which reads the events first,
// because anchors look them up by name, then the keys listed here as defaults, then the channels
// in order. A channel's cycle-only keys are taken out before the rest goes to design_read_keys,
// and the defaults are filled in before the channel is checked. Followers are bound to their
// masters last, when all names are known. The first refusal stops the reading and is returned, and
// the output may then be partly filled.
const char *const cycle_inherited_keys[] = {"unit",   "bounds", "start",     "tolerance",
                                            "limits", "load",   "converter", nullptr};

namespace {

// The keys of a channel's table that are the cycle's, not its description's.
const char *const channel_keys[] = {"name", "follows", "map", "scale", "offset"};
// The end event's name: every channel lasts until it.
const char end_event[] = "end";

int line_of(const toml::node &n) {
  return static_cast<int>(n.source().begin.line);
}
int line_of(const toml::key &k) {
  return static_cast<int>(k.source().begin.line);
}

// A refusal of the cycle's file, outside any channel.
design_error_t refuse(const std::string &source, design_error_kind_e kind, const std::string &key,
                      int line, const std::string &text) {
  // An empty description lends fail() nothing but the source; with segment -1 the message is
  // "SOURCE:LINE: text" and names no segment.
  design_description_t where;
  where.source = source;
  return fail(where, kind, -1, key, line, text);
}

// A refusal in channel `name`.
design_error_t refuse_in(const std::string &source, const std::string &name,
                         design_error_kind_e kind, const std::string &key, int line,
                         const std::string &text) {
  design_error_t e = refuse(source, kind, key, line, text);
  cycle_name_channel(&e, source, name);
  return e;
}

// True if the key itself or a key of its table was written: a line for "limits.rate" makes both
// "limits.rate" and "limits" given. The dot in the prefix keeps a longer key that merely begins
// with the same letters from matching. It looks at the recorded lines, not the values, so it must
// run before inherit() where only the channel's own keys should count.
bool given(const design_description_t &d, const std::string &key) {
  for (const design_key_line_t &k : d.lines)
    if (k.key == key || k.key.rfind(key + ".", 0) == 0)
      return true;
  return false;
}

// The default's lines of `key` (and its table's keys) into the channel's,
// so that a refusal of an inherited key names the line it stands on.
void inherit_lines(design_description_t *d, const design_description_t &from,
                   const std::string &key) {
  for (const design_key_line_t &k : from.lines)
    if (k.key == key || k.key.rfind(key + ".", 0) == 0)
      d->lines.push_back(k);
}

// The cycle's defaults into a channel's description, for each key the
// channel does not give: cycle_inherited_keys.
void inherit(design_description_t *d, const design_description_t &def) {
  // Copies a value only if the channel has not written the key and the defaults have. The lines
  // are added after the value, and from then on given() is true for that key in the channel too.
  auto take = [&](const char *key, auto apply) {
    if (!given(*d, key) && given(def, key)) {
      apply();
      inherit_lines(d, def, key);
    }
  };
  take("unit", [&] { d->unit = def.unit; });
  // The two bounds go together, as they come from one key.
  take("bounds", [&] {
    d->lower = def.lower;
    d->upper = def.upper;
  });
  take("start", [&] { d->start = def.start; });
  take("tolerance", [&] { d->tolerance = def.tolerance; });
  // The limits are taken one by one: a channel that writes only limits.rate still gets the cycle's
  // limits.acceleration. The load, by contrast, is taken whole or not at all, so a single key of
  // it in the channel keeps out the default's.
  take("limits.rate", [&] { d->rate = def.rate; });
  take("limits.acceleration", [&] { d->acceleration = def.acceleration; });
  take("load", [&] { d->load = def.load; });
  // The converter is the one default that can be merged: a channel with its own passes through
  // converter_fill with the cycle's, and a channel without one gets a full copy and its lines.
  if (def.has_converter) {
    if (d->has_converter) {
      converter_fill(&d->converter, def.converter);
    } else {
      d->converter = def.converter;
      d->has_converter = true;
      inherit_lines(d, def, "converter");
    }
  }
}

// A channel's name is its files' stem: NAME.txt, NAME.rec, NAME.json.
bool name_ok(const std::string &name) {
  // Only the exact name "cycle" is reserved, so "cycle-2" passes. The check for an empty name
  // comes first, before its first character is looked at.
  if (name.empty() || name[0] == '.' || name == "cycle")
    return false;
  // The cast matters: isalnum on a negative char, as a byte beyond ASCII can be, is undefined.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

// Reads the events into c->events in whole ms, finds 'end' among them and sets end_ms, then sorts.
// It must finish before any channel is read: anchors keep an index into the sorted list, and a
// later sort would make them point at other events.
design_error_t read_events(const std::string &source, const toml::node &node, cycle_t *c) {
  const toml::table *t = node.as_table();
  if (t == nullptr)
    return refuse(source, DESIGN_ERR_TYPE, "events", line_of(node),
                  "'events' must be a table of named times ([events])");
  for (auto &&[k, v] : *t) {
    const std::string name(k.str());
    double seconds = NAN;
    // TOML keeps 10 and 10.0 as different types, and both are accepted as seconds.
    if (const auto *f = v.as_floating_point())
      seconds = f->get();
    else if (const auto *i = v.as_integer())
      seconds = static_cast<double>(i->get());
    else
      return refuse(source, DESIGN_ERR_TYPE, "events." + name, line_of(v),
                    "the event '" + name + "' must be a time in seconds");
    // Both start at 0 because grid_ms leaves them alone when the time is beyond the longest
    // design; both still 0 after a failure therefore means too large. An off-grid time has above
    // at 1 or more: 0.0004 s gives 0 and 1, and 0.0125 s gives 12 and 13, named as 0.012 s and
    // 0.013 s.
    int64_t ms = 0, below = 0, above = 0;
    // Written as a negation so that NaN, which TOML can express, fails as well. Infinity is caught
    // here to be refused as a bad value rather than as a design too long.
    if (!(seconds >= 0) || std::isinf(seconds))
      return refuse(source, DESIGN_ERR_VALUE, "events." + name, line_of(v),
                    "the event '" + name + "' must be a time of 0 s or more, not " + num(seconds));
    if (!grid_ms(seconds, &ms, &below, &above))
      return refuse(source, below == 0 && above == 0 ? DESIGN_ERR_SIZE : DESIGN_ERR_GRID,
                    "events." + name, line_of(v),
                    below == 0 && above == 0
                        ? "the event '" + name + "' at " + num(seconds) +
                              " s is beyond the longest design, " + num(seconds_of(MAX_DESIGN_MS)) +
                              " s"
                        : "the event '" + name + "' at " + num(seconds) +
                              " s is not on the generator's 1 ms grid: the nearest grid times "
                              "are " +
                              num(seconds_of(below)) + " s and " + num(seconds_of(above)) + " s");
    c->events.push_back({name, ms, line_of(v)});
  }
  auto end = std::find_if(c->events.begin(), c->events.end(),
                          [](const cycle_event_t &e) { return e.name == end_event; });
  if (end == c->events.end())
    return refuse(source, DESIGN_ERR_MISSING_KEY, "events.end", line_of(node),
                  "missing event 'end': every channel lasts until it");
  // Copied out before the sort below, which moves the events and leaves this iterator on whichever
  // event lands there.
  c->end_ms = end->ms;
  if (c->end_ms == 0)
    return refuse(source, DESIGN_ERR_VALUE, "events.end", end->line,
                  "the event 'end' must be after 0 s: the cycle would last 0 ms");
  // A pass of its own, since the end's time is not known until the whole table has been read.
  for (const cycle_event_t &e : c->events)
    if (e.ms > c->end_ms)
      return refuse(source, DESIGN_ERR_VALUE, "events." + e.name, e.line,
                    "the event '" + e.name + "' at " + num(seconds_of(e.ms)) +
                        " s is after the end, " + num(seconds_of(c->end_ms)) + " s");
  // By time; the end last among the events at its time.
  std::stable_sort(c->events.begin(), c->events.end(),
                   [](const cycle_event_t &a, const cycle_event_t &b) {
                     if (a.ms != b.ms)
                       return a.ms < b.ms;
                     // As no event lies after the end, this tie rule makes 'end' the last element,
                     // which anchor() relies on when it takes events.back(). With stop = 10 and
                     // end = 10 the order is stop, end.
                     return a.name != end_event && b.name == end_event;
                   });
  return {};
}

// Reads an integer or a float as a double; anything else gives NaN with *ok false. A TOML inf or
// nan is a number here and leaves *ok true, so callers test isfinite themselves.
double number_of(const toml::node &n, bool *ok) {
  *ok = true;
  if (const auto *f = n.as_floating_point())
    return f->get();
  if (const auto *i = n.as_integer())
    return static_cast<double>(i->get());
  *ok = false;
  return NAN;
}

// A follower's map: `map` as points or a polynomial, or `scale`/`offset`.
design_error_t read_map(const std::string &source, const std::string &name, const toml::table &t,
                        cycle_map_t *m) {
  // These point into the channel's table, so the map must be read before read_channel erases the
  // keys.
  const toml::node *map = t.get("map");
  const toml::node *scale = t.get("scale"), *offset = t.get("offset");
  auto bad = [&](design_error_kind_e kind, const std::string &key, int line,
                 const std::string &text) {
    return refuse_in(source, name, kind, key, line, text);
  };
  if (map != nullptr && (scale != nullptr || offset != nullptr))
    return bad(DESIGN_ERR_VALUE, scale != nullptr ? "scale" : "offset",
               line_of(scale != nullptr ? *scale : *offset),
               "'map' and 'scale'/'offset' are two maps: give one");
  if (map == nullptr) {
    // With one of the two keys absent, its field keeps the value cycle_map_t starts with.
    m->kind = MAP_LINEAR;
    for (const toml::node *n : {scale, offset}) {
      if (n == nullptr)
        continue;
      bool ok = false;
      double v = number_of(*n, &ok);
      const char *key = n == scale ? "scale" : "offset";
      if (!ok)
        return bad(DESIGN_ERR_TYPE, key, line_of(*n),
                   std::string("'") + key + "' must be a number");
      if (!std::isfinite(v))
        return bad(DESIGN_ERR_VALUE, key, line_of(*n),
                   std::string("'") + key + "' must be finite, not " + num(v));
      (n == scale ? m->scale : m->offset) = v;
      // Keeps the line of the first key given: the scale's if there is one, otherwise the
      // offset's.
      m->line = m->line > 0 ? m->line : line_of(*n);
    }
    if (scale == nullptr && offset == nullptr) {
      // A map's key misspelt is named where it stands, rather than the
      // map missing at the channel's header.
      const char *const keys[] = {"map", "scale", "offset"};
      // For example 'sclae' is one swap away from 'scale', and 2 * 1 is less than its 5 letters,
      // so it is suggested. The first key of the table that is near enough to any of the three is
      // the one named.
      for (auto &&[k, v] : t)
        if (const char *near = nearest(std::string(k.str()), keys, 3))
          return bad(DESIGN_ERR_MISSING_KEY, "map", line_of(k),
                     "a follower needs a map: 'map' (points or a polynomial) or "
                     "'scale'/'offset'; '" +
                         std::string(k.str()) + "' is none: did you mean '" + near + "'?");
      return bad(DESIGN_ERR_MISSING_KEY, "map", line_of(t),
                 "a follower needs a map: 'map' (points or a polynomial) or 'scale'/'offset'");
    }
    return {};
  }
  m->line = line_of(*map);
  if (const toml::table *p = map->as_table()) {
    const toml::node *coefficients = p->get("polynomial");
    // Run before the test for a missing 'polynomial', so that a misspelt key is refused by its own
    // name and line.
    for (auto &&[k, v] : *p)
      if (k.str() != "polynomial")
        return bad(DESIGN_ERR_UNKNOWN_KEY, "map." + std::string(k.str()), line_of(k),
                   "unknown key '" + std::string(k.str()) + "' in 'map': it takes 'polynomial'");
    const toml::array *arr = coefficients != nullptr ? coefficients->as_array() : nullptr;
    if (arr == nullptr || arr->empty())
      return bad(DESIGN_ERR_TYPE, "map.polynomial", line_of(*map),
                 "'map' as a polynomial is { polynomial = [c0, c1, ...] }: c0 + c1 x + c2 x^2 "
                 "+ ..., x the master's value");
    m->kind = MAP_POLYNOMIAL;
    for (const toml::node &c : *arr) {
      bool ok = false;
      double v = number_of(c, &ok);
      // A wrong type and a number that is not finite share one text but differ in kind, which is
      // what ok selects.
      if (!ok || !std::isfinite(v))
        return bad(ok ? DESIGN_ERR_VALUE : DESIGN_ERR_TYPE, "map.polynomial", line_of(c),
                   "the polynomial's coefficients must be finite numbers");
      // Kept lowest power first, the order cycle_map_value and cycle_map_slope count on: the index
      // is the power of x.
      m->coefficients.push_back(v);
    }
    return {};
  }
  const toml::array *arr = map->as_array();
  if (arr == nullptr)
    return bad(DESIGN_ERR_TYPE, "map", line_of(*map),
               "'map' must be points [[master_value, value], ...] or { polynomial = [...] }");
  m->kind = MAP_TABLE;
  for (size_t i = 0; i < arr->size(); i++) {
    const toml::node &p = *arr->get(i);
    const std::string key = "map[" + std::to_string(i) + "]";
    const toml::array *pair = p.as_array();
    bool ok0 = false, ok1 = false;
    // An entry that is no array, or has other than two elements, never reaches number_of; its
    // flags stay false and it falls into the same refusal as a pair with a non-number.
    double x = pair != nullptr && pair->size() == 2 ? number_of(*pair->get(0), &ok0) : NAN;
    double y = pair != nullptr && pair->size() == 2 ? number_of(*pair->get(1), &ok1) : NAN;
    if (!ok0 || !ok1)
      return bad(DESIGN_ERR_TYPE, key, line_of(p),
                 "'" + key +
                     "' must be a pair of numbers "
                     "[master_value, value]");
    if (!std::isfinite(x) || !std::isfinite(y))
      return bad(DESIGN_ERR_VALUE, key, line_of(p), "'" + key + "' must be finite");
    // Strictly increasing, not just in order: cycle_map_value and cycle_map_slope divide by the
    // distance between neighbours, which two equal master values would make 0.
    if (!m->points.empty() && !(x > m->points.back().t))
      return bad(DESIGN_ERR_ORDER, key, line_of(p),
                 "the map's master values must increase: " + num(x) + " after " +
                     num(m->points.back().t));
    m->points.push_back({x, y});
    // Parallel to points: point_lines[i] is the line of points[i], so the two must grow together.
    m->point_lines.push_back(line_of(p));
  }
  // Both evaluators read points[0] and points[1] without a check, so this minimum is their
  // precondition.
  if (m->points.size() < 2)
    return bad(DESIGN_ERR_VALUE, "map", line_of(*map), "a map's table needs 2 points or more");
  return {};
}

// The anchors of a master: each anchored segment's plateau before it held
// until the event; the last segment held until the end.
design_error_t anchor(const cycle_t &c, cycle_channel_t *ch) {
  // Works on the segments after the defaults are in and before design_check, which then sees
  // plateaus that know when to end. The anchored segment itself is left unchanged; it is the one
  // before it that gets the time.
  design_description_t &d = ch->description;
  for (const cycle_anchor_t &a : ch->anchors) {
    const cycle_event_t &ev = c.events[static_cast<size_t>(a.event)];
    const std::string at = "'" + ev.name + "' (" + num(seconds_of(ev.ms)) + " s)";
    // The first segment starts at 0 s anyway, so an anchor at an event of 0 ms is already met; at
    // any later event there is nothing before it to stretch.
    if (a.segment == 0) {
      if (ev.ms == 0)
        continue;
      design_error_t e = fail(d, DESIGN_ERR_VALUE, 0, "at", a.line,
                              "anchored at " + at +
                                  ", but no plateau before it stretches to the event: the "
                                  "channel starts at 0 s");
      cycle_name_channel(&e, c.source, ch->name);
      return e;
    }
    design_segment_t &before = d.segments[static_cast<size_t>(a.segment - 1)];
    if (before.kind != KIND_PLATEAU) {
      design_error_t e =
          fail(d, DESIGN_ERR_VALUE, a.segment - 1, "at", a.line,
               "segment " + std::to_string(a.segment + 1) + " is anchored at " + at +
                   ", but this segment before it is not a plateau: only a plateau stretches to "
                   "reach an event");
      cycle_name_channel(&e, c.source, ch->name);
      return e;
    }
    // Sets an end time, not a duration. If the third segment (index 2) is anchored at an event of
    // 4 s, the second gets until_ms = 4000, with the anchor's line for messages about it.
    before.until_ms = ev.ms;
    before.until_event = ev.name;
    before.until_line = a.line;
  }
  const cycle_event_t &end = c.events.back();
  // A negative until_ms means no end time has been set. Such a final plateau is stretched in
  // place; any other final segment gets a plateau appended after it.
  if (!d.segments.empty() && d.segments.back().kind == KIND_PLATEAU &&
      d.segments.back().until_ms < 0) {
    design_segment_t &last = d.segments.back();
    last.until_ms = c.end_ms;
    last.until_event = end.name;
    last.until_line = end.line;
  } else if (!d.segments.empty()) {
    // Held at its last value until the end.
    design_segment_t hold;
    // Only the kind, the names, the lines and the end time are set; the numbers stay NaN, which
    // means not given. The line is that of the event 'end', as this segment stands nowhere in the
    // file.
    hold.kind = KIND_PLATEAU;
    hold.name = end_event;
    hold.line = end.line;
    hold.until_ms = c.end_ms;
    hold.until_event = end.name;
    hold.until_line = end.line;
    d.segments.push_back(hold);
  }
  // Events strictly inside the cycle become breaks of the curve. The search keeps a time from
  // being added twice, as when two events share one.
  for (const cycle_event_t &e : c.events)
    if (e.ms > 0 && e.ms < c.end_ms &&
        std::find(d.breaks_ms.begin(), d.breaks_ms.end(), e.ms) == d.breaks_ms.end())
      d.breaks_ms.push_back(e.ms);
  return {};
}

// Reads one channel into ch and appends one entry to follows. The order is fixed: name, follower's
// map and anchors are read from the table, their keys are erased, the description's reader takes
// the rest, a follower's forbidden keys are refused, the defaults are filled in, and then the
// channel is checked. The node is changed on the way. The master's name is only noted, since that
// channel may come later in the file.
design_error_t read_channel(const cycle_t &c, toml::node &node, size_t index,
                            const design_description_t &defaults, std::set<std::string> *names,
                            cycle_channel_t *ch, std::vector<std::string> *follows) {
  const std::string &source = c.source;
  ch->line = line_of(node);
  toml::table *t = node.as_table();
  const std::string which = "channel " + std::to_string(index + 1);
  if (t == nullptr)
    return refuse(source, DESIGN_ERR_TYPE, "channel", line_of(node),
                  which + " must be a table ([[channel]])");
  const toml::node *name = t->get("name");
  // Until the name is accepted, refusals count the channel from 1 ("channel 2"); after that they
  // go by its name.
  if (name == nullptr)
    return refuse(source, DESIGN_ERR_MISSING_KEY, "name", ch->line,
                  which + ": missing key 'name' (its files' name)");
  if (!name->is_string())
    return refuse(source, DESIGN_ERR_TYPE, "name", line_of(*name),
                  which + ": 'name' must be a string");
  ch->name = name->as_string()->get();
  if (!name_ok(ch->name))
    return refuse(source, DESIGN_ERR_VALUE, "name", line_of(*name),
                  which + ": the name '" + ch->name +
                      "' names its files (NAME.txt, ...): letters, digits, '_', '-' and '.', "
                      "not first a '.', and not 'cycle', the cycle's own");
  // The set is shared by all the channels of the cycle. Unique names keep their files apart and
  // let 'follows' mean one channel.
  if (!names->insert(ch->name).second)
    return refuse(source, DESIGN_ERR_VALUE, "name", line_of(*name),
                  which + ": a channel named '" + ch->name + "' is given before");
  // Pushed for every channel, follower or not, so that follows[i] belongs to channels[i]; an empty
  // entry marks a master.
  follows->push_back("");
  if (const toml::node *f = t->get("follows")) {
    ch->follows_line = line_of(*f);
    if (!f->is_string())
      return refuse_in(source, ch->name, DESIGN_ERR_TYPE, "follows", line_of(*f),
                       "'follows' must be a channel's name");
    follows->back() = f->as_string()->get();
    if (design_error_t e = read_map(source, ch->name, *t, &ch->map); !e.ok())
      return e;
  } else {
    for (const char *key : {"map", "scale", "offset"})
      if (const toml::node *n = t->get(key))
        return refuse_in(source, ch->name, DESIGN_ERR_VALUE, key, line_of(*n),
                         std::string("'") + key + "' is a follower's: it needs 'follows'");
  }
  // The segments' anchors, which are the cycle's.
  if (toml::array *segments = t->get_as<toml::array>("segment")) {
    for (size_t i = 0; i < segments->size(); i++) {
      toml::table *s = segments->get(i)->as_table();
      if (s == nullptr)
        continue; // the description's reader refuses it
      if (const toml::node *at = s->get("at")) {
        const int line = line_of(*at);
        if (!at->is_string())
          return refuse_in(source, ch->name, DESIGN_ERR_TYPE, "at", line,
                           "'at' must be the name of an event");
        const std::string &event = at->as_string()->get();
        // Found in the sorted list, so the index stored below stays right for anchor().
        auto ev = std::find_if(c.events.begin(), c.events.end(),
                               [&](const cycle_event_t &e) { return e.name == event; });
        if (ev == c.events.end()) {
          std::vector<const char *> known;
          for (const cycle_event_t &e : c.events)
            known.push_back(e.name.c_str());
          std::string text = "'at' names no event: '" + event + "'";
          if (const char *near = nearest(event, known.data(), known.size()))
            text += "; did you mean '" + std::string(near) + "'?";
          return refuse_in(source, ch->name, DESIGN_ERR_VALUE, "at", line, text);
        }
        if (ev->name == end_event)
          return refuse_in(source, ch->name, DESIGN_ERR_VALUE, "at", line,
                           "a segment cannot start at 'end': the cycle ends there");
        ch->anchors.push_back({static_cast<int>(i), static_cast<int>(ev - c.events.begin()), line});
        // Removed once it is kept as an anchor, so that the description's reader does not meet a
        // key that belongs to the cycle.
        s->erase("at");
      }
    }
  }
  // This destroys the nodes that the pointers above lead to. What is needed later has been copied
  // into ch and follows, so name must not be used below.
  for (const char *key : channel_keys)
    t->erase(key);
  design_description_t &d = ch->description;
  design_error_t e = design_read_keys(*t, source, &d);
  // Checked before inherit(), because a 'start' among the cycle's defaults is no fault of the
  // follower; afterwards given() could not tell the two apart.
  if (e.ok() && !follows->back().empty()) {
    if (!d.segments.empty())
      e = fail(d, DESIGN_ERR_VALUE, -1, "segment", d.segments[0].line,
               "a follower has no segments: its curve is its map of the master's");
    else if (given(d, "start"))
      e = fail(d, DESIGN_ERR_VALUE, -1, "start", top_line(d, "start"),
               "a follower has no start of its own: it starts at its map of the master's");
  }
  if (!e.ok()) {
    cycle_name_channel(&e, source, ch->name);
    return e;
  }
  inherit(&d, defaults);
  // NaN is the mark of a value never given, set by the description's constructor. Tested after
  // inherit(), so bounds from the cycle will do.
  if (std::isnan(d.lower))
    return refuse_in(source, ch->name, DESIGN_ERR_MISSING_KEY, "bounds", ch->line,
                     "missing key 'bounds' (the channel's, or the cycle's)");
  if (follows->back().empty()) {
    if (d.segments.empty())
      return refuse_in(source, ch->name, DESIGN_ERR_MISSING_KEY, "segment", ch->line,
                       "no [[channel.segment]]: nothing to design (a follower names its master "
                       "with 'follows')");
    if ((e = anchor(c, ch)).ok())
      e = design_check(d);
  } else {
    // The tolerance is required here only of a follower; a channel with segments is left to
    // design_check.
    if (std::isnan(d.tolerance))
      e = fail(d, DESIGN_ERR_MISSING_KEY, -1, "tolerance", ch->follows_line,
               "missing key 'tolerance': a follower is approximated within it (the channel's, "
               "or the cycle's)");
    else
      e = design_check_top(d);
    // anchor() adds the breaks for a channel with segments; a follower never goes through it and
    // gets its events here.
    for (const cycle_event_t &ev : c.events)
      if (ev.ms > 0 && ev.ms < c.end_ms)
        d.breaks_ms.push_back(ev.ms);
  }
  if (!e.ok())
    cycle_name_channel(&e, source, ch->name);
  return e;
}

// Fills out from a parsed table and uses that table up: the channels are moved out, and then
// 'channel' and 'events' are erased. Unknown keys are refused first, then come the events, the
// defaults, the channels and the links between them.
design_error_t read_cycle(toml::table &top, const std::string &source, cycle_t *out) {
  *out = cycle_t();
  out->source = source;
  for (auto &&[k, v] : top) {
    const std::string key(k.str());
    if (key == "events" || key == "channel")
      continue;
    out->lines.push_back({key, line_of(k)});
    bool known = false;
    // The list ends with nullptr and is walked without a count. A key added to it also needs a
    // step in inherit(), or it would be accepted here and reach no channel.
    for (const char *const *i = cycle_inherited_keys; *i != nullptr; i++)
      known = known || key == *i;
    // Tested before the general refusal, which would only offer a similar spelling instead of the
    // place where segments go.
    if (key == "segment")
      return refuse(source, DESIGN_ERR_UNKNOWN_KEY, key, line_of(k),
                    "a cycle's segments belong to its channels: [[channel.segment]]");
    if (!known) {
      std::vector<const char *> keys{"events", "channel"};
      for (const char *const *i = cycle_inherited_keys; *i != nullptr; i++)
        keys.push_back(*i);
      std::string text = "unknown key '" + key + "' in a cycle";
      if (const char *near = nearest(key, keys.data(), keys.size()))
        text += "; did you mean '" + std::string(near) + "'?";
      return refuse(source, DESIGN_ERR_UNKNOWN_KEY, key, line_of(k), text);
    }
  }
  const toml::node *events = top.get("events");
  // An absent table has no line, and with 0 the message names just the source.
  if (events == nullptr)
    return refuse(source, DESIGN_ERR_MISSING_KEY, "events", 0,
                  "missing table [events]: the cycle's named times, 'end' among them");
  if (design_error_t e = read_events(source, *events, out); !e.ok())
    return e;
  toml::array channels;
  if (toml::node *n = top.get("channel")) {
    if (!n->is_array_of_tables() || n->as_array()->empty())
      return refuse(source, DESIGN_ERR_TYPE, "channel", line_of(*n),
                    "'channel' must be tables [[channel]]");
    // Moved out so that the channels outlive the erasure below and can be edited one by one.
    channels = std::move(*n->as_array());
  }
  if (channels.empty())
    return refuse(source, DESIGN_ERR_MISSING_KEY, "channel", 0,
                  "no [[channel]]: a cycle needs a channel or more");
  // What is left holds only inherited keys, which the description's reader can take as the top
  // level of a single description.
  top.erase("channel");
  top.erase("events");
  // The defaults, read by the description's reader as one description's
  // top level.
  design_description_t defaults;
  if (design_error_t e = design_read_keys(top, source, &defaults); !e.ok())
    return e;
  std::set<std::string> names;
  std::vector<std::string> follows;
  for (size_t i = 0; i < channels.size(); i++) {
    // The element is added first and read in place. The pointer to it holds for the whole call, as
    // the vector grows only here.
    out->channels.emplace_back();
    if (design_error_t e = read_channel(*out, *channels.get(i), i, defaults, &names,
                                        &out->channels.back(), &follows);
        !e.ok())
      return e;
  }
  // A second pass over finished channels, so a follower may stand before its master in the file.
  for (size_t i = 0; i < out->channels.size(); i++) {
    cycle_channel_t &ch = out->channels[i];
    if (follows[i].empty())
      continue;
    auto m = std::find_if(out->channels.begin(), out->channels.end(),
                          [&](const cycle_channel_t &o) { return o.name == follows[i]; });
    std::string why;
    if (m == out->channels.end()) {
      std::vector<const char *> known;
      for (const cycle_channel_t &o : out->channels)
        known.push_back(o.name.c_str());
      why = "'follows' names no channel: '" + follows[i] + "'";
      if (const char *near = nearest(follows[i], known.data(), known.size()))
        why += "; did you mean '" + std::string(near) + "'?";
    } else if (&*m == &ch) {
      why = "a channel cannot follow itself";
    } else if (!follows[static_cast<size_t>(m - out->channels.begin())].empty()) {
      why = "it follows '" + m->name + "', itself a follower (of '" +
            follows[static_cast<size_t>(m - out->channels.begin())] +
            "'): follow that master, the maps composed";
    }
    if (!why.empty())
      return refuse_in(source, ch.name, DESIGN_ERR_VALUE, "follows", ch.follows_line, why);
    // Reached only with a match, since a failed search has set why. An index, unlike a pointer,
    // stays right when the cycle is copied.
    ch.master = static_cast<int>(m - out->channels.begin());
  }
  return {};
}

} // namespace

// Records the channel in the error and puts its name into the finished message, behind the
// "SOURCE:LINE: " that refusal() wrote. In "a.toml:12: text" the source and colon take 7
// characters, the digits run to 9, the colon and space lead to 11, and the result is "a.toml:12:
// channel 'x': text".
void cycle_name_channel(design_error_t *e, const std::string &source, const std::string &name) {
  e->channel = name;
  std::string &m = e->message;
  size_t at = 0;
  if (!source.empty() && m.compare(0, source.size() + 1, source + ":") == 0) {
    at = source.size() + 1;
    size_t digits = at;
    while (digits < m.size() && std::isdigit(static_cast<unsigned char>(m[digits])))
      digits++;
    // Digits count as a line number only with a colon behind them; otherwise the insertion point
    // stays just after the source.
    if (digits > at && digits < m.size() && m[digits] == ':')
      at = digits + 1;
    if (at < m.size() && m[at] == ' ')
      at++;
  }
  m.insert(at, "channel '" + name + "': ");
}

// Refuses text that the guard or the parser rejects, with the line, and hands the table to
// read_cycle. The parser's exception is turned into a design_error_t here, so callers deal with
// one kind of failure.
design_error_t cycle_parse(const std::string &text, const std::string &source, cycle_t *out) {
  *out = cycle_t();
  out->source = source;
  if (int line = travok::toml_unsafe_line(text); line > 0)
    return refuse(source, DESIGN_ERR_SYNTAX, "", line,
                  "a character beyond ASCII outside a string or a comment");
  toml::table top;
  try {
    top = toml::parse(text, source);
  } catch (const toml::parse_error &err) {
    return refuse(source, DESIGN_ERR_SYNTAX, "", static_cast<int>(err.source().begin.line),
                  std::string(err.description()));
  }
  return read_cycle(top, source, out);
}

// Takes the table by value because read_cycle erases keys from it; a caller who passes a copy
// keeps its own intact.
design_error_t cycle_from_table(toml::table top, const std::string &source, cycle_t *out) {
  return read_cycle(top, source, out);
}

// Reads the whole file as bytes and parses it with the path as the source, so refusals begin with
// the path.
design_error_t cycle_read_file(const std::string &path, cycle_t *out) {
  *out = cycle_t();
  out->source = path;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr)
    return refuse(path, DESIGN_ERR_IO, "", 0, std::string("cannot read it: ") + strerror(errno));
  std::string text;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
    text.append(block, n);
  // fread returns 0 both at the end of the file and on a failure, and only ferror tells them
  // apart. errno is saved next because fclose may change it.
  bool failed = std::ferror(fp) != 0;
  int err = errno;
  std::fclose(fp);
  if (failed)
    return refuse(path, DESIGN_ERR_IO, "", 0, std::string("cannot read it: ") + strerror(err));
  return cycle_parse(text, path, out);
}

// Either key is enough, so a text with [events] alone counts as a cycle, though cycle_parse
// refuses it for having no channel. Text that cannot be parsed gives false without a reason.
bool cycle_text_is_cycle(const std::string &text) {
  if (travok::toml_unsafe_line(text) > 0)
    return false;
  try {
    toml::table top = toml::parse(text, std::string_view("cycle"));
    return top.contains("channel") || top.contains("events");
  } catch (const toml::parse_error &) {
    return false;
  }
}

// The follower's value at the master's value x. A table needs the two points or more, in
// increasing order, that read_map ensures.
double cycle_map_value(const cycle_map_t &m, double x) {
  switch (m.kind) {
  case MAP_LINEAR:
    return m.offset + m.scale * x;
  case MAP_POLYNOMIAL: {
    double v = 0;
    // Horner's rule from the highest power down: for {1, 2, 3} at x = 2, v goes 3, 8, 17, which is
    // 1 + 2*2 + 3*4.
    for (size_t k = m.coefficients.size(); k-- > 0;)
      v = v * x + m.coefficients[k];
    return v;
  }
  case MAP_TABLE:
    break;
  }
  const std::vector<design_point_t> &p = m.points;
  size_t i = 1;
  // Stops at the first interval whose upper end is not below x, or at the last one. Outside the
  // table the end intervals are extended in a straight line: with (0, 0), (10, 5), (20, 25), x =
  // 15 gives 15 and x = 25 gives 35.
  while (i + 1 < p.size() && x > p[i].t)
    i++;
  const design_point_t &a = p[i - 1], &b = p[i];
  return a.value + (b.value - a.value) * ((x - a.t) / (b.t - a.t));
}

// The derivative of cycle_map_value at x. A table has two slopes at an inner point, and from_above
// picks the one of the interval above it.
double cycle_map_slope(const cycle_map_t &m, double x, bool from_above) {
  switch (m.kind) {
  case MAP_LINEAR:
    return m.scale;
  case MAP_POLYNOMIAL: {
    double v = 0;
    // Horner's rule on the derivative, ending at power 1 as the constant adds nothing: {1, 2, 3}
    // at x = 2 gives 6, then 14, which is 2 + 6*2. A single coefficient gives 0.
    for (size_t k = m.coefficients.size(); k-- > 1;)
      v = v * x + static_cast<double>(k) * m.coefficients[k];
    return v;
  }
  case MAP_TABLE:
    break;
  }
  const std::vector<design_point_t> &p = m.points;
  size_t i = 1;
  // Only equality differs between the two cases: with (0, 0), (10, 5), (20, 25) at x = 10 the
  // slope is 0.5 from below and 2 from above. At the table's two ends there is one interval, so
  // both give the same.
  while (i + 1 < p.size() && (from_above ? x >= p[i].t : x > p[i].t))
    i++;
  return (p[i].value - p[i - 1].value) / (p[i].t - p[i - 1].t);
}
