// Text beyond ASCII kept from toml++ where it might read it as anything
// but text: a workaround for one version of the library, in a file of its
// own so that it goes when that version does.
//
// TOML has no byte beyond ASCII outside strings and comments (its bare keys
// and white space are ASCII), and toml++ 3.3 reaches an unreachable branch
// on some of them: where it looks for white space, a code point from U+00A1
// to U+0499 (U+00B5 and U+03A9 among them), from U+2C5E to U+3057 or from
// U+FB26 to U+FEFE is undefined behaviour, and it looks for white space in
// bare values, keys and where a multi-line string's escaped line break is
// skipped. Telling those places apart means reading TOML as toml++ does,
// which a fault there would undo, so a line may hold such bytes only where
// no reading can take them for anything but text:
//   - after a '#' that no quote stands before on its line (a comment), or
//   - in a line `key = "text"` or `key = 'text'` (dotted keys too), the text
//     on one line, a comment after it allowed;
// and only where the text opens no multi-line string anywhere (no key of a
// description or a converter profile takes one): a line that would be a comment or `key = "text"`
// on its own is string content inside one. Everything else beyond ASCII is
// refused with its line.
//
// The guard is compiled in for toml++ 3.3, the version it was found in, and
// older ones; a newer toml++ reads every description unguarded. The inputs
// that reached the branch are kept in fuzz/regressions/fuzz_design/, and the
// design tests read each of them under the sanitizers: they tell whether a
// newer version still needs the guard.
#include "travok_toml.h"

#define TRAVOK_TOML_GUARD (TOML_LIB_MAJOR < 3 || (TOML_LIB_MAJOR == 3 && TOML_LIB_MINOR <= 3))

namespace travok {

bool toml_guarded() {
  return TRAVOK_TOML_GUARD;
}

int toml_unsafe_line(const std::string &text) {
#if !TRAVOK_TOML_GUARD
  (void)text;
  return 0;
#else
  auto ascii = [](const std::string &s) {
    for (char c : s)
      if (static_cast<unsigned char>(c) >= 0x80)
        return false;
    return true;
  };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto bare = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  // `key = "text"` or `key = 'text'`, then blanks and perhaps a comment.
  auto key_and_string = [&](const std::string &l) {
    size_t i = 0, n = l.size();
    for (;;) {
      while (i < n && blank(l[i]))
        i++;
      size_t from = i;
      while (i < n && bare(l[i]))
        i++;
      if (i == from)
        return false;
      while (i < n && blank(l[i]))
        i++;
      if (i < n && l[i] == '.') {
        i++;
        continue;
      }
      break;
    }
    if (i >= n || l[i] != '=')
      return false;
    for (i++; i < n && blank(l[i]);)
      i++;
    if (i >= n || (l[i] != '"' && l[i] != '\''))
      return false;
    char q = l[i++];
    // An escape takes an ASCII letter; anything else is toml++'s to refuse,
    // which it reads with no text around it.
    for (; i < n && l[i] != q; i++)
      if (q == '"' && l[i] == '\\' && (++i >= n || static_cast<unsigned char>(l[i]) >= 0x80))
        return false;
    if (i >= n)
      return false;
    for (i++; i < n && blank(l[i]);)
      i++;
    return i == n || l[i] == '#';
  };
  const bool multi_line =
      text.find("\"\"\"") != std::string::npos || text.find("\'\'\'") != std::string::npos;
  int line = 1;
  for (size_t start = 0; start <= text.size(); line++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string l = text.substr(start, end - start);
    start = end + 1;
    if (ascii(l))
      continue;
    size_t hash = l.find('#');
    std::string before = l.substr(0, hash);
    bool comment_only = hash != std::string::npos && ascii(before) &&
                        before.find_first_of("\"'") == std::string::npos;
    if (multi_line || (!comment_only && !key_and_string(l)))
      return line;
  }
  return 0;
#endif
}

} // namespace travok
