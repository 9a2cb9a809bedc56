// A cycle's channel: designed, written, converted, checked, and its
// manifest made, through the design library and travok-design's
// conversion (design_convert.h); see channel.h.
#include "channel.h"

#include "fmt.h"
#include "sha256.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const channel_file_suffix[CHANNEL_FILES] = {".txt", ".rec", ".json", ".report"};

bool channel_conversion(cycle_t *c, int i, const design_conversion_t &given,
                        design_conversion_t *out, std::string *why) {
  cycle_channel_t &ch = c->channels[static_cast<size_t>(i)];
  design_description_t &d = ch.description;
  *out = given;
  std::string conflict =
      converter_conflict(d.has_converter ? &d.converter : nullptr, given.options);
  if (!conflict.empty()) {
    *why = "channel '" + ch.name + "': " + conflict;
    return false;
  }
  if (d.has_converter)
    out->options.settings = converter_settings(d.converter, given.options.settings);
  d.longest_fragment_ms = design_conversion_longest_ms(*out);
  return true;
}

cycle_design_t channel_design(const cycle_t &c, int i, const cycle_design_t *master) {
  return cycle_design_channel(c, i, master);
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
    text += number(m.offset) + " + " + number(m.scale) + " " + master;
    break;
  case MAP_POLYNOMIAL:
    // Appended piece by piece: GCC 12's -Wrestrict takes a chain of
    // temporaries here for an overlapping copy at -O2.
    for (size_t k = 0; k < m.coefficients.size(); k++) {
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
  if (to == nullptr || fwrite(text.data(), 1, text.size(), to) != text.size() || fflush(to) != 0) {
    *messages += std::string(program) + ": cannot write " + f->target + ": " +
                 atomic_error(to == nullptr ? f->err : errno) + "\n";
    return false;
  }
  return true;
}

// The conversion's and the check's lines, each led by the program's name,
// with the channel named after it: what they say names the polynomial
// file's lines, not which channel's file it is.
std::string in_channel(const std::string &lines, const char *program, const std::string &name) {
  const std::string lead = std::string(program) + ": ";
  std::string out;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    end = end == std::string::npos ? lines.size() : end + 1;
    std::string line = lines.substr(at, end - at);
    if (line.compare(0, lead.size(), lead) == 0)
      line.insert(lead.size(), "channel '" + name + "': ");
    out += line;
    at = end;
  }
  return out;
}

// A stream into a string, for what the conversion and the check write.
struct text_stream_t {
  char *data = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&data, &size);
  std::string take() {
    if (fp == nullptr)
      return "";
    fclose(fp);
    fp = nullptr;
    std::string s(data != nullptr ? data : "", size);
    free(data);
    data = nullptr;
    return s;
  }
  ~text_stream_t() {
    take();
  }
};

} // namespace

channel_output_t channel_write(const cycle_t &c, int i, const cycle_design_t &design,
                               const std::string &dir, const design_conversion_t &conversion,
                               const char *description, const char *program) {
  const cycle_channel_t &ch = c.channels[static_cast<size_t>(i)];
  const design_description_t &d = design.description;
  channel_output_t out;
  std::string target[CHANNEL_FILES];
  for (int k = 0; k < CHANNEL_FILES; k++) {
    target[k] = dir + "/" + ch.name + channel_file_suffix[k];
    if (!atomic_open(&out.files[k], target[k].c_str())) {
      out.messages += std::string(program) + ": cannot write " + target[k] + ": " +
                      atomic_error(out.files[k].err) + "\n";
      for (atomic_file_t &f : out.files)
        atomic_abort(&f);
      return out;
    }
  }
  auto drop = [&] {
    for (atomic_file_t &f : out.files)
      atomic_abort(&f);
    return out;
  };
  if (!put(&out.files[CHANNEL_TEXT], design_polyfile(design.result), &out.messages, program))
    return drop();
  const std::string &text_temp = out.files[CHANNEL_TEXT].temp;
  std::string report;
  if (ch.master >= 0)
    report += follows_line(c, ch);
  report += design_report(d, design.result);
  if (d.has_converter)
    out.summary += target[CHANNEL_RECORDS] + ": " +
                   design_conversion_echo(&d.converter, text_temp.c_str(), conversion) + "\n";
  text_stream_t messages, summary;
  if (messages.fp == nullptr || summary.fp == nullptr) {
    out.messages += std::string(program) + ": " + ch.name + ": " + strerror(errno) + "\n";
    return drop();
  }
  int status = design_convert(program, target[CHANNEL_TEXT].c_str(), text_temp.c_str(),
                              &out.files[CHANNEL_RECORDS], target[CHANNEL_RECORDS].c_str(),
                              conversion, messages.fp, summary.fp);
  out.messages += in_channel(messages.take(), program, ch.name);
  out.summary += summary.take();
  if (status != 0)
    return drop();
  design_manifest_t how;
  how.profile_source = d.has_converter ? d.converter.source : "";
  if (description != nullptr) {
    how.description = description;
    how.has_tolerance = !std::isnan(d.tolerance);
    how.tolerance = d.tolerance;
  }
  std::string json, why;
  if (!design_manifest(how, target[CHANNEL_TEXT].c_str(), text_temp.c_str(),
                       target[CHANNEL_RECORDS].c_str(), out.files[CHANNEL_RECORDS].temp.c_str(),
                       target[CHANNEL_MANIFEST].c_str(), conversion, &json, &why)) {
    out.messages +=
        std::string(program) + ": " + target[CHANNEL_MANIFEST] + " not written: " + why + "\n";
    return drop();
  }
  out.manifest_sha256 = sha256_hex(json);
  // The report names the channel's files as they stand beside it.
  std::string own = out.summary;
  for (size_t at = 0; (at = own.find(dir + "/", at)) != std::string::npos;)
    own.erase(at, dir.size() + 1);
  report += own;
  if (!put(&out.files[CHANNEL_MANIFEST], json, &out.messages, program) ||
      !put(&out.files[CHANNEL_REPORT], report, &out.messages, program))
    return drop();
  for (int k = 0; k < CHANNEL_FILES; k++)
    if (!atomic_finish(&out.files[k])) {
      out.messages += std::string(program) + ": cannot write " + target[k] + ": " +
                      atomic_error(out.files[k].err) + "\n";
      return drop();
    }
  out.ok = true;
  return out;
}
