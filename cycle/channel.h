// One channel of a cycle designed, its polynomial file converted as travok
// converts it, the record lines checked as travok-check --records checks
// them, and the records' manifest made: every step of a channel the cycle
// takes, behind this one header, so that the way a design is converted and
// checked is swapped here and nowhere else.
#ifndef TRAVOK_CYCLE_CHANNEL_H
#define TRAVOK_CYCLE_CHANNEL_H

#include "atomic_file.h"
#include "design_convert.h"
#include "travok_cycle.h"

#include <cstdint>
#include <string>

// The conversion of channel `i`: the options given on the command line
// with its converter profile (its own, or the cycle's), and the longest
// fragment they give written into its description. False, with the
// options' conflict with the profile in *why (a usage error).
bool channel_conversion(cycle_t *c, int i, const design_conversion_t &given,
                        design_conversion_t *out, std::string *why);

// Designs channel `i`: a master from its description, a follower from its
// master's design (`master`).
cycle_design_t channel_design(const cycle_t &c, int i, const cycle_design_t *master);

// A channel's four files: NAME.txt, NAME.rec, NAME.json, NAME.report.
enum channel_file_e {
  CHANNEL_TEXT,
  CHANNEL_RECORDS,
  CHANNEL_MANIFEST,
  CHANNEL_REPORT,
  CHANNEL_FILES
};
extern const char *const channel_file_suffix[CHANNEL_FILES];

struct channel_output_t {
  bool ok = false;
  std::string messages; // lines for standard error, each led by the program's name
  std::string summary;  // lines for standard output: the converter, the check
  std::string manifest_sha256;
  // The files, written whole into temporary files beside their targets in
  // the output folder and finished (atomic_finish), for the run to rename
  // all at once; dropped where ok is false.
  atomic_file_t files[CHANNEL_FILES];
};

// Writes channel `i`'s design into the folder `dir`: its polynomial file,
// its record lines converted with `conversion` and checked, their
// manifest (naming `description`, the cycle's file, when not null) and its
// report. `program` leads the messages.
channel_output_t channel_write(const cycle_t &c, int i, const cycle_design_t &design,
                               const std::string &dir, const design_conversion_t &conversion,
                               const char *description, const char *program);

#endif
