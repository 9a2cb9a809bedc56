// The manifest of a record file: made, written as JSON, read, and held
// against the records and their source; see manifest.h.
#include "manifest.h"

#include "convert.h"
#include "manifest_internal.h"
#include "record_lines.h"
#include "sha256.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

// Keys in the order they are written.
using json = nlohmann::ordered_json;

// Ties a converted record file to its source, so that a later run can repeat the conversion from
// the manifest alone. Making one converts the source twice from the same bytes in memory: a
// checking pass collects the figures, then a second pass writes the record lines, which must equal
// the given ones byte for byte before anything is hashed. The JSON writer and reader mirror each
// other key by key, so a key changed in one must change in the other. The reader runs through one
// error holder that keeps the first failure and turns later reads into no-ops. File names are
// stored relative to the manifest's directory and resolved against it again.
const char manifest_format_name[] = "travok-records-manifest";

using namespace manifest_detail;

namespace {

// What a conversion of the source gives beside the checker's figures: the
// sample, the problems in words.
struct gather_t {
  long long lines = 0;
  c_sample_t sample;
  std::string problems;
};

// Called by the checker for each fragment. It hands every fragment to keep_larger_sample() with
// its line number, so one pass over the source is enough to end up with a single sample.
void gather_fragment(void *context, const fragment_report_t &f) {
  gather_t *g = static_cast<gather_t *>(context);
  g->lines++;
  keep_larger_sample(&g->sample, f.params, f.curve, g->lines);
}

// Joins the texts as they come, with no separator; manifest_make() strips the line ends left at
// the tail.
void gather_problem(void *context, const char *text) {
  static_cast<gather_t *>(context)->problems += text;
}

// The record lines travok writes for the source with `settings`, or false
// with the reason.
struct lines_run_t {
  std::string text;
  record_format_e layout;
  std::string failure;
};

// Progress texts are dropped, as they say nothing about a failure. The length is passed on because
// the text is taken by its size, not up to a terminator.
void lines_message(void *context, message_kind_e kind, const char *text, size_t len) {
  if (kind != MESSAGE_PROGRESS)
    static_cast<lines_run_t *>(context)->failure.append(text, len);
}

// Turns the n polynomials of one record into text in as many passes as the block needs:
// poly_lines() moves p past what it wrote and returns how many polynomials it took, which advances
// `done`. The end handed to it lies one line short of the array's real end, so a full line of room
// remains behind it.
bool lines_record(void *context, const poly_record_t &, const accu_poly_t *poly, int n,
                  const deviation_report_t &) {
  lines_run_t *run = static_cast<lines_run_t *>(context);
  char block[RECORD_LINE_MAX * 65];
  for (int done = 0; done < n;) {
    char *p = block;
    done += poly_lines(&p, block + RECORD_LINE_MAX * 64, poly + done, n - done, run->layout);
    run->text.append(block, static_cast<size_t>(p - block));
  }
  return true;
}

} // namespace

// Runs a whole conversion and keeps only its lines. `text` is assigned on success alone, so a
// caller's string is unchanged when the source cannot be opened in memory or the conversion does
// not finish.
bool travok_record_text(const std::string &source_name, const std::string &source,
                        const conversion_settings_t &settings, record_format_e layout,
                        std::string *text) {
  memory_stream_t in(source);
  if (in.fp == nullptr)
    return false;
  auto accu = std::make_unique<accu_data_t>();
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  lines_run_t run{{}, layout, {}};
  convert_result_t r = convert_stream(in.fp, source_name.c_str(), settings, accu.get(),
                                      {&run, lines_message, nullptr, lines_record, nullptr});
  if (r.status != CONVERT_DONE)
    return false;
  *text = std::move(run.text);
  return true;
}

namespace {

// ---- JSON ----------------------------------------------------------------

json converter_json(const manifest_t &m) {
  // The converter's settings are optional, and an unset one is written as the fallback given here,
  // so the reader finds every key: with no longest_ms set, the file says 32.
  const converter_profile_t &c = m.converter;
  json j = {
      {"range", c.range.value_or(0)},
      {"signed", c.is_signed.value_or(true)},
      {"value_max", c.value_max.value_or(0)},
      {"rounding", setting_name(rounding_names, c.rounding.value_or(ACCU_PREC_ROUND))},
      {"correction", setting_name(correction_names, c.correction.value_or(CORRECTION_END))},
      {"longest_ms", c.longest_ms.value_or(32)},
      {"accumulator_unit", m.accumulator_unit},
      {"c_step", m.c_step},
  };
  // An empty profile source becomes null, and manifest_read() leaves the member empty for null, so
  // the value survives a round trip.
  j["profile"] = m.profile_source.empty() ? json(nullptr) : json(m.profile_source);
  return j;
}

// A reader of one object's keys that keeps the first thing wrong.
struct reader_t {
  // Not owned: the caller's string, which must outlive the reader.
  std::string *error;
  bool failed = false;

  // The pointer returned points into `o` and holds only as long as that object does. After a
  // failure it is null without a lookup, which lets callers read key after key and test once at
  // the end.
  const json *member(const json &o, const char *object, const char *key) {
    if (failed)
      return nullptr;
    auto it = o.find(key);
    if (it == o.end()) {
      fail(std::string("no '") + key + "' in '" + object + "'");
      return nullptr;
    }
    return &*it;
  }
  // Only the first text is stored, since what follows a failure is often just its consequence.
  void fail(const std::string &text) {
    if (!failed)
      *error = text;
    failed = true;
  }
  // Checks the JSON type before converting, because the library's own get() throws on a mismatch
  // and converts between kinds of numbers silently. `out` is written only on success, so a default
  // set by the caller stands otherwise. A whole number such as 3 is accepted for a double, but 3.0
  // is refused for an integer and -1 for an unsigned one.
  template <typename T> bool get(const json &o, const char *object, const char *key, T *out) {
    const json *v = member(o, object, key);
    if (v == nullptr)
      return false;
    bool right;
    // bool has to be tested first: std::is_unsigned_v<bool> is true, so further down a JSON true
    // would be held against the number test and refused.
    if constexpr (std::is_same_v<T, bool>)
      right = v->is_boolean();
    else if constexpr (std::is_same_v<T, std::string>)
      right = v->is_string();
    else if constexpr (std::is_floating_point_v<T>)
      right = v->is_number();
    else if constexpr (std::is_unsigned_v<T>)
      right = v->is_number_unsigned();
    else
      right = v->is_number_integer();
    if (!right) {
      fail(std::string("'") + object + "." + key + "' is of another type");
      return false;
    }
    *out = v->get<T>();
    return true;
  }
  // Null means either that the key is missing or that it holds something other than an object;
  // both have been recorded as failures by then.
  const json *object(const json &o, const char *parent, const char *key) {
    const json *v = member(o, parent, key);
    if (v != nullptr && !v->is_object()) {
      fail(std::string("'") + key + "' is no object");
      return nullptr;
    }
    return v;
  }
};

// Only lower-case digits pass, so two equal hashes are also equal as strings.
bool is_sha256(const std::string &s) {
  if (s.size() != 64)
    return false;
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
      return false;
  return true;
}

} // namespace

// The unit flag is kept with the source in the manifest, not with the converter, so it has to be
// put back here to get the full settings.
conversion_settings_t manifest_settings(const manifest_t &m) {
  return converter_exact_settings(m.converter, m.source.microsecond_units);
}

// Fills `out` step by step, so after a false return it may hold part of a manifest and must not be
// used. Each false return sets `error`.
bool manifest_make(const manifest_input_t &in, manifest_t *out, std::string *error) {
  *out = manifest_t();
  // Asked before the two conversions, so that a missing libcrypto is reported without doing their
  // work first.
  if (std::string why; !sha256_ready(&why)) {
    *error = "cannot hash with libcrypto: " + why;
    return false;
  }
  manifest_t &m = *out;
  m.program = in.program;
  m.program_version = accu_version();
  m.profile_source = in.profile_source;

  // The conversion reads the very bytes that are hashed below, so the figures and the hash cannot
  // describe different states of the file on disk.
  memory_stream_t source(in.source_bytes);
  if (source.fp == nullptr) {
    *error = "cannot read the source in memory";
    return false;
  }
  gather_t g;
  checker_t checker;
  checker_init(&checker, {&g, gather_fragment, nullptr, gather_problem}, -1, 0);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  int status = check_conversion(source.fp, in.source_name.c_str(), in.settings, &checker);
  checker_finish(&checker);
  // All three must hold: the range and the sign used below come from the interface the checker
  // saw, so a source without one cannot give a manifest.
  if (status != 0 || checker.failed || !checker.has_interface) {
    *error = in.source_name + " does not convert with these settings" +
             (g.problems.empty() ? "" : ": " + g.problems);
    // The problem texts bring their own line ends; the error is handed on without any at its tail.
    while (!error->empty() && error->back() == '\n')
      error->pop_back();
    return false;
  }
  // Made with the same settings and layout as the given records. One differing byte, even a line
  // end, refuses the manifest, so the checker's figures hold for the records file too.
  std::string own;
  if (!travok_record_text(in.source_name, in.source_bytes, in.settings, in.layout, &own) ||
      own != in.records_bytes) {
    *error = in.records_name + " is not the record lines travok writes for " + in.source_name +
             " with these settings";
    return false;
  }

  // Only the range and the largest value are filled in, as the checker found them; the other
  // members stay zero.
  file_limits_t limits{};
  limits.range = checker.range;
  limits.value_max = checker.value_max;
  m.converter = converter_resolved(in.settings, limits);
  m.accumulator_unit = accumulator_unit(checker.sign, checker.range);
  m.c_step = c_step(checker.sign, checker.range);

  // The header's bounds as the conversion read them.
  {
    // A fresh stream, since the checking pass has already read from the first one. If the header
    // cannot be read here, the bounds keep the values manifest_t starts with, and the manifest is
    // still made.
    memory_stream_t again(in.source_bytes);
    file_limits_t header{};
    if (again.fp != nullptr &&
        read_file_limits(again.fp, in.source_name.c_str(), in.settings, &header)) {
      m.source.lower = header.minv;
      m.source.upper = header.maxv;
    }
  }
  m.source.name = in.source_name;
  m.source.size = in.source_bytes.size();
  m.source.sha256 = sha256_hex(in.source_bytes);
  m.source.microsecond_units = in.settings.si;
  m.source.records = checker.records;

  m.records.name = in.records_name;
  m.records.size = in.records_bytes.size();
  m.records.sha256 = sha256_hex(in.records_bytes);
  m.records.lines = count_lines(in.records_bytes);
  m.records.fragments = checker.fragments;
  m.records.layout = in.layout;

  // Scaled to milliseconds: a first start of 0.25 is stored as 250. The length comes from the
  // checker and is stored unscaled.
  m.timeline.start_ms = checker.first_t_min * 1000.0;
  m.timeline.length_ms = checker.played_ms;
  m.timeline.gaps = checker.gaps;
  m.timeline.overlaps = checker.overlaps;
  m.timeline.lengths_not_whole = checker.lengths_not_whole;

  m.deviation.largest = checker.max_abs_dev;
  m.deviation.line = checker.line_at_max;
  m.deviation.fragment = checker.fragment_at_max;
  // The fragment's start plus the time within it, left unscaled, unlike start_ms above.
  m.deviation.t = checker.t_min_at_max + checker.t_at_max;
  m.largest_handover = checker.max_handover;

  m.sample.present = g.sample.present;
  m.sample.line = g.sample.line;
  m.sample.c = g.sample.c;
  m.sample.value = g.sample.exact;
  m.design = in.design;
  // An empty string is how a failed hash shows, so both are tested once, after everything else is
  // filled in.
  if (m.source.sha256.empty() || m.records.sha256.empty()) {
    *error = "libcrypto could not make a SHA-256";
    return false;
  }
  return true;
}

namespace {

// Copies the limits out while the callback runs, then stops the reading.
bool keep_header(void *context, const file_limits_t &limits) {
  *static_cast<file_limits_t *>(context) = limits;
  return false; // the header is all that is wanted
}

} // namespace

// Success is the stopped state, which keep_header() brings about. Reading through to the end, or
// failing earlier, means that no header was delivered, and gives false. The stream stays the
// caller's to close.
bool read_file_limits(FILE *fp, const char *path, const conversion_settings_t &settings,
                      file_limits_t *limits) {
  auto pf = std::make_unique<polyfile_t>();
  polyfile_status_e st =
      polyfile_read(pf.get(), fp, path, settings, {limits, keep_header, nullptr});
  return st == POLYFILE_STOPPED;
}

// On success `err` is 0. After a failed read `bytes` holds what came before the error, so the
// result has to be tested before they are used.
bool read_whole_file(const char *path, std::string *bytes, int *err) {
  bytes->clear();
  // Binary mode, because the size and the hash must be those of the bytes on disk, with no line
  // ends translated.
  FILE *fp = std::fopen(path, "rb");
  if (fp == nullptr) {
    *err = errno;
    return false;
  }
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, fp)) > 0)
    bytes->append(block, n);
  *err = std::ferror(fp) ? (errno != 0 ? errno : EIO) : 0;
  // The error was stored before this call, which may itself change errno.
  std::fclose(fp);
  return *err == 0;
}

// The paths say where to read, the targets under which name the files are recorded; they differ
// when a file is read from one place but is to be known by another. `json` is written only when
// the whole manifest could be made.
bool manifest_of_files(const manifest_input_t &how, const char *source_path,
                       const char *source_target, const char *records_path,
                       const char *records_target, const char *manifest_path, std::string *json,
                       std::string *error) {
  manifest_input_t in = how;
  int err = 0;
  if (!read_whole_file(source_path, &in.source_bytes, &err)) {
    *error = std::string("cannot read ") + source_path + ": " + std::strerror(err);
    return false;
  }
  if (!read_whole_file(records_path, &in.records_bytes, &err)) {
    *error = std::string("cannot read the records back: ") + std::strerror(err);
    return false;
  }
  in.source_name = manifest_relative(source_target, manifest_path);
  in.records_name = manifest_relative(records_target, manifest_path);
  // `in` is a copy, so the caller's design keeps its own path.
  if (in.design)
    in.design->description_name = manifest_relative(in.design->description_name, manifest_path);
  manifest_t m;
  if (!manifest_make(in, &m, error))
    return false;
  *json = manifest_json(m);
  return true;
}

// The keys come out in the order they are added here, so moving a statement changes the file's
// bytes.
std::string manifest_json(const manifest_t &m) {
  json j;
  j["format"] = manifest_format_name;
  j["version"] = MANIFEST_VERSION;
  j["program"] = {{"name", m.program}, {"version", m.program_version}};
  j["converter"] = converter_json(m);
  j["source"] = {{"name", m.source.name},      {"size", m.source.size},
                 {"sha256", m.source.sha256},  {"microsecond_units", m.source.microsecond_units},
                 {"lower", m.source.lower},    {"upper", m.source.upper},
                 {"records", m.source.records}};
  j["records"] = {{"name", m.records.name},           {"size", m.records.size},
                  {"sha256", m.records.sha256},       {"lines", m.records.lines},
                  {"fragments", m.records.fragments}, {"layout", layout_name(m.records.layout)}};
  j["timeline"] = {{"start_ms", m.timeline.start_ms},
                   {"length_ms", m.timeline.length_ms},
                   {"gaps", m.timeline.gaps},
                   {"overlaps", m.timeline.overlaps},
                   {"lengths_not_whole", m.timeline.lengths_not_whole}};
  j["deviation"] = {{"largest", m.deviation.largest},
                    {"line", m.deviation.line},
                    {"fragment", m.deviation.fragment},
                    {"t", m.deviation.t}};
  j["handover"] = {{"largest", m.largest_handover}};
  // Without a sample the key is left out entirely, and the reader tests for its presence.
  if (m.sample.present)
    j["sample"] = {{"line", m.sample.line}, {"c", m.sample.c}, {"value", m.sample.value}};
  if (m.design) {
    const manifest_design_t &d = *m.design;
    // end_to_end starts as null and is replaced below where there is one. The key is thus present
    // either way, which the reader requires, while an absent design has no key at all.
    j["design"] = {
        {"description", {{"name", d.description_name}, {"sha256", d.description_sha256}}},
        {"tolerance", d.tolerance ? json(*d.tolerance) : json(nullptr)},
        {"end_to_end", nullptr}};
    if (d.end_to_end) {
      const manifest_end_to_end_t &e = *d.end_to_end;
      j["design"]["end_to_end"] = {{"largest", e.largest},
                                   {"segment", e.segment},
                                   {"segment_name", e.segment_name},
                                   {"t", e.t},
                                   {"approximation", e.approximation},
                                   {"conversion", e.conversion},
                                   {"max_approximation", e.max_approximation},
                                   {"max_conversion", e.max_conversion},
                                   {"within_tolerance", e.within},
                                   {"error_bound", e.error_bound}};
    }
  }
  // Every double in its shortest form that reads back as the same double.
  return j.dump(2) + "\n";
}

// Every key written by manifest_json() is required, apart from the whole of `sample` and `design`;
// keys it does not know are ignored. After a false return `out` may be partly filled.
bool manifest_read(const std::string &text, manifest_t *out, std::string *error) {
  *out = manifest_t();
  manifest_t &m = *out;
  // The false turns exceptions off: malformed text gives a discarded value, which is tested next.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  reader_t r{error};
  std::string format;
  int version = 0;
  // The comparison runs only if the key was read, so a missing format is reported as missing and
  // not as a wrong name. After a failure here the reads below do nothing.
  if (r.get(j, "manifest", "format", &format) && format != manifest_format_name)
    r.fail("the format is '" + format + "', not '" + manifest_format_name + "'");
  if (r.get(j, "manifest", "version", &version) && version != MANIFEST_VERSION)
    r.fail("version " + std::to_string(version) + " (this travok reads version " +
           std::to_string(MANIFEST_VERSION) + ")");
  if (const json *p = r.object(j, "manifest", "program")) {
    r.get(*p, "program", "name", &m.program);
    r.get(*p, "program", "version", &m.program_version);
  }
  if (const json *c = r.object(j, "manifest", "converter")) {
    // Read into plain variables, since the converter's members are optionals and get() picks its
    // type test by the type it is given.
    double range = 0, value_max = 0;
    bool is_signed = true;
    std::string rounding, correction;
    int longest = 0;
    r.get(*c, "converter", "range", &range);
    r.get(*c, "converter", "signed", &is_signed);
    r.get(*c, "converter", "value_max", &value_max);
    r.get(*c, "converter", "rounding", &rounding);
    r.get(*c, "converter", "correction", &correction);
    r.get(*c, "converter", "longest_ms", &longest);
    r.get(*c, "converter", "accumulator_unit", &m.accumulator_unit);
    r.get(*c, "converter", "c_step", &m.c_step);
    // The key must be there, but anything other than a string, such as the null written for no
    // profile, leaves the source empty.
    if (const json *p = r.member(*c, "converter", "profile"); p != nullptr && p->is_string())
      m.profile_source = p->get<std::string>();
    int value = 0;
    m.converter.range = range;
    m.converter.value_max = value_max;
    m.converter.is_signed = is_signed;
    m.converter.longest_ms = longest;
    if (!r.failed && !setting_value(rounding_names, rounding.c_str(), &value))
      r.fail("'converter.rounding' is '" + rounding + "'");
    m.converter.rounding = static_cast<accu_prec_type_e>(value);
    if (!r.failed && !setting_value(correction_names, correction.c_str(), &value))
      r.fail("'converter.correction' is '" + correction + "'");
    m.converter.correction = static_cast<correction_e>(value);
    // Checked only once every setting was read; otherwise the check would judge the placeholders
    // above.
    if (!r.failed) {
      m.converter.source = "the manifest";
      converter_error_t e = converter_check(m.converter);
      if (!e.ok())
        r.fail("converter: " + e.text);
    }
  }
  if (const json *s = r.object(j, "manifest", "source")) {
    r.get(*s, "source", "name", &m.source.name);
    r.get(*s, "source", "size", &m.source.size);
    r.get(*s, "source", "sha256", &m.source.sha256);
    r.get(*s, "source", "microsecond_units", &m.source.microsecond_units);
    r.get(*s, "source", "lower", &m.source.lower);
    r.get(*s, "source", "upper", &m.source.upper);
    r.get(*s, "source", "records", &m.source.records);
    if (!r.failed && !is_sha256(m.source.sha256))
      r.fail("'source.sha256' is no SHA-256");
  }
  if (const json *s = r.object(j, "manifest", "records")) {
    std::string layout;
    r.get(*s, "records", "name", &m.records.name);
    r.get(*s, "records", "size", &m.records.size);
    r.get(*s, "records", "sha256", &m.records.sha256);
    r.get(*s, "records", "lines", &m.records.lines);
    r.get(*s, "records", "fragments", &m.records.fragments);
    if (r.get(*s, "records", "layout", &layout) && layout != "hexadecimal" && layout != "decimal")
      r.fail("'records.layout' is '" + layout + "'");
    // Any name but "decimal" gives hexadecimal here, which matters only after a failure that
    // already makes the result false.
    m.records.layout = layout == "decimal" ? RECORD_DEC : RECORD_HEX;
    if (!r.failed && !is_sha256(m.records.sha256))
      r.fail("'records.sha256' is no SHA-256");
  }
  if (const json *t = r.object(j, "manifest", "timeline")) {
    r.get(*t, "timeline", "start_ms", &m.timeline.start_ms);
    r.get(*t, "timeline", "length_ms", &m.timeline.length_ms);
    r.get(*t, "timeline", "gaps", &m.timeline.gaps);
    r.get(*t, "timeline", "overlaps", &m.timeline.overlaps);
    r.get(*t, "timeline", "lengths_not_whole", &m.timeline.lengths_not_whole);
  }
  if (const json *d = r.object(j, "manifest", "deviation")) {
    r.get(*d, "deviation", "largest", &m.deviation.largest);
    r.get(*d, "deviation", "line", &m.deviation.line);
    r.get(*d, "deviation", "fragment", &m.deviation.fragment);
    r.get(*d, "deviation", "t", &m.deviation.t);
  }
  if (const json *h = r.object(j, "manifest", "handover"))
    r.get(*h, "handover", "largest", &m.largest_handover);
  if (!r.failed && j.contains("sample")) {
    if (const json *s = r.object(j, "manifest", "sample")) {
      // Present only if all three were read; a sample that is there but incomplete fails the whole
      // manifest.
      m.sample.present = r.get(*s, "sample", "line", &m.sample.line) &&
                         r.get(*s, "sample", "c", &m.sample.c) &&
                         r.get(*s, "sample", "value", &m.sample.value);
    }
  }
  if (!r.failed && j.contains("design")) {
    if (const json *d = r.object(j, "manifest", "design")) {
      manifest_design_t design;
      if (const json *desc = r.object(*d, "design", "description")) {
        r.get(*desc, "design.description", "name", &design.description_name);
        r.get(*desc, "design.description", "sha256", &design.description_sha256);
      }
      // A missing tolerance fails, while null leaves it unset, meaning that the design states
      // none.
      if (const json *t = r.member(*d, "design", "tolerance"); t != nullptr && t->is_number())
        design.tolerance = t->get<double>();
      // Null is the valid form for no figures; any other value that is not an object is a failure.
      if (const json *e = r.member(*d, "design", "end_to_end"); e != nullptr && !e->is_null()) {
        if (!e->is_object()) {
          r.fail("'design.end_to_end' is of another type");
        } else {
          manifest_end_to_end_t x;
          const char *o = "design.end_to_end";
          r.get(*e, o, "largest", &x.largest);
          r.get(*e, o, "segment", &x.segment);
          r.get(*e, o, "segment_name", &x.segment_name);
          r.get(*e, o, "t", &x.t);
          r.get(*e, o, "approximation", &x.approximation);
          r.get(*e, o, "conversion", &x.conversion);
          r.get(*e, o, "max_approximation", &x.max_approximation);
          r.get(*e, o, "max_conversion", &x.max_conversion);
          r.get(*e, o, "within_tolerance", &x.within);
          r.get(*e, o, "error_bound", &x.error_bound);
          design.end_to_end = x;
        }
      }
      m.design = design;
    }
  }
  return !r.failed;
}

// For the manifest /a/out/m.json the path /a/rec/x.txt becomes ../rec/x.txt. Where no relative
// form exists or a path cannot be made absolute, the path comes back as given.
std::string manifest_relative(const std::string &path, const std::string &manifest_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(manifest_path), ec).parent_path();
  if (ec)
    return path;
  fs::path target = fs::absolute(fs::path(path), ec);
  if (ec)
    return path;
  // Both sides are normalised first, because lexically_relative() compares them part by part and a
  // leftover dot would spoil the match. It works on the text alone and does not follow symbolic
  // links.
  fs::path rel = target.lexically_normal().lexically_relative(dir.lexically_normal());
  return rel.empty() ? path : rel.string();
}

// The reverse of manifest_relative(): with the manifest out/m.json the name ../rec/x.txt becomes
// rec/x.txt. The result is relative to the working directory if the manifest's path is.
std::string manifest_resolve(const std::string &name, const std::string &manifest_path) {
  namespace fs = std::filesystem;
  fs::path p(name);
  if (p.is_absolute())
    return name;
  return (fs::path(manifest_path).parent_path() / p).lexically_normal().string();
}
