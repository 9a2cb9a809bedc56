// toml++ as every reader of the project compiles it (one configuration in
// every file that includes it), and the guard that keeps text beyond ASCII
// from the version it would fault on (toml_guard.cpp). Not installed.
#ifndef TRAVOK_TOML_H
#define TRAVOK_TOML_H

#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
// Floats read by std::from_chars (correctly rounded, as the stream it
// replaces): toml++ turns it off for GCC, whose libstdc++ has had it since
// GCC 11; a stream would pull the C++ locales into travok, which every start
// of the program would then initialise.
#define TOML_FLOAT_CHARCONV 1
#include <toml++/toml.h>

#include "toml_guard.h"

#endif
