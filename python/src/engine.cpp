// travok.Engine: one engine object, its set-up, setters and digitize().
#include "module.h"

#include "settings.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

struct free_t {
  void operator()(void *p) const {
    std::free(p);
  }
};

// The engine object is about half a megabyte and must start cleared: it
// lives on the heap, not in the Python object.
struct engine_t {
  std::unique_ptr<accu_data_t, free_t> accu;
  // One call at a time on the object, since calls run without the GIL. It
  // is never held while waiting for the GIL, so a thread holding the GIL
  // may wait for it.
  std::mutex busy;
};

accu_prec_type_e prec_of(const std::string &rounding) {
  if (rounding == "round")
    return ACCU_PREC_ROUND;
  if (rounding == "truncate")
    return ACCU_PREC_ZERO;
  raise_engine_error(ACCU_RET_INVALID_PREC, "rounding '" + rounding + "': 'round' or 'truncate'");
}

accu_step_e step_of(int ms) {
  // The program's reading of -i: 1, 2, 4, 8, 16 or 32 ms.
  accu_step_e tag;
  if (!interval_tag(std::to_string(ms).c_str(), &tag))
    raise_engine_error(ACCU_RET_INVALID_STEP, std::to_string(ms) + " ms: 1, 2, 4, 8, 16 or 32 ms");
  return tag;
}

// Fragments run at 1 MHz, 1000 steps a millisecond.
int ms_of(accu_step_e tag) {
  return accu_steps_of(tag) / 1000;
}

void check(accu_ret_e rc) {
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc);
}

void set_rounding(engine_t &e, const std::string &rounding) {
  accu_prec_type_e prec = prec_of(rounding);
  std::lock_guard<std::mutex> hold(e.busy);
  check(accu_prec_set(e.accu.get(), prec));
}

void set_correction(engine_t &e, bool correction) {
  std::lock_guard<std::mutex> hold(e.busy);
  check(accu_corr_set(e.accu.get(), correction ? ACCU_CORR_AANDB : ACCU_CORR_NONE));
}

void set_longest(engine_t &e, int ms) {
  accu_step_e tag = step_of(ms);
  std::lock_guard<std::mutex> hold(e.busy);
  check(accu_maxstep_set(e.accu.get(), tag));
}

void set_shortest(engine_t &e, int ms) {
  accu_step_e tag = step_of(ms);
  std::lock_guard<std::mutex> hold(e.busy);
  check(accu_minstep_set(e.accu.get(), tag));
}

std::unique_ptr<engine_t> make_engine(double range, const py::object &value_max, bool is_signed,
                                      const std::string &rounding, bool correction,
                                      int longest_ms) {
  auto e = std::make_unique<engine_t>();
  e->accu.reset(static_cast<accu_data_t *>(std::calloc(1, sizeof(accu_data_t))));
  if (!e->accu)
    throw std::bad_alloc();
  double vmax = value_max.is_none() ? range : value_max.cast<double>();
  check(accu_init(e->accu.get(), range, vmax, is_signed ? ACCU_SIGNED : ACCU_UNSIGNED));
  set_rounding(*e, rounding);
  set_correction(*e, correction);
  set_longest(*e, longest_ms);
  return e;
}

py::array digitize(engine_t &e, double t_min, double t_max, double C, double B, double A,
                   const py::object &lines_target) {
  lines_t lines = lines_for(lines_target);
  accu_ret_e rc;
  std::unique_ptr<fragment_row_t, free_t> rows;
  int n = 0;
  bool is_signed;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(e.busy);
    accu_data_t *accu = e.accu.get();
    lines_begin(&lines);
    accu_poly_t *poly = nullptr;
    rc = accu_poly(accu, t_min, t_max, A, B, C, &poly, &n);
    lines_end();
    is_signed = accu->sign_type == ACCU_SIGNED;
    if (rc == ACCU_RET_OK) {
      rows.reset(static_cast<fragment_row_t *>(std::malloc(sizeof(fragment_row_t) * n)));
      if (rows)
        copy_fragments(poly, n, accu->sign_type, accu->corr, rows.get());
    }
  }
  // The lines up to a refusal too: they show where it happened.
  lines_hand_over(&lines);
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc);
  if (!rows)
    throw std::bad_alloc();
  return adopt_rows(rows.release(), static_cast<size_t>(n), fragment_dtype(is_signed));
}

std::string repr(engine_t &e) {
  const accu_data_t *a = e.accu.get();
  py::str text = py::str("Engine(range={!r}, value_max={!r}, signed={}, rounding='{}', "
                         "correction={}, longest_ms={})")
                     .format(a->range, a->value_max, a->sign_type == ACCU_SIGNED ? "True" : "False",
                             a->prec == ACCU_PREC_ZERO ? "truncate" : "round",
                             a->corr == ACCU_CORR_AANDB ? "True" : "False", ms_of(a->maxstep));
  return text;
}

const char engine_doc[] = R"(One engine object: an interface and the settings of its digitizing.

Engine(range, value_max=None, signed=True, rounding="round", correction=True,
       longest_ms=32)

range       full scale of the generator's interface: values in [-range, range]
            (signed) or [0, range] (unsigned).
value_max   the largest magnitude a fragment end may take, at most range;
            None: range.
signed      True for a signed interface, False for an unsigned one.
rounding    how a and b are reduced to 16 bits: "round" (to nearest, ties to
            even) or "truncate" (dropped bits cleared).
correction  correct a and b so that the fragment's end value comes closer to
            the exact one.
longest_ms  longest fragment: 1, 2, 4, 8, 16 or 32 ms.

Bad arguments raise EngineError with the engine's result code (.code) and its
text (.text). rounding, correction, longest_ms and shortest_ms (the shortest
fragment allowed, 1 ms after set-up) can be set later as attributes; range,
value_max and signed are fixed: make another Engine for another interface.

The engine object is about half a megabyte. Calls on one Engine from several
threads take turns; Engines on different threads work at the same time.)";

const char digitize_doc[] =
    R"(digitize(t_min, t_max, C, B, A, *, lines=None) -> numpy structured array

The parameter sets of value(t) = A*t**2 + B*t + C on [t_min, t_max] seconds,
one row per fragment. The arguments come in the order of a polynomial file's
record. Only the interval's length counts: t is measured from t_min. The
length is rounded to whole milliseconds and cut into fragments of
longest_ms and shorter (at most 2047).

Fields of a row (names as in the engine's header, travokDR.h):
  a, shift_a, b, shift_b, c, step, frequency
      the parameter set, as the generator receives it (step and frequency
      are tags: step 7 is 32000 steps, frequency 6 is 1 MHz);
  t0, t1          the fragment's start and end, seconds from t_min;
  value0, value1  the exact values there;
  value1d         value1 in fixed point (accumulator units);
  valuedd, valueddf, deviation1dd, deviationf
      before correction: the end value the reduced set reaches, in fixed
      point and in the polynomial's unit, and value1 minus it, likewise;
  valuecdd, valuecddf, deviation1cd, deviationcf
      the same after correction (0 and NaN when correction is off).
Fixed-point values and c are signed (int64, int32) on a signed interface and
unsigned (uint64, uint32) on an unsigned one. One accumulator unit is
2*range/2**64 (signed) or range/2**64 (unsigned).

The rows are a copy: later calls do not change them. A polynomial the engine
refuses raises EngineError with its code (e.g. 5, INVALID_POLY_RANGE_HIGH:
a value beyond value_max, or an accumulator that would wrap between a
fragment's ends).

lines: the engine's progress lines; None (default) makes none, a list gets
them appended, a callable is called with each (str, without the newline)
after the engine has finished. The GIL is released while the engine works.)";

} // namespace

void bind_engine(py::module_ &m) {
  py::class_<engine_t>(m, "Engine", engine_doc)
      .def(py::init(&make_engine), py::arg("range"), py::arg("value_max") = py::none(),
           py::arg("signed") = true, py::arg("rounding") = "round", py::arg("correction") = true,
           py::arg("longest_ms") = 32)
      .def("digitize", &digitize, py::arg("t_min"), py::arg("t_max"), py::arg("C"), py::arg("B"),
           py::arg("A"), py::kw_only(), py::arg("lines") = py::none(), digitize_doc)
      .def_property_readonly(
          "range", [](engine_t &e) { return e.accu->range; }, "Full scale of the interface.")
      .def_property_readonly(
          "value_max", [](engine_t &e) { return e.accu->value_max; },
          "The largest magnitude a fragment end may take.")
      .def_property_readonly(
          "signed", [](engine_t &e) { return e.accu->sign_type == ACCU_SIGNED; },
          "True for a signed interface.")
      .def_property(
          "rounding",
          [](engine_t &e) { return e.accu->prec == ACCU_PREC_ZERO ? "truncate" : "round"; },
          &set_rounding, "\"round\" or \"truncate\": how a and b are reduced to 16 bits.")
      .def_property(
          "correction", [](engine_t &e) { return e.accu->corr == ACCU_CORR_AANDB; },
          &set_correction, "Whether a and b are corrected toward the exact end value.")
      .def_property(
          "longest_ms", [](engine_t &e) { return ms_of(e.accu->maxstep); }, &set_longest,
          "Longest fragment in ms: 1, 2, 4, 8, 16 or 32.")
      .def_property(
          "shortest_ms", [](engine_t &e) { return ms_of(e.accu->minstep); }, &set_shortest,
          "Shortest fragment allowed in ms (1 after set-up); above longest_ms every "
          "polynomial is refused.")
      .def_property_readonly(
          "interface",
          [](engine_t &e) {
            py::dict d;
            d["range"] = e.accu->range;
            d["value_max"] = e.accu->value_max;
            d["signed"] = e.accu->sign_type == ACCU_SIGNED;
            return d;
          },
          "{'range', 'value_max', 'signed'}: the keywords of check() and replay().")
      .def("__repr__", &repr);
}
