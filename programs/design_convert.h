// travok-design --convert: the polynomial file it wrote converted as travok
// converts it, the record lines written, and those lines checked against
// the file as travok-check --records checks them. Every conversion and
// check of travok-design is behind this header; its conversion options are
// read as travok-check reads them (program_options.h).
#ifndef TRAVOK_DESIGN_CONVERT_H
#define TRAVOK_DESIGN_CONVERT_H

#include "atomic_file.h"
#include "converter.h"
#include "options.h"

#include <cstdio>
#include <string>

// travok's conversion options, as given, the record lines' layout (-d) and
// the check's tolerance.
struct design_conversion_t {
  conversion_options_t options;
  record_format_e format = RECORD_HEX;
  double check_tolerance = -1; // travok-check --tolerance; negative: none
};

// The longest fragment the options give, in ms (32 by default).
int design_conversion_longest_ms(const design_conversion_t &c);

// Converts the polynomial file read from `polyfile_path` (named `polyfile`
// in messages), writes its record lines into `records`, an atomic file
// open for the name `records_name` that is left for the caller to commit
// with the run's other files, reads them back and checks them. Refusals
// and failures are named on `messages`, each line led by `program`; the
// check's summary line goes to `summary`. Returns 0 when every record was
// converted, written and checked ok, else 1.
int design_convert(const char *program, const char *polyfile, const char *polyfile_path,
                   atomic_file_t *records, const char *records_name, const design_conversion_t &c,
                   FILE *messages, FILE *summary);

// The converter's echo for the records of the polynomial file read from
// `polyfile_path`: the profile `p` (null: the options alone) as its limits
// resolve it with the options given.
std::string design_conversion_echo(const converter_profile_t *p, const char *polyfile_path,
                                   const design_conversion_t &c);

// What travok-design's manifest names beside the records: the converter
// profile's source (empty: none), the description's path (null: none, as
// for standard input) and its tolerance.
struct design_manifest_t {
  std::string profile_source;
  const char *description = nullptr;
  bool has_tolerance = false;
  double tolerance = 0;
};

// The manifest of the records converted from the polynomial file
// `polyfile` (read from `polyfile_path`, its temporary file) into
// `records` (read from `records_path`), as the file `manifest` names them;
// false with the reason.
bool design_manifest(const design_manifest_t &how, const char *polyfile, const char *polyfile_path,
                     const char *records, const char *records_path, const char *manifest,
                     const design_conversion_t &c, std::string *json, std::string *error);

#endif
