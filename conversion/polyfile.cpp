// Polynomial file reading: the header with the limits it gives, and the
// records.
#include "polyfile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// "<two words> : <number>". A line that does not match refuses the file:
// bounds taken from a broken header would set a meaningless range.
polyfile_status_e read_bound(polyfile_t *pf, double *bound, polyfile_status_e mismatch) {
  errno = 0;
  if (fscanf(pf->fp, "%*s%*s : %lf\n", bound) == 1)
    return POLYFILE_OK;
  return ferror(pf->fp) ? POLYFILE_READ_FAILED : mismatch;
}

} // namespace

void polyfile_init(polyfile_t *pf, FILE *fp, const char *path, bool si) {
  pf->fp = fp;
  pf->path = path;
  pf->line = 0;
  pf->si = si;
  pf->at_end = false;
  // The reader takes over after the header, which fscanf reads.
  reader_init(&pf->reader, fp);
}

polyfile_status_e polyfile_header(polyfile_t *pf, const conversion_settings_t &settings,
                                  file_limits_t *limits) {
  double minv = 0.0, maxv = 0.0;
  polyfile_status_e st = read_bound(pf, &minv, POLYFILE_BAD_BOUND_1);
  if (st != POLYFILE_OK)
    return st;
  pf->line = 1;
  st = read_bound(pf, &maxv, POLYFILE_BAD_BOUND_2);
  if (st != POLYFILE_OK)
    return st;
  pf->line = 2;
  *limits = derive_limits(minv, maxv, settings);
  return POLYFILE_OK;
}

file_limits_t derive_limits(double minv, double maxv, const conversion_settings_t &settings) {
  // Limits the settings leave open derive from the upper bound alone.
  file_limits_t l{minv, maxv, settings.value_max, settings.range, ACCU_RET_OK};
  if (l.range < 0)
    l.range = std::fabs(maxv) + std::fabs(maxv) / 100.0;
  if (l.value_max < 0) {
    l.value_max = std::fabs(maxv) + std::fabs(maxv) / 101.0;
    if (settings.value_max_within_range && l.value_max > l.range)
      l.value_max = l.range;
  }
  l.check = accu_limits_check(l.range, l.value_max, settings.sign);
  return l;
}

polyfile_status_e polyfile_skip_word(polyfile_t *pf) {
  int consumed = -1;
  errno = 0;
  if (fscanf(pf->fp, "%*s%n\n", &consumed) >= 0 && consumed >= 0) {
    pf->line = 3;
    return POLYFILE_OK;
  }
  return ferror(pf->fp) ? POLYFILE_READ_FAILED : POLYFILE_BAD_WORD;
}

polyfile_status_e polyfile_next(polyfile_t *pf, poly_record_t *rec) {
  // A record starts right where the previous read stopped, after the white
  // space behind its trailing word: nothing left there is the clean end.
  double v[5];
  int no = EOF;
  errno = 0;
  pf->at_end = reader_at_end(&pf->reader);
  if (!pf->at_end)
    no = read_record(&pf->reader, v);
  if (no < 5) {
    if (ferror(pf->fp))
      return POLYFILE_READ_FAILED;
    return pf->at_end ? POLYFILE_END : POLYFILE_NOT_A_RECORD;
  }
  // The word after a record's bracket is required where another record
  // follows; where it was lost, the skip took the next record for it. Both
  // records would be lost from what the generator plays, so reading stops
  // at the first, as at text that is not a record.
  if (pf->reader.word_is_record)
    return POLYFILE_LOST_WORD;
  pf->line++;
  rec->line = pf->line;
  rec->tmin = v[0];
  rec->tmax = v[1];
  rec->C = v[2];
  rec->B = v[3];
  rec->A = v[4];
  if (pf->si) {
    // Microsecond-based units to seconds, in this order; C stays.
    rec->A = rec->A * 1e12;
    rec->B = rec->B * 1e6;
    rec->tmin = rec->tmin / 1e6;
    rec->tmax = rec->tmax / 1e6;
  }
  return POLYFILE_OK;
}

std::string polyfile_problem(const polyfile_t *pf, polyfile_status_e st, int err) {
  std::string path = pf->path;
  switch (st) {
  case POLYFILE_BAD_BOUND_1:
  case POLYFILE_BAD_BOUND_2:
    return "invalid header in line " + std::to_string(st == POLYFILE_BAD_BOUND_1 ? 1 : 2) + " of " +
           path + ": expected two words, a colon and a number\n";
  case POLYFILE_BAD_WORD:
    return "invalid header in line 3 of " + path + ": expected one word\n";
  case POLYFILE_READ_FAILED:
    return "error reading " + path + ", " + strerror(err) + "\n";
  case POLYFILE_LOST_WORD:
    return "the record in line " + std::to_string(pf->line + 1) + " of " + path +
           " lost its word: the record after it stands where the word must, and would be "
           "skipped\n";
  default:
    return "";
  }
}

bool path_marks_si(const char *path) {
  return strstr(path, "nonsi.") != nullptr;
}
