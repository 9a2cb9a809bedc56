// What record files are for: a record file's manifest made and held
// against records (travok.Conversion.manifest, write(..., manifest=),
// travok.verify()); the converter profile's reader is design.cpp's, beside
// the description's.
#include "module.h"

#include "manifest.h"
#include "sha256.h"

#include <string>

// Serves four private functions of the Python module: making a manifest, verifying records against
// one, and relating or resolving file names. The first two turn their Python arguments into C++
// values while they hold the interpreter lock, give it up for the manifest library's work, and
// take it back before they build the Python result. A manifest that cannot be made or read becomes
// a ValueError whose text starts with "manifest: ". The result of a comparison is handed back as
// values for the caller to look at.
std::string sha256_of(const std::string &bytes) {
  return sha256_hex(bytes);
}

namespace {

// The settings of convert()'s keywords, as the conversion was made with them.
conversion_settings_t settings_of(const py::dict &kw) {
  // Goes through set_keyword(), so the type and value tests of the conversion keywords hold here
  // too. A key missing from the dict raises KeyError; the defaults do not fill in for it.
  conversion_settings_t s = default_settings();
  set_keyword(&s, KEYWORD_ROUNDING, kw["rounding"]);
  set_keyword(&s, KEYWORD_CORRECTION, kw["correction"]);
  set_keyword(&s, KEYWORD_LONGEST_MS, kw["longest_ms"]);
  set_keyword(&s, KEYWORD_SIGNED, kw["signed"]);
  // None is allowed for value_max and range; set_keyword() passes either on as -1.0.
  set_keyword(&s, KEYWORD_VALUE_MAX, kw["value_max"]);
  set_keyword(&s, KEYWORD_RANGE, kw["range"]);
  set_si(&s, kw["si"].cast<bool>());
  s.value_max_within_range = kw["value_max_within_range"].cast<bool>();
  return s;
}

// The manifest's JSON text of records made of a source with `settings`;
// ValueError when the records are not what the settings make of it.
py::str make_manifest(const std::string &program, const std::string &source_name,
                      const py::bytes &source, const std::string &records_name,
                      const py::bytes &records, const py::dict &settings, bool decimal,
                      const std::string &profile_source, const py::object &description_name,
                      const py::object &description, const py::object &tolerance,
                      const py::object &end_to_end) {
  manifest_input_t in;
  in.program = program;
  in.source_name = source_name;
  in.source_bytes = source;
  in.records_name = records_name;
  in.records_bytes = records;
  in.settings = settings_of(settings);
  in.layout = decimal ? RECORD_DEC : RECORD_HEX;
  in.profile_source = profile_source;
  // Without a description the design part stays unset, and description_name, tolerance and
  // end_to_end are not even looked at.
  if (!description.is_none()) {
    manifest_design_t d;
    d.description_name = description_name.cast<std::string>();
    // The cast takes bytes as they are and a str as its UTF-8 encoding, so the digest is over
    // those bytes.
    d.description_sha256 = sha256_of(description.cast<std::string>());
    if (!tolerance.is_none())
      d.tolerance = tolerance.cast<double>();
    if (!end_to_end.is_none()) {
      // The keys are read one by one, so a dict that lacks one of them raises KeyError before any
      // manifest is made.
      py::dict e = end_to_end.cast<py::dict>();
      manifest_end_to_end_t x;
      x.largest = e["largest"].cast<double>();
      x.segment = e["segment"].cast<int>();
      x.segment_name = e["segment_name"].cast<std::string>();
      x.t = e["t"].cast<double>();
      x.approximation = e["approximation"].cast<double>();
      x.conversion = e["conversion"].cast<double>();
      x.max_approximation = e["max_approximation"].cast<double>();
      x.max_conversion = e["max_conversion"].cast<double>();
      x.within = e["within_tolerance"].cast<bool>();
      x.error_bound = e["error_bound"].cast<double>();
      d.end_to_end = x;
    }
    in.design = d;
  }
  manifest_t m;
  std::string error;
  bool ok;
  {
    // The inner block bounds the time without the lock: `in` is complete by now, and the Python
    // string below may only be made once the lock is held again.
    py::gil_scoped_release unlocked;
    ok = manifest_make(in, &m, &error);
  }
  if (!ok)
    throw py::value_error("manifest: " + error);
  return manifest_json(m);
}

// Records (and their source, where given) held against a manifest's text.
py::object verify(const std::string &manifest_text, const std::string &records_name,
                  const py::bytes &records, const py::object &source_name, const py::object &source,
                  const py::object &expected, const std::string &expected_source) {
  manifest_t m;
  std::string error;
  if (!manifest_read(manifest_text, &m, &error))
    throw py::value_error("manifest: " + error);
  // Copied into a C++ string, so that the comparison can read the bytes without the interpreter
  // lock.
  std::string records_bytes = records, name, bytes;
  const bool has_source = !source.is_none();
  // source_name is cast only when there is a source, so it may be None along with it.
  if (has_source) {
    name = source_name.cast<std::string>();
    bytes = source.cast<std::string>();
  }
  // Filled only when a profile is expected; otherwise manifest_verify() gets a null pointer and
  // not this object.
  converter_profile_t profile;
  if (!expected.is_none())
    profile = converter_of_dict(expected.cast<py::dict>(), expected_source);
  checker_t checker;
  checker_init(&checker, {}, -1, 0);
  manifest_verdict_t v;
  {
    py::gil_scoped_release unlocked;
    v = manifest_verify(m, records_name, records_bytes, has_source ? &name : nullptr,
                        has_source ? &bytes : nullptr, expected.is_none() ? nullptr : &profile,
                        &checker);
  }
  // Python lists need the lock, hence after the block above.
  py::list checks;
  for (const std::string &c : v.checks)
    checks.append(c);
  return named(py::arg("difference") = v.difference, py::arg("checks") = checks,
               py::arg("source_checked") = v.source_checked);
}

} // namespace

// Only end_to_end has a default. The other arguments must be passed, with None standing for an
// absent description, tolerance, source or expected profile.
void bind_records(py::module_ &m) {
  m.def("_manifest", &make_manifest, py::arg("program"), py::arg("source_name"), py::arg("source"),
        py::arg("records_name"), py::arg("records"), py::arg("settings"), py::arg("decimal"),
        py::arg("profile_source"), py::arg("description_name"), py::arg("description"),
        py::arg("tolerance"), py::arg("end_to_end") = py::none());
  m.def("_verify", &verify, py::arg("manifest"), py::arg("records_name"), py::arg("records"),
        py::arg("source_name"), py::arg("source"), py::arg("expected"), py::arg("expected_source"));
  m.def(
      "_relative",
      [](const std::string &path, const std::string &manifest) {
        return manifest_relative(path, manifest);
      },
      py::arg("path"), py::arg("manifest"));
  m.def(
      "_resolve",
      [](const std::string &name, const std::string &manifest) {
        return manifest_resolve(name, manifest);
      },
      py::arg("name"), py::arg("manifest"));
}
