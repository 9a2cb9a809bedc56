// The reader of a converter profile from a TOML table already parsed: a
// description's [converter] table, handed over by the description's
// reader, or the one of a file given as --converter=FILE. Includes toml++
// as every reader of the project compiles it.
#ifndef TRAVOK_CONVERTER_TOML_H
#define TRAVOK_CONVERTER_TOML_H

#include "converter.h"

#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
// Floats read by std::from_chars (correctly rounded, as the stream it
// replaces): toml++ turns it off for GCC, whose libstdc++ has had it since
// GCC 11; a stream would pull the C++ locales into travok, which every start
// of the program would then initialise.
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>

// The line of the first byte beyond ASCII in the TOML text that toml++
// might read outside a string or a comment, or 0: every reader of TOML
// text refuses such a text with its line before toml++ reads it (see the
// definition for why).
int toml_non_ascii_line(const std::string &text);

// Reads the keys of `table` (the [converter] table itself) into `out`,
// whose source becomes `source`, and checks them as converter_check()
// does. An unknown key, a value of another type or outside what its key
// takes: refused with the key and its line.
converter_error_t converter_from_table(const toml::table &table, const std::string &source,
                                       converter_profile_t *out);

#endif
