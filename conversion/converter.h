// The converter a record file is made for, as data: what the generator's
// interface is (its full scale, its signedness, its value limit) and how
// its parameter sets are made (rounding, correction, longest fragment). A
// profile gives some of these; what it leaves out takes travok's defaults,
// and a range or value limit it leaves out derives from the polynomial
// file's upper bound as travok derives them.
//
// The keys, as a description's [converter] table, a file holding that
// table (--converter=FILE) and the Python module's Converter spell them:
//   range       the full scale, a number above 0
//   signed      true: [-range, +range]; false: [0, range]
//   value_max   the largest magnitude allowed, above 0, at most the range
//   rounding    "round" or "truncate" (a and b to 16 bits)
//   correction  "end", "none" or "minimax" (the closest sets)
//   longest_ms  1, 2, 4, 8, 16 or 32
//
// The reader of the table (toml++) is converter_toml.h's.
#ifndef TRAVOK_CONVERTER_H
#define TRAVOK_CONVERTER_H

#include "options.h"
#include "polyfile.h"
#include "settings.h"

#include <optional>
#include <string>

struct converter_profile_t {
  std::optional<double> range;
  std::optional<bool> is_signed;
  std::optional<double> value_max;
  std::optional<accu_prec_type_e> rounding;
  std::optional<correction_e> correction;
  std::optional<int> longest_ms;
  std::string source; // where it was read, for messages: a file's path, or
                      // "[converter] of DESCRIPTION"
};

// Why a profile was refused: the key (empty for the file as a whole), its
// line in the TOML text (0 when unknown or built in memory), and the whole
// message without a newline, led by the source.
struct converter_error_t {
  std::string key;
  int line = 0;
  std::string text;    // what is wrong, without where
  std::string message; // where and what
  bool ok() const {
    return message.empty();
  }
};

// Checks what a profile filled in code holds (a binding's keywords): each
// value within what its key takes, and the value limit within the range.
converter_error_t converter_check(const converter_profile_t &p);

// The one check of a command line's conversion options once every option
// is read: conversion_conflict()'s, then, with a profile (`p` not null),
// the first option given (o.given) that contradicts it, as one sentence
// that names both, e.g. "-r 100 contradicts the converter's range 1000
// (conv.toml)"; empty when they can all hold. An option that repeats the
// profile's value agrees with it; a negative -m or -r means "from the
// file" and contradicts a profile that gives the value.
std::string converter_conflict(const converter_profile_t *p, const conversion_options_t &o);

// The settings with the profile's values in place of the options': what a
// conversion for that converter is made with. A profile that gives the
// range and no value limit caps the value limit derived from the file at
// that range.
conversion_settings_t converter_settings(const converter_profile_t &p,
                                         const conversion_settings_t &options);

// Every key as a conversion with `settings` on a file of `limits` makes it:
// a profile that gives all of them.
converter_profile_t converter_resolved(const conversion_settings_t &settings,
                                       const file_limits_t &limits);

// The settings that make exactly the resolved profile's conversion (range
// and value limit as numbers, never from a file): what a manifest's records
// are made with.
conversion_settings_t converter_exact_settings(const converter_profile_t &resolved, bool si);

// The profile as every summary and report echoes it, one line without a
// newline: "converter (conv.toml): range 1000, signed true, value_max 1000
// (the range), rounding "round" (default), ..."; each value as `resolved`
// has it, each key the profile does not give marked by where its value
// came from: an option of `given` (conversion_options_t::given), the
// file's upper bound, the range, or the default.
std::string converter_echo(const converter_profile_t &p, const converter_profile_t &resolved,
                           unsigned given);

// Where one key of two resolved profiles first differs, as "range 858.5,
// not 1000"; empty when they agree on every key `expected` gives. Values
// are compared as the doubles they are.
std::string converter_difference(const converter_profile_t &found,
                                 const converter_profile_t &expected);

// The profile of the [converter] table in the TOML text `text` (the
// file's contents; `source` names it): a file holding that table, which
// may hold other tables beside it (a description serves), read as
// converter_from_table() reads the table. A text without one is refused.
converter_error_t converter_parse(const std::string &text, const std::string &source,
                                  converter_profile_t *out);
// The same for the file at `path`.
converter_error_t converter_read_file(const std::string &path, converter_profile_t *out);

// The keys `into` leaves out, from `from`; the keys it gives stay.
void converter_fill(converter_profile_t *into, const converter_profile_t &from);

// A number as the profile's texts write it: the shortest form that reads
// back as the same double.
std::string converter_number(double v);

#endif
