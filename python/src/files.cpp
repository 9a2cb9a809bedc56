// Polynomial files: read (the programs' reader) and converted (the
// programs' conversion driver), without the GIL.
#include "module.h"

#include "atomic_file.h"
#include "convert.h"
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

struct file_closer_t {
  void operator()(FILE *fp) const {
    fclose(fp);
  }
};
using file_ptr = std::unique_ptr<FILE, file_closer_t>;

[[noreturn]] void raise_os_error(int err, const std::string &path) {
  errno = err;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// Opens a polynomial file as the program does, but tells a directory (which
// the C library opens) from a file, as Python's open() does.
file_ptr open_file(const std::string &path, size_t *size = nullptr) {
  file_ptr fp(fopen(path.c_str(), "r"));
  if (!fp)
    raise_os_error(errno, path);
  struct stat st;
  bool known = fstat(fileno(fp.get()), &st) == 0;
  if (known && S_ISDIR(st.st_mode))
    raise_os_error(EISDIR, path);
  if (size != nullptr)
    *size = known && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  return fp;
}

bool si_of(const std::string &path, const py::object &si) {
  return si.is_none() ? path_marks_si(path.c_str()) : bool_keyword("si", si);
}

template <typename T> py::array array_of(std::vector<T> &rows, const py::dtype &dtype) {
  void *copy = std::malloc(rows.empty() ? 1 : rows.size() * sizeof(T));
  if (copy == nullptr)
    throw std::bad_alloc();
  if (!rows.empty())
    std::memcpy(copy, rows.data(), rows.size() * sizeof(T));
  return adopt_rows(copy, rows.size(), dtype);
}

const char *status_kind(polyfile_status_e st) {
  switch (st) {
  case POLYFILE_OK:
  case POLYFILE_END:
    return "ok";
  case POLYFILE_NOT_A_RECORD:
  case POLYFILE_LOST_WORD:
    return "not_a_record";
  case POLYFILE_READ_FAILED:
    return "read";
  default:
    return "header";
  }
}

struct reading_t {
  file_limits_t header{0, 0, 0, 0, ACCU_RET_OK};
  std::vector<record_row_t> records;
};

bool on_header(void *context, const file_limits_t &limits) {
  static_cast<reading_t *>(context)->header = limits;
  return true;
}

bool on_file_record(void *context, const poly_record_t &r) {
  static_cast<reading_t *>(context)->records.push_back({r.line, r.tmin, r.tmax, r.C, r.B, r.A});
  return true;
}

// A namespace of kind ("ok", "header", "not_a_record" or "read"), message
// (why it stopped), errno, line (the header line that does not match, or
// the file's line where the text stops being a record), lower, upper, si,
// records.
py::object read_file(const std::string &path, const py::object &si) {
  file_ptr fp = open_file(path);
  conversion_settings_t settings = default_settings();
  set_si(&settings, si_of(path, si));
  auto pf = std::make_unique<polyfile_t>();
  reading_t reading;
  polyfile_status_e st;
  {
    py::gil_scoped_release unlocked;
    // The limits are not asked for.
    st = polyfile_read(pf.get(), fp.get(), path.c_str(), settings,
                       {&reading, on_header, on_file_record});
  }
  std::string problem = polyfile_problem(pf.get(), st);
  bool record = st == POLYFILE_NOT_A_RECORD || st == POLYFILE_LOST_WORD;
  return named(py::arg("kind") = status_kind(st),
               py::arg("message") = text_of(problem.data(), problem.size()),
               py::arg("errno") = st == POLYFILE_READ_FAILED ? pf->err : 0,
               py::arg("line") = record ? pf->stop_line : pf->line + 1,
               py::arg("lower") = reading.header.minv, py::arg("upper") = reading.header.maxv,
               py::arg("si") = settings.si,
               py::arg("records") = array_of(reading.records, record_dtype()));
}

// The text of a polynomial file of these records, in the format's one
// writing (polyfile.h): the header, then one record a row, each followed
// by the word "r".
using column_t = py::array_t<double, py::array::c_style | py::array::forcecast>;
py::bytes records_text(double lower, double upper, const column_t &t_min, const column_t &t_max,
                       const column_t &C, const column_t &B, const column_t &A) {
  py::ssize_t n = t_min.size();
  for (const column_t *column : {&t_min, &t_max, &C, &B, &A})
    if (column->ndim() != 1 || column->size() != n)
      throw py::value_error("records: the columns differ in length");
  std::string text;
  polyfile_write_header(&text, lower, upper, "records");
  for (py::ssize_t i = 0; i < n; i++)
    polyfile_write_record(&text, t_min.at(i), t_max.at(i), C.at(i), B.at(i), A.at(i), "r");
  return py::bytes(text);
}

// ---- Conversion -------------------------------------------------------

struct conversion_t {
  accu_sign_e sign = ACCU_SIGNED;
  accu_corr_type_e corr = ACCU_CORR_AANDB;
  lines_t *lines = nullptr;
  std::string failure; // the failure lines, for the exception
  std::optional<file_limits_t> limits;
  std::vector<converted_row_t> records;
  row_block_t fragments;
  size_t fragment_count = 0;
  bool out_of_memory = false;
  int refused_line = 0;
  accu_refusal_t refusal{};
  // An exception of the callable that took the lines.
  std::unique_ptr<py::error_already_set> lines_error;
};

// Gathered lines go to Python when this much is waiting, so that a
// callable sees them while the file is converted.
constexpr size_t lines_batch = 1 << 20;

void on_message(void *context, message_kind_e kind, const char *text, size_t len) {
  auto *c = static_cast<conversion_t *>(context);
  // The lines are the program's: what it leaves out, the failure keeps.
  if (lines_wanted(*c->lines) && kind != MESSAGE_DETAIL)
    c->lines->text.append(text, len);
  if (kind != MESSAGE_PROGRESS)
    c->failure.append(text, len);
}

void on_limits(void *context, const file_limits_t &limits) {
  static_cast<conversion_t *>(context)->limits = limits;
}

// False stops the conversion: no memory for the rows, or the callable that
// takes the lines raised.
bool on_record(void *context, const poly_record_t &rec, const accu_poly_t *poly, int n,
               const deviation_report_t &report) {
  auto *c = static_cast<conversion_t *>(context);
  size_t count = static_cast<size_t>(n);
  void *rows = block_reserve(&c->fragments, (c->fragment_count + count) * sizeof(fragment_row_t));
  if (rows == nullptr) {
    c->out_of_memory = true;
    return false;
  }
  copy_fragments(poly, n, c->sign, c->corr,
                 static_cast<fragment_row_t *>(rows) + c->fragment_count);
  c->records.push_back({rec.line, rec.tmin, rec.tmax, rec.C, rec.B, rec.A,
                        static_cast<int64_t>(c->fragment_count), n, report.max_dev_units,
                        report.min_dev_units, report.linedev, report.tmindev, report.tmaxdev});
  c->fragment_count += count;
  if (c->lines->text.size() >= lines_batch) {
    py::gil_scoped_acquire locked;
    try {
      lines_hand_over(c->lines);
    } catch (py::error_already_set &e) {
      c->lines_error = std::make_unique<py::error_already_set>(std::move(e));
      return false;
    }
  }
  return true;
}

void on_refused(void *context, const poly_record_t &rec, accu_ret_e, const accu_data_t *accu) {
  auto *c = static_cast<conversion_t *>(context);
  c->refused_line = rec.line;
  accu_refusal_of(accu, &c->refusal);
}

// A namespace of kind ("ok", "engine" (code: the engine's), "input" or
// "read"), code, failure (the failure's lines), errno, line (of the refused
// record or the text that stopped the reading, else None), refusal (reason,
// fragment, t, value) or None, limits (lower, upper, value_max, range) or
// None, si, records, fragments. The file is at `path`, or its text is
// `text` (bytes; `path` names it then). The settings are the conversion
// keywords.
py::object convert(const std::string &path, const py::object &text, const py::object &si,
                   const py::object &rounding, const py::object &correction,
                   const py::object &longest_ms, const py::object &is_signed,
                   const py::object &value_max, const py::object &range,
                   const py::object &lines_target, bool value_max_within_range) {
  conversion_settings_t settings = default_settings();
  settings.value_max_within_range = value_max_within_range;
  set_keyword(&settings, KEYWORD_ROUNDING, rounding);
  set_keyword(&settings, KEYWORD_CORRECTION, correction);
  set_keyword(&settings, KEYWORD_LONGEST_MS, longest_ms);
  set_keyword(&settings, KEYWORD_SIGNED, is_signed);
  set_keyword(&settings, KEYWORD_VALUE_MAX, value_max);
  set_keyword(&settings, KEYWORD_RANGE, range);
  set_si(&settings, si_of(path, si));
  lines_t lines = lines_for(lines_target);
  size_t file_size = 0;
  std::string content;
  file_ptr fp;
  if (text.is_none()) {
    fp = open_file(path, &file_size);
  } else {
    content = text.cast<std::string>();
    file_size = content.size();
    // fmemopen takes no empty buffer everywhere: one byte, none of it read.
    fp.reset(
        fmemopen(content.empty() ? const_cast<char *>("") : content.data(), content.size(), "r"));
    if (!fp)
      raise_os_error(errno, path);
  }
  std::unique_ptr<accu_data_t, decltype(&std::free)> accu(
      static_cast<accu_data_t *>(std::calloc(1, sizeof(accu_data_t))), &std::free);
  if (!accu)
    throw std::bad_alloc();
  conversion_t c;
  c.sign = settings.sign;
  c.corr = settings.correction;
  c.lines = &lines;
  // Room for the rows at once, so that a large file's block is taken in
  // huge pages from its start: a record of about 70 bytes makes about 25
  // fragments of 120 bytes in realistic ramps. Unused room is only address
  // space; a file of longer records grows the block.
  block_reserve(&c.fragments, file_size * 48);
  convert_result_t result;
  {
    py::gil_scoped_release unlocked;
    lines_begin(&lines);
    // convert_stream, not convert_file: the file is open already (for a
    // precise OSError), and si=False holds even for a path marked "nonsi.".
    result = convert_stream(fp.get(), path.c_str(), settings, accu.get(),
                            {&c, on_message, on_limits, on_record, on_refused});
    lines_end();
  }
  // The block is freed unless it becomes the array.
  std::unique_ptr<row_block_t, void (*)(row_block_t *)> owner(&c.fragments, block_free);
  // A callable that raised gets no more lines.
  if (c.lines_error)
    throw *c.lines_error;
  lines_hand_over(&lines);
  if (c.out_of_memory)
    throw std::bad_alloc();

  const char *kind = result.status == CONVERT_DONE          ? "ok"
                     : result.status == CONVERT_REFUSED     ? "engine"
                     : result.status == CONVERT_READ_FAILED ? "read"
                                                            : "input";
  py::object refusal = py::none();
  if (c.refused_line != 0)
    refusal = py::make_tuple(static_cast<int>(c.refusal.reason), c.refusal.fragment, c.refusal.t,
                             c.refusal.value);
  py::object limits = py::none();
  if (c.limits)
    limits = py::make_tuple(c.limits->minv, c.limits->maxv, c.limits->value_max, c.limits->range);
  py::array fragments =
      adopt_block(&c.fragments, c.fragment_count, fragment_dtype(settings.sign == ACCU_SIGNED));
  if (c.failure.size() > 0 && c.failure.back() == '\n')
    c.failure.pop_back();
  return named(py::arg("kind") = kind, py::arg("code") = static_cast<int>(result.code),
               py::arg("failure") = text_of(c.failure.data(), c.failure.size()),
               py::arg("errno") = result.err,
               py::arg("line") = result.line == 0 ? py::object(py::none()) : py::int_(result.line),
               py::arg("refusal") = refusal, py::arg("limits") = limits,
               py::arg("si") = settings.si,
               py::arg("records") = array_of(c.records, converted_dtype()),
               py::arg("fragments") = fragments);
}

// Writes `data` to `path` whole or not at all (atomic_file.h); OSError with
// the system's reason and the path otherwise, and the file as it was.
void write_whole(const std::string &path, const py::bytes &data) {
  std::string text = data;
  int err = 0;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = atomic_write_file(path.c_str(), text.data(), text.size(), &err);
  }
  if (!ok && err == ATOMIC_NOT_REGULAR)
    throw py::value_error("output " + path + ": " + atomic_error(err));
  if (!ok)
    raise_os_error(err, path);
}

// Writes every (path, data) pair all or none: each file complete on the
// disk before any is renamed over its target.
void write_all(const py::list &files) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const py::handle &pair : files) {
    py::tuple t = pair.cast<py::tuple>();
    texts.emplace_back(t[0].cast<std::string>(), t[1].cast<std::string>());
  }
  int err = 0;
  size_t failed = 0;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    std::vector<atomic_file_t> out(texts.size());
    ok = true;
    for (size_t i = 0; i < texts.size() && ok; i++) {
      FILE *stream = nullptr;
      if (!atomic_open(&out[i], texts[i].first.c_str()) ||
          (stream = atomic_stream(&out[i])) == nullptr ||
          fwrite(texts[i].second.data(), 1, texts[i].second.size(), stream) !=
              texts[i].second.size()) {
        ok = false;
        failed = i;
        err = out[i].err != 0 ? out[i].err : errno;
      }
    }
    if (ok) {
      std::vector<atomic_file_t *> all;
      for (atomic_file_t &f : out)
        all.push_back(&f);
      int at = atomic_commit_all(all.data(), static_cast<int>(all.size()));
      if (at >= 0) {
        ok = false;
        failed = static_cast<size_t>(at);
        err = out[failed].err;
      }
    }
    for (atomic_file_t &f : out)
      atomic_abort(&f);
  }
  if (!ok && err == ATOMIC_NOT_REGULAR)
    throw py::value_error("output " + texts[failed].first + ": " + atomic_error(err));
  if (!ok)
    raise_os_error(err != 0 ? err : EIO, texts[failed].first);
}

} // namespace

void bind_files(py::module_ &m) {
  m.def("_write_all", &write_all, py::arg("files"));
  m.def("_write_whole", &write_whole, py::arg("path"), py::arg("data"));
  m.def("_read_file", &read_file, py::arg("path"), py::arg("si"));
  m.def("_records_text", &records_text, py::arg("lower"), py::arg("upper"), py::arg("t_min"),
        py::arg("t_max"), py::arg("C"), py::arg("B"), py::arg("A"));
  m.def("_convert", &convert, py::arg("path"), py::arg("text"), py::kw_only(), py::arg("si"),
        py::arg("rounding"), py::arg("correction"), py::arg("longest_ms"), py::arg("signed"),
        py::arg("value_max"), py::arg("range"), py::arg("lines"),
        py::arg("value_max_within_range") = false);
}
