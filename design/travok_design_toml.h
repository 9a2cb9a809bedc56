// The description (or a cycle) read from a TOML table already in memory: what a binding
// builds from its own dictionary, read by the same reader as a file's text,
// key by key. (A table built in memory has no lines: messages name the key
// alone.) Includes toml++ as the design library compiles it.
#ifndef TRAVOK_DESIGN_TOML_H
#define TRAVOK_DESIGN_TOML_H

#include "travok_cycle.h"
#include "travok_design.h"

// toml++ as every reader of the project compiles it.
#include "converter_toml.h"

// Fills `out` from `top` and checks it as design_check() does; `source`
// names it in messages.
design_error_t design_from_table(const toml::table &top, const std::string &source,
                                 design_description_t *out);

// The keys of `top` read into `out` as design_from_table() reads them,
// without its checks: a cycle's reader, which gives a channel the keys it
// leaves to the cycle's defaults, checks the whole then.
design_error_t design_read_keys(const toml::table &top, const std::string &source,
                                design_description_t *out);

// A cycle read from a table in memory as cycle_parse() reads a file's
// (the table is taken apart as it is read: a copy).
design_error_t cycle_from_table(toml::table top, const std::string &source, cycle_t *out);

#endif
