// Record lines: the seven fields of a fragment's parameter set, one line per
// fragment, in hexadecimal or decimal.
#ifndef TRAVOK_RECORD_LINES_H
#define TRAVOK_RECORD_LINES_H

#include "settings.h"

#include <cstdio>

// The two layouts, as printf formats.
extern const char hex_format[];
extern const char dec_format[];
inline const char *record_format_text(record_format_e format) {
  return format == RECORD_DEC ? dec_format : hex_format;
}

// The longest record line, with its newline and room for the words the
// formatting stores past a field.
constexpr int RECORD_LINE_MAX = 160;

// Formats the record lines of poly[0..n) at *p, one after the other while
// *p is below `limit`, and moves *p past them; returns how many. The buffer
// must have RECORD_LINE_MAX bytes behind `limit`.
int poly_lines(char **p, const char *limit, const accu_poly_t *poly, int n, record_format_e format);

// A fragment record that holds a parameter set and nothing else, for the
// functions here and the engine's tests of a record.
accu_poly_t fragment_of(const accu_params_t &params);

// Prints one record line per fragment on `outstream`. Returns -1 for a null
// `poly`, else 0.
int poly_out(FILE *outstream, const accu_poly_t *poly, int poly_no, record_format_e format);

// Reads one record line, without its newline, in either layout (a line
// that starts with "0X" is hexadecimal): seven fields separated by blanks,
// each within its type and the generator's limits (shifts 0 to 48, tags 0
// to 7). Returns null and fills `params`, or says what is wrong.
const char *parse_record_line(const char *line, size_t len, accu_params_t *params);

#endif
