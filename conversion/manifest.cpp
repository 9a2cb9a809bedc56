// The manifest of a record file: made, written as JSON, read, and held
// against the records and their source; see manifest.h.
#include "manifest.h"

#include "convert.h"
#include "own_sets.h"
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

const char manifest_format_name[] = "travok-records-manifest";

namespace {

// How far, in steps of c, a record line may start from the value the
// manifest's sample names before it is taken for another interface's: sets
// of one curve on one interface start within a step or two of each other
// (travok's c is the upper half of the start value, a closest set's within
// a step or two of it); another range or signedness moves it by a fraction
// of the value, thousands of steps for a sample of a few hundred.
constexpr double SAMPLE_C_SLACK = 4;

// A stream over bytes in memory, as the readers take their input.
struct memory_stream_t {
  FILE *fp = nullptr;
  explicit memory_stream_t(const std::string &bytes) {
    // fmemopen() takes no empty buffer everywhere: an empty text is read
    // from one byte that is never reached.
    static char nothing[1] = {0};
    fp = bytes.empty() ? fmemopen(nothing, 0, "r")
                       : fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  }
  ~memory_stream_t() {
    if (fp != nullptr)
      fclose(fp);
  }
  memory_stream_t(const memory_stream_t &) = delete;
  memory_stream_t &operator=(const memory_stream_t &) = delete;
};

// What a conversion of the source gives beside the checker's figures: the
// sample, the problems in words.
struct gather_t {
  long long lines = 0;
  c_sample_t sample;
  std::string problems;
};

void gather_fragment(void *context, const fragment_report_t &f) {
  gather_t *g = static_cast<gather_t *>(context);
  g->lines++;
  keep_larger_sample(&g->sample, f.params, f.curve, g->lines);
}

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

void lines_message(void *context, message_kind_e kind, const char *text, size_t len) {
  if (kind != MESSAGE_PROGRESS)
    static_cast<lines_run_t *>(context)->failure.append(text, len);
}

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

// The text lines of a record file: every newline, and a last line without one.
long long count_lines(const std::string &bytes) {
  long long n = 0;
  for (char ch : bytes)
    n += ch == '\n';
  return n + (!bytes.empty() && bytes.back() != '\n');
}

// The text of line `n` (from 1), without its newline; false beyond the last.
bool line_text(const std::string &bytes, long long n, std::string *out) {
  size_t at = 0;
  for (long long i = 1; i < n; i++) {
    at = bytes.find('\n', at);
    if (at == std::string::npos)
      return false;
    at++;
  }
  if (at >= bytes.size())
    return false;
  size_t end = bytes.find('\n', at);
  *out = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

const char *layout_name(record_format_e f) {
  return f == RECORD_DEC ? "decimal" : "hexadecimal";
}

std::string short_hash(const std::string &hex) {
  return hex.substr(0, 12) + "...";
}

// ---- JSON ----------------------------------------------------------------

json converter_json(const manifest_t &m) {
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
  j["profile"] = m.profile_source.empty() ? json(nullptr) : json(m.profile_source);
  return j;
}

// A reader of one object's keys that keeps the first thing wrong.
struct reader_t {
  std::string *error;
  bool failed = false;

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
  void fail(const std::string &text) {
    if (!failed)
      *error = text;
    failed = true;
  }
  template <typename T> bool get(const json &o, const char *object, const char *key, T *out) {
    const json *v = member(o, object, key);
    if (v == nullptr)
      return false;
    bool right;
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
  const json *object(const json &o, const char *parent, const char *key) {
    const json *v = member(o, parent, key);
    if (v != nullptr && !v->is_object()) {
      fail(std::string("'") + key + "' is no object");
      return nullptr;
    }
    return v;
  }
};

bool is_sha256(const std::string &s) {
  if (s.size() != 64)
    return false;
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
      return false;
  return true;
}

} // namespace

conversion_settings_t manifest_settings(const manifest_t &m) {
  return converter_exact_settings(m.converter, m.source.microsecond_units);
}

bool manifest_make(const manifest_input_t &in, manifest_t *out, std::string *error) {
  *out = manifest_t();
  manifest_t &m = *out;
  m.program = in.program;
  m.program_version = accu_version();
  m.profile_source = in.profile_source;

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
  if (status != 0 || checker.failed || !checker.has_interface) {
    *error = in.source_name + " does not convert with these settings" +
             (g.problems.empty() ? "" : ": " + g.problems);
    while (!error->empty() && error->back() == '\n')
      error->pop_back();
    return false;
  }
  std::string own;
  if (!travok_record_text(in.source_name, in.source_bytes, in.settings, in.layout, &own) ||
      own != in.records_bytes) {
    *error = in.records_name + " is not the record lines travok writes for " + in.source_name +
             " with these settings";
    return false;
  }

  file_limits_t limits{};
  limits.range = checker.range;
  limits.value_max = checker.value_max;
  m.converter = converter_resolved(in.settings, limits);
  m.accumulator_unit = accumulator_unit(checker.sign, checker.range);
  m.c_step = c_step(checker.sign, checker.range);

  // The header's bounds as the conversion read them.
  {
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

  m.timeline.start_ms = checker.first_t_min * 1000.0;
  m.timeline.length_ms = checker.played_ms;
  m.timeline.gaps = checker.gaps;
  m.timeline.overlaps = checker.overlaps;
  m.timeline.lengths_not_whole = checker.lengths_not_whole;

  m.deviation.largest = checker.max_abs_dev;
  m.deviation.line = checker.line_at_max;
  m.deviation.fragment = checker.fragment_at_max;
  m.deviation.t = checker.t_min_at_max + checker.t_at_max;
  m.largest_handover = checker.max_handover;

  m.sample.present = g.sample.present;
  m.sample.line = g.sample.line;
  m.sample.c = g.sample.c;
  m.sample.value = g.sample.exact;
  m.design = in.design;
  if (m.source.sha256.empty() || m.records.sha256.empty()) {
    *error = "libcrypto could not make a SHA-256";
    return false;
  }
  return true;
}

namespace {

bool keep_header(void *context, const file_limits_t &limits) {
  *static_cast<file_limits_t *>(context) = limits;
  return false; // the header is all that is wanted
}

} // namespace

bool read_file_limits(FILE *fp, const char *path, const conversion_settings_t &settings,
                      file_limits_t *limits) {
  auto pf = std::make_unique<polyfile_t>();
  polyfile_status_e st =
      polyfile_read(pf.get(), fp, path, settings, {limits, keep_header, nullptr});
  return st == POLYFILE_STOPPED;
}

bool read_whole_file(const char *path, std::string *bytes, int *err) {
  bytes->clear();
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
  std::fclose(fp);
  return *err == 0;
}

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
  if (in.design)
    in.design->description_name = manifest_relative(in.design->description_name, manifest_path);
  manifest_t m;
  if (!manifest_make(in, &m, error))
    return false;
  *json = manifest_json(m);
  return true;
}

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
  if (m.sample.present)
    j["sample"] = {{"line", m.sample.line}, {"c", m.sample.c}, {"value", m.sample.value}};
  if (m.design) {
    const manifest_design_t &d = *m.design;
    j["design"] = {
        {"description", {{"name", d.description_name}, {"sha256", d.description_sha256}}},
        {"tolerance", d.tolerance ? json(*d.tolerance) : json(nullptr)},
        {"end_to_end", nullptr}};
  }
  // Every double in its shortest form that reads back as the same double.
  return j.dump(2) + "\n";
}

bool manifest_read(const std::string &text, manifest_t *out, std::string *error) {
  *out = manifest_t();
  manifest_t &m = *out;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  reader_t r{error};
  std::string format;
  int version = 0;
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
      if (const json *t = r.member(*d, "design", "tolerance"); t != nullptr && t->is_number())
        design.tolerance = t->get<double>();
      m.design = design;
    }
  }
  return !r.failed;
}

std::string manifest_relative(const std::string &path, const std::string &manifest_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(manifest_path), ec).parent_path();
  if (ec)
    return path;
  fs::path target = fs::absolute(fs::path(path), ec);
  if (ec)
    return path;
  fs::path rel = target.lexically_normal().lexically_relative(dir.lexically_normal());
  return rel.empty() ? path : rel.string();
}

std::string manifest_resolve(const std::string &name, const std::string &manifest_path) {
  namespace fs = std::filesystem;
  fs::path p(name);
  if (p.is_absolute())
    return name;
  return (fs::path(manifest_path).parent_path() / p).lexically_normal().string();
}

namespace {

// The other settings of one key that make exactly these records, if one
// does: a reading of records that are not the manifest's.
std::string other_reading(const manifest_t &m, const std::string &records_bytes,
                          const std::string &source_name, const std::string &source,
                          const std::string &records_sha) {
  std::vector<std::pair<converter_profile_t, std::string>> tries;
  const converter_profile_t base = m.converter;
  auto with = [&](auto change, std::string text) {
    converter_profile_t p = base;
    change(p);
    tries.push_back({p, std::move(text)});
  };
  // The manifest's own converter, in the other layout.
  with([](converter_profile_t &) {}, "the manifest's converter");
  // The ranges a file and a line tell: travok's own default of the file's
  // upper bound, and the one the sample's c gives.
  const double own = std::fabs(m.source.upper) + std::fabs(m.source.upper) / 100.0;
  std::vector<double> ranges{own};
  std::string line;
  accu_params_t params{};
  if (m.sample.present && line_text(records_bytes, m.sample.line, &line) &&
      parse_record_line(line.data(), line.size(), &params) == nullptr)
    for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED}) {
      double r = 0;
      if (range_of_c(params.c, m.sample.value, sign, &r))
        ranges.push_back(r);
    }
  for (bool is_signed : {*base.is_signed, !*base.is_signed})
    for (double range : ranges) {
      if (is_signed == *base.is_signed && range == *base.range)
        continue;
      with(
          [&](converter_profile_t &p) {
            p.is_signed = is_signed;
            p.range = range;
            p.value_max = std::fmin(*base.value_max, range);
          },
          std::string(is_signed != *base.is_signed
                          ? std::string("signed ") + (is_signed ? "true" : "false") + ", "
                          : "") +
              "range " + converter_number(range));
    }
  for (correction_e c : {CORRECTION_END, CORRECTION_NONE, CORRECTION_MINIMAX})
    if (c != *base.correction)
      with([&](converter_profile_t &p) { p.correction = c; },
           std::string("correction \"") + setting_name(correction_names, c) + "\"");
  with(
      [&](converter_profile_t &p) {
        p.rounding = *base.rounding == ACCU_PREC_ROUND ? ACCU_PREC_ZERO : ACCU_PREC_ROUND;
      },
      std::string("rounding \"") + (*base.rounding == ACCU_PREC_ROUND ? "truncate" : "round") +
          "\"");
  for (int ms : {32, 16, 8, 4, 2, 1})
    if (ms != *base.longest_ms)
      with([&](converter_profile_t &p) { p.longest_ms = ms; }, "longest_ms " + std::to_string(ms));
  for (const auto &[profile, text] : tries) {
    std::string lines;
    conversion_settings_t s = converter_exact_settings(profile, m.source.microsecond_units);
    for (record_format_e layout : {RECORD_HEX, RECORD_DEC})
      if (travok_record_text(source_name, source, s, layout, &lines) &&
          sha256_hex(lines) == records_sha)
        return "they are travok's for " + text +
               (layout != m.records.layout ? std::string(", ") + layout_name(layout) : "");
  }
  return "";
}

} // namespace

manifest_verdict_t manifest_verify(const manifest_t &m, const std::string &records_name,
                                   const std::string &records_bytes, const std::string *source_name,
                                   const std::string *source_bytes,
                                   const converter_profile_t *expected, checker_t *checker) {
  manifest_verdict_t v;
  const converter_profile_t &c = m.converter;
  std::string made_for =
      "range " + converter_number(*c.range) + ", signed " + (*c.is_signed ? "true" : "false");
  if (expected != nullptr) {
    std::string diff = converter_difference(c, *expected);
    if (!diff.empty()) {
      v.difference = records_name + " was made for another converter: " + diff +
                     (expected->source.empty() ? "" : " (" + expected->source + ")");
      return v;
    }
    v.checks.push_back("the manifest's converter is " + (expected->source.empty()
                                                             ? std::string("the one given")
                                                             : expected->source + "'s"));
  }

  const std::string sha = sha256_hex(records_bytes);
  const long long lines = count_lines(records_bytes);
  if (sha != m.records.sha256) {
    std::string what = records_name + " is not the manifest's records: SHA-256 " + short_hash(sha) +
                       ", the manifest's " + short_hash(m.records.sha256);
    if (lines != m.records.lines) {
      what += "; " + std::to_string(lines) + " lines, the manifest's " +
              std::to_string(m.records.lines) + " (another file or another fragmentation)";
    } else if (std::string line;
               m.sample.present && line_text(records_bytes, m.sample.line, &line)) {
      accu_params_t p{};
      if (parse_record_line(line.data(), line.size(), &p) == nullptr && p.c != m.sample.c) {
        // Far from the manifest's c: the line stands for the same value
        // on another interface.
        const double k = *c.is_signed ? 2147483648.0 : 4294967296.0;
        const double cv = *c.is_signed ? static_cast<double>(p.c)
                                       : static_cast<double>(static_cast<uint32_t>(p.c));
        const double value_there = cv * *c.range / k;
        if (std::fabs(value_there - m.sample.value) > SAMPLE_C_SLACK * m.c_step) {
          std::string ranges;
          for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED}) {
            double r = 0;
            if (range_of_c(p.c, m.sample.value, sign, &r))
              ranges += std::string(ranges.empty() ? "" : " or ") + "range " + converter_number(r) +
                        (sign == ACCU_SIGNED ? " signed" : " unsigned");
          }
          what += "; its line " + std::to_string(m.sample.line) + " starts at " +
                  converter_number(value_there) + " on the manifest's converter (" + made_for +
                  ") where the source has " + converter_number(m.sample.value) +
                  ": made for another range or signedness" +
                  (ranges.empty() ? "" : " (its c tells " + ranges + ")");
        }
      }
    }
    if (source_bytes != nullptr && sha256_hex(*source_bytes) == m.source.sha256) {
      std::string own;
      if (travok_record_text(*source_name, *source_bytes, manifest_settings(m), m.records.layout,
                             &own)) {
        for (long long n = 1;; n++) {
          std::string mine, theirs;
          bool has_mine = line_text(own, n, &mine),
               has_theirs = line_text(records_bytes, n, &theirs);
          if (!has_mine && !has_theirs)
            break;
          if (mine != theirs || has_mine != has_theirs) {
            what += "; line " + std::to_string(n) + " is '" + (has_theirs ? theirs : "") +
                    "' where travok writes '" + (has_mine ? mine : "") +
                    "' for the manifest's converter";
            break;
          }
        }
      }
      std::string reading = other_reading(m, records_bytes, *source_name, *source_bytes, sha);
      if (!reading.empty())
        what += "; " + reading;
    }
    v.difference = what;
    return v;
  }
  v.checks.push_back(records_name + ": SHA-256 and " + std::to_string(lines) +
                     " lines as the manifest's");

  if (source_bytes == nullptr) {
    v.checks.push_back("the source " + m.source.name +
                       " is not there: its hash, the lines against travok's own sets and the "
                       "figures are not checked");
    return v;
  }
  const std::string source_sha = sha256_hex(*source_bytes);
  if (source_sha != m.source.sha256 || source_bytes->size() != m.source.size) {
    v.difference = *source_name + " is not the manifest's source: SHA-256 " +
                   short_hash(source_sha) + ", " + std::to_string(source_bytes->size()) +
                   " bytes; the manifest's " + short_hash(m.source.sha256) + ", " +
                   std::to_string(m.source.size) + " bytes";
    return v;
  }
  v.checks.push_back(*source_name + ": SHA-256 and size as the manifest's");
  v.source_checked = true;
  if (checker == nullptr)
    return v;

  memory_stream_t src(*source_bytes), rec(records_bytes);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  int status = check_record_lines(src.fp, source_name->c_str(), rec.fp, records_name.c_str(),
                                  manifest_settings(m), checker);
  checker_finish(checker);
  if (status != 0 || checker->failed) {
    v.difference = "the check of " + records_name + " against " + *source_name + " stopped";
    return v;
  }
  if (checker->status != CHECK_OK) {
    v.difference = records_name + " against " + *source_name +
                   " with the manifest's converter: " + check_status_name(checker->status);
    return v;
  }
  // The figures are made by the same check of the same sets: equal to the
  // last bit, or the manifest was not made of these files.
  auto figure = [&](const char *what, double found, double written) {
    if (v.difference.empty() && found != written)
      v.difference = std::string("the ") + what + " is " + converter_number(found) +
                     ", the manifest's " + converter_number(written);
  };
  figure("largest deviation", checker->max_abs_dev, m.deviation.largest);
  figure("largest hand-over", checker->max_handover, m.largest_handover);
  figure("timeline's length in ms", static_cast<double>(checker->played_ms),
         static_cast<double>(m.timeline.length_ms));
  if (checker->fragments != m.records.fragments && v.difference.empty())
    v.difference = std::to_string(checker->fragments) + " fragments, the manifest's " +
                   std::to_string(m.records.fragments);
  if (v.difference.empty())
    v.checks.push_back("every fragment held against travok's own sets for the manifest's "
                       "converter; the largest deviation, the largest hand-over and the "
                       "timeline as the manifest's");
  return v;
}
