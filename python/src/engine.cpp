// travok.Engine: one engine object, its set-up, setters and digitize(); and
// the keywords of the conversion settings, applied as the programs apply
// their options.
#include "module.h"

#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// Deleter for memory that comes from calloc() or malloc(): the default deleter of unique_ptr would
// call delete on it, which is undefined. It serves both the engine object and the rows of
// digitize().
struct free_t {
  void operator()(void *p) const {
    std::free(p);
  }
};

// The engine object is about half a megabyte and must start cleared: it
// lives on the heap, not in the Python object.
struct engine_t {
  // Filled by make_engine() before the object is handed out, so the other functions here
  // dereference it without a test for null.
  std::unique_ptr<accu_data_t, free_t> accu;
  // The settings the object was given, as the conversion keywords set them.
  conversion_settings_t settings;
  // One call at a time on the object, since calls run without the GIL. It
  // is never held while waiting for the GIL, so a thread holding the GIL
  // may wait for it.
  std::mutex busy;
};

// For set-up and the setters, where the result code is all there is to tell. digitize() raises
// through raise_refusal() instead, which also has the place and value of the refusal.
void check(accu_ret_e rc) {
  if (rc != ACCU_RET_OK)
    raise_engine_error(rc);
}

// Applies one setting to the engine's settings and the object.
void set(engine_t &e, setting_keyword_e keyword, const py::object &value) {
  // The change is made on a copy and stored only after the engine has taken it. A value that
  // set_keyword() or configure_engine() refuses leaves by an exception, and e.settings still holds
  // the last accepted set for the next setter to start from.
  conversion_settings_t s = e.settings;
  set_keyword(&s, keyword, value);
  // Taken after the Python value has been read, and given back by the guard's destructor also when
  // check() throws.
  std::lock_guard<std::mutex> hold(e.busy);
  // The whole set is applied again, not just the keyword that changed.
  check(configure_engine(e.accu.get(), s));
  e.settings = s;
}

// This setter and the two below differ only in the keyword they pass to set(). The signedness has
// no such setter, since it belongs to the fixed interface.
void set_rounding_of(engine_t &e, const py::object &rounding) {
  set(e, KEYWORD_ROUNDING, rounding);
}

void set_correction_of(engine_t &e, const py::object &correction) {
  set(e, KEYWORD_CORRECTION, correction);
}

void set_longest(engine_t &e, const py::object &ms) {
  set(e, KEYWORD_LONGEST_MS, ms);
}

// Goes to the engine directly and leaves e.settings alone, so set() does not carry this value
// along. It is not compared with longest_ms here: a shortest above the longest shows only when a
// polynomial is refused.
void set_shortest(engine_t &e, const py::object &ms) {
  accu_step_e tag = step_tag_keyword("shortest_ms", ms);
  std::lock_guard<std::mutex> hold(e.busy);
  check(accu_minstep_set(e.accu.get(), tag));
}

// Reads every argument before allocating, so a bad keyword costs no engine object. From the
// allocation on, the unique_ptr frees everything if a later step throws.
std::unique_ptr<engine_t> make_engine(const py::object &range, const py::object &value_max,
                                      const py::object &is_signed, const py::object &rounding,
                                      const py::object &correction, const py::object &longest_ms) {
  // The four keywords overwrite their defaults; whatever else the settings hold stays at its
  // default.
  conversion_settings_t s = default_settings();
  set_keyword(&s, KEYWORD_SIGNED, is_signed);
  set_keyword(&s, KEYWORD_ROUNDING, rounding);
  set_keyword(&s, KEYWORD_CORRECTION, correction);
  set_keyword(&s, KEYWORD_LONGEST_MS, longest_ms);
  double full_scale = real_keyword("range", range);
  // None means the full scale itself: Engine(10.0) gets a value_max of 10.0.
  double vmax = value_max.is_none() ? full_scale : real_keyword("value_max", value_max);
  auto e = std::make_unique<engine_t>();
  // calloc() gives the cleared memory the engine must start from; malloc() would not.
  e->accu.reset(static_cast<accu_data_t *>(std::calloc(1, sizeof(accu_data_t))));
  if (!e->accu)
    throw std::bad_alloc();
  // The interface goes in first, with the sign taken from the settings; the conversion settings
  // follow through the same configure_engine() call the setters use.
  check(accu_init(e->accu.get(), full_scale, vmax, s.sign));
  check(configure_engine(e->accu.get(), s));
  e->settings = s;
  return e;
}

// Runs the engine without the GIL and copies its fragments out under the lock. Everything that
// touches Python comes before or after that block: the target of the lines is read first, and the
// lines, exceptions and array are made once the GIL is back.
py::array digitize(engine_t &e, double t_min, double t_max, double C, double B, double A,
                   const py::object &lines_target) {
  lines_t lines = lines_for(lines_target);
  accu_ret_e rc;
  accu_refusal_t why{};
  std::unique_ptr<fragment_row_t, free_t> rows;
  int n = 0;
  bool is_signed;
  {
    // The order of these two guards matters. They are destroyed in reverse, so busy is released
    // before the GIL is taken again. Swapped, this thread would wait for the GIL while holding
    // busy, and a setter holding the GIL and waiting for busy would never let it go on.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> hold(e.busy);
    accu_data_t *accu = e.accu.get();
    lines_begin(&lines);
    accu_poly_t *poly = nullptr;
    // The engine takes A, B, C where the Python call has C, B, A. For C=-2, B=0.5, A=1000 over
    // 0.016 s the end value is -2 + 0.008 + 0.256 = -1.736; in the wrong order it would be near
    // 1000.
    rc = accu_poly(accu, t_min, t_max, A, B, C, &poly, &n);
    lines_end();
    // The refusal and the sign are copied into locals while the lock is held, because another
    // thread may use the object as soon as it is released.
    accu_refusal_of(accu, &why);
    is_signed = accu->sign_type == ACCU_SIGNED;
    if (rc == ACCU_RET_OK) {
      // A failed allocation leaves rows null and is reported further down, where the GIL is held
      // and the lines have been delivered.
      rows.reset(static_cast<fragment_row_t *>(std::malloc(sizeof(fragment_row_t) * n)));
      if (rows)
        copy_fragments(poly, n, accu->sign_type, accu->corr, rows.get());
    }
  }
  // The lines up to a refusal too: they show where it happened.
  lines_hand_over(&lines);
  // Must come before the test of rows: after a refusal rows is null too, and would pass for a lack
  // of memory.
  if (rc != ACCU_RET_OK)
    raise_refusal(why);
  if (!rows)
    throw std::bad_alloc();
  // release() gives the block up to adopt_rows(), so it is not freed here. The dtype follows the
  // sign, since fixed-point fields are int64 or uint64.
  return adopt_rows(rows.release(), static_cast<size_t>(n), fragment_dtype(is_signed));
}

// Read from the engine object, not from e.settings, so it tells what the engine works with.
const char *engine_rounding(const engine_t &e) {
  return setting_name(rounding_names, e.accu->prec);
}

// The engine keeps the correction in two fields, corr and choice; correction_of() joins them into
// the one setting that has a name.
const char *engine_correction(const engine_t &e) {
  return setting_name(correction_names, correction_of(e.accu->corr, e.accu->choice));
}

// Python's own format() writes the numbers and quotes the names. The sign is passed as a word and
// printed without !r, so it appears as True and not 'True'. Engine(10.0) gives range=10.0,
// value_max=10.0, signed=True and so on. shortest_ms is shown although the constructor does not
// take it.
std::string repr(engine_t &e) {
  const accu_data_t *a = e.accu.get();
  py::str text = py::str("Engine(range={!r}, value_max={!r}, signed={}, rounding={!r}, "
                         "correction={!r}, longest_ms={}, shortest_ms={})")
                     .format(a->range, a->value_max, a->sign_type == ACCU_SIGNED ? "True" : "False",
                             engine_rounding(e), engine_correction(e), ms_of_step_tag(a->maxstep),
                             ms_of_step_tag(a->minstep));
  return text;
}

// The defaults in the first line repeat those in bind_engine(); change both together.
const char engine_doc[] =
    R"(Engine(range, value_max=None, signed=True, rounding="round", correction="end", longest_ms=32)

One engine object: a generator interface and the settings of its digitizing.

Parameters
----------
range : float
    Full scale of the generator's interface: values in [-range, range]
    (signed) or [0, range] (unsigned).
value_max : float or None
    The largest magnitude a fragment end may take, at most range; None:
    range.
signed : bool
    True for a signed interface, False for an unsigned one.
rounding : {"round", "truncate"}
    How a and b are reduced to 16 bits: to nearest with ties to even, or
    with the dropped bits cleared (travok -z).
correction : {"end", "none", "minimax"}
    "end" corrects a and b so that each fragment's end value comes closer
    to the exact one; "none" leaves them as reduced (travok -n);
    "minimax" writes for every fragment the closest parameter set, the one
    of least largest |exact - generated| over every step, searched on the
    grid of a and b from their first reduction's precision up, the "end"
    set among them (travok --minimax). (True and False are taken,
    deprecated.)
longest_ms : int
    Longest fragment: 1, 2, 4, 8, 16 or 32 ms (travok -i).

Attributes
----------
range, value_max, signed
    The interface, fixed: make another Engine for another one.
rounding, correction, longest_ms
    As the parameters; may be set.
shortest_ms : int
    Shortest fragment allowed (1 after set-up); above longest_ms every
    polynomial is refused.
interface : dict
    {'range', 'value_max', 'signed'}: the keywords of check() and replay().

Raises
------
EngineError
    For a value the engine does not take, with its result code (.code) and
    text (.text).

Notes
-----
The engine object is about half a megabyte. Calls on one Engine from
several threads take turns; Engines on different threads work at the same
time, the GIL released.

Examples
--------
>>> engine = Engine(10.0, signed=True, longest_ms=16)
>>> f = engine.digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
>>> record_lines(f)
'0X6DF3  16 0X6BA6  24 0XE6666666 6 6\n'
)";

// The first line and the -- below it are the form from which CPython takes a text signature. In
// the example, one unit is 20/2**64, so a deviation of 86952840960 units is about 9.4e-8 in the
// polynomial's unit.
const char digitize_doc[] =
    R"(digitize($self, t_min, t_max, C, B, A, *, lines=None)
--

The parameter sets of value(t) = A*t**2 + B*t + C on [t_min, t_max],
one row per fragment.

Parameters
----------
t_min, t_max : float
    The interval in seconds. Only its length counts: t is measured from
    t_min. It is rounded to whole milliseconds and cut into fragments of
    longest_ms and shorter (at most 2047).
C, B, A : float
    The coefficients, in the order of a polynomial file's record.
lines : None, list or callable
    The engine's progress lines: None makes none, a list gets them
    appended, a callable is called with each (str, without the newline)
    after the engine has finished.

Returns
-------
numpy.ndarray
    A structured array, one row per fragment, a copy that later calls do
    not change:

    a, shift_a, b, shift_b, c, step_tag, frequency_tag
        the parameter set as the generator receives it (step_tag 7 is
        32000 steps, frequency_tag 6 is 1 MHz);
    t0, t1, value0, value1
        the fragment's start and end (seconds from t_min) and the exact
        values there;
    value1d
        value1 in fixed point (accumulator units);
    valuedd, valueddf, deviation1dd, deviationf
        before correction: the end value the reduced set reaches, in
        fixed point and in the polynomial's unit, and value1 minus it,
        likewise;
    valuecdd, valuecddf, deviation1cd, deviationcf
        the same after correction (0 and NaN when correction is "none");
        with "minimax", the same of the set chosen.

    Fixed-point values and c are signed (int64, int32) on a signed
    interface and unsigned (uint64, uint32) on an unsigned one; the
    deviations are signed on both. One accumulator unit is 2*range/2**64
    (signed) or range/2**64 (unsigned).

Raises
------
EngineError
    For a polynomial the engine refuses: .code (e.g. INVALID_POLY_RANGE_HIGH),
    .reason (a Reason, e.g. SPAN_ABOVE: the accumulator would wrap between
    a fragment's ends; CURVE_BEYOND, with correction "minimax": the exact
    curve itself would take the accumulator beyond its span there),
    .fragment, .t (seconds from t_min) and .value (in the polynomial's
    unit).

Examples
--------
>>> f = Engine(10.0, longest_ms=16).digitize(0.0, 0.016, -2.0, 0.5, 1000.0)
>>> int(f["deviation1cd"][0])
86952840960
)";

} // namespace

// Registers the class with the module. The argument names and defaults given here are what Python
// callers see; their order must match the parameters of make_engine() and digitize(), as pybind11
// pairs them by position.
void bind_engine(py::module_ &m) {
  py::class_<engine_t>(m, "Engine", engine_doc)
      .def(py::init(&make_engine), py::arg("range"), py::arg("value_max") = py::none(),
           py::arg("signed") = true, py::arg("rounding") = "round", py::arg("correction") = "end",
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
      .def_property("rounding", &engine_rounding, &set_rounding_of,
                    "'round' or 'truncate': how a and b are reduced to 16 bits.")
      .def_property("correction", &engine_correction, &set_correction_of,
                    "'end' (a and b corrected toward the exact end value), 'none', or "
                    "'minimax' (the closest set over every step).")
      .def_property(
          "longest_ms", [](engine_t &e) { return ms_of_step_tag(e.accu->maxstep); }, &set_longest,
          "Longest fragment in ms: 1, 2, 4, 8, 16 or 32.")
      .def_property(
          "shortest_ms", [](engine_t &e) { return ms_of_step_tag(e.accu->minstep); }, &set_shortest,
          "Shortest fragment allowed in ms (1 after set-up); above longest_ms every "
          "polynomial is refused.")
      .def_property_readonly(
          "interface",
          [](engine_t &e) {
            // A new dict on each access, so changing it does not change the engine.
            py::dict d;
            d["range"] = e.accu->range;
            d["value_max"] = e.accu->value_max;
            d["signed"] = e.accu->sign_type == ACCU_SIGNED;
            return d;
          },
          "{'range', 'value_max', 'signed'}: the keywords of check() and replay().")
      .def("__repr__", &repr);
}
