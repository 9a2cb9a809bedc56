// A cycle's channels on several threads; see cycle_run.h.
//
// `jobs` threads (std::thread) share the channels out between them, each
// follower waiting for its master's design (a shared future) before it is
// designed. Each channel's results go to
// its own slot, gathered in the channels' order at the end: what is written
// does not depend on which thread finished first, so -j 1 and -j N write
// the same bytes.
#include "cycle_run.h"

#include "manifest.h"
#include "sha256.h"
#include "travokDR.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <future>
#include <memory>
#include <new>
#include <thread>

namespace {

// Runs work(i) for every channel on `jobs` threads: the channels in an
// order with the masters first, dealt out in turn (thread k takes the k-th,
// the (k + jobs)-th, ...), each thread working through its own in that
// order. A follower waits for its master's design (designed[master], set by
// work()): the master stands before every follower in the order, so its
// thread reaches it without waiting on anything. Only `jobs` threads at any
// time; one, the calling one, for jobs == 1.
template <class Work>
void each_channel(const cycle_t &c, int jobs, std::vector<std::promise<void>> &designed,
                  Work work) {
  const size_t n = c.channels.size();
  std::vector<size_t> order;
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < n; i++)
      if ((c.channels[i].master < 0) == (pass == 0))
        order.push_back(i);
  if (jobs <= 1) {
    for (size_t i : order)
      work(i);
    return;
  }
  std::vector<std::shared_future<void>> ready(n);
  for (size_t i = 0; i < n; i++)
    ready[i] = designed[i].get_future().share();
  const size_t threads = std::min(n, static_cast<size_t>(jobs));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      for (size_t at = k; at < order.size(); at += threads) {
        const size_t i = order[at];
        if (const int m = c.channels[i].master; m >= 0)
          ready[static_cast<size_t>(m)].wait();
        work(i);
      }
    });
  for (std::thread &t : pool)
    t.join();
}

std::string refusal_lines(const char *program, const design_result_t &r) {
  std::string text = std::string(program) + ": " + r.error.message + "\n";
  for (size_t v = 1; v < r.violations.size(); v++)
    text += std::string(program) + ": " + r.violations[v].message + "\n";
  return text;
}

// A design refused where it does not last until the cycle's end.
void held_to_length(const cycle_t &c, size_t i, design_result_t *r) {
  if (r->ok() && std::llround(r->duration * 1000) != c.end_ms) {
    const cycle_channel_t &ch = c.channels[i];
    design_error_t &e = r->error;
    e.kind = DESIGN_ERR_SIZE;
    e.channel = ch.name;
    e.time = r->duration;
    e.message = c.source + ": channel '" + ch.name + "' lasts " + std::to_string(r->duration) +
                " s, not the cycle's " + std::to_string(c.end_ms) + " ms";
  }
}

design_error_t out_of_memory(const cycle_channel_t &ch) {
  design_error_t e;
  e.kind = DESIGN_ERR_SIZE;
  e.message = "out of memory";
  cycle_name_channel(&e, "", ch.name);
  return e;
}

} // namespace

int cycle_default_jobs() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::vector<cycle_design_t> cycle_design_all(const cycle_t &c, int jobs,
                                             const std::function<void(int)> &done) {
  const size_t n = c.channels.size();
  std::vector<cycle_design_t> out(n);
  std::vector<std::promise<void>> designed(n);
  each_channel(c, jobs, designed, [&](size_t i) {
    const int m = c.channels[i].master;
    try {
      out[i] =
          channel_design(c, static_cast<int>(i), m >= 0 ? &out[static_cast<size_t>(m)] : nullptr);
      held_to_length(c, i, &out[i].result);
    } catch (const std::bad_alloc &) {
      out[i] = cycle_design_t();
      out[i].result.error = out_of_memory(c.channels[i]);
    }
    designed[i].set_value();
    if (done)
      done(static_cast<int>(i));
  });
  return out;
}

cycle_outcome_t cycle_write(cycle_t *cycle, const std::vector<design_conversion_t> &conversions,
                            const cycle_run_t &run) {
  const cycle_t &c = *cycle;
  const size_t n = c.channels.size();
  std::vector<channel_output_t> outs(n);
  std::vector<std::string> refusals(n);
  std::vector<bool> has_followers(n, false);
  for (const cycle_channel_t &ch : c.channels)
    if (ch.master >= 0)
      has_followers[static_cast<size_t>(ch.master)] = true;
  // The cycle's file, which every channel's manifest names with its
  // SHA-256, as cycle.json does.
  design_manifest_t description;
  if (run.description != nullptr) {
    int err = 0;
    description.description = run.description;
    if (!read_whole_file(run.description, &description.description_bytes, &err)) {
      cycle_outcome_t out;
      out.messages = std::string(run.program) + ": cannot read " + run.description +
                     " again: " + strerror(err) + "\n";
      return out;
    }
  }
  // A master's design, kept for its followers.
  std::vector<std::unique_ptr<cycle_design_t>> masters(n);
  std::vector<std::promise<void>> designed(n);
  each_channel(c, run.jobs, designed, [&](size_t i) {
    const int m = c.channels[i].master;
    bool ok = false, signalled = false;
    try {
      channel_made_t made = channel_make(c, static_cast<int>(i),
                                         m >= 0 ? masters[static_cast<size_t>(m)].get() : nullptr,
                                         conversions[i], run.dir);
      held_to_length(c, i, &made.design.result);
      if (!made.design.result.ok()) {
        refusals[i] = refusal_lines(run.program, made.design.result);
      } else {
        if (has_followers[i])
          masters[i] = std::make_unique<cycle_design_t>(made.design);
        designed[i].set_value();
        signalled = true;
        outs[i] = channel_write(c, static_cast<int>(i), made, run.dir, description, run.program);
        ok = outs[i].ok;
      }
    } catch (const std::bad_alloc &) {
      refusals[i] =
          std::string(run.program) + ": channel '" + c.channels[i].name + "': out of memory\n";
      ok = false;
    }
    if (!signalled)
      designed[i].set_value();
    if (run.done)
      run.done(static_cast<int>(i), ok);
  });

  cycle_outcome_t out;
  bool ok = true;
  for (size_t i = 0; i < n; i++) {
    out.messages += refusals[i] + outs[i].messages;
    out.summary += outs[i].summary;
    if (!refusals[i].empty() || !outs[i].ok) {
      out.refused.push_back(c.channels[i].name);
      ok = false;
    }
  }
  std::vector<atomic_file_t *> files;
  for (channel_output_t &o : outs)
    for (atomic_file_t &f : o.files)
      files.push_back(&f);
  atomic_file_t manifest_file;
  const std::string manifest_path = run.dir + "/cycle.json";
  if (ok) {
    cycle_manifest_t m;
    m.program = run.program;
    m.program_version = accu_version();
    if (run.description != nullptr) {
      m.description_name = manifest_relative(run.description, manifest_path);
      m.description_sha256 = sha256_hex(description.description_bytes);
    }
    for (const cycle_event_t &e : c.events)
      m.events.push_back({e.name, e.ms});
    m.length_ms = c.end_ms;
    for (size_t i = 0; i < n; i++) {
      const cycle_channel_t &ch = c.channels[i];
      const design_played_t &p = outs[i].played;
      m.channels.push_back({ch.name,
                            ch.master >= 0 ? c.channels[static_cast<size_t>(ch.master)].name : "",
                            ch.name + channel_file_suffix[CHANNEL_MANIFEST],
                            outs[i].manifest_sha256, p.measured, p.largest, p.within});
    }
    const std::string json = cycle_manifest_json(m);
    FILE *to = nullptr;
    if (ok && (!atomic_open(&manifest_file, manifest_path.c_str()) ||
               (to = atomic_stream(&manifest_file)) == nullptr ||
               fwrite(json.data(), 1, json.size(), to) != json.size())) {
      out.messages += std::string(run.program) + ": cannot write " + manifest_path + ": " +
                      atomic_error(manifest_file.err != 0 ? manifest_file.err : errno) + "\n";
      ok = false;
    }
    files.push_back(&manifest_file);
    if (ok) {
      out.summary += manifest_path + ": " + std::to_string(n) + " channels, " +
                     std::to_string(c.end_ms) + " ms each, a record at each of " +
                     std::to_string(c.events.size()) + " events in every channel\n";
    }
  }
  if (ok) {
    int failed = atomic_commit_all(files.data(), static_cast<int>(files.size()));
    if (failed >= 0) {
      out.messages += std::string(run.program) + ": cannot write " +
                      files[static_cast<size_t>(failed)]->target + ": " +
                      atomic_error(files[static_cast<size_t>(failed)]->err) + "\n";
      ok = false;
    }
  } else {
    for (atomic_file_t *f : files)
      atomic_abort(f);
  }
  out.ok = ok;
  return out;
}
