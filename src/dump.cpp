// Diagnostic dump of a whole engine object. Not on any hot path: it prints
// with the C library directly.
#include "accu_internal.h"

#include <cinttypes>
#include <cmath>

using namespace travok;

namespace {

// Four values fill the five lines, in the order target, reached, reached without its lower half,
// deviation; the last line is plain text. The decimals are signed in both modes, so an unsigned
// 2^63 shows as -9223372036854775808.
const char *const digitized_block = "value1-digitized-64-bit-precision    =%" PRId64 "\n"
                                    "value1-digitized-16-bit-precision    =%" PRId64 "\n"
                                    "value1-digitized-16-bit-precision(32)=%" PRId64 "\n"
                                    "value1-digitized-deviation           =%016" PRIX64 "\n"
                                    "value1-digitized-deviation           =--------\n";

// The third figure keeps only the upper 32 bits: reached 0x180000000 prints as 6442450944, then as
// 4294967296. A deviation of -1 prints as sixteen F digits.
void print_block(FILE *stream, int64_t target, uint64_t reached, int64_t deviation) {
  fprintf(stream, digitized_block, target, static_cast<int64_t>(reached),
          static_cast<int64_t>(reached & upper_half), static_cast<uint64_t>(deviation));
}

// The tables are indexed by fields a caller can write; an index outside them
// prints as 0 instead of reading beyond.
int steps_of(int8_t stepnumber) {
  return stepnumber >= 0 && stepnumber < 8 ? accu_step[stepnumber] : 0;
}
double period_of(int8_t frequency) {
  return frequency >= 0 && frequency < 8 ? accu_step_sec[frequency] : 0.0;
}

} // namespace

int accu_dump(FILE *stream, const accu_data_t *accu) {
  static const char dashes55[] = "-------------------------------------------------------\n";
  // A sign_type that is neither signed nor unsigned takes the unsigned branches below.
  bool is_signed = accu->sign_type == ACCU_SIGNED;
  fputs(dashes55, stream);
  fputs("ACCU\n", stream);
  fputs(dashes55, stream);
  fprintf(stream, "Signedness=%s,range=%g,value_max=%g\n",
          accu->sign_type <= ACCU_UNSIGNED ? accu_signedness[accu->sign_type] : "INVALID",
          accu->range, accu->value_max);
  fprintf(stream, "Polynom: A=%g,B=%g,C=%g,tmin=%g,tmax=%g\n", accu->A, accu->B, accu->C,
          accu->t_min, accu->t_max);
  fprintf(stream, "Count of fragments: %d\n", accu->poly_no);
  fputs("----------------------\n", stream);

  // Relative deviations are taken against the span of the interface.
  double divisor = is_signed ? 2 * accu->range : accu->range;
  // The count line above shows poly_no as stored; only the loop is capped. After a refused
  // accu_poly(), fragments behind the refused one are listed too, though that call did not
  // digitize them.
  int count = accu->poly_no < ACCU_MAX_POLYS ? accu->poly_no : ACCU_MAX_POLYS;
  for (int i = 0; i < count; i++) {
    const accu_poly_t *poly = &accu->poly[i];
    fputs("-----------------\n", stream);
    fputs("Fragment data\n", stream);
    fprintf(stream, "Fragment No. %03d\n", i);
    // The casts to unsigned short keep a negative coefficient at four digits: -1 prints as FFFF.
    fprintf(stream, "a=%04hX,shifta=%d,b=%04hX,shiftb=%d,c=%0X,steps=%d,frequency=%g\n",
            static_cast<unsigned short>(poly->a), poly->shift_a,
            static_cast<unsigned short>(poly->b), poly->shift_b, static_cast<unsigned>(poly->c),
            steps_of(poly->stepnumber), period_of(poly->frequency));
    fprintf(stream, "step_sec=%g,t0=%g,t1=%g,value0=%g,value1=%g,A=%g,B=%g,C=%g\n", poly->step_sec,
            poly->t0, poly->t1, poly->value0, poly->value1, poly->A, poly->B, poly->C);
    if (is_signed)
      print_block(stream, poly->value1d, static_cast<uint64_t>(poly->valuedd), poly->deviation1dd);
    else
      print_block(stream, static_cast<int64_t>(poly->uvalue1d), poly->uvaluedd, poly->deviation1dd);
    // The correction and the closest-set choice overwrite a and b, so the fragment line shows the
    // final set, while the block above still describes the first reduction.
    if (accu->corr == ACCU_CORR_AANDB) {
      // The first line shows the fixed-point target, which the correction
      // leaves unchanged.
      fputs("corrected values\n", stream);
      if (is_signed)
        print_block(stream, poly->value1d, static_cast<uint64_t>(poly->valuecdd),
                    poly->deviation1cd);
      else
        print_block(stream, static_cast<int64_t>(poly->uvalue1d), poly->uvaluecdd,
                    poly->deviation1cd);
    }
    // deviationf also belongs to the first reduction, before any correction. With a signed range
    // of 10 the divisor is 20, so a deviation of 0.002 prints as 0.000100.
    fprintf(stream,
            "value1-double-64-bit-precision=%10f\nvalue1-double-16-bit-deviation=%10f\n"
            "value1-double-16-bit-rel-deviation=%10f\n",
            poly->value1, poly->deviationf, poly->deviationf / std::fabs(divisor));
  }
  // The result is 0 on every path; an output error shows only in the stream's own indicator,
  // through ferror().
  return 0;
}
