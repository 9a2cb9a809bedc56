// A record file's manifest: what the records are for (the converter
// profile, with the accumulator unit and a step of c), where they come from
// (the polynomial file's name, size and SHA-256), what they are (their
// SHA-256, lines and fragments), what the generator plays (the timeline,
// the largest deviation at any step and where, the largest hand-over), who
// made them, and for a design its description and tolerance. A JSON text
// (nlohmann-json) whose schema is docs/manifest.schema.json; written beside
// the records and held against them by manifest_verify().
#ifndef TRAVOK_MANIFEST_H
#define TRAVOK_MANIFEST_H

#include "converter.h"
#include "ramp_check.h"
#include "settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The format's name and the version of its layout.
extern const char manifest_format_name[]; // "travok-records-manifest"
constexpr int MANIFEST_VERSION = 1;

// What the generator plays against the designed function: the largest
// |played - designed| at any 1 us step, where (the segment from 1, s from
// the design's start), and at that step its approximation's part
// (|designed - written|) and its conversion's (|written - played|); the
// largest of each over the design; whether every step is within the
// tolerance (proven), and the error bound of the figures.
struct manifest_end_to_end_t {
  double largest = 0;
  int segment = 1;
  std::string segment_name;
  double t = 0;
  double approximation = 0, conversion = 0;
  double max_approximation = 0, max_conversion = 0;
  bool within = true;
  double error_bound = 0;
};

// The design a polynomial file was made from (travok-design).
struct manifest_design_t {
  std::string description_name;                    // relative to the manifest's folder
  std::string description_sha256;                  // of the description's bytes
  std::optional<double> tolerance;                 // the description's; none given: absent
  std::optional<manifest_end_to_end_t> end_to_end; // none: not played
};

struct manifest_t {
  std::string program, program_version;

  // The converter, every key resolved as the conversion made it, and the
  // profile's source where one was given (empty: none).
  converter_profile_t converter;
  std::string profile_source;
  double accumulator_unit = 0, c_step = 0;

  struct {
    std::string name; // relative to the manifest's folder
    uint64_t size = 0;
    std::string sha256;
    bool microsecond_units = false;
    double lower = 0, upper = 0; // the header's bounds
    int records = 0;             // polynomials converted
  } source;

  struct {
    std::string name; // relative to the manifest's folder
    uint64_t size = 0;
    std::string sha256;
    long long lines = 0;     // text lines
    long long fragments = 0; // parameter sets
    record_format_e layout = RECORD_HEX;
  } records;

  struct {
    double start_ms = 0; // the file's first t_min
    int64_t length_ms = 0;
    int gaps = 0, overlaps = 0, lengths_not_whole = 0;
  } timeline;

  struct {
    double largest = 0; // |exact - generated| at any step, the file's unit
    int line = 0;       // the polynomial's line in the source
    int fragment = 0;   // within it, from 0
    double t = 0;       // s, on the file's time axis
  } deviation;
  double largest_handover = 0;

  // A record line whose c is large and the exact value where it starts: a
  // record file's c there tells the range and signedness it was made for,
  // without the source.
  struct {
    bool present = false;
    long long line = 0; // from 1
    int32_t c = 0;
    double value = 0;
  } sample;

  std::optional<manifest_design_t> design;
};

// What a manifest is made of.
struct manifest_input_t {
  std::string program; // "travok", "travok-design", "travok (Python)"
  std::string source_name, source_bytes;
  std::string records_name, records_bytes;
  conversion_settings_t settings; // as the records were made (si as resolved)
  record_format_e layout = RECORD_HEX;
  std::string profile_source; // empty: no profile given
  std::optional<manifest_design_t> design;
};

// The record lines travok writes for the polynomial file `source` (its
// bytes; `source_name` in messages) with `settings`, in `layout`; false
// where it does not convert to its end.
bool travok_record_text(const std::string &source_name, const std::string &source,
                        const conversion_settings_t &settings, record_format_e layout,
                        std::string *text);

// Converts the source as the records were made, checks every step of it
// (the figures, the sample) and hashes both. False, with the reason in
// *error, when the source does not convert.
bool manifest_make(const manifest_input_t &in, manifest_t *out, std::string *error);

// A program's manifest of the records it wrote: the source read from
// `source_path` and named `source_target`, the records read from
// `records_path` (their temporary file, before the commit) and named
// `records_target`, both names relative to the manifest's folder
// (`manifest_path`). The JSON text in *json, or false with the reason in
// *error.
bool manifest_of_files(const manifest_input_t &how, const char *source_path,
                       const char *source_target, const char *records_path,
                       const char *records_target, const char *manifest_path, std::string *json,
                       std::string *error);

// The header's bounds of the polynomial file open at `fp` and the limits
// `settings` make of them; false where its header does not read.
bool read_file_limits(FILE *fp, const char *path, const conversion_settings_t &settings,
                      file_limits_t *limits);

// A whole file's bytes; false with the system's error number in *err.
bool read_whole_file(const char *path, std::string *bytes, int *err);

// The manifest as JSON text, ending in a newline.
std::string manifest_json(const manifest_t &m);

// Reads a manifest's JSON text; false, with the first thing wrong in *error
// (not JSON, another format or version, a key missing or of another type).
bool manifest_read(const std::string &text, manifest_t *m, std::string *error);

// The settings that make exactly the manifest's records from its source.
conversion_settings_t manifest_settings(const manifest_t &m);

// A file's name as a manifest at `manifest_path` records it: relative to
// the manifest's folder where it can be; and back to a path to open.
std::string manifest_relative(const std::string &path, const std::string &manifest_path);
std::string manifest_resolve(const std::string &name, const std::string &manifest_path);

// What holding records (and their source, where it is there) against a
// manifest found: the first difference, and what was checked.
struct manifest_verdict_t {
  std::string difference;          // empty: none
  std::vector<std::string> checks; // one line each, what held
  bool source_checked = false;
  bool ok() const {
    return difference.empty();
  }
};

// Holds the records' bytes against the manifest: the expected profile's
// keys (when one is given), the hash, the line and fragment counts, the
// sample's c, and, with the source's bytes, its size and hash, every
// record line against the one travok writes for the manifest's converter,
// and what travok would have to be given to write these lines where they
// are not its own. `checker` (set up by the caller) then checks the record
// lines against the source as travok-check --records does with the
// manifest's settings, and its figures are held against the manifest's.
// `records_name` and `source_name` name them in the verdict.
manifest_verdict_t manifest_verify(const manifest_t &m, const std::string &records_name,
                                   const std::string &records_bytes, const std::string *source_name,
                                   const std::string *source_bytes,
                                   const converter_profile_t *expected, checker_t *checker);

#endif
