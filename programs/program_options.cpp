// What the programs with long options share; see program_options.h.
#include "program_options.h"

program_options_t program_options(const char *own_letters, const option *own) {
  program_options_t p;
  // Appended a character at a time (push_back): GCC 12's -Wrestrict takes
  // += of a character after an assignment for an overlapping copy in an
  // optimised build without link-time optimisation.
  p.letters.push_back(':');
  for (const conversion_option_t *c = conversion_option_table; c->key != 0; c++) {
    int has_arg = c->value != nullptr ? required_argument : no_argument;
    if (c->key < CONVERSION_KEY_MINIMAX) {
      p.letters.push_back(static_cast<char>(c->key));
      if (has_arg == required_argument)
        p.letters.push_back(':');
    }
    p.longs.push_back({c->name, has_arg, nullptr, c->key});
  }
  p.letters.append(own_letters);
  for (; own->name != nullptr; own++)
    p.longs.push_back(*own);
  p.longs.push_back({nullptr, 0, nullptr, 0});
  return p;
}

bool take_conversion_option(conversion_options_t *o, int opt, const char *arg,
                            std::string *complaint) {
  const conversion_option_t *c = conversion_option(opt);
  if (c == nullptr)
    return false;
  complaint->clear();
  if (!apply_conversion_option(o, opt, arg))
    *complaint = std::string("-") + static_cast<char>(c->key) + "/--" + c->name + " takes " +
                 c->takes + ": " + arg;
  return true;
}

std::string conversion_options_help() {
  constexpr size_t column = 28;
  std::string text;
  for (const conversion_option_t *c = conversion_option_table; c->key != 0; c++) {
    std::string line = "  ";
    line += c->key < CONVERSION_KEY_MINIMAX ? std::string("-") + static_cast<char>(c->key) + ", "
                                            : std::string("    ");
    line += std::string("--") + c->name;
    if (c->value != nullptr)
      line += std::string("=") + c->value;
    line.resize(line.size() < column ? column : line.size() + 1, ' ');
    for (const char *h = c->help; *h != '\0'; h++) {
      line += *h;
      if (*h == '\n')
        line.append(column, ' ');
    }
    text += line + "\n";
  }
  return text;
}

std::string getopt_complaint(int opt, int optopt, const char *arg) {
  if (opt == ':')
    return std::string("option '") + arg + "' needs an argument";
  // An unknown letter inside a group is named alone; an unknown long
  // option as it was written.
  if (optopt != 0)
    return std::string("unrecognized option '-") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + arg + "'";
}
