// A cycle's manifest, DIR/cycle.json: the format's name and version, the
// program, the cycle's description with its SHA-256, the events, the
// length every channel plays, and each channel's records' manifest with
// its SHA-256 and its end-to-end figure (JSON through nlohmann-json;
// schema docs/cycle.schema.json).
// Held against the files by cycle_verify(): every channel's records against
// its manifest, and what the channels share (the same played length, a
// record starting at each event's step in every channel).
#ifndef TRAVOK_CYCLE_MANIFEST_H
#define TRAVOK_CYCLE_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

extern const char cycle_manifest_format_name[]; // "travok-cycle-manifest"
constexpr int CYCLE_MANIFEST_VERSION = 1;

struct cycle_manifest_t {
  std::string program, program_version;
  std::string description_name, description_sha256; // empty: read from standard input
  struct event_t {
    std::string name;
    int64_t ms;
  };
  std::vector<event_t> events;
  int64_t length_ms = 0;
  struct channel_t {
    std::string name;
    std::string follows; // empty: none
    std::string manifest, sha256;
    // What the generator plays against the channel's designed function, as
    // its manifest's design.end_to_end has it: the largest |played -
    // designed| at any step, and whether every step is within its
    // tolerance (played false: not played, null in the file).
    bool played = false;
    double largest = 0;
    bool within = true;
  };
  std::vector<channel_t> channels;
};

// The JSON text, ending in a newline.
std::string cycle_manifest_json(const cycle_manifest_t &m);

// Whether a JSON text names the cycle manifest's format (what travok-check
// --manifest tells a cycle's from a records' manifest by).
bool cycle_manifest_text(const std::string &text);

// Reads it; false with the first thing wrong in *error.
bool cycle_manifest_read(const std::string &text, cycle_manifest_t *m, std::string *error);

// What holding a cycle's files against its manifest found, channel by
// channel and across them.
struct cycle_verdict_t {
  struct channel_t {
    std::string name;
    std::string difference;          // empty: none
    std::vector<std::string> checks; // as the records' manifest's verdict has them
    std::string summary;             // the check's last line
  };
  std::vector<channel_t> channels;
  std::vector<std::string> checks; // across the channels, what held
  std::string difference;          // the first difference, "channel 'qf': ..." or across
  bool ok() const {
    return difference.empty();
  }
};

// Holds every channel named by the cycle manifest at `path` against its
// records' manifest (its hash first), its records and its polynomial file
// (as travok-check --manifest does), then the facts the channels share.
// False with the reason where the cycle manifest itself cannot be read.
bool cycle_verify(const std::string &path, cycle_verdict_t *v, std::string *error);

#endif
