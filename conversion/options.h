// The conversion options of every command line, in one table: travok's
// letters (-z, -n, -i, -t, -m, -r), the long forms that travok-check and
// travok-design give them beside the letters, and --minimax, which has no
// letter. Each program reads them through apply_conversion_option() and,
// once it has read every option, asks conversion_conflict() whether they
// can all hold; the messages and statuses are the program's own.
#ifndef TRAVOK_OPTIONS_H
#define TRAVOK_OPTIONS_H

#include "settings.h"

// The key of --minimax, beyond any letter. A program numbers the keys of
// its own long options from CONVERSION_KEY_END.
constexpr int CONVERSION_KEY_MINIMAX = 256;
constexpr int CONVERSION_KEY_END = 257;

struct conversion_option_t {
  int key;           // the letter, or CONVERSION_KEY_MINIMAX
  const char *name;  // the long form, without its dashes
  const char *value; // the value's name in a help text ("MS"), or null: a switch
  const char *takes; // what the value must be ("1, 2, 4, 8, 16 or 32"), or null
  const char *help;  // what the option does, for a help text; '\n' breaks a line
};

// Every conversion option, in the order a help text lists them; the entry
// after the last has the key 0.
extern const conversion_option_t conversion_option_table[];

// The table's entry of `key`, or null.
const conversion_option_t *conversion_option(int key);

// The conversion options of a command line, as given: the last of each
// wins. -n and --minimax are kept as given, and the correction they leave
// is the closest sets' where both are given (they cannot both hold: see
// conversion_conflict()).
struct conversion_options_t {
  conversion_settings_t settings = default_settings();
  bool no_correction = false; // -n
  bool minimax = false;       // --minimax
  // The keys given, one bit each (conversion_given_bit()): what a converter
  // profile is held against.
  unsigned given = 0;
};

// The bit of an option's key in conversion_options_t::given; 0 for a key
// of no conversion option.
unsigned conversion_given_bit(int key);

// Applies the option of `key` with its value `arg` (null for a switch).
// The values: -i a decimal number at the start of the text (text after it
// ignored) that is 1, 2, 4, 8, 16 or 32; -t "SIGNED" or "UNSIGNED", of which
// the first three letters decide, in any case; -m and -r a real number at
// the start of the text (text after it ignored), any number. False,
// changing nothing, for a value the option does not take, a missing value
// or a key of no conversion option.
bool apply_conversion_option(conversion_options_t *o, int key, const char *arg);

// Whether the options can all hold, asked once every option is read: null,
// or why not, as one sentence without a newline. -n and --minimax cannot:
// the closest sets are chosen over every step and have no end correction
// for -n to turn off, which it would do silently.
const char *conversion_conflict(const conversion_options_t &o);

#endif
