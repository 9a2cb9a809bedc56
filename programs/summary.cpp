// travok --summary: one short report at the end instead of the trace.
#include "travok.h"

#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The lines that say why the conversion stopped, as one.
std::string one_line(std::string text) {
  // Trailing newlines go first, so that the loop below doesn't turn them into a dangling "; ":
  // "a\nb\n" ends as "a; b".
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  for (size_t at; (at = text.find('\n')) != std::string::npos;)
    text.replace(at, 1, "; ");
  return text;
}

} // namespace

// Sets up the checker alone, with an empty sink, no tolerance (-1) and no exhaustive walk; the
// other fields keep their member initialisers, so a used summary isn't cleared by this call.
void summary_init(run_summary_t *s) {
  checker_init(&s->checker, checker_sink_t{}, -1, 0);
}

// The status changes even without a summary; with one, `why` replaces the text gathered so far.
void summary_stopped(run_summary_t *s, convert_result_t *result, const std::string &why) {
  result->status = CONVERT_STOPPED;
  if (s != nullptr)
    s->failure = why;
}

void write_summary(FILE *to, run_summary_t *s, const char *file, const convert_result_t &result,
                   const char *output, bool written, int write_error) {
  checker_t &c = s->checker;
  // Closes the checker's account before its figures are read below.
  checker_finish(&c);
  fprintf(to, "travok: %s: %d records, %lld fragments converted\n", file, c.records, c.fragments);
  if (!s->converter.empty())
    fprintf(to, "%s\n", s->converter.c_str());
  // The limits supply the range divided by here: a deviation of 0.00002 in a range of 10 gives 2
  // ppm.
  if (c.records > 0 && s->has_limits) {
    fprintf(to,
            "largest deviation %g (%g ppm of the range %g)\n  at line %d, fragment %d, t=%g s\n"
            "largest hand-over %g\n",
            c.max_abs_dev, c.max_abs_dev / s->limits.range * 1e6, s->limits.range, c.line_at_max,
            c.fragment_at_max, c.t_min_at_max + c.t_at_max, c.max_handover);
  }
  // Where the generator plays the records otherwise than the file times
  // them (a gap, a length it rounds), as travok-check says it.
  if (c.timeline_started)
    fprintf(to, "%s\n", checker_timeline_line(c).c_str());
  std::string where = output != nullptr ? output : "standard output";
  std::string outcome;
  // The order decides what is reported: with `written` false the write error hides a refusal, so a
  // refusal shows only when `written` is true. One without a recorded reason falls through to the
  // gathered messages.
  if (result.status == CONVERT_DONE && written) {
    outcome = "converted; record lines " + std::string(output != nullptr ? "in " : "on ") + where;
    if (s->manifest != nullptr)
      outcome += std::string(", manifest in ") + s->manifest;
  } else if (!written) {
    outcome = "stopped: cannot write " + where + ": " + atomic_error(write_error);
  } else if (result.status == CONVERT_REFUSED && s->refusal.reason != ACCU_REFUSAL_NONE) {
    const accu_refusal_t &why = s->refusal;
    outcome = "refused: line " + std::to_string(result.line) + ": " + accu_strerror(why.code) +
              ": " + accu_refusal_text(why.reason) + refusal_place(why);
  } else {
    outcome = "stopped: " + one_line(s->failure);
  }
  // Added for a named output file only, after any outcome but a complete one; the manifest shares
  // the records' fate.
  if (output != nullptr && !(result.status == CONVERT_DONE && written))
    outcome += "; " + where + (s->manifest != nullptr ? std::string(" and ") + s->manifest : "") +
               " not written";
  fprintf(to, "outcome: %s\n", outcome.c_str());
}
