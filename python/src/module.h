// The compiled part of the Python package travok: what its parts share.
#ifndef TRAVOK_PYTHON_MODULE_H
#define TRAVOK_PYTHON_MODULE_H

#include "converter.h"
#include "settings.h"
#include "travokDR.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace py = pybind11;

// ---- Fragments as NumPy rows --------------------------------------------

// One fragment as the module hands it out: the parameter set and the
// working values of the engine's record, copied. Fixed-point values are
// kept as 64-bit patterns; the row's dtype reads them as int64 on a signed
// interface and uint64 on an unsigned one (c likewise as int32 / uint32),
// as the generator's accumulator counts.
struct fragment_row_t {
  int16_t a;
  int16_t shift_a;
  int16_t b;
  int16_t shift_b;
  uint32_t c;
  int16_t step_tag;      // accu_step_e, not a step count
  int16_t frequency_tag; // accu_freq_e
  double t0, t1;         // seconds from the interval's start
  double value0, value1; // exact values there
  uint64_t value1d;      // value1 in fixed point
  uint64_t valuedd;      // end value reached before correction
  double valueddf;       // the same in the polynomial's unit
  int64_t deviation1dd;  // value1d - valuedd
  double deviationf;     // value1 - valueddf
  uint64_t valuecdd;     // end value reached after correction (0 without)
  double valuecddf;      // in the polynomial's unit (NaN without correction)
  int64_t deviation1cd;  // value1d - valuecdd (0 without correction)
  double deviationcf;    // value1 - valuecddf (NaN without correction)
};

// One record of a polynomial file, as read (times in seconds).
struct record_row_t {
  int64_t line;
  double t_min, t_max, C, B, A;
};

// One record converted: where its fragments are in the conversion's array
// and the running deviation figures over the file after it.
struct converted_row_t {
  int64_t line;
  double t_min, t_max, C, B, A;
  int64_t first; // index of its first fragment
  int64_t count; // fragments
  int64_t max_dev_units, min_dev_units;
  int64_t linedev;
  double tmindev, tmaxdev;
};

// Whole-fragment figures of one parameter set (accu_check_t), with where
// the fragment stands.
struct check_row_t {
  int64_t start_step;
  double t0, t1, t_at_max;
  int32_t steps, max_step;
  double max_abs_dev, min_dev, max_dev, end_dev;
  double start_generated, end_generated, min_generated, max_generated;
  double min_exact, max_exact;
  int32_t wrap_step, excursion_step;
  bool wraps, excursion;
};

// One window of a replay's envelope: the times of its first and last step,
// its steps, and the extremes over every one of them.
struct envelope_row_t {
  double t0, t1;
  int64_t steps;
  double min_exact, max_exact;
  double min_generated, max_generated;
  double min_dev, max_dev;
};

// The dtypes of the rows above, made once when the module is imported.
void init_dtypes();
py::dtype fragment_dtype(bool signed_interface);
py::dtype record_dtype();
py::dtype converted_dtype();
py::dtype check_dtype();
py::dtype envelope_dtype();

// Copies fragments into rows. Fields the engine's settings did not compute
// (the other signedness, the correction when it is off) keep in the engine's
// records what an earlier polynomial left there; here they are 0 or NaN.
void copy_fragments(const accu_poly_t *poly, int n, accu_sign_e sign, accu_corr_type_e corr,
                    fragment_row_t *out);

// A NumPy array over `n` rows at `rows`, which it takes over (malloc'd).
py::array adopt_rows(void *rows, size_t n, const py::dtype &dtype);

// Room for a whole file's rows (tens of megabytes): a mapping of its own,
// grown without copying and handed to NumPy as it is.
struct row_block_t {
  char *map = nullptr; // a header, then the rows
  size_t size = 0;     // bytes mapped
};
// The rows' address with room for `bytes`, or null (the block unchanged).
void *block_reserve(row_block_t *block, size_t bytes);
void block_free(row_block_t *block);
// A NumPy array over the block's first `n` rows; it takes the block over.
py::array adopt_block(row_block_t *block, size_t n, const py::dtype &dtype);

// `fragments` as a one-dimensional array (ValueError for another shape).
py::array rows_of(const py::handle &fragments);
// Whether the rows are the module's own (fragment_row_t), which are read in
// place: read_row() takes one, false if a field is beyond the generator's
// limits; raise_bad_row() says which.
bool own_rows(const py::array &rows);
bool read_row(const char *row, accu_params_t *params);
[[noreturn]] void raise_bad_row(const char *row, size_t i);

// The parameter sets of `fragments`: a structured array (or one row of one)
// with the fields a, shift_a, b, shift_b, c, step_tag, frequency_tag. a and b may be signed or
// 16-bit patterns, c signed or a 32-bit pattern; shifts 0..48 and tags 0..7. Raises EngineError
// (ACCU_RET_WRONG_PARAM) for anything else.
std::vector<accu_params_t> params_of(const py::handle &fragments);

// ---- Errors ---------------------------------------------------------------

// The package's exception classes, handed over when it is imported
// (_register_errors), so that raising needs no import.
void register_errors(const py::object &engine_error);

// Raises travok.EngineError for `rc`, with a message that says more if given.
[[noreturn]] void raise_engine_error(accu_ret_e rc, const std::string &detail = "");

// Raises travok.EngineError for a refused polynomial: the code and text,
// and the refusal's reason, fragment, time and value.
[[noreturn]] void raise_refusal(const accu_refusal_t &why);

// ---- Settings -------------------------------------------------------------

// The conversion keywords, each of one Python type: TypeError for a value
// of another type, EngineError (a ValueError) with the engine's code for a
// value the engine does not take; both name the keyword.
enum setting_keyword_e {
  KEYWORD_ROUNDING,   // "round" or "truncate"
  KEYWORD_CORRECTION, // "end", "none" or "minimax"
  KEYWORD_LONGEST_MS, // an int: 1, 2, 4, 8, 16 or 32
  KEYWORD_SIGNED,     // a bool
  KEYWORD_VALUE_MAX,  // a number, or None: from the file
  KEYWORD_RANGE,      // a number, or None: from the file
};
void set_keyword(conversion_settings_t *s, setting_keyword_e keyword, const py::handle &value);
// The typed values themselves, for keywords of another use.
bool bool_keyword(const char *keyword, const py::handle &value);
double real_keyword(const char *keyword, const py::handle &value);
accu_step_e step_tag_keyword(const char *keyword, const py::handle &value);

// The module's internal results, handed to the package by name: a
// types.SimpleNamespace of py::arg("name") = value pairs.
template <typename... Args> py::object named(Args &&...fields) {
  return py::module_::import("types").attr("SimpleNamespace")(std::forward<Args>(fields)...);
}

// Text of the engine or the file reader as a str (bytes that are no UTF-8,
// from a file name, as Python decodes file names).
py::str text_of(const char *text, size_t len);

// ---- Engine lines ---------------------------------------------------------

// Where a call's engine lines go: nowhere (None), appended to a list, or
// handed to a callable, line by line without the newline. The engine's
// destination is a setting of the calling thread: the call sets it for its
// duration and sets ACCU_DIAG_NONE again after.
struct lines_t {
  py::object target; // None, a list or a callable
  std::string text;  // gathered, not yet handed on
};

// Checks the target (TypeError for anything else); needs the GIL.
lines_t lines_for(const py::object &target);
bool lines_wanted(const lines_t &lines);
// Sends this thread's engine lines to `lines` (or nowhere); no GIL needed.
void lines_begin(lines_t *lines);
void lines_end();
// Hands the gathered lines on; needs the GIL.
void lines_hand_over(lines_t *lines);

// ---- The parts of the module ---------------------------------------------

void bind_engine(py::module_ &m);
void bind_files(py::module_ &m);
void bind_checks(py::module_ &m);
void bind_design(py::module_ &m);
void bind_records(py::module_ &m);

// ---- Converter profiles ----------------------------------------------------

// A travok.Converter's keys (a dict of those given) as a profile, read by
// the reader of a [converter] table; ValueError with its message.
converter_profile_t converter_of_dict(const py::dict &keys, const std::string &source = "");
// The SHA-256 of bytes, as manifests name files.
std::string sha256_of(const std::string &bytes);

#endif
