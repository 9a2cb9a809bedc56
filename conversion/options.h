// The command lines' conversion options: the texts of travok's -i, -t, -m
// and -r (travok-check and travok-design take the same letters), read once
// each and handed to the typed setters of settings.h.
#ifndef TRAVOK_OPTIONS_H
#define TRAVOK_OPTIONS_H

#include "settings.h"

// -i: a decimal number at the start of the text (text after it ignored);
// set_longest_ms() or step_tag_of_ms() says whether it is a length.
bool parse_whole(const char *arg, long *value);
// -t: "SIGNED" or "UNSIGNED", of which the first three letters decide, in
// any case ("sig...", "uns...").
bool parse_signedness(const char *arg, accu_sign_e *sign);
// -m, -r: a real number at the start of the text (text after it ignored).
bool parse_real(const char *arg, double *value);

// The conversion options of a command line, as given: the last of each
// wins, and -n and --minimax cannot both hold (the closest sets are chosen
// over every step: there is no end correction of theirs for -n to turn off).
struct conversion_options_t {
  conversion_settings_t settings = default_settings();
  bool no_correction = false; // -n
  bool minimax = false;       // --minimax
};

// Applies one option by its letter: 's', 'z', 'n' (no argument), 'i', 't',
// 'm', 'r' (with `arg`). False, changing nothing, for a value the option
// does not take or another letter. The callers' messages and statuses are
// their own.
bool apply_conversion_option(conversion_options_t *o, char option, const char *arg);
// --minimax.
void apply_minimax_option(conversion_options_t *o);
// Whether the options can all hold: -n and --minimax cannot.
bool options_conflict(const conversion_options_t &o);

#endif
