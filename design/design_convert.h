// A description designed for a converter, converted and checked, in one
// call: the way travok-design --convert, the Python module's design() with
// a converter, and any caller that makes records for a converter go. The
// design is made for the converter (its profile, or the conversion options
// given in its place): proven against its interface, played at every step
// against the designed function; its polynomial file is converted as
// travok converts it, the record lines are written as travok writes them
// and checked as travok-check --records checks them. Everything is kept in
// memory; the caller writes the files (whole or not at all) and the
// manifest (design_manifest()).
#ifndef TRAVOK_DESIGN_CONVERT_H
#define TRAVOK_DESIGN_CONVERT_H

#include "converter.h"
#include "options.h"
#include "travok_design.h"

#include <string>

// travok's conversion options as a command line gives them (the profile's
// keys take their place where it gives them, and an option given that
// contradicts it is refused), the record lines' layout (-d) and the
// check's tolerance.
struct design_conversion_t {
  conversion_options_t options;
  record_format_e format = RECORD_HEX;
  double check_tolerance = -1; // travok-check --tolerance; negative: none
};

// How far a run got.
enum design_convert_status_e {
  DESIGN_CONVERTED,         // designed, converted, written and checked ok
  DESIGN_REFUSED,           // the design was refused (design.error, its violations)
  DESIGN_CONVERSION_FAILED, // the polynomial file did not convert (messages)
  DESIGN_CHECK_FAILED,      // the record lines' check failed (messages, summary)
};

struct design_converted_t {
  design_convert_status_e status = DESIGN_REFUSED;
  // The design, made for the converter; its `played` holds the generator's
  // output against the designed function.
  design_result_t design;
  // What the records are made with: the options given with the profile's
  // keys in their place, limits derived from the file where neither gives
  // them.
  conversion_settings_t settings{};
  record_format_e format = RECORD_HEX; // the record lines' layout
  // The converter as the records resolve it, one line without a newline
  // ("converter (SOURCE): range ..."), for a description with a profile;
  // empty without one.
  std::string echo;
  std::string polyfile; // the polynomial file's text
  std::string records;  // the record lines' text (empty unless converted)
  // The conversion's refusals and the check's problems, whole lines each
  // ending in a newline, for standard error under the caller's name.
  std::string messages;
  // The check's last line, without a newline ("checked N records, ...");
  // empty where the conversion did not finish.
  std::string summary;

  bool ok() const {
    return status == DESIGN_CONVERTED;
  }
};

// Designs `d` for its converter profile with the conversion options `c`,
// converts and checks. `polyfile_name` and `records_name` name the two in
// messages and the summary.
design_converted_t design_convert(const design_description_t &d, const design_conversion_t &c,
                                  const std::string &polyfile_name,
                                  const std::string &records_name);

// The second half of design_convert(): `run->design`, already designed for
// `run->settings` (a cycle's follower, designed from its master's design),
// written as its polynomial file, converted, checked and its status set,
// as design_convert() does with the design it makes. `d` is the
// description it was designed from, with its converter profile.
void design_convert_records(const design_description_t &d, const design_conversion_t &c,
                            const std::string &polyfile_name, const std::string &records_name,
                            design_converted_t *run);

// What a manifest names beside the records: the converter profile's source
// (empty: none), the description's name (empty: none, as for standard
// input) and its bytes.
struct design_manifest_t {
  std::string profile_source;
  std::string description;
  std::string description_bytes;
};

// The manifest (JSON text) of a converted run, the polynomial file and the
// records named `polyfile` and `records` and the manifest at `manifest`
// (names relative to its folder): the design's tolerance and its
// end-to-end figure with them. False with the reason.
bool design_manifest(const design_description_t &d, const design_converted_t &run,
                     const design_manifest_t &how, const std::string &polyfile,
                     const std::string &records, const std::string &manifest, std::string *json,
                     std::string *error);

#endif
