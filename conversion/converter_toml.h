// The reader of a converter profile from a TOML table already parsed: a
// description's [converter] table, handed over by the description's
// reader, or the one of a file given as --converter=FILE. Includes toml++
// as every reader of the project compiles it (travok_toml.h).
#ifndef TRAVOK_CONVERTER_TOML_H
#define TRAVOK_CONVERTER_TOML_H

#include "converter.h"

#include "travok_toml.h"

// Reads the keys of `table` (the [converter] table itself) into `out`,
// whose source becomes `source`, and checks them as converter_check()
// does. An unknown key, a value of another type or outside what its key
// takes: refused with the key and its line.
converter_error_t converter_from_table(const toml::table &table, const std::string &source,
                                       converter_profile_t *out);

#endif
