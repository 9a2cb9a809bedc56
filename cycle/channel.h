// One channel of a cycle designed for its converter, converted, checked and
// played, its manifest made: a master by the design library's one
// design-convert-check call (design_convert()), a follower designed from
// its master's design and then converted and checked by that call's second
// half (design_convert_records()). Every step of a channel the cycle takes
// is behind this one header.
#ifndef TRAVOK_CYCLE_CHANNEL_H
#define TRAVOK_CYCLE_CHANNEL_H

#include "atomic_file.h"
#include "design_convert.h"
#include "travok_cycle.h"

#include <cstdint>
#include <string>

// The conversion of channel `i`: the options given on the command line
// with its converter profile (its own, or the cycle's), written into its
// description, which is designed for it (as design_convert() designs a
// description). False, with the options' conflict with the profile in *why
// (a usage error).
bool channel_conversion(cycle_t *c, int i, const design_conversion_t &given,
                        design_conversion_t *out, std::string *why);

// Designs channel `i` (for its conversion, played at every step): a master
// from its description, a follower from its master's design (`master`).
cycle_design_t channel_design(const cycle_t &c, int i, const cycle_design_t *master);

// Channel `i` designed, converted, checked and played: the design (with
// what it was designed from) and the run, its files named in messages as
// they stand in the folder `dir`.
struct channel_made_t {
  cycle_design_t design;
  design_converted_t run;
};
channel_made_t channel_make(const cycle_t &c, int i, const cycle_design_t *master,
                            const design_conversion_t &conversion, const std::string &dir);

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
  std::string summary;  // lines for standard output: the converter, the played figure, the check
  std::string manifest_sha256;
  design_played_t played; // the end-to-end figure, as the manifest has it
  // The files, written whole into temporary files beside their targets in
  // the output folder and finished (atomic_finish), for the run to rename
  // all at once; dropped where ok is false.
  atomic_file_t files[CHANNEL_FILES];
};

// Writes what channel `i` made into the folder `dir`: its polynomial file,
// its record lines, their manifest (naming the cycle's file and its bytes
// as `description` has them, when it names one) and its report; or, where
// its records were not made or checked, the messages that say why, the
// channel named. `program` leads the messages.
channel_output_t channel_write(const cycle_t &c, int i, const channel_made_t &made,
                               const std::string &dir, const design_manifest_t &description,
                               const char *program);

#endif
