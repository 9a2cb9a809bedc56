// The compiled part of the package travok (see travok/__init__.py).
#include "module.h"

PYBIND11_MODULE(_travok, m) {
  // Every docstring starts with its own signature, in the package's
  // spelling: pybind11's would stand above it a second time.
  py::options options;
  options.disable_function_signatures();
  m.doc() = "The engine of travok and its conversion library; use the package travok.";
  init_dtypes();
  bind_engine(m);
  bind_files(m);
  bind_checks(m);
  bind_design(m);
  bind_records(m);
  m.def("version", &accu_version,
        "version()\n--\n\nThe engine library's version, major.minor.patch.");
  // The engine's result codes, for travok.Code.
  py::list codes;
  auto code = [&codes](const char *name, accu_ret_e rc) {
    codes.append(py::make_tuple(name, static_cast<int>(rc)));
  };
  code("OK", ACCU_RET_OK);
  code("WRONG_PARAM", ACCU_RET_WRONG_PARAM);
  code("INVALID_INTERVALL", ACCU_RET_INVALID_INTERVALL);
  code("INVALID_SIGN", ACCU_RET_INVALID_SIGN);
  code("INVALID_RANGE_MAX", ACCU_RET_INVALID_RANGE_MAX);
  code("INVALID_POLY_RANGE_HIGH", ACCU_RET_INVALID_POLY_RANGE_HIGH);
  code("INVALID_POLY_RANGE_LOW", ACCU_RET_INVALID_POLY_RANGE_LOW);
  code("NULL_ACCU", ACCU_RET_NULL_ACCU);
  code("INVALID_PREC", ACCU_RET_INVALID_PREC);
  code("INVALID_CORR", ACCU_RET_INVALID_CORR);
  code("INVALID_ACCU", ACCU_RET_INVALID_ACCU);
  code("INVALID_POLYNO", ACCU_RET_INVALID_POLYNO);
  code("INVALID_STEP", ACCU_RET_INVALID_STEP);
  code("UNKNOWN_ERR", ACCU_RET_UNKNOWN_ERR);
  m.attr("_codes") = codes;
  // The reasons of a refusal, for travok.Reason, by the header's names.
  py::list reasons;
  const char *const names[ACCU_REFUSAL_MAX] = {
      "NONE",         "NOT_READY",  "INTERVAL",    "STEP_TAG",    "FRAGMENTS",
      "NOT_A_NUMBER", "BELOW_ZERO", "BEYOND_MAX",  "COEFFICIENT", "SPAN_ABOVE",
      "SPAN_BELOW",   "SIGN",       "CURVE_BEYOND"};
  for (int r = 0; r < static_cast<int>(ACCU_REFUSAL_MAX); r++)
    reasons.append(py::make_tuple(names[r], r));
  m.attr("_reasons") = reasons;
  m.def(
      "reason_text",
      [](int reason) { return accu_refusal_text(static_cast<accu_refusal_e>(reason)); },
      py::arg("reason"), "reason_text(reason)\n--\n\nThe engine's words for a refusal's reason.");
  m.def("_register_errors", &register_errors, py::arg("engine_error"));
  m.def(
      "strerror", [](int rc) { return accu_strerror(static_cast<accu_ret_e>(rc)); },
      py::arg("code"), "strerror(code)\n--\n\nThe engine's text for a result code.");
}
