// Parameter sets back out: travok's record lines, the whole-fragment
// figures and the step-by-step replay of what the generator plays.
#include "module.h"

#include "record_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Formats the rows with the GIL released and builds the str once it is held again. A refused row
// and a failed allocation are only noted in the unlocked block, in bad and out_of_memory, and
// raised after it, since raising a Python error needs the GIL. bad starts at n, which is no row's
// index, so bad != n means that a row was refused.
py::str record_lines(const py::object &fragments, bool decimal) {
  py::array rows = rows_of(fragments);
  // The module's own rows are read in place; others field by field first.
  const bool own = own_rows(rows);
  // Stays empty for the module's own rows. Other rows are converted here, while the GIL is still
  // held, so that the loop below touches no Python object.
  std::vector<accu_params_t> params;
  if (!own)
    params = params_of(rows);
  const size_t n = static_cast<size_t>(rows.shape(0));
  const char *row = own ? static_cast<const char *>(rows.data()) : nullptr;
  // Rows are reached by the array's own stride, so the loop does not depend on their lying back to
  // back.
  const ssize_t stride = rows.strides(0);
  // The text is gathered in a block of its own (a file's lines are tens of
  // megabytes) and copied once into the str.
  row_block_t text;
  // The owner holds the address of the block's descriptor, not of its buffer, so whatever buffer
  // the block has grown to is freed on return and on every throw below.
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
    // Goes on in chunks until the rows are used up or something failed: 150 rows are taken as 64,
    // 64 and 22.
    for (size_t done = 0; done < n && bad == n && !out_of_memory;) {
      int m = static_cast<int>(std::min<size_t>(chunk, n - done));
      for (int i = 0; i < m; i++) {
        accu_params_t p;
        if (own) {
          if (!read_row(row, &p)) {
            // Cutting m to i still formats the rows before the bad one, then the outer condition
            // ends the loop. With row 70 bad, done is 64 and i is 6, so bad becomes 70 and m
            // becomes 6.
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
        // The call returns how many records it formatted and moves q to the end of their text.
        // Fewer than m - i may fit in one go, so the loop continues from the first record not yet
        // written.
        i += poly_lines(&q, block + sizeof block - RECORD_LINE_MAX, poly + i, m - i, format);
        size_t add = static_cast<size_t>(q - block);
        // The reservation made before the loop is only a first size; this is the call whose null
        // result counts. The address is fetched anew for each piece because growing the block may
        // move it.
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
  // A bad row is reported ahead of a failed allocation. Its address is worked out again from the
  // index, because row was left wherever the loop stopped.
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

// ---- The replay ------------------------------------------------------------
//
// A replay is a sequence of steps, fragment after fragment: what the
// generator plays, with the exact curve beside it. The sequence is laid out
// once (a plan: one piece per fragment, about 100 bytes each) and then
// walked in any part, so that a caller can have all of it, chunk after
// chunk, or per window only its extremes, without holding every step.

// One fragment's part of a replay: steps first .. first+count-1, with its
// times moved by `offset` (a record's start on the time axis asked for).
struct replay_piece_t {
  accu_params_t params;
  accu_curve_t curve;
  double offset;
  int first;
  int count;
};

struct replay_plan_t {
  std::vector<replay_piece_t> pieces;
  std::vector<uint64_t> starts; // where each piece starts in the sequence, then the total

  uint64_t steps() const {
    return starts.empty() ? 0 : starts.back();
  }

  void add(const accu_params_t &params, const accu_curve_t &curve, double offset, int first,
           int count) {
    if (starts.empty())
      starts.push_back(0);
    pieces.push_back(replay_piece_t{params, curve, offset, first, count});
    starts.push_back(starts.back() + static_cast<uint64_t>(count));
  }

  // Steps from .. from+count-1 of the sequence into the arrays (any may be
  // null). The pieces were checked when they were laid out: nothing fails.
  void fill(uint64_t from, uint64_t count, double *t, double *e, double *g, double *d) const {
    size_t i =
        static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) -
        1;
    for (uint64_t done = 0; done < count; i++) {
      const replay_piece_t &p = pieces[i];
      uint64_t within = from + done - starts[i];
      int n = static_cast<int>(
          std::min<uint64_t>(static_cast<uint64_t>(p.count) - within, count - done));
      int at = p.first + static_cast<int>(within);
      auto to = [done](double *out) { return out == nullptr ? nullptr : out + done; };
      accu_replay(&p.params, &p.curve, at, n, to(t), to(e), to(g), to(d));
      if (t != nullptr && p.offset != 0.0)
        for (int k = 0; k < n; k++)
          t[done + static_cast<uint64_t>(k)] += p.offset;
      done += static_cast<uint64_t>(n);
    }
  }
};

// The steps of one fragment, N + 1 of them (0 .. N).
int steps_of(const accu_params_t &p) {
  return accu_steps_of(static_cast<accu_step_e>(p.stepnumber)) + 1;
}

// Raises what the engine says of a fragment's parameter set or interface,
// before anything is laid out or allocated.
void check_piece(const accu_params_t &p, const accu_curve_t &curve, size_t i, bool name) {
  accu_ret_e rc = accu_replay(&p, &curve, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc, name ? "fragment " + std::to_string(i) : "");
}

// The fragments of one record, one after the other from start_step: every
// step 0..N of each; held: a fragment's step N only where no fragment
// follows (the next one's step 0 stands at that instant). One fragment:
// steps first .. first+count-1.
std::shared_ptr<replay_plan_t>
record_plan(const py::object &fragments, double C, double B, double A, const py::object &range,
            const py::object &value_max, const py::object &is_signed, int64_t start_step, int first,
            const py::object &count_arg, const py::object &held_arg) {
  const bool held = bool_keyword("held", held_arg);
  std::vector<accu_params_t> params = params_of(fragments);
  accu_curve_t curve = curve_of(C, B, A, range, value_max, is_signed, start_step);
  if (params.size() != 1 && (first != 0 || !count_arg.is_none()))
    throw py::value_error("replay: first and count are for one fragment");
  auto plan = std::make_shared<replay_plan_t>();
  plan->pieces.reserve(params.size());
  if (params.size() == 1) {
    int count = count_arg.is_none() ? steps_of(params[0]) - first : count_arg.cast<int>();
    // The engine says what is wrong with steps outside the fragment; a
    // fragment has at most 32,001, walked without storing them.
    accu_ret_e rc =
        accu_replay(&params[0], &curve, first, count, nullptr, nullptr, nullptr, nullptr);
    if (rc != ACCU_RET_OK)
      raise_engine_error(rc);
    plan->add(params[0], curve, 0.0, first, count);
    return plan;
  }
  for (size_t i = 0; i < params.size(); i++) {
    check_piece(params[i], curve, i, true);
    int steps = steps_of(params[i]);
    plan->add(params[i], curve, 0.0, 0, held && i + 1 < params.size() ? steps - 1 : steps);
    curve.start_step += steps - 1;
  }
  return plan;
}

// A column of a converted file's records as doubles or integers.
template <typename T> py::array_t<T> record_column(const py::object &records, const char *name) {
  auto column = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(records[name]);
  if (!column)
    throw py::error_already_set();
  return column;
}

// The records `indices` of a conversion, in that order, on the file's time
// axis (each record's t_min plus the time from its interval's start); held:
// on the generator's, which plays the records back to back (the file's
// first t_min plus the time of every record before), a fragment's step N
// only where the generator plays no next fragment at that instant in this
// replay (the last fragment replayed, or one before a record not replayed).
std::shared_ptr<replay_plan_t>
conversion_plan(const py::object &fragments, const py::object &records,
                const py::object &indices_arg, const py::object &range, const py::object &value_max,
                const py::object &is_signed, const py::object &held_arg) {
  const bool held = bool_keyword("held", held_arg);
  std::vector<accu_params_t> params = params_of(fragments);
  auto first = record_column<int64_t>(records, "first");
  auto count = record_column<int64_t>(records, "count");
  auto t_min = record_column<double>(records, "t_min");
  auto C = record_column<double>(records, "C"), B = record_column<double>(records, "B"),
       A = record_column<double>(records, "A");
  auto indices =
      py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(indices_arg);
  if (!indices)
    throw py::error_already_set();
  const size_t n_records = static_cast<size_t>(first.size());
  std::vector<double> start(n_records);
  // Where the generator starts each record: in whole nanoseconds, added up
  // exactly, over 1e9 once (as the file's first t_min plus its milliseconds).
  int64_t ns = 0;
  for (size_t r = 0; r < n_records; r++) {
    if (first.at(r) < 0 || count.at(r) < 0 ||
        static_cast<size_t>(first.at(r) + count.at(r)) > params.size())
      throw py::value_error("replay: records and fragments do not belong together");
    start[r] = held ? t_min.at(0) + static_cast<double>(ns) / 1e9 : t_min.at(r);
    for (int64_t i = first.at(r); i < first.at(r) + count.at(r); i++) {
      const accu_params_t &p = params[static_cast<size_t>(i)];
      ns += static_cast<int64_t>(steps_of(p) - 1) *
            accu_step_ns(static_cast<accu_freq_e>(p.frequency));
    }
  }
  auto plan = std::make_shared<replay_plan_t>();
  const size_t n = static_cast<size_t>(indices.size());
  for (size_t j = 0; j < n; j++) {
    int64_t r = indices.at(j);
    if (r < 0 || static_cast<size_t>(r) >= n_records)
      throw py::index_error("replay: no record " + std::to_string(r));
    if (held && j > 0 && r <= indices.at(j - 1))
      throw py::value_error("replay: held=True replays records in the file's order");
    const size_t ur = static_cast<size_t>(r);
    bool next_follows = j + 1 < n && indices.at(j + 1) == r + 1;
    accu_curve_t curve = curve_of(C.at(ur), B.at(ur), A.at(ur), range, value_max, is_signed, 0);
    for (int64_t i = first.at(ur); i < first.at(ur) + count.at(ur); i++) {
      const accu_params_t &p = params[static_cast<size_t>(i)];
      check_piece(p, curve, static_cast<size_t>(i), true);
      int steps = steps_of(p);
      bool last = i + 1 == first.at(ur) + count.at(ur);
      plan->add(p, curve, start[ur], 0, held && (!last || next_follows) ? steps - 1 : steps);
      curve.start_step += steps - 1;
    }
  }
  return plan;
}

// Times, exact values, generated values and deviations of steps
// from .. from+count-1 of a plan, as four new arrays.
py::tuple plan_fill(const replay_plan_t &plan, uint64_t from, uint64_t count) {
  if (from > plan.steps() || count > plan.steps() - from)
    throw py::index_error("replay: steps " + std::to_string(from) + " .. " +
                          std::to_string(from + count) + " beyond the " +
                          std::to_string(plan.steps()) + " replayed");
  const auto n = static_cast<ssize_t>(count);
  py::array_t<double> t(n), exact(n), generated(n), deviation(n);
  double *pt = t.mutable_data(), *pe = exact.mutable_data(), *pg = generated.mutable_data(),
         *pd = deviation.mutable_data();
  {
    py::gil_scoped_release unlocked;
    plan.fill(from, count, pt, pe, pg, pd);
  }
  return py::make_tuple(t, exact, generated, deviation);
}

// Per window of `window` steps (the last one may be shorter) the extremes
// of the exact value, the generated value and the deviation over every
// step. Memory: the rows and a block of steps, whatever the step count.
py::array plan_envelope(const replay_plan_t &plan, uint64_t window) {
  if (window == 0)
    throw py::value_error("envelope: window must be 1 or more steps");
  const uint64_t total = plan.steps();
  const uint64_t windows = total / window + (total % window != 0 ? 1 : 0);
  void *memory = std::malloc(windows == 0 ? 1 : windows * sizeof(envelope_row_t));
  if (memory == nullptr)
    throw std::bad_alloc();
  auto *rows = static_cast<envelope_row_t *>(memory);
  {
    py::gil_scoped_release unlocked;
    constexpr uint64_t block = 4096;
    std::unique_ptr<double[]> scratch(new double[4 * block]);
    double *t = scratch.get(), *e = t + block, *g = e + block, *d = g + block;
    for (uint64_t w = 0; w < windows; w++) {
      const uint64_t from = w * window, n = std::min(window, total - from);
      envelope_row_t &row = rows[w];
      row.steps = static_cast<int64_t>(n);
      for (uint64_t done = 0; done < n;) {
        const uint64_t m = std::min(block, n - done);
        plan.fill(from + done, m, t, e, g, d);
        if (done == 0) {
          row.t0 = t[0];
          row.min_exact = row.max_exact = e[0];
          row.min_generated = row.max_generated = g[0];
          row.min_dev = row.max_dev = d[0];
        }
        for (uint64_t k = 0; k < m; k++) {
          row.min_exact = std::min(row.min_exact, e[k]);
          row.max_exact = std::max(row.max_exact, e[k]);
          row.min_generated = std::min(row.min_generated, g[k]);
          row.max_generated = std::max(row.max_generated, g[k]);
          row.min_dev = std::min(row.min_dev, d[k]);
          row.max_dev = std::max(row.max_dev, d[k]);
        }
        row.t1 = t[m - 1];
        done += m;
      }
    }
  }
  return adopt_rows(memory, static_cast<size_t>(windows), envelope_dtype());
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

const char plan_doc[] =
    R"(A replay laid out: steps, fill(first, count), envelope(window); see travok.replay.)";

} // namespace

void bind_checks(py::module_ &m) {
  m.def("record_lines", &record_lines, py::arg("fragments"), py::arg("decimal") = false,
        record_lines_doc);
  m.def("check", &check, py::arg("fragments"), py::arg("C"), py::arg("B"), py::arg("A"),
        py::kw_only(), py::arg("range"), py::arg("value_max") = py::none(),
        py::arg("signed") = true, py::arg("start_step") = 0, py::arg("exhaustive") = false,
        check_doc);
  py::class_<replay_plan_t, std::shared_ptr<replay_plan_t>>(m, "_ReplayPlan", plan_doc)
      .def_property_readonly("steps", &replay_plan_t::steps)
      .def("fill", &plan_fill, py::arg("first"), py::arg("count"))
      .def("envelope", &plan_envelope, py::arg("window"));
  m.def("_record_plan", &record_plan, py::arg("fragments"), py::arg("C"), py::arg("B"),
        py::arg("A"), py::arg("range"), py::arg("value_max"), py::arg("signed"),
        py::arg("start_step"), py::arg("first"), py::arg("count"), py::arg("held"));
  m.def("_conversion_plan", &conversion_plan, py::arg("fragments"), py::arg("records"),
        py::arg("indices"), py::arg("range"), py::arg("value_max"), py::arg("signed"),
        py::arg("held"));
}
