// A cycle designed, converted and checked, channel by channel on several
// threads (the standard library's), and written into a folder all or none:
// per channel NAME.txt, NAME.rec, NAME.json, NAME.report, and cycle.json.
#ifndef TRAVOK_CYCLE_RUN_H
#define TRAVOK_CYCLE_RUN_H

#include "channel.h"
#include "cycle_manifest.h"

#include <functional>
#include <string>
#include <vector>

// The machine's cores: the default number of channels at once.
int cycle_default_jobs();

// Designs every channel, `jobs` at once, each follower after its master,
// as cycle_write() designs them (a channel that does not last until the
// cycle's end refused); `done(i)` (may be empty) is called as channel i is
// done, on its thread. The designs in the channels' order, a refusal in
// result.error with its channel named.
std::vector<cycle_design_t> cycle_design_all(const cycle_t &c, int jobs,
                                             const std::function<void(int)> &done);

struct cycle_run_t {
  std::string dir;                   // the output folder, which exists
  int jobs = 1;                      // channels at once
  design_conversion_t conversion;    // the command line's options
  const char *description = nullptr; // the cycle's file, for the manifests (null: none)
  const char *program = "travok-design";
  std::function<void(int, bool)> done; // channel i done (ok or not), on its thread
};

struct cycle_outcome_t {
  bool ok = false;
  std::string messages;             // for standard error, channel after channel
  std::string summary;              // for standard output
  std::vector<std::string> refused; // the channels refused, in the cycle's order
};

// Designs, converts, checks and writes the whole cycle. Each channel's files
// are written into temporary files beside their targets as the channel
// finishes (what it holds is then let go, but for a master's design, which
// its followers need); only when every channel is done and ok is
// cycle.json written and every file renamed into place at once. Otherwise
// nothing in the folder changes, and the messages name the channels. `c`'s
// descriptions take the longest fragment of their conversions.
// `conversions` are the channels' (channel_conversion()).
cycle_outcome_t cycle_write(cycle_t *c, const std::vector<design_conversion_t> &conversions,
                            const cycle_run_t &run);

#endif
