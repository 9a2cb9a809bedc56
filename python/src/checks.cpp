// Parameter sets back out: travok's record lines.
#include "module.h"

#include "record_lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

py::str record_lines(const py::object &fragments, bool decimal) {
  py::array rows = rows_of(fragments);
  // The module's own rows are read in place; others field by field first.
  const bool own = own_rows(rows);
  std::vector<accu_params_t> params;
  if (!own)
    params = params_of(rows);
  const size_t n = static_cast<size_t>(rows.shape(0));
  const char *row = own ? static_cast<const char *>(rows.data()) : nullptr;
  const ssize_t stride = rows.strides(0);
  // The text is gathered in a block of its own (a file's lines are tens of
  // megabytes) and copied once into the str.
  row_block_t text;
  std::unique_ptr<row_block_t, void (*)(row_block_t *)> owner(&text, block_free);
  // A hexadecimal line is 37 bytes, a decimal one at most as long.
  block_reserve(&text, n * 37);
  size_t len = 0;
  size_t bad = n;
  bool out_of_memory = false;
  {
    py::gil_scoped_release unlocked;
    // poly_lines() formats the engine's fragment records; a few at a time
    // are filled with the parameter sets.
    constexpr int chunk = 64;
    accu_poly_t poly[chunk];
    std::memset(poly, 0, sizeof poly);
    char block[(chunk + 1) * RECORD_LINE_MAX];
    record_format_e format = decimal ? RECORD_DEC : RECORD_HEX;
    for (size_t done = 0; done < n && bad == n && !out_of_memory;) {
      int m = static_cast<int>(std::min<size_t>(chunk, n - done));
      for (int i = 0; i < m; i++) {
        accu_params_t p;
        if (own) {
          if (!read_row(row, &p)) {
            bad = done + static_cast<size_t>(i);
            m = i;
            break;
          }
          row += stride;
        } else {
          p = params[done + static_cast<size_t>(i)];
        }
        poly[i].a = p.a;
        poly[i].shift_a = p.shift_a;
        poly[i].b = p.b;
        poly[i].shift_b = p.shift_b;
        poly[i].c = p.c;
        poly[i].stepnumber = p.stepnumber;
        poly[i].frequency = p.frequency;
      }
      for (int i = 0; i < m;) {
        char *q = block;
        i += poly_lines(&q, block + sizeof block - RECORD_LINE_MAX, poly + i, m - i, format);
        size_t add = static_cast<size_t>(q - block);
        char *to = static_cast<char *>(block_reserve(&text, len + add));
        if (to == nullptr) {
          out_of_memory = true;
          break;
        }
        std::memcpy(to + len, block, add);
        len += add;
      }
      done += static_cast<size_t>(m);
    }
  }
  if (bad != n)
    raise_bad_row(static_cast<const char *>(rows.data()) + static_cast<ssize_t>(bad) * stride, bad);
  if (out_of_memory)
    throw std::bad_alloc();
  return text_of(len == 0 ? "" : static_cast<const char *>(block_reserve(&text, len)), len);
}

const char record_lines_doc[] = R"(record_lines(fragments, decimal=False) -> str

The record lines travok writes for these fragments, one line per fragment,
each with its newline: a, shift_a, b, shift_b, c, step tag, frequency tag, in
hexadecimal ("0X6DF3  16 0X6BA6  24 0XE6666666 6 6") or, with decimal=True,
as signed decimal numbers (travok -d). The text of all of a file's fragments
is byte for byte travok's standard output for that file.

fragments: rows with the integer fields a, shift_a, b, shift_b, c, step,
frequency (what digitize() and convert() return, or any structured array or
row with them); a and b may be given as signed numbers or 16-bit patterns, c
as a signed number or a 32-bit pattern.)";

} // namespace

void bind_checks(py::module_ &m) {
  m.def("record_lines", &record_lines, py::arg("fragments"), py::arg("decimal") = false,
        record_lines_doc);
}
