// The converter profile: its reader, its checks, its conflicts with the
// command lines' options, and its echo.
#include "converter_toml.h"

#include "fmt.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "SOURCE:LINE: text", the form of the description's messages.
converter_error_t refuse(const std::string &source, const std::string &key, int line,
                         const std::string &text) {
  // Builds the message from the parts that are known: "conv.toml:12: text" with a source and a
  // line, "conv.toml: text" when the line is 0, and the bare text when neither is there. The text
  // is also kept apart in e.text, so that converter_from_table() can build the message again once
  // it knows the line.
  converter_error_t e;
  e.key = key;
  e.line = line;
  e.text = text;
  std::string where = source.empty() ? "" : source + ":";
  if (line > 0)
    where += std::to_string(line) + ":";
  e.message = (where.empty() ? "" : where + " ") + text;
  return e;
}

bool is_length(long ms) {
  // The lengths accepted are exactly those that step_tag_of_ms() has a tag for; the tag itself is
  // dropped here.
  accu_step_e tag;
  return step_tag_of_ms(ms, &tag);
}

// A limit the engine can take as a full scale or a value limit: finite and
// above 0 (accu_limits_check() refuses the rest, and twice a signed range
// must stay finite).
bool is_limit(double v) {
  // NaN fails the first comparison. The sum catches large finite values: 1e308 is finite, but
  // 2e308 overflows to infinity and is refused.
  return v > 0 && std::isfinite(v) && std::isfinite(v + v);
}

const char *quoted_rounding(accu_prec_type_e r) {
  // Any value other than ACCU_PREC_ZERO reads as "round", so callers that must tell a bad value
  // apart check it first, as converter_check() does.
  return r == ACCU_PREC_ZERO ? "\"truncate\"" : "\"round\"";
}

const char *quoted_correction(correction_e c) {
  switch (c) {
  case CORRECTION_NONE:
    return "\"none\"";
  case CORRECTION_MINIMAX:
    return "\"minimax\"";
  default:
    return "\"end\"";
  }
}

std::string key_source(const converter_profile_t &p) {
  // The leading space is part of the result, so callers can append it directly and an unnamed
  // profile leaves no gap.
  return p.source.empty() ? "" : " (" + p.source + ")";
}

} // namespace

std::string converter_number(double v) {
  return travok::shortest_text(v);
}

converter_error_t converter_check(const converter_profile_t &p) {
  if (p.range && !is_limit(*p.range))
    return refuse(p.source, "range", 0, "'range' must be a number above 0");
  if (p.value_max && !is_limit(*p.value_max))
    return refuse(p.source, "value_max", 0, "'value_max' must be a number above 0");
  // Compared only when both keys are given, and only after each passed on its own. A value limit
  // equal to the range is accepted; 1200 with a range of 1000 gives "'value_max' 1200 is beyond
  // the range 1000".
  if (p.range && p.value_max && *p.value_max > *p.range)
    return refuse(p.source, "value_max", 0,
                  "'value_max' " + converter_number(*p.value_max) + " is beyond the range " +
                      converter_number(*p.range));
  if (p.rounding && *p.rounding != ACCU_PREC_ROUND && *p.rounding != ACCU_PREC_ZERO)
    return refuse(p.source, "rounding", 0, "'rounding' must be \"round\" or \"truncate\"");
  if (p.correction && *p.correction != CORRECTION_END && *p.correction != CORRECTION_NONE &&
      *p.correction != CORRECTION_MINIMAX)
    return refuse(p.source, "correction", 0,
                  "'correction' must be \"end\", \"none\" or \"minimax\"");
  if (p.longest_ms && !is_length(*p.longest_ms))
    return refuse(p.source, "longest_ms", 0, "'longest_ms' must be 1, 2, 4, 8, 16 or 32");
  // An error with an empty message is the success value, which ok() tests for.
  return {};
}

converter_error_t converter_from_table(const toml::table &table, const std::string &source,
                                       converter_profile_t *out) {
  *out = converter_profile_t();
  out->source = source;
  // The first bad key ends the reading. `out` then still holds the keys read before it, so a
  // caller may use it only when the returned error is ok().
  for (auto &&[k, v] : table) {
    const std::string key(k.str());
    const int line = static_cast<int>(v.source().begin.line);
    // One message serves both a value of the wrong type and one outside its range, since each says
    // what the key must be.
    auto type = [&](const char *what) {
      return refuse(source, key, line, "'" + key + "' must be " + what);
    };
    if (key == "range" || key == "value_max") {
      // TOML keeps integers and floats apart, so `range = 1000` and `range = 1000.0` arrive as
      // different node types; both are accepted and stored as a double.
      double x;
      if (const auto *f = v.as_floating_point())
        x = f->get();
      else if (const auto *i = v.as_integer())
        x = static_cast<double>(i->get());
      else
        return type("a number above 0");
      if (!is_limit(x))
        return type("a number above 0");
      (key == "range" ? out->range : out->value_max) = x;
    } else if (key == "signed") {
      const auto *b = v.as_boolean();
      if (b == nullptr)
        return type("true or false");
      out->is_signed = b->get();
    } else if (key == "rounding" || key == "correction") {
      const auto *s = v.as_string();
      const bool rounding = key == "rounding";
      // setting_value() is reached only when the node is a string. It looks the name up in the
      // table for this key and leaves the matching enum value in `value`, which is cast below to
      // the type of that key.
      int value = 0;
      if (s == nullptr ||
          !setting_value(rounding ? rounding_names : correction_names, s->get().c_str(), &value))
        return type(rounding ? "\"round\" or \"truncate\"" : "\"end\", \"none\" or \"minimax\"");
      if (rounding)
        out->rounding = static_cast<accu_prec_type_e>(value);
      else
        out->correction = static_cast<correction_e>(value);
    } else if (key == "longest_ms") {
      const auto *i = v.as_integer();
      // The bounds are tested on the 64-bit TOML integer before it is narrowed. Where long has 32
      // bits, 4294967297 would otherwise become 1 and pass.
      if (i == nullptr || i->get() < 1 || i->get() > 32 || !is_length(static_cast<long>(i->get())))
        return type("1, 2, 4, 8, 16 or 32");
      out->longest_ms = static_cast<int>(i->get());
    } else {
      // Reports the line of the key rather than of its value, as it is the key that is wrong.
      return refuse(source, key, static_cast<int>(k.source().begin.line),
                    "unknown key '" + key + "' in [converter]");
    }
  }
  // The loop sees one key at a time, in whatever order the table yields them, so value_max can be
  // held against range only once both have been read.
  converter_error_t e = converter_check(*out);
  // The check knows the key but not its line, so the error is made again from the same text with
  // the line looked up in the table: "conv.toml:3: 'value_max' ..." instead of "conv.toml:
  // 'value_max' ...".
  if (!e.ok() && !e.key.empty()) {
    // The line of the key the check names.
    if (const toml::node *n = table.get(e.key))
      e = refuse(source, e.key, static_cast<int>(n->source().begin.line), e.text);
  }
  return e;
}

converter_error_t converter_parse(const std::string &text, const std::string &source,
                                  converter_profile_t *out) {
  *out = converter_profile_t();
  out->source = source;
  // Runs before the parser, so a text with such a character never reaches toml::parse().
  if (int line = travok::toml_unsafe_line(text); line > 0)
    return refuse(source, "", line, "a character beyond ASCII outside a string or a comment");
  toml::table top;
  try {
    top = toml::parse(text, source);
  } catch (const toml::parse_error &err) {
    // A syntax error leaves toml++ as an exception and is turned into the same kind of error as
    // the others here, with an empty key because it concerns the whole text.
    return refuse(source, "", static_cast<int>(err.source().begin.line),
                  std::string(err.description()));
  }
  const toml::node *node = top.get("converter");
  // A missing table is refused with an empty key and no line; something like `converter = 5`
  // exists but is no table, and is refused below with its key and line.
  if (node == nullptr)
    return refuse(source, "", 0, "no [converter] table");
  const toml::table *table = node->as_table();
  if (table == nullptr)
    return refuse(source, "converter", static_cast<int>(node->source().begin.line),
                  "'converter' must be a table ([converter])");
  return converter_from_table(*table, source, out);
}

converter_error_t converter_read_file(const std::string &path, converter_profile_t *out) {
  *out = converter_profile_t();
  // Set before the file is opened, so the profile names its source even when reading fails.
  out->source = path;
  FILE *fp = std::fopen(path.c_str(), "rb");
  std::string text;
  // errno is taken at once, before a later library call can change it.
  int err = fp == nullptr ? errno : 0;
  if (fp != nullptr) {
    char block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
      text.append(block, n);
    // fread() returns 0 both at the end of the file and on an error; only ferror() tells them
    // apart. EIO stands in when errno is 0, so that a failed read can't pass as a complete text.
    if (std::ferror(fp))
      err = errno != 0 ? errno : EIO;
    std::fclose(fp);
  }
  if (err != 0)
    return refuse(path, "", 0, std::string("cannot read it: ") + std::strerror(err));
  return converter_parse(text, path, out);
}

// Conflicts among the options themselves come first and apply without a profile too. After that
// each test needs both sides: the option's bit in o.given and a value in the profile. A default in
// o.settings therefore never counts as a contradiction.
std::string converter_conflict(const converter_profile_t *profile, const conversion_options_t &o) {
  if (const char *why = conversion_conflict(o))
    return why;
  if (profile == nullptr)
    return "";
  const converter_profile_t &p = *profile;
  const unsigned given = o.given;
  const unsigned GIVEN_TRUNCATE = conversion_given_bit('z'),
                 GIVEN_NO_CORRECTION = conversion_given_bit('n'),
                 GIVEN_MINIMAX = conversion_given_bit(CONVERSION_KEY_MINIMAX),
                 GIVEN_LONGEST = conversion_given_bit('i'),
                 GIVEN_SIGNEDNESS = conversion_given_bit('t'),
                 GIVEN_VALUE_MAX = conversion_given_bit('m'),
                 GIVEN_RANGE = conversion_given_bit('r');
  const conversion_settings_t &s = o.settings;
  const std::string from = key_source(p);
  auto against = [&](const std::string &option, const std::string &key, const std::string &value) {
    return option + " contradicts the converter's " + key + " " + value + from;
  };
  // -z, -n and --minimax take no value, so each is compared with the one value it stands for.
  if ((given & GIVEN_TRUNCATE) && p.rounding && *p.rounding != ACCU_PREC_ZERO)
    return against("-z", "rounding", quoted_rounding(*p.rounding));
  if ((given & GIVEN_NO_CORRECTION) && p.correction && *p.correction != CORRECTION_NONE)
    return against("-n", "correction", quoted_correction(*p.correction));
  if ((given & GIVEN_MINIMAX) && p.correction && *p.correction != CORRECTION_MINIMAX)
    return against("--minimax", "correction", quoted_correction(*p.correction));
  // The option is stored as a step tag and the profile's value in milliseconds, so the tag is
  // converted before the comparison and again for the message.
  if ((given & GIVEN_LONGEST) && p.longest_ms && ms_of_step_tag(s.longest) != *p.longest_ms)
    return against("-i " + std::to_string(ms_of_step_tag(s.longest)), "longest_ms",
                   std::to_string(*p.longest_ms));
  if ((given & GIVEN_SIGNEDNESS) && p.is_signed && (s.sign == ACCU_SIGNED) != *p.is_signed)
    return against(s.sign == ACCU_SIGNED ? "-t SIGNED" : "-t UNSIGNED", "signed",
                   *p.is_signed ? "true" : "false");
  // Compared as exact doubles, with no tolerance; the same holds for the range below.
  if ((given & GIVEN_VALUE_MAX) && p.value_max && s.value_max != *p.value_max)
    return against("-m " + converter_number(s.value_max), "value_max",
                   converter_number(*p.value_max));
  if ((given & GIVEN_RANGE) && p.range && s.range != *p.range)
    return against("-r " + converter_number(s.range), "range", converter_number(*p.range));
  return "";
}

conversion_settings_t converter_settings(const converter_profile_t &p,
                                         const conversion_settings_t &options) {
  // Starting from the options keeps every setting the profile leaves out, and those it has no key
  // for, such as si.
  conversion_settings_t s = options;
  if (p.range)
    set_range(&s, *p.range);
  // Without a value limit in the profile, a negative s.value_max still means "from the file". Only
  // then is the cap at the profile's range switched on: with a range of 1000, a derived limit of
  // 1200 is held to 1000, while -m 500 stays as given.
  if (p.value_max)
    set_value_max(&s, *p.value_max);
  else if (p.range && s.value_max < 0)
    s.value_max_within_range = true;
  if (p.is_signed)
    set_signedness(&s, *p.is_signed ? ACCU_SIGNED : ACCU_UNSIGNED);
  if (p.rounding)
    set_rounding(&s, *p.rounding);
  if (p.correction)
    set_correction(&s, *p.correction);
  if (p.longest_ms)
    set_longest_ms(&s, *p.longest_ms);
  return s;
}

converter_profile_t converter_resolved(const conversion_settings_t &settings,
                                       const file_limits_t &limits) {
  converter_profile_t r;
  // Range and value limit come from `limits`, where they are already numbers, and not from the
  // settings, which may still say "from the file" with a negative value. The source stays empty.
  r.range = limits.range;
  r.value_max = limits.value_max;
  r.is_signed = settings.sign == ACCU_SIGNED;
  r.rounding = settings.rounding;
  // The settings hold the correction as two fields; correction_of() folds them into the profile's
  // single key.
  r.correction = correction_of(settings.correction, settings.choice);
  r.longest_ms = ms_of_step_tag(settings.longest);
  return r;
}

conversion_settings_t converter_exact_settings(const converter_profile_t &resolved, bool si) {
  // A resolved profile gives every key, so the defaults survive only in settings without a key. Of
  // those, si is passed in separately.
  conversion_settings_t s = converter_settings(resolved, default_settings());
  set_si(&s, si);
  return s;
}

std::string converter_echo(const converter_profile_t &p, const converter_profile_t &resolved,
                           unsigned given) {
  // The profile wins over an option: a key it gives gets no mark, even when the same option was
  // also on the command line.
  auto mark = [&](bool in_profile, unsigned bit, const char *option, const char *otherwise) {
    if (in_profile)
      return std::string();
    if ((given & bit) != 0)
      return std::string(" (") + option + ")";
    return std::string(" (") + otherwise + ")";
  };
  const char *file = "from the file's upper bound";
  // With a range of 1000 in the profile, a resolved limit of 1000 is marked "at the range" and one
  // of 800 as coming from the file.
  std::string value_max_from =
      p.range && resolved.value_max == *p.range ? "at the range" : "from the file's upper bound";
  // Two options can set the correction, so either bit counts as given; which of them is named
  // below follows from the resolved value.
  const unsigned correction_bits =
      conversion_given_bit('n') | conversion_given_bit(CONVERSION_KEY_MINIMAX);
  std::string text = "converter" + key_source(p) + ":";
  text += " range " + converter_number(resolved.range.value_or(0)) +
          mark(p.range.has_value(), conversion_given_bit('r'), "-r", file);
  text += ", signed " + std::string(resolved.is_signed.value_or(true) ? "true" : "false") +
          mark(p.is_signed.has_value(), conversion_given_bit('t'), "-t", "default");
  text += ", value_max " + converter_number(resolved.value_max.value_or(0)) +
          mark(p.value_max.has_value(), conversion_given_bit('m'), "-m", value_max_from.c_str());
  text += ", rounding " +
          std::string(quoted_rounding(resolved.rounding.value_or(ACCU_PREC_ROUND))) +
          mark(p.rounding.has_value(), conversion_given_bit('z'), "-z", "default");
  const correction_e c = resolved.correction.value_or(CORRECTION_END);
  text += ", correction " + std::string(quoted_correction(c)) +
          mark(p.correction.has_value(), correction_bits,
               c == CORRECTION_MINIMAX ? "--minimax" : "-n", "default");
  text += ", longest_ms " + std::to_string(resolved.longest_ms.value_or(32)) +
          mark(p.longest_ms.has_value(), conversion_given_bit('i'), "-i", "default");
  return text;
}

std::string converter_difference(const converter_profile_t &found,
                                 const converter_profile_t &expected) {
  // A key that `found` lacks differs from any value expected, as an empty optional never equals a
  // filled one; the texts then show a fallback, here 0.
  auto num = [](const std::optional<double> &v) { return converter_number(v.value_or(0)); };
  if (expected.range && found.range != expected.range)
    return "range " + num(found.range) + ", not " + num(expected.range);
  if (expected.is_signed && found.is_signed != expected.is_signed)
    return std::string("signed ") + (found.is_signed.value_or(true) ? "true" : "false") + ", not " +
           (*expected.is_signed ? "true" : "false");
  if (expected.value_max && found.value_max != expected.value_max)
    return "value_max " + num(found.value_max) + ", not " + num(expected.value_max);
  if (expected.rounding && found.rounding != expected.rounding)
    return std::string("rounding ") + quoted_rounding(found.rounding.value_or(ACCU_PREC_ROUND)) +
           ", not " + quoted_rounding(*expected.rounding);
  if (expected.correction && found.correction != expected.correction)
    return std::string("correction ") +
           quoted_correction(found.correction.value_or(CORRECTION_END)) + ", not " +
           quoted_correction(*expected.correction);
  if (expected.longest_ms && found.longest_ms != expected.longest_ms)
    return "longest_ms " + std::to_string(found.longest_ms.value_or(32)) + ", not " +
           std::to_string(*expected.longest_ms);
  return "";
}

void converter_fill(converter_profile_t *into, const converter_profile_t &from) {
  // Tests whether a key is present, not its value, so a given `signed = false` stays. A key
  // missing on both sides remains empty, and the source isn't touched. The merged range and value
  // limit aren't compared here; converter_check() does that.
  auto fill = [](auto &key, const auto &other) {
    if (!key)
      key = other;
  };
  fill(into->range, from.range);
  fill(into->is_signed, from.is_signed);
  fill(into->value_max, from.value_max);
  fill(into->rounding, from.rounding);
  fill(into->correction, from.correction);
  fill(into->longest_ms, from.longest_ms);
}
