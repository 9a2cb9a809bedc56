// Engine lines: gathered on the calling thread while it works without the
// GIL, handed to Python once it holds the GIL again.
#include "module.h"

namespace {

// Blocks of whole lines from the engine, on the thread that set it.
void gather(void *context, const char *text, size_t len) {
  static_cast<std::string *>(context)->append(text, len);
}

} // namespace

py::str text_of(const char *text, size_t len) {
  // A path in a message is bytes; Python's own file names decode this way.
  PyObject *s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(len), "surrogateescape");
  if (s == nullptr)
    throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

lines_t lines_for(const py::object &target) {
  if (!target.is_none() && !py::isinstance<py::list>(target) && !PyCallable_Check(target.ptr()))
    throw py::type_error("lines: None, a list or a callable");
  return lines_t{target, {}};
}

bool lines_wanted(const lines_t &lines) {
  return !lines.target.is_none();
}

void lines_begin(lines_t *lines) {
  if (lines_wanted(*lines))
    accu_diag_set(ACCU_DIAG_CALLBACK, gather, &lines->text);
  else
    accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
}

void lines_end() {
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
}

void lines_hand_over(lines_t *lines) {
  if (!lines_wanted(*lines) || lines->text.empty())
    return;
  // Taken out first: a callable may start another call that gathers lines.
  std::string text;
  text.swap(lines->text);
  bool is_list = py::isinstance<py::list>(lines->target);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    py::str line = text_of(text.data() + start, end - start);
    if (is_list) {
      if (PyList_Append(lines->target.ptr(), line.ptr()) != 0)
        throw py::error_already_set();
    } else {
      lines->target(line);
    }
    start = end + 1;
  }
}
