// Parameter sets back out: travok's record lines, the whole-fragment
// figures and the step-by-step replay of what the generator plays.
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
        poly[i] = fragment_of(p);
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

// The interface's keywords, typed as everywhere (value_max None: range).
accu_curve_t curve_of(double C, double B, double A, const py::object &range,
                      const py::object &value_max, const py::object &is_signed,
                      int64_t start_step) {
  accu_curve_t curve;
  curve.sign_type = bool_keyword("signed", is_signed) ? ACCU_SIGNED : ACCU_UNSIGNED;
  curve.range = real_keyword("range", range);
  curve.value_max = value_max.is_none() ? curve.range : real_keyword("value_max", value_max);
  curve.A = A;
  curve.B = B;
  curve.C = C;
  curve.start_step = start_step;
  return curve;
}

// The time of one step of a fragment, as the replay reckons it.
double time_of(const accu_params_t &p, const accu_curve_t &curve, int step) {
  double t = 0;
  accu_replay(&p, &curve, step, 1, &t, nullptr, nullptr, nullptr);
  return t;
}

py::array check(const py::object &fragments, double C, double B, double A, const py::object &range,
                const py::object &value_max, const py::object &is_signed, int64_t start_step,
                bool exhaustive) {
  std::vector<accu_params_t> params = params_of(fragments);
  accu_curve_t curve = curve_of(C, B, A, range, value_max, is_signed, start_step);
  std::vector<check_row_t> rows(params.size());
  accu_ret_e rc = ACCU_RET_OK;
  size_t failed = 0;
  {
    py::gil_scoped_release unlocked;
    for (size_t i = 0; i < params.size(); i++) {
      accu_check_t r;
      rc = accu_check_fragment(&params[i], &curve, exhaustive ? ACCU_CHECK_EXHAUSTIVE : 0, &r);
      if (rc != ACCU_RET_OK) {
        failed = i;
        break;
      }
      check_row_t &row = rows[i];
      row.start_step = curve.start_step;
      row.steps = r.steps;
      row.t0 = time_of(params[i], curve, 0);
      row.t1 = time_of(params[i], curve, r.steps);
      row.max_abs_dev = r.max_abs_dev;
      row.max_step = r.max_step;
      row.t_at_max = time_of(params[i], curve, r.max_step);
      row.min_dev = r.min_dev;
      row.max_dev = r.max_dev;
      row.end_dev = r.end_dev;
      row.start_generated = r.start_generated;
      row.end_generated = r.end_generated;
      row.min_generated = r.min_generated;
      row.max_generated = r.max_generated;
      row.min_exact = r.min_exact;
      row.max_exact = r.max_exact;
      row.wraps = r.wraps != 0;
      row.wrap_step = r.wrap_step;
      row.excursion = r.excursion != 0;
      row.excursion_step = r.excursion_step;
      // The next fragment starts where this one ends.
      curve.start_step += r.steps;
    }
  }
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc, "fragment " + std::to_string(failed));
  void *copy = std::malloc(rows.empty() ? 1 : rows.size() * sizeof(check_row_t));
  if (copy == nullptr)
    throw std::bad_alloc();
  if (!rows.empty())
    std::memcpy(copy, rows.data(), rows.size() * sizeof(check_row_t));
  return adopt_rows(copy, rows.size(), check_dtype());
}

// A namespace of t, exact, generated, deviation: the arrays of steps
// first .. first+count-1 of one fragment, or of every step of several
// fragments one after the other.
py::object replay(const py::object &fragments, double C, double B, double A,
                  const py::object &range, const py::object &value_max, const py::object &is_signed,
                  int64_t start_step, int first, const py::object &count_arg) {
  std::vector<accu_params_t> params = params_of(fragments);
  accu_curve_t curve = curve_of(C, B, A, range, value_max, is_signed, start_step);
  if (params.size() != 1 && (first != 0 || !count_arg.is_none()))
    throw py::value_error("replay: first and count are for one fragment");
  size_t total = 0;
  for (const accu_params_t &p : params)
    total += static_cast<size_t>(accu_steps_of(static_cast<accu_step_e>(p.stepnumber))) + 1;
  int count = 0;
  if (params.size() == 1) {
    int steps = accu_steps_of(static_cast<accu_step_e>(params[0].stepnumber));
    count = count_arg.is_none() ? steps + 1 - first : count_arg.cast<int>();
    // The engine says what is wrong with a range outside the fragment;
    // nothing is allocated for it.
    total = count >= 0 && count <= steps + 1 ? static_cast<size_t>(count) : 0;
  }
  py::array_t<double> t(static_cast<ssize_t>(total)), exact(static_cast<ssize_t>(total)),
      generated(static_cast<ssize_t>(total)), deviation(static_cast<ssize_t>(total));
  accu_ret_e rc = ACCU_RET_OK;
  size_t failed = 0;
  {
    double *pt = t.mutable_data(), *pe = exact.mutable_data(), *pg = generated.mutable_data(),
           *pd = deviation.mutable_data();
    py::gil_scoped_release unlocked;
    if (params.size() == 1) {
      rc = accu_replay(&params[0], &curve, first, count, pt, pe, pg, pd);
    } else {
      size_t at = 0;
      for (size_t i = 0; i < params.size() && rc == ACCU_RET_OK; i++) {
        int steps = accu_steps_of(static_cast<accu_step_e>(params[i].stepnumber));
        rc = accu_replay(&params[i], &curve, 0, steps + 1, pt + at, pe + at, pg + at, pd + at);
        failed = i;
        at += static_cast<size_t>(steps) + 1;
        curve.start_step += steps;
      }
    }
  }
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc, params.size() == 1 ? "" : "fragment " + std::to_string(failed));
  return named(py::arg("t") = t, py::arg("exact") = exact, py::arg("generated") = generated,
               py::arg("deviation") = deviation);
}

const char record_lines_doc[] = R"(record_lines(fragments, decimal=False)
--

The record lines travok writes for these fragments.

Parameters
----------
fragments : numpy structured array or row
    Rows with the integer fields a, shift_a, b, shift_b, c, step_tag,
    frequency_tag: what Engine.digitize() and convert() return, or any
    structured array with them. a and b may be signed numbers or 16-bit
    patterns, c a signed number or a 32-bit pattern.
decimal : bool
    Signed decimal fields (travok -d) instead of hexadecimal patterns.

Returns
-------
str
    One line per fragment, each with its newline: a, shift_a, b, shift_b,
    c, step tag, frequency tag. The text of all of a file's fragments is
    byte for byte travok's standard output for that file.

Raises
------
EngineError
    WRONG_PARAM for a field beyond the generator's (shifts 0..48, tags
    0..7), naming the fragment.

Examples
--------
>>> record_lines(Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0))
'0X6DF3  16 0X6BA6  24 0XE6666666 6 6\n'
)";

const char check_doc[] =
    R"(check(fragments, C, B, A, *, range, value_max=None, signed=True, start_step=0, exhaustive=False)
--

Whole-fragment figures of what the generator plays, against the exact
curve value(t) = A*t**2 + B*t + C.

Parameters
----------
fragments : numpy structured array
    Parameter sets, as for record_lines(); they follow one another: the
    first starts start_step steps after the interval's start, each next
    one where the one before ended.
C, B, A : float
    The record's polynomial (not a fragment's), t in seconds from the
    interval's start.
range, value_max, signed
    The interface (value_max None: range); Engine.interface and
    Conversion.interface hold them as a dict.
start_step : int
    Steps of the generator before the first fragment.
exhaustive : bool
    Walk every step instead of the closed form (a constant amount of work
    per fragment); the figures are the same.

Returns
-------
numpy.ndarray
    One row per fragment: start_step, steps (N), t0, t1 (seconds from the
    interval's start), max_abs_dev (the largest |exact - generated| over
    steps 0..N), max_step and t_at_max (the first such step), min_dev,
    max_dev, end_dev (at step N), start_generated, end_generated,
    min_generated, max_generated, min_exact, max_exact, wraps and
    wrap_step (the accumulator leaves its 64-bit span: the step farthest
    beyond, or -1), excursion and excursion_step (the curve leaves
    [-value_max, value_max], or [0, value_max] unsigned). Values are in the
    polynomial's unit.

Raises
------
EngineError
    For a parameter set or an interface the engine does not take.

Examples
--------
>>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
>>> bool(check(f, -2.0, 0.5, 1000.0, range=10.0)["wraps"][0])
False
)";

const char replay_doc[] =
    R"(_replay(fragments, C, B, A, range, value_max, signed, start_step, first, count)

See travok.replay.)";

} // namespace

void bind_checks(py::module_ &m) {
  m.def("record_lines", &record_lines, py::arg("fragments"), py::arg("decimal") = false,
        record_lines_doc);
  m.def("check", &check, py::arg("fragments"), py::arg("C"), py::arg("B"), py::arg("A"),
        py::kw_only(), py::arg("range"), py::arg("value_max") = py::none(),
        py::arg("signed") = true, py::arg("start_step") = 0, py::arg("exhaustive") = false,
        check_doc);
  m.def("_replay", &replay, py::arg("fragments"), py::arg("C"), py::arg("B"), py::arg("A"),
        py::arg("range"), py::arg("value_max"), py::arg("signed"), py::arg("start_step"),
        py::arg("first"), py::arg("count"), replay_doc);
}
