// Records held against their manifest (and their source, where it is
// there); see manifest.h. Apart from the manifest's making, which travok
// links: this holds lines against travok's own sets, which travok-check,
// travok-design and the Python module link and travok does not.
#include "manifest.h"

#include "manifest_internal.h"
#include "own_sets.h"
#include "record_lines.h"
#include "sha256.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace manifest_detail;

namespace {

// The other settings of one key that make exactly these records, if one
// does: a reading of records that are not the manifest's.
std::string other_reading(const manifest_t &m, const std::string &records_bytes,
                          const std::string &source_name, const std::string &source,
                          const std::string &records_sha) {
  // Candidates are tried in the order they are pushed and the first match is the one reported, so
  // the manifest's own converter, which can match only in the other layout, comes first.
  std::vector<std::pair<converter_profile_t, std::string>> tries;
  // Each candidate starts from a fresh copy of this profile, so changes do not pile up. Its
  // optional keys are dereferenced below without a test: the manifest must have them all resolved.
  const converter_profile_t base = m.converter;
  auto with = [&](auto change, std::string text) {
    converter_profile_t p = base;
    change(p);
    tries.push_back({p, std::move(text)});
  };
  // The manifest's own converter, in the other layout.
  with([](converter_profile_t &) {}, "the manifest's converter");
  // The ranges a file and a line tell: travok's own default of the file's
  // upper bound, and the one the sample's c gives.
  const double own = std::fabs(m.source.upper) + std::fabs(m.source.upper) / 100.0;
  // An upper bound of 10 gives a first candidate of 10.1, the magnitude plus one percent.
  std::vector<double> ranges{own};
  std::string line;
  accu_params_t params{};
  if (m.sample.present && line_text(records_bytes, m.sample.line, &line) &&
      parse_record_line(line.data(), line.size(), &params) == nullptr)
    for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED}) {
      // The same c implies a different range under each signedness, so both are worked out; one
      // that range_of_c() refuses is left out.
      double r = 0;
      if (range_of_c(params.c, m.sample.value, sign, &r))
        ranges.push_back(r);
    }
  // Range and signedness vary together: each range is tried with the manifest's signedness first,
  // then with the opposite one, whichever signedness it was derived for.
  for (bool is_signed : {*base.is_signed, !*base.is_signed})
    for (double range : ranges) {
      // This pair is the manifest's own converter, already first in the list. Exact comparison is
      // enough, as it only saves a repeated conversion.
      if (is_signed == *base.is_signed && range == *base.range)
        continue;
      with(
          [&](converter_profile_t &p) {
            p.is_signed = is_signed;
            p.range = range;
            // A smaller range pulls the largest allowed magnitude down with it; a larger one
            // leaves it alone. With value_max 10, range 5 gives 5 and range 20 keeps 10.
            p.value_max = std::fmin(*base.value_max, range);
          },
          std::string(is_signed != *base.is_signed
                          ? std::string("signed ") + (is_signed ? "true" : "false") + ", "
                          : "") +
              "range " + converter_number(range));
    }
  for (correction_e c : {CORRECTION_END, CORRECTION_NONE, CORRECTION_MINIMAX})
    if (c != *base.correction)
      with([&](converter_profile_t &p) { p.correction = c; },
           std::string("correction \"") + setting_name(correction_names, c) + "\"");
  with(
      [&](converter_profile_t &p) {
        p.rounding = *base.rounding == ACCU_PREC_ROUND ? ACCU_PREC_ZERO : ACCU_PREC_ROUND;
      },
      std::string("rounding \"") + (*base.rounding == ACCU_PREC_ROUND ? "truncate" : "round") +
          "\"");
  for (int ms : {32, 16, 8, 4, 2, 1})
    if (ms != *base.longest_ms)
      with([&](converter_profile_t &p) { p.longest_ms = ms; }, "longest_ms " + std::to_string(ms));
  // Every candidate costs a conversion of the whole source in each layout until one matches.
  // Comparing hashes means a reading is given only for records reproduced byte for byte.
  for (const auto &[profile, text] : tries) {
    std::string lines;
    conversion_settings_t s = converter_exact_settings(profile, m.source.microsecond_units);
    for (record_format_e layout : {RECORD_HEX, RECORD_DEC})
      if (travok_record_text(source_name, source, s, layout, &lines) &&
          sha256_hex(lines) == records_sha)
        return "they are travok's for " + text +
               (layout != m.records.layout ? std::string(", ") + layout_name(layout) : "");
  }
  // An empty text tells the caller that no candidate reproduces the records, and it then adds no
  // reading to its message.
  return "";
}

} // namespace

// Checks run from the converter through the records' hash and the source's hash to the full line
// check, and the first failure returns with the checks that held so far. source_name is
// dereferenced only where source_bytes is given, so the two must come together.
manifest_verdict_t manifest_verify(const manifest_t &m, const std::string &records_name,
                                   const std::string &records_bytes, const std::string *source_name,
                                   const std::string *source_bytes,
                                   const converter_profile_t *expected, checker_t *checker) {
  manifest_verdict_t v;
  // Every later judgement rests on hashes, so a library that cannot hash is reported as a
  // difference instead of letting the records pass.
  if (std::string why; !sha256_ready(&why)) {
    v.difference = "cannot hash " + records_name + " with libcrypto: " + why;
    return v;
  }
  const converter_profile_t &c = m.converter;
  std::string made_for =
      "range " + converter_number(*c.range) + ", signed " + (*c.is_signed ? "true" : "false");
  // This comes before any hash: records that match their manifest perfectly are still wrong for a
  // user whose converter differs.
  if (expected != nullptr) {
    std::string diff = converter_difference(c, *expected);
    if (!diff.empty()) {
      v.difference = records_name + " was made for another converter: " + diff +
                     (expected->source.empty() ? "" : " (" + expected->source + ")");
      return v;
    }
    v.checks.push_back("the manifest's converter is " + (expected->source.empty()
                                                             ? std::string("the one given")
                                                             : expected->source + "'s"));
  }

  const std::string sha = sha256_hex(records_bytes);
  const long long lines = count_lines(records_bytes);
  // From here the verdict is already a difference. The rest of the branch only gathers clues to
  // what the records are, appended to one message.
  if (sha != m.records.sha256) {
    std::string what = records_name + " is not the manifest's records: SHA-256 " + short_hash(sha) +
                       ", the manifest's " + short_hash(m.records.sha256);
    // With another number of lines, the sample's line number need not point at the same fragment,
    // so its c is compared only when the counts agree.
    if (lines != m.records.lines) {
      what += "; " + std::to_string(lines) + " lines, the manifest's " +
              std::to_string(m.records.lines) + " (another file or another fragmentation)";
    } else if (std::string line;
               m.sample.present && line_text(records_bytes, m.sample.line, &line)) {
      // A sample line that does not parse adds no clue, and the hash difference stands by itself.
      accu_params_t p{};
      if (parse_record_line(line.data(), line.size(), &p) == nullptr && p.c != m.sample.c) {
        // Far from the manifest's c: the line stands for the same value
        // on another interface.
        const double k = *c.is_signed ? 2147483648.0 : 4294967296.0;
        // c spans the range over 2^31 steps when signed and 2^32 when unsigned. The cast through
        // uint32_t reads the same bits as unsigned: -1 becomes 4294967295. On range 10, c =
        // 1073741824 is 5 signed but 2.5 unsigned.
        const double cv = *c.is_signed ? static_cast<double>(p.c)
                                       : static_cast<double>(static_cast<uint32_t>(p.c));
        const double value_there = cv * *c.range / k;
        // A value of 5 written for range 20 signed has c = 536870912, which reads as 2.5 on range
        // 10 signed, far beyond four steps. A smaller shift is left to the line comparison below.
        if (std::fabs(value_there - m.sample.value) > SAMPLE_C_SLACK * m.c_step) {
          std::string ranges;
          for (accu_sign_e sign : {ACCU_SIGNED, ACCU_UNSIGNED}) {
            double r = 0;
            if (range_of_c(p.c, m.sample.value, sign, &r))
              ranges += std::string(ranges.empty() ? "" : " or ") + "range " + converter_number(r) +
                        (sign == ACCU_SIGNED ? " signed" : " unsigned");
          }
          what += "; its line " + std::to_string(m.sample.line) + " starts at " +
                  converter_number(value_there) + " on the manifest's converter (" + made_for +
                  ") where the source has " + converter_number(m.sample.value) +
                  ": made for another range or signedness" +
                  (ranges.empty() ? "" : " (its c tells " + ranges + ")");
        }
      }
    }
    // Comparing with travok's own lines means something only for the very source the manifest
    // names; with any other source the lines would differ for that reason alone.
    if (source_bytes != nullptr && sha256_hex(*source_bytes) == m.source.sha256) {
      std::string own;
      if (travok_record_text(*source_name, *source_bytes, manifest_settings(m), m.records.layout,
                             &own)) {
        // The walk stops at the first differing line, which is enough to show the kind of
        // difference.
        for (long long n = 1;; n++) {
          std::string mine, theirs;
          // A missing line leaves its text empty, so the two flags are compared as well: an empty
          // last line against no line at all is a difference too.
          bool has_mine = line_text(own, n, &mine),
               has_theirs = line_text(records_bytes, n, &theirs);
          // Both can end without a differing line, as when only the final newline is missing. The
          // message then keeps just the hashes.
          if (!has_mine && !has_theirs)
            break;
          if (mine != theirs || has_mine != has_theirs) {
            what += "; line " + std::to_string(n) + " is '" + (has_theirs ? theirs : "") +
                    "' where travok writes '" + (has_mine ? mine : "") +
                    "' for the manifest's converter";
            break;
          }
        }
      }
      std::string reading = other_reading(m, records_bytes, *source_name, *source_bytes, sha);
      if (!reading.empty())
        what += "; " + reading;
    }
    v.difference = what;
    return v;
  }
  v.checks.push_back(records_name + ": SHA-256 and " + std::to_string(lines) +
                     " lines as the manifest's");

  // This returns with no difference, so ok() is true. A caller that needs the source verified must
  // look at source_checked too.
  if (source_bytes == nullptr) {
    v.checks.push_back("the source " + m.source.name +
                       " is not there: its hash, the lines against travok's own sets and the "
                       "figures are not checked");
    return v;
  }
  const std::string source_sha = sha256_hex(*source_bytes);
  if (source_sha != m.source.sha256 || source_bytes->size() != m.source.size) {
    v.difference = *source_name + " is not the manifest's source: SHA-256 " +
                   short_hash(source_sha) + ", " + std::to_string(source_bytes->size()) +
                   " bytes; the manifest's " + short_hash(m.source.sha256) + ", " +
                   std::to_string(m.source.size) + " bytes";
    return v;
  }
  v.checks.push_back(*source_name + ": SHA-256 and size as the manifest's");
  // Set once the source's hash and size match, and kept whatever the checker finds afterwards.
  v.source_checked = true;
  if (checker == nullptr)
    return v;

  // Both streams read the callers' strings in place, so the strings must outlive them; the
  // destructors close the streams on every return below.
  memory_stream_t src(*source_bytes), rec(records_bytes);
  accu_diag_set(ACCU_DIAG_NONE, nullptr, nullptr);
  int status = check_record_lines(src.fp, source_name->c_str(), rec.fp, records_name.c_str(),
                                  manifest_settings(m), checker);
  // Runs even after a failed check, and before the checker's status and figures are read.
  checker_finish(checker);
  // A check that broke off is kept apart from one that ran through and found fault, since its
  // figures would cover only part of the records.
  if (status != 0 || checker->failed) {
    v.difference = "the check of " + records_name + " against " + *source_name + " stopped";
    return v;
  }
  if (checker->status != CHECK_OK) {
    v.difference = records_name + " against " + *source_name +
                   " with the manifest's converter: " + check_status_name(checker->status);
    return v;
  }
  // The figures are made by the same check of the same sets: equal to the
  // last bit, or the manifest was not made of these files.
  auto figure = [&](const char *what, double found, double written) {
    // Only the first mismatch is kept, so the order of the calls below decides which figure is
    // named. A NaN compares unequal and so counts as a difference.
    if (v.difference.empty() && found != written)
      v.difference = std::string("the ") + what + " is " + converter_number(found) +
                     ", the manifest's " + converter_number(written);
  };
  figure("largest deviation", checker->max_abs_dev, m.deviation.largest);
  figure("largest hand-over", checker->max_handover, m.largest_handover);
  // Both lengths go through double to share the lambda, which is exact up to 2^53 ms.
  figure("timeline's length in ms", static_cast<double>(checker->played_ms),
         static_cast<double>(m.timeline.length_ms));
  if (checker->fragments != m.records.fragments && v.difference.empty())
    v.difference = std::to_string(checker->fragments) + " fragments, the manifest's " +
                   std::to_string(m.records.fragments);
  if (v.difference.empty())
    v.checks.push_back("every fragment held against travok's own sets for the manifest's "
                       "converter; the largest deviation, the largest hand-over and the "
                       "timeline as the manifest's");
  return v;
}
