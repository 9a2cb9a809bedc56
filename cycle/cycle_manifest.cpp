// A cycle's manifest written, read and held against its files; see
// cycle_manifest.h.
#include "cycle_manifest.h"

#include "fmt.h"
#include "manifest.h"
#include "ramp_check.h"
#include "sha256.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <set>
#include <sys/stat.h>

using json = nlohmann::ordered_json;

// Writes a cycle's manifest as JSON, reads it back, and holds it against the files it names. The
// writer and the reader each spell out the keys, so a change to one needs the same change in the
// other. cycle_verify() reads the manifest, then runs verify_channel() on each channel, which also
// gathers the times at which its records start. Those times are used afterwards to test the events
// across the channels. An unreadable cycle manifest makes cycle_verify() return false, while a
// difference found in the files is put in the verdict and the call returns true.
const char cycle_manifest_format_name[] = "travok-cycle-manifest";

std::string cycle_manifest_json(const cycle_manifest_t &m) {
  // The ordered JSON type keeps keys in the order they are inserted, so the order of these
  // statements is the order in the file.
  json j;
  j["format"] = cycle_manifest_format_name;
  j["version"] = CYCLE_MANIFEST_VERSION;
  j["program"] = {{"name", m.program}, {"version", m.program_version}};
  if (!m.description_name.empty())
    j["description"] = {{"name", m.description_name}, {"sha256", m.description_sha256}};
  json events = json::array();
  for (const cycle_manifest_t::event_t &e : m.events)
    events.push_back({{"name", e.name}, {"ms", e.ms}});
  j["events"] = events;
  j["length_ms"] = m.length_ms;
  json channels = json::array();
  for (const cycle_manifest_t::channel_t &c : m.channels) {
    json one = {{"name", c.name}};
    // Left out for a master; the reader treats a missing key as following nobody.
    if (!c.follows.empty())
      one["follows"] = c.follows;
    one["manifest"] = c.manifest;
    one["sha256"] = c.sha256;
    // An unplayed channel gets an explicit null, not a missing key, because the reader requires
    // the key.
    one["end_to_end"] =
        c.played ? json{{"largest", c.largest}, {"within_tolerance", c.within}} : json(nullptr);
    channels.push_back(one);
  }
  j["channels"] = channels;
  return j.dump(2) + "\n";
}

// Parsing runs without exceptions: text that is not JSON gives a discarded value, which is no
// object, so the answer is false. The version is not looked at here.
bool cycle_manifest_text(const std::string &text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() && j.contains("format") && j["format"].is_string() &&
         j["format"].get<std::string>() == cycle_manifest_format_name;
}

namespace {

// Reads keys of the types asked, the first that is not as the format has
// it named.
struct reader_t {
  // The first error sticks. Once it is set, object() returns null and get() returns false without
  // reading, so callers can chain reads and test the error once at the end.
  std::string error;
  const json *object(const json &j, const char *key) {
    if (!error.empty())
      return nullptr;
    if (!j.is_object() || !j.contains(key)) {
      error = std::string("no '") + key + "'";
      return nullptr;
    }
    // Points into j, so it holds only as long as j lives unchanged.
    return &j[key];
  }
  template <class T> bool get(const json &j, const char *key, T *out) {
    const json *v = object(j, key);
    if (v == nullptr)
      return false;
    try {
      *out = v->get<T>();
      return true;
    } catch (const json::exception &) {
      error = std::string("'") + key + "' is not of its type";
      return false;
    }
  }
};

} // namespace

bool cycle_manifest_read(const std::string &text, cycle_manifest_t *m, std::string *error) {
  *m = cycle_manifest_t();
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  reader_t r;
  std::string format;
  int version = 0;
  // A missing or mistyped format keeps the message get() set; this one is for a format that was
  // read and differs. The version test works the same way, and is passed over once the format has
  // failed.
  if (r.get(j, "format", &format) && format != cycle_manifest_format_name)
    r.error = "the format is '" + format + "', not '" + cycle_manifest_format_name + "'";
  if (r.get(j, "version", &version) && version != CYCLE_MANIFEST_VERSION)
    r.error =
        "version " + std::to_string(version) + ", not " + std::to_string(CYCLE_MANIFEST_VERSION);
  if (const json *p = r.object(j, "program")) {
    r.get(*p, "name", &m->program);
    r.get(*p, "version", &m->program_version);
  }
  // The description is optional, so its presence is tested directly: asking object() for it would
  // record an error. Once present, it must have both its name and its hash.
  if (r.error.empty() && j.contains("description")) {
    const json &d = j["description"];
    r.get(d, "name", &m->description_name);
    r.get(d, "sha256", &m->description_sha256);
  }
  if (const json *events = r.object(j, "events")) {
    if (!events->is_array())
      r.error = "'events' is not an array";
    // Stops at the first bad event. That event may already be in m->events, so *m is to be used
    // only when the call returns true.
    for (size_t i = 0; r.error.empty() && i < events->size(); i++) {
      cycle_manifest_t::event_t e;
      r.get((*events)[i], "name", &e.name);
      r.get((*events)[i], "ms", &e.ms);
      m->events.push_back(e);
    }
  }
  r.get(j, "length_ms", &m->length_ms);
  if (const json *channels = r.object(j, "channels")) {
    // A cycle needs at least one channel, whereas an empty list of events is accepted.
    if (!channels->is_array() || channels->empty())
      r.error = "'channels' is not an array of channels";
    for (size_t i = 0; r.error.empty() && i < channels->size(); i++) {
      const json &c = (*channels)[i];
      cycle_manifest_t::channel_t ch;
      r.get(c, "name", &ch.name);
      if (r.error.empty() && c.contains("follows"))
        r.get(c, "follows", &ch.follows);
      r.get(c, "manifest", &ch.manifest);
      r.get(c, "sha256", &ch.sha256);
      // Tells two cases apart: a missing key is an error set by object(), while a null value means
      // the channel was not played and leaves the defaults.
      if (const json *e = r.object(c, "end_to_end"); e != nullptr && !e->is_null()) {
        ch.played = true;
        r.get(*e, "largest", &ch.largest);
        r.get(*e, "within_tolerance", &ch.within);
      }
      m->channels.push_back(ch);
    }
  }
  if (!r.error.empty()) {
    *error = r.error;
    return false;
  }
  return true;
}

namespace {

// The generator's record starts, in ms from the first record's: what a
// channel plays at each event.
struct starts_t {
  std::set<int64_t> ms;
  int64_t at = 0;
};

void on_record(void *context, const record_report_t &r) {
  starts_t *s = static_cast<starts_t *>(context);
  // The start is noted before the record's length is added. Records of 100, 50 and 200 ms give
  // starts 0, 100 and 150; the end at 350 is not in the set.
  s->ms.insert(s->at);
  s->at += r.timeline.msec;
}

// One channel held against its records' manifest, as travok-check
// --manifest holds them; the record starts it plays in *starts, its
// played length in *length.
void verify_channel(const cycle_manifest_t::channel_t &c, const std::string &cycle_path,
                    cycle_verdict_t::channel_t *v, starts_t *starts, int64_t *length) {
  v->name = c.name;
  const std::string path = manifest_resolve(c.manifest, cycle_path);
  std::string text, records, source, why;
  int err = 0;
  if (!read_whole_file(path.c_str(), &text, &err)) {
    v->difference = "cannot read " + path + ": " + strerror(err);
    return;
  }
  const std::string hash = sha256_hex(text);
  // Hashed over the raw bytes before parsing, so a manifest other than the one the cycle names is
  // not read any further. The message shows the first 12 digits of each hash.
  if (hash != c.sha256) {
    v->difference = path + " is not the cycle's: its SHA-256 " + hash.substr(0, 12) +
                    "..., the cycle's " + c.sha256.substr(0, 12) + "...";
    return;
  }
  v->checks.push_back(path + ": SHA-256 as the cycle's");
  manifest_t m;
  if (!manifest_read(text, &m, &why)) {
    v->difference = path + ": not a manifest: " + why;
    return;
  }
  // The end-to-end figure the cycle names is the manifest's.
  const bool played = m.design && m.design->end_to_end;
  // Whether both were played is compared first, so the figures are reached only where the manifest
  // has them. The numbers must be equal exactly, with no tolerance.
  if (played != c.played || (played && (m.design->end_to_end->largest != c.largest ||
                                        m.design->end_to_end->within != c.within))) {
    auto figure = [](bool p, double largest, bool within) {
      return p ? "largest " + travok::shortest_text(largest) +
                     (within ? ", within its tolerance" : ", beyond its tolerance")
               : std::string("not played");
    };
    // Passes 0 and false for a manifest without a figure, because its end_to_end must not be
    // dereferenced then.
    v->difference = path + ": its end-to-end figure (" +
                    figure(played, played ? m.design->end_to_end->largest : 0,
                           played && m.design->end_to_end->within) +
                    ") is not the cycle's (" + figure(c.played, c.largest, c.within) + ")";
    return;
  }
  if (played)
    v->checks.push_back(path + ": played " + travok::shortest_text(c.largest) +
                        " off its designed function at most, as the cycle's");
  // These names are resolved against the channel's own manifest, not against the cycle's file as
  // that manifest's name was.
  const std::string records_path = manifest_resolve(m.records.name, path);
  const std::string source_path = manifest_resolve(m.source.name, path);
  if (!read_whole_file(records_path.c_str(), &records, &err)) {
    v->difference = "cannot read " + records_path + ": " + strerror(err);
    return;
  }
  // The events are found on the polynomial file's timeline: it must be
  // there.
  if (!read_whole_file(source_path.c_str(), &source, &err)) {
    v->difference =
        "cannot read " + source_path + " (the events are placed on its records): " + strerror(err);
    return;
  }
  checker_t checker;
  // Hands `starts` to the checker as the context on_record() gets back, so the starts are gathered
  // during the same pass that checks the records.
  checker_init(&checker, {starts, nullptr, on_record, nullptr}, -1, 0);
  manifest_verdict_t verdict =
      manifest_verify(m, records_path, records, &source_path, &source, nullptr, &checker);
  // Has to come before the summary and the tests below, which read the checker's final state.
  checker_finish(&checker);
  for (const std::string &line : verdict.checks)
    v->checks.push_back(line);
  v->summary = records_path + ": " + checker_summary_line(checker, !checker.failed);
  // A difference from the manifest is reported ahead of a failed check, whose summary line serves
  // as the difference only when the manifest itself held.
  if (!verdict.ok())
    v->difference = verdict.difference;
  else if (checker.failed || checker.status != CHECK_OK)
    v->difference = v->summary;
  *length = m.timeline.length_ms;
}

} // namespace

bool cycle_verify(const std::string &path, cycle_verdict_t *v, std::string *error) {
  *v = cycle_verdict_t();
  std::string text;
  int err = 0;
  if (!read_whole_file(path.c_str(), &text, &err)) {
    *error = "cannot read " + path + ": " + strerror(err);
    return false;
  }
  cycle_manifest_t m;
  if (!cycle_manifest_read(text, &m, error)) {
    *error = path + ": not a cycle's manifest: " + *error;
    return false;
  }
  // One entry per channel under the same index, kept beyond the loop because an event can be
  // tested only when all channels have been read.
  std::vector<starts_t> starts(m.channels.size());
  for (size_t i = 0; i < m.channels.size(); i++) {
    v->channels.emplace_back();
    // Stays -1 where verify_channel() returns early. Each such return sets a difference, so the -1
    // is never compared with the cycle's length.
    int64_t length = -1;
    verify_channel(m.channels[i], path, &v->channels.back(), &starts[i], &length);
    // The verdict keeps the first difference only, but the loop goes on so that each channel gets
    // its own findings.
    if (!v->channels.back().difference.empty()) {
      if (v->difference.empty())
        v->difference = "channel '" + m.channels[i].name + "': " + v->channels.back().difference;
      continue;
    }
    if (length != m.length_ms && v->difference.empty())
      v->difference = "channel '" + m.channels[i].name + "' plays " + std::to_string(length) +
                      " ms, the cycle " + std::to_string(m.length_ms) + " ms";
  }
  // The shared facts are tested only when every channel held and has the cycle's length. True here
  // means the manifest could be read; the caller learns of differences from ok().
  if (!v->difference.empty())
    return true;
  v->checks.push_back("every channel plays " + std::to_string(m.length_ms) + " ms");
  for (const cycle_manifest_t::event_t &e : m.events) {
    // Events at the start or the end are not tested: in a cycle of 1000 ms, those at 0 and 1000
    // are skipped, as no record starts where the last one ends.
    if (e.ms <= 0 || e.ms >= m.length_ms)
      continue;
    // The match is exact to the millisecond, and the first channel without a start there ends the
    // verification. Steps are counted 1000 to the millisecond, so an event at 250 ms is named as
    // step 250000.
    for (size_t i = 0; i < m.channels.size(); i++)
      if (starts[i].ms.count(e.ms) == 0) {
        v->difference = "channel '" + m.channels[i].name + "' starts no record at the event '" +
                        e.name + "' (" + std::to_string(e.ms) + " ms, step " +
                        std::to_string(e.ms * 1000) + ")";
        return true;
      }
    v->checks.push_back("the event '" + e.name + "' at step " + std::to_string(e.ms * 1000) +
                        " starts a record in every channel");
  }
  return true;
}
