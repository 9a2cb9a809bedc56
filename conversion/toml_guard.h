// The guard that keeps text beyond ASCII from toml++ 3.3 where it might read
// it as anything but text (toml_guard.cpp says where and why), which every
// reader of TOML text asks before toml++ reads it. Not installed.
#ifndef TRAVOK_TOML_GUARD_H
#define TRAVOK_TOML_GUARD_H

#include <string>

namespace travok {

// Whether this build's toml++ is one the guard is compiled in for.
bool toml_guarded();

// The line of the first byte beyond ASCII that toml++ might read outside a
// string or a comment, or 0; always 0 when the guard is not compiled in.
int toml_unsafe_line(const std::string &text);

} // namespace travok

#endif
