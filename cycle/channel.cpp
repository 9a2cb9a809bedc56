// A cycle's channel: designed for its converter, converted, checked and
// played through the design library's design_convert(), its files and
// manifest made; see channel.h.
#include "channel.h"

#include "fmt.h"
#include "sha256.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Carries one channel from its conversion settings to four files ready to be renamed.
// channel_conversion() must run first, because it writes into the channel's description the
// settings that the design is made for. channel_make() then designs and converts the channel, and
// channel_write() turns the result into the polynomial text, the records, their manifest and a
// report. Success leaves the files finished but not renamed, which is the caller's step once all
// channels are ready. The suffixes here stand in the order of channel_file_e, whose values index
// them.
const char *const channel_file_suffix[CHANNEL_FILES] = {".txt", ".rec", ".json", ".report"};

bool channel_conversion(cycle_t *c, int i, const design_conversion_t &given,
                        design_conversion_t *out, std::string *why) {
  cycle_channel_t &ch = c->channels[static_cast<size_t>(i)];
  design_description_t &d = ch.description;
  *out = given;
  // A channel without a profile passes null. A non-empty answer ends the call before the
  // description is touched, though *out already holds a copy of the given conversion.
  std::string conflict =
      converter_conflict(d.has_converter ? &d.converter : nullptr, given.options);
  if (!conflict.empty()) {
    *why = "channel '" + ch.name + "': " + conflict;
    return false;
  }
  if (d.has_converter)
    out->options.settings = converter_settings(d.converter, given.options.settings);
  // Designed for the conversion that makes its records, as design_convert()
  // designs a description: a master there, a follower in its own design.
  d.has_conversion = true;
  // Taken from *out and not from `given`, so that a profile's settings reach the design as well as
  // the conversion.
  d.conversion = out->options.settings;
  d.longest_fragment_ms = ms_of_step_tag(out->options.settings.longest);
  return true;
}

cycle_design_t channel_design(const cycle_t &c, int i, const cycle_design_t *master) {
  return cycle_design_channel(c, i, master);
}

namespace {

std::string target_of(const std::string &dir, const cycle_channel_t &ch, int k) {
  return dir + "/" + ch.name + channel_file_suffix[k];
}

} // namespace

channel_made_t channel_make(const cycle_t &c, int i, const cycle_design_t *master,
                            const design_conversion_t &conversion, const std::string &dir) {
  const cycle_channel_t &ch = c.channels[static_cast<size_t>(i)];
  const std::string text = target_of(dir, ch, CHANNEL_TEXT);
  const std::string records = target_of(dir, ch, CHANNEL_RECORDS);
  channel_made_t made;
  // A negative master index marks a channel that follows nobody; design_convert() designs and
  // converts it in one call.
  if (ch.master < 0) {
    made.run = design_convert(ch.description, conversion, text, records);
    // A master's description is copied in so that channel_write() finds it in made.design for
    // either kind of channel.
    made.design.description = ch.description;
    // The error and the violations are separate objects, so each gets the channel's name. This has
    // to come before the result is copied into made.design, or that copy would lack the names.
    if (!made.run.design.ok())
      cycle_name_channel(&made.run.design.error, c.source, ch.name);
    for (design_error_t &v : made.run.design.violations)
      cycle_name_channel(&v, c.source, ch.name);
    made.design.result = made.run.design;
    return made;
  }
  made.design = cycle_design_channel(c, i, master);
  // A refused follower returns with made.run as it was constructed; the reason stands only in
  // made.design.result.
  if (!made.design.result.ok())
    return made;
  // The run needs its design and settings filled in here, since design_convert_records() does only
  // the converting half that design_convert() would do after designing.
  made.run.design = made.design.result;
  made.run.settings = ch.description.conversion;
  design_convert_records(made.design.description, conversion, text, records, &made.run);
  return made;
}

namespace {

std::string number(double v) {
  return travok::shortest_text(v);
}

// What a follower's report says first: whom it follows, through what.
std::string follows_line(const cycle_t &c, const cycle_channel_t &ch) {
  const std::string master = c.channels[static_cast<size_t>(ch.master)].name;
  const cycle_map_t &m = ch.map;
  std::string text = ch.name + " follows " + master + ": ";
  switch (m.kind) {
  case MAP_LINEAR:
    // With offset 0.5, scale 2 and a master named qf this reads "0.5 + 2 qf".
    text += number(m.offset) + " + " + number(m.scale) + " " + master;
    break;
  case MAP_POLYNOMIAL:
    // Appended piece by piece: GCC 12's -Wrestrict takes a chain of
    // temporaries here for an overlapping copy at -O2.
    for (size_t k = 0; k < m.coefficients.size(); k++) {
      // The constant stands bare and the power is written from k = 2 on: coefficients 1, 2, 3 over
      // qf give "1 + 2 qf + 3 qf^2".
      if (k > 0)
        text += " + ";
      text += number(m.coefficients[k]);
      if (k > 0) {
        text += " ";
        text += master;
      }
      if (k > 1) {
        text += "^";
        text += std::to_string(k);
      }
    }
    break;
  case MAP_TABLE:
    // front() and back() need a table of at least one point.
    text += "the map's " + std::to_string(m.points.size()) + " points from " +
            number(m.points.front().t) + " to " + number(m.points.back().t) +
            ", linear between them";
    break;
  }
  return text + "; approximated within its tolerance where it is not an exact quadratic\n";
}

// The text into one file of the channel; false with a message.
bool put(atomic_file_t *f, const std::string &text, std::string *messages, const char *program) {
  FILE *to = atomic_stream(f);
  // Flushing here brings out a write error that buffering would hide until later. When there is no
  // stream the cause is in f->err, otherwise in errno.
  if (to == nullptr || fwrite(text.data(), 1, text.size(), to) != text.size() || fflush(to) != 0) {
    *messages += std::string(program) + ": cannot write " + f->target + ": " +
                 atomic_error(to == nullptr ? f->err : errno) + "\n";
    return false;
  }
  return true;
}

// The conversion's and the check's lines (which name the polynomial
// file's lines, not which channel's file it is), each led by the program's
// name and the channel.
std::string in_channel(const std::string &lines, const char *program, const std::string &name) {
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    // Each piece keeps its newline, and a last line without one runs to the end of the text. For
    // "a\nb" both a and b get the prefix, and the missing final newline is added after the loop.
    size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    out += std::string(program) + ": channel '" + name + "': " + lines.substr(at, end - at);
    at = end;
  }
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  return out;
}

} // namespace

channel_output_t channel_write(const cycle_t &c, int i, const channel_made_t &made,
                               const std::string &dir, const design_manifest_t &description,
                               const char *program) {
  const cycle_channel_t &ch = c.channels[static_cast<size_t>(i)];
  const design_description_t &d = made.design.description;
  const design_converted_t &run = made.run;
  channel_output_t out;
  // Set before any test of the run, so that a failed conversion still says why.
  out.messages = in_channel(run.messages, program, ch.name);
  std::string target[CHANNEL_FILES];
  for (int k = 0; k < CHANNEL_FILES; k++)
    target[k] = target_of(dir, ch, k);
  // The converter, the played figure and the check, as travok-design
  // --convert says them.
  if (!run.echo.empty())
    out.summary += target[CHANNEL_RECORDS] + ": " + run.echo + "\n";
  if (!run.summary.empty()) {
    out.summary += target[CHANNEL_RECORDS] + ": " + design_played_text(d, run.design) + "\n";
    out.summary += target[CHANNEL_RECORDS] + ": " + run.summary + "\n";
  }
  // Nothing has been opened yet, so a failed run leaves no temporary file to drop.
  if (!run.ok())
    return out;
  for (int k = 0; k < CHANNEL_FILES; k++) {
    // All four are opened before any is written, so a target that cannot be opened ends the call
    // early.
    if (!atomic_open(&out.files[k], target[k].c_str())) {
      out.messages += std::string(program) + ": cannot write " + target[k] + ": " +
                      atomic_error(out.files[k].err) + "\n";
      for (atomic_file_t &f : out.files)
        atomic_abort(&f);
      return out;
    }
  }
  // The way out for each failure after the opens: it drops all four files and returns `out` with
  // its messages, ok still false.
  auto drop = [&] {
    for (atomic_file_t &f : out.files)
      atomic_abort(&f);
    return out;
  };
  design_manifest_t how = description;
  // A copy, because the caller's description is const and shared by all channels while the
  // profile's source belongs to this one.
  how.profile_source = d.has_converter ? d.converter.source : "";
  std::string json, why;
  if (!design_manifest(d, run, how, target[CHANNEL_TEXT], target[CHANNEL_RECORDS],
                       target[CHANNEL_MANIFEST], &json, &why)) {
    out.messages +=
        std::string(program) + ": " + target[CHANNEL_MANIFEST] + " not written: " + why + "\n";
    return drop();
  }
  // Hashed from the same string that put() writes below, so the hash recorded in cycle.json is
  // that of the manifest's bytes.
  out.manifest_sha256 = sha256_hex(json);
  out.played = run.design.played;
  std::string report;
  if (ch.master >= 0)
    report += follows_line(c, ch);
  report += design_report(d, run.design);
  // The report names the channel's files as they stand beside it.
  std::string own = out.summary;
  // With dir "out", "out/qf.rec: ..." becomes "qf.rec: ...". The search resumes at the place of
  // the erasure, and out.summary keeps its full paths because only the copy is cut.
  for (size_t at = 0; (at = own.find(dir + "/", at)) != std::string::npos;)
    own.erase(at, dir.size() + 1);
  report += own;
  if (!put(&out.files[CHANNEL_TEXT], run.polyfile, &out.messages, program) ||
      !put(&out.files[CHANNEL_RECORDS], run.records, &out.messages, program) ||
      !put(&out.files[CHANNEL_MANIFEST], json, &out.messages, program) ||
      !put(&out.files[CHANNEL_REPORT], report, &out.messages, program))
    return drop();
  // A failure at a later file drops the ones already finished too, so the caller gets all four or
  // none.
  for (int k = 0; k < CHANNEL_FILES; k++)
    if (!atomic_finish(&out.files[k])) {
      out.messages += std::string(program) + ": cannot write " + target[k] + ": " +
                      atomic_error(out.files[k].err) + "\n";
      return drop();
    }
  out.ok = true;
  return out;
}
