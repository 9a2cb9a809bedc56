// travok.design(): a ramp description (a file, TOML text or a dictionary)
// designed by the design library, its results handed to the package by
// name; travok.cycle(): a machine cycle designed and written by the cycle
// library, as travok-design --out-dir designs and writes it.
#include "module.h"

#include "cycle_run.h"
#include "travok_design_toml.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

// A dictionary's value as a TOML node, for the reader that reads a file's
// tables: a dict a table, a list or tuple an array, a bool, an int, a
// float or a str the value. Anything else is a TypeError naming the key.
toml::table table_of(const py::dict &d, const std::string &where);

void append_to(toml::array *arr, const py::handle &v, const std::string &where);

bool is_int(const py::handle &v) {
  return !PyBool_Check(v.ptr()) && PyIndex_Check(v.ptr()) && !PyFloat_Check(v.ptr());
}

[[noreturn]] void not_toml(const std::string &where, const py::handle &v) {
  throw py::type_error("design(): " + where + " holds a " +
                       py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>() +
                       ", which a description has no value for");
}

// A NumPy bool or number counts as Python's.
bool is_numpy_bool(const py::handle &v) {
  return py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>() == "bool_";
}

template <typename Put> void put_value(const py::handle &v, const std::string &where, Put put) {
  if (PyBool_Check(v.ptr()) || is_numpy_bool(v)) {
    put(toml::value<bool>(v.cast<bool>()));
  } else if (is_int(v)) {
    int overflow = 0;
    py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
    long long i = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0)
      throw py::value_error("design(): " + where + " is too large an integer");
    put(toml::value<int64_t>(i));
  } else if (py::isinstance<py::str>(v)) {
    put(toml::value<std::string>(v.cast<std::string>()));
  } else if (py::isinstance<py::dict>(v)) {
    put(table_of(v.cast<py::dict>(), where));
  } else if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    toml::array arr;
    size_t i = 0;
    for (const py::handle &item : v)
      append_to(&arr, item, where + "[" + std::to_string(i++) + "]");
    put(std::move(arr));
  } else if (PyFloat_Check(v.ptr()) || PyObject_HasAttrString(v.ptr(), "__float__")) {
    double x = PyFloat_AsDouble(v.ptr());
    if (x == -1.0 && PyErr_Occurred())
      throw py::error_already_set();
    put(toml::value<double>(x));
  } else {
    not_toml(where, v);
  }
}

void append_to(toml::array *arr, const py::handle &v, const std::string &where) {
  put_value(v, where, [arr](auto &&node) { arr->push_back(std::move(node)); });
}

toml::table table_of(const py::dict &d, const std::string &where) {
  toml::table t;
  for (const auto &[k, v] : d) {
    if (!py::isinstance<py::str>(k))
      throw py::type_error("design(): a key of " + where + " is no str");
    std::string key = k.cast<std::string>();
    std::string at = where.empty() ? key : where + "." + key;
    put_value(v, at, [&t, &key](auto &&node) { t.insert_or_assign(key, std::move(node)); });
  }
  return t;
}

} // namespace

converter_profile_t converter_of_dict(const py::dict &keys, const std::string &source) {
  toml::table t = table_of(keys, "converter");
  converter_profile_t p;
  converter_error_t e = converter_from_table(t, source, &p);
  if (!e.ok())
    throw py::value_error(e.message);
  return p;
}

namespace {

py::object nan_to_none(double x) {
  return std::isnan(x) ? py::object(py::none()) : py::object(py::float_(x));
}

// `violations`: every place the written curve is beyond a limit (the
// proof's), empty for other refusals.
py::object error_of(const design_error_t &e,
                    const std::vector<design_error_t> &violations = std::vector<design_error_t>()) {
  py::list all;
  for (const design_error_t &v : violations)
    all.append(v.message);
  return named(py::arg("kind") = design_error_kind_name(e.kind), py::arg("message") = e.message,
               py::arg("violations") = all, py::arg("channel") = e.channel,
               py::arg("segment") = e.segment == 0 ? py::object(py::none()) : py::int_(e.segment),
               py::arg("segment_name") = e.segment_name, py::arg("segment_kind") = e.segment_kind,
               py::arg("line") = e.line == 0 ? py::object(py::none()) : py::int_(e.line),
               py::arg("key") = e.key, py::arg("time") = nan_to_none(e.time),
               py::arg("value") = nan_to_none(e.value), py::arg("limit") = nan_to_none(e.limit));
}

// Rows as a structured array: lists of tuples, which NumPy packs (a design
// has hundreds of records, not millions of fragments).
py::array rows(const py::list &items, const py::list &dtype) {
  py::module_ np = py::module_::import("numpy");
  return np.attr("array")(items, py::arg("dtype") = dtype);
}

py::list fields(std::initializer_list<std::pair<const char *, const char *>> f) {
  py::list out;
  for (const auto &[name, type] : f)
    out.append(py::make_tuple(name, type));
  return out;
}

// Strings of a column as a NumPy unicode field wide enough for the longest.
std::string text_type(size_t longest) {
  return "<U" + std::to_string(longest == 0 ? 1 : longest);
}

// The generator's output against the designed function, as a dict (the
// manifest's design.end_to_end), or None for a design made for no converter.
py::object played_of(const design_result_t &r) {
  const design_played_t &p = r.played;
  if (!p.measured)
    return py::none();
  py::dict out;
  out["largest"] = p.largest;
  out["segment"] = p.segment + 1;
  out["segment_name"] = p.segment >= 0 && static_cast<size_t>(p.segment) < r.segments.size()
                            ? r.segments[static_cast<size_t>(p.segment)].name
                            : std::string();
  out["t"] = p.t;
  out["approximation"] = p.approximation;
  out["conversion"] = p.conversion;
  out["max_approximation"] = p.max_approximation;
  out["max_conversion"] = p.max_conversion;
  out["within_tolerance"] = p.within;
  out["error_bound"] = p.error_bound;
  return out;
}

py::object result_of(const design_description_t &d, const design_result_t &r) {
  py::list records, pieces, segments, notes;
  size_t word_len = 0, name_len = 0, limited_len = 0;
  for (const design_record_t &rec : r.records) {
    word_len = std::max(word_len, rec.word.size());
    records.append(py::make_tuple(rec.t_min, rec.t_max, rec.c, rec.b, rec.a, rec.segment,
                                  rec.number, rec.word));
  }
  for (const design_piece_t &p : r.pieces)
    pieces.append(py::make_tuple(p.segment, p.number, static_cast<double>(p.k0) / 1000.0,
                                 static_cast<double>(p.k1) / 1000.0, p.c, p.b, p.a));
  for (const design_segment_report_t &s : r.segments) {
    name_len = std::max(name_len, s.name.size());
    limited_len = std::max(limited_len, s.limited_by.size());
    segments.append(py::make_tuple(design_kind_name(s.kind), s.name, s.line, s.t0, s.t1, s.v0, s.v1,
                                   s.peak_rate, s.peak_acceleration, s.peak_voltage, s.rate_limit,
                                   s.acceleration_limit, s.voltage_limit, s.pieces, s.max_error,
                                   s.max_rate_step, s.limited_by, s.unloaded, s.corner_cut,
                                   s.played, s.record_ms, s.landing));
  }
  for (const design_note_t &n : r.notes)
    notes.append(py::make_tuple(n.segment, n.time, n.rate_before, n.rate_after));
  py::object load = py::none();
  if (d.load.present)
    load = named(py::arg("resistance") = d.load.resistance,
                 py::arg("inductance") = d.load.inductance, py::arg("voltage") = d.load.voltage,
                 py::arg("voltage_min") = nan_to_none(d.load.voltage_min));
  return named(py::arg("error") = py::none(),
               py::arg("records") = rows(records, fields({{"t_min", "<f8"},
                                                          {"t_max", "<f8"},
                                                          {"C", "<f8"},
                                                          {"B", "<f8"},
                                                          {"A", "<f8"},
                                                          {"segment", "<i8"},
                                                          {"number", "<i8"},
                                                          {"word", text_type(word_len).c_str()}})),
               py::arg("pieces") = rows(pieces, fields({{"segment", "<i8"},
                                                        {"number", "<i8"},
                                                        {"t0", "<f8"},
                                                        {"t1", "<f8"},
                                                        {"C", "<f8"},
                                                        {"B", "<f8"},
                                                        {"A", "<f8"}})),
               py::arg("segments") =
                   rows(segments, fields({{"kind", "<U11"},
                                          {"name", text_type(name_len).c_str()},
                                          {"line", "<i8"},
                                          {"t0", "<f8"},
                                          {"t1", "<f8"},
                                          {"v0", "<f8"},
                                          {"v1", "<f8"},
                                          {"peak_rate", "<f8"},
                                          {"peak_acceleration", "<f8"},
                                          {"peak_voltage", "<f8"},
                                          {"rate_limit", "<f8"},
                                          {"acceleration_limit", "<f8"},
                                          {"voltage_limit", "<f8"},
                                          {"pieces", "<i8"},
                                          {"max_error", "<f8"},
                                          {"max_rate_step", "<f8"},
                                          {"limited_by", text_type(limited_len).c_str()},
                                          {"unloaded", "<f8"},
                                          {"corner_cut", "<f8"},
                                          {"played", "<f8"},
                                          {"record_ms", "<i8"},
                                          {"landing", "<f8"}})),
               py::arg("notes") = rows(notes, fields({{"segment", "<i8"},
                                                      {"time", "<f8"},
                                                      {"rate_before", "<f8"},
                                                      {"rate_after", "<f8"}})),
               py::arg("text") = design_polyfile(r), py::arg("report") = design_report(d, r),
               py::arg("csv") = design_csv(d, r), py::arg("unit") = d.unit,
               py::arg("lower") = r.lower, py::arg("upper") = r.upper,
               py::arg("duration") = r.duration, py::arg("peak_voltage") = r.peak_voltage,
               py::arg("max_error") = r.max_error, py::arg("rate_limit") = nan_to_none(d.rate),
               py::arg("acceleration_limit") = nan_to_none(d.acceleration), py::arg("load") = load,
               py::arg("tolerance") = nan_to_none(d.tolerance), py::arg("played") = played_of(r));
}

// A profile's keys as Python values, and its source.
py::dict dict_of(const converter_profile_t &p) {
  py::dict d;
  if (p.range)
    d["range"] = *p.range;
  if (p.is_signed)
    d["signed"] = *p.is_signed;
  if (p.value_max)
    d["value_max"] = *p.value_max;
  if (p.rounding)
    d["rounding"] = setting_name(rounding_names, *p.rounding);
  if (p.correction)
    d["correction"] = setting_name(correction_names, *p.correction);
  if (p.longest_ms)
    d["longest_ms"] = *p.longest_ms;
  return d;
}

// kind "table": the keys of a dict read as a [converter] table is read;
// "path": the [converter] table of the file at `source`. The keys given.
py::dict converter(const std::string &kind, const std::string &source, const py::object &payload) {
  converter_profile_t p;
  if (kind == "table") {
    p = converter_of_dict(payload.cast<py::dict>(), source);
  } else {
    converter_error_t e;
    {
      py::gil_scoped_release unlocked;
      e = converter_read_file(source, &p);
    }
    if (!e.ok())
      throw py::value_error(e.message);
  }
  return dict_of(p);
}

// The converter a design is made for: the description's [converter] and
// the one given (None: none), which may add keys and repeat the
// description's values but not contradict them.
void pass_converter(design_description_t *d, const py::object &given) {
  if (given.is_none())
    return;
  converter_profile_t p = converter_of_dict(given.cast<py::dict>(), "converter=");
  if (d->has_converter) {
    converter_profile_t &q = d->converter;
    // Only the keys both give: p's own, the rest as q has them.
    converter_profile_t given = p;
    converter_fill(&given, q);
    std::string diff = converter_difference(given, q);
    if (!diff.empty())
      throw py::value_error("design(): the converter given contradicts " + q.source + ": " + diff);
    converter_fill(&q, p);
    converter_error_t e = converter_check(q);
    if (!e.ok())
      throw py::value_error("design(): " + e.message);
  } else {
    d->converter = p;
    d->has_converter = true;
  }
}

// kind: "path" (source is the file), "text" (TOML; source names it) or
// "table" (a dict). A namespace with error (a namespace, or None) and, when
// it is None, everything the design made.
py::object design(const std::string &kind, const std::string &source, const py::object &payload,
                  const py::object &longest_ms, const py::object &given_converter) {
  design_description_t d;
  design_error_t e;
  int longest = ms_of_step_tag(step_tag_keyword("longest_ms", longest_ms));
  if (kind == "table") {
    toml::table top = table_of(payload.cast<py::dict>(), "");
    e = design_from_table(top, source, &d);
  } else if (kind == "text") {
    std::string text = payload.cast<std::string>();
    py::gil_scoped_release unlocked;
    e = design_parse(text, source, &d);
  } else {
    py::gil_scoped_release unlocked;
    e = design_read_file(source, &d);
  }
  if (!e.ok())
    return named(py::arg("error") = error_of(e));
  pass_converter(&d, given_converter);
  d.longest_fragment_ms = longest;
  if (d.has_converter && d.converter.longest_ms) {
    if (longest != 32 && longest != *d.converter.longest_ms)
      throw py::value_error("design(): longest_ms=" + std::to_string(longest) +
                            " contradicts the converter's longest_ms " +
                            std::to_string(*d.converter.longest_ms) + " (" + d.converter.source +
                            ")");
    d.longest_fragment_ms = *d.converter.longest_ms;
  }
  design_result_t r;
  {
    py::gil_scoped_release unlocked;
    r = design_run(d);
  }
  if (!r.ok())
    return named(py::arg("error") = error_of(r.error, r.violations));
  py::object result = result_of(d, r);
  result.attr("converter") = d.has_converter ? py::object(dict_of(d.converter)) : py::none();
  result.attr("converter_source") = d.converter.source;
  result.attr("longest_ms") = d.longest_fragment_ms;
  return result;
}

// A cycle read, its channels' conversions resolved (the options at their
// defaults with each channel's converter), held for write().
struct cycle_holder_t {
  cycle_t cycle;
  std::vector<design_conversion_t> conversions;
  std::string path; // the cycle's file, which the manifests name; empty: none
};

int jobs_of(const py::object &jobs) {
  if (jobs.is_none())
    return cycle_default_jobs();
  if (!is_int(jobs))
    throw py::type_error("cycle(): jobs must be an int, not " +
                         py::str(py::type::handle_of(jobs).attr("__name__")).cast<std::string>());
  long long n = jobs.cast<long long>();
  if (n < 1 || n > 4096)
    throw py::value_error("cycle(): jobs must be 1 to 4096, not " + std::to_string(n));
  return static_cast<int>(n);
}

// kind and source as design()'s. A namespace with error (a namespace, or
// None) and, when it is None: the held cycle, its events [(name, ms)], its
// length in ms and per channel its name, master's name ("" for none) and
// design.
py::object cycle(const std::string &kind, const std::string &source, const py::object &payload,
                 const py::object &jobs_given) {
  const int jobs = jobs_of(jobs_given);
  auto held = std::make_shared<cycle_holder_t>();
  cycle_t &c = held->cycle;
  design_error_t e;
  if (kind == "table") {
    toml::table top = table_of(payload.cast<py::dict>(), "");
    e = cycle_from_table(std::move(top), source, &c);
  } else if (kind == "text") {
    std::string text = payload.cast<std::string>();
    py::gil_scoped_release unlocked;
    e = cycle_parse(text, source, &c);
  } else {
    py::gil_scoped_release unlocked;
    e = cycle_read_file(source, &c);
    held->path = source;
  }
  if (!e.ok())
    return named(py::arg("error") = error_of(e));
  held->conversions.resize(c.channels.size());
  for (size_t i = 0; i < c.channels.size(); i++) {
    std::string why;
    if (!channel_conversion(&c, static_cast<int>(i), design_conversion_t(), &held->conversions[i],
                            &why))
      throw py::value_error("cycle(): " + why);
  }
  std::vector<cycle_design_t> designs;
  {
    py::gil_scoped_release unlocked;
    designs = cycle_design_all(c, jobs, {});
  }
  py::list channels;
  for (size_t i = 0; i < designs.size(); i++) {
    const cycle_design_t &d = designs[i];
    if (!d.result.ok())
      return named(py::arg("error") = error_of(d.result.error, d.result.violations));
    const cycle_channel_t &ch = c.channels[i];
    py::object result = result_of(d.description, d.result);
    const design_description_t &own = ch.description;
    result.attr("converter") = own.has_converter ? py::object(dict_of(own.converter)) : py::none();
    result.attr("converter_source") = own.converter.source;
    result.attr("longest_ms") = own.longest_fragment_ms;
    result.attr("name") = ch.name;
    result.attr("follows") =
        ch.master >= 0 ? c.channels[static_cast<size_t>(ch.master)].name : std::string();
    channels.append(result);
  }
  py::list events;
  for (const cycle_event_t &ev : c.events)
    events.append(py::make_tuple(ev.name, ev.ms));
  return named(py::arg("error") = py::none(), py::arg("held") = py::cast(held),
               py::arg("events") = events, py::arg("end_ms") = c.end_ms,
               py::arg("channels") = channels);
}

// Writes the held cycle into the folder `dir` (which exists) as
// travok-design --out-dir does: all or none. A namespace: ok, the messages
// (each line led by the program's name), the summary, the channels refused.
py::object cycle_write_to(cycle_holder_t &held, const std::string &dir, const py::object &jobs) {
  cycle_run_t run;
  run.dir = dir;
  run.jobs = jobs_of(jobs);
  run.description = held.path.empty() ? nullptr : held.path.c_str();
  cycle_outcome_t out;
  {
    py::gil_scoped_release unlocked;
    out = cycle_write(&held.cycle, held.conversions, run);
  }
  py::list refused;
  for (const std::string &name : out.refused)
    refused.append(name);
  return named(py::arg("ok") = out.ok, py::arg("messages") = out.messages,
               py::arg("summary") = out.summary, py::arg("refused") = refused,
               py::arg("program") = run.program);
}

} // namespace

void bind_design(py::module_ &m) {
  m.def("_design", &design, py::arg("kind"), py::arg("source"), py::arg("payload"),
        py::arg("longest_ms"), py::arg("converter") = py::none());
  m.def("_converter", &converter, py::arg("kind"), py::arg("source"), py::arg("payload"));
  py::class_<cycle_holder_t, std::shared_ptr<cycle_holder_t>>(m, "_Cycle");
  m.def("_cycle", &cycle, py::arg("kind"), py::arg("source"), py::arg("payload"), py::arg("jobs"));
  m.def("_cycle_write", &cycle_write_to, py::arg("held"), py::arg("dir"), py::arg("jobs"));
}
