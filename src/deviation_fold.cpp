// The deviation folds: the fragments' corrected end-value deviations folded
// into running extremes that the caller keeps across polynomials.
#include "accu_internal.h"
#include "diag.h"

using namespace travok;

int accu_find_max_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev) {
  if (diag_off()) {
    for (int i = 0; i < poly_no; i++)
      if (poly[i].deviation1cd > *dev)
        *dev = poly[i].deviation1cd;
    return 0;
  }
  for (int i = 0; i < poly_no; i++) {
    diag_line("poly(", i, "): corrected dev=", hex64_t{poly[i].deviation1cd},
              ", f=", poly[i].deviationcf, "\n");
    if (poly[i].deviation1cd > *dev)
      *dev = poly[i].deviation1cd;
  }
  diag_release();
  return 0;
}

int accu_find_min_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev) {
  for (int i = 0; i < poly_no; i++)
    if (poly[i].deviation1cd < *dev)
      *dev = poly[i].deviation1cd;
  return 0;
}
