// The conversion keywords, typed: each takes one kind of Python value and
// hands it to the conversion library's typed setters. A value of another
// type raises TypeError, a value the engine does not take EngineError (a
// ValueError) with the engine's code; both name the keyword.
#include "module.h"

#include <string>

namespace {

std::string type_name(const py::handle &value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

[[noreturn]] void wrong_type(const char *keyword, const char *takes, const py::handle &value) {
  throw py::type_error(std::string(keyword) + " takes " + takes + ", not " + type_name(value));
}

[[noreturn]] void wrong_value(accu_ret_e rc, const char *keyword, const char *takes,
                              const py::handle &value) {
  raise_engine_error(rc, std::string(keyword) + "=" + py::repr(value).cast<std::string>() + ": " +
                             takes);
}

// A name of `table`, spelled exactly.
int named(const char *keyword, const setting_name_t *table, const char *takes, accu_ret_e refused,
          const py::handle &value) {
  if (!py::isinstance<py::str>(value))
    wrong_type(keyword, takes, value);
  int v = 0;
  if (!setting_value(table, value.cast<std::string>().c_str(), &v))
    wrong_value(refused, keyword, takes, value);
  return v;
}

bool is_bool(const py::handle &value) {
  // NumPy's bool is no subclass of Python's.
  return PyBool_Check(value.ptr()) || type_name(value) == "bool_";
}

const char ms_takes[] = "1, 2, 4, 8, 16 or 32";

} // namespace

bool bool_keyword(const char *keyword, const py::handle &value) {
  if (!is_bool(value))
    wrong_type(keyword, "True or False", value);
  return value.cast<bool>();
}

double real_keyword(const char *keyword, const py::handle &value) {
  // An int or a float, NumPy's included; a bool or a text is no number here.
  if (is_bool(value) || py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
    wrong_type(keyword, "a number", value);
  double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_type(keyword, "a number", value);
  }
  return v;
}

accu_step_e step_tag_keyword(const char *keyword, const py::handle &value) {
  // A whole number, as an index is: 16.0 is a float.
  if (is_bool(value) || !PyIndex_Check(value.ptr()))
    wrong_type(keyword, "an int, 1, 2, 4, 8, 16 or 32", value);
  py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!whole)
    throw py::error_already_set();
  int overflow = 0;
  long ms = PyLong_AsLongAndOverflow(whole.ptr(), &overflow);
  accu_step_e tag = ACCU_STEP_32000;
  if (overflow != 0 || !step_tag_of_ms(ms, &tag))
    wrong_value(ACCU_RET_INVALID_STEP, keyword, ms_takes, value);
  return tag;
}

void set_keyword(conversion_settings_t *s, setting_keyword_e keyword, const py::handle &value) {
  switch (keyword) {
  case KEYWORD_ROUNDING:
    set_rounding(
        s, static_cast<accu_prec_type_e>(named("rounding", rounding_names, "'round' or 'truncate'",
                                               ACCU_RET_INVALID_PREC, value)));
    return;
  case KEYWORD_CORRECTION:
    set_correction(s, static_cast<correction_e>(named("correction", correction_names,
                                                      "'end', 'none' or 'minimax'",
                                                      ACCU_RET_INVALID_CORR, value)));
    return;
  case KEYWORD_LONGEST_MS:
    set_longest_ms(s, ms_of_step_tag(step_tag_keyword("longest_ms", value)));
    return;
  case KEYWORD_SIGNED:
    set_signedness(s, bool_keyword("signed", value) ? ACCU_SIGNED : ACCU_UNSIGNED);
    return;
  case KEYWORD_VALUE_MAX:
    // None: from the file's upper bound, as without -m.
    set_value_max(s, value.is_none() ? -1.0 : real_keyword("value_max", value));
    return;
  case KEYWORD_RANGE:
    set_range(s, value.is_none() ? -1.0 : real_keyword("range", value));
    return;
  }
}
