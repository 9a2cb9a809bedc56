// Deviation search: folds the fragments' corrected end-value deviations into
// running extremes that the caller keeps across polynomials.
#include "accu_internal.h"
#include "diag.h"

using namespace travok;

// Each search moves *dev only outward, up for the maximum and down for the minimum, so the caller
// must seed it before the first polynomial; a poly_no of 0 leaves it unchanged.
int accu_find_max_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev) {
  if (diag_off()) {
    for (int i = 0; i < poly_no; i++)
      if (poly[i].deviation1cd > *dev)
        *dev = poly[i].deviation1cd;
    return 0;
  }
  // Same fold as above, with each fragment's deviation printed before it is compared.
  for (int i = 0; i < poly_no; i++) {
    char *p = put(diag_begin(), "poly(");
    p = put_dec(p, i);
    p = put(p, "): corrected dev=");
    p = put_hex64(p, poly[i].deviation1cd);
    p = put(p, ", f=");
    p = put_g(p, poly[i].deviationcf);
    p = put(p, "\n");
    diag_end(p);
    if (poly[i].deviation1cd > *dev)
      *dev = poly[i].deviation1cd;
  }
  diag_release();
  return 0;
}

// Starting from *dev = -5, deviations -3, -9, -9 leave -9, written once because ties fail the
// strict comparison.
int accu_find_min_deviation(const accu_poly_t *poly, int poly_no, int64_t *dev) {
  for (int i = 0; i < poly_no; i++)
    if (poly[i].deviation1cd < *dev)
      *dev = poly[i].deviation1cd;
  return 0;
}
