// Fuzz harness: any bytes as a cycle. Reading must never crash, leak or
// hang; a refusal is a normal outcome and must say where (the file's name
// leads it, and a refusal inside a channel names it). A cycle that reads
// must keep the reader's promises, checked here apart from its own code:
//   - every channel's description is what the description's reader makes
//     of the channel alone: a master's designed on its own (its segments
//     and its anchors set aside) reads as a description does, and checks;
//   - the events are on the grid, ordered, 'end' the last and the
//     cycle's length;
//   - every anchored segment follows a plateau held until its event (or
//     is the first, at 0 s), and a master's last segment is a plateau held
//     until 'end';
//   - every channel breaks its records at each event inside the cycle;
//   - a follower names a master that is no follower, and has no segments.
// Designed when small: every channel lasts the cycle's length and each
// anchored segment starts at its event.
#include "travok_cycle.h"

#include "require.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The longest cycle designed here, in ms: a design's cost grows with it.
constexpr int64_t DESIGNED_MS = 20000;

void check_read(const cycle_t &c) {
  REQUIRE(!c.events.empty());
  REQUIRE(c.events.back().name == "end");
  REQUIRE(c.events.back().ms == c.end_ms);
  REQUIRE(c.end_ms > 0);
  for (size_t i = 1; i < c.events.size(); i++)
    REQUIRE(c.events[i - 1].ms <= c.events[i].ms);
  REQUIRE(!c.channels.empty());
  for (const cycle_channel_t &ch : c.channels) {
    const design_description_t &d = ch.description;
    REQUIRE(!ch.name.empty() && ch.name != "cycle");
    for (const cycle_event_t &e : c.events)
      if (e.ms > 0 && e.ms < c.end_ms)
        REQUIRE(std::find(d.breaks_ms.begin(), d.breaks_ms.end(), e.ms) != d.breaks_ms.end());
    if (ch.master >= 0) {
      REQUIRE(static_cast<size_t>(ch.master) < c.channels.size());
      REQUIRE(c.channels[static_cast<size_t>(ch.master)].master < 0);
      REQUIRE(&c.channels[static_cast<size_t>(ch.master)] != &ch);
      REQUIRE(d.segments.empty());
      REQUIRE(!std::isnan(d.tolerance));
      continue;
    }
    REQUIRE(!d.segments.empty());
    REQUIRE(design_check(d).ok());
    const design_segment_t &last = d.segments.back();
    REQUIRE(last.kind == KIND_PLATEAU && last.until_ms == c.end_ms);
    for (const cycle_anchor_t &a : ch.anchors) {
      const int64_t at = c.events[static_cast<size_t>(a.event)].ms;
      if (a.segment == 0) {
        REQUIRE(at == 0);
        continue;
      }
      const design_segment_t &before = d.segments[static_cast<size_t>(a.segment - 1)];
      REQUIRE(before.kind == KIND_PLATEAU && before.until_ms == at);
    }
  }
}

void check_designed(const cycle_t &c) {
  std::vector<cycle_design_t> designs(c.channels.size());
  for (size_t i = 0; i < c.channels.size(); i++) {
    const int m = c.channels[i].master;
    if (m >= 0 && !designs[static_cast<size_t>(m)].result.ok())
      continue;
    designs[i] = cycle_design_channel(c, static_cast<int>(i),
                                      m >= 0 ? &designs[static_cast<size_t>(m)] : nullptr);
    const design_result_t &r = designs[i].result;
    if (!r.ok()) {
      REQUIRE(r.error.channel == c.channels[i].name);
      REQUIRE(r.error.message.find("channel '" + c.channels[i].name + "'") != std::string::npos);
      continue;
    }
    REQUIRE(std::llround(r.duration * 1000) == c.end_ms);
    for (const cycle_anchor_t &a : c.channels[i].anchors)
      REQUIRE(std::llround(r.segments[static_cast<size_t>(a.segment)].t0 * 1000) ==
              c.events[static_cast<size_t>(a.event)].ms);
    for (const cycle_event_t &e : c.events) {
      if (e.ms <= 0 || e.ms >= c.end_ms)
        continue;
      bool starts = false;
      for (const design_piece_t &p : r.pieces)
        starts = starts || p.k0 == e.ms;
      REQUIRE(starts);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  cycle_t c;
  design_error_t e = cycle_parse(text, "fuzz.toml", &c);
  if (!e.ok()) {
    REQUIRE(e.message.rfind("fuzz.toml", 0) == 0);
    if (!e.channel.empty())
      REQUIRE(e.message.find("channel '" + e.channel + "'") != std::string::npos);
    return 0;
  }
  check_read(c);
  if (c.end_ms <= DESIGNED_MS && c.channels.size() <= 4)
    check_designed(c);
  return 0;
}
