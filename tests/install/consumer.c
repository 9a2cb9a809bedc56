/* Another project's C program using the declarations added in 1.2: the
 * limits test, the step period, the parameter set and curve of a fragment
 * with the check of it, and why a polynomial was refused. Built with and
 * without ACCU_STATIC_LINKING_ONLY; without it the buffer-holding tier must
 * stay out of sight. */
#include <stdio.h>
#include <string.h>

#include "travokDR.h"

#if defined(ACCU_DIAG_HOLD_MIN) != defined(ACCU_STATIC_LINKING_ONLY)
#error "the static-linking tier is declared exactly when it is asked for"
#endif

static accu_data_t accu;

int main(void) {
  accu_poly_t *frag = NULL;
  accu_params_t params;
  accu_curve_t curve;
  accu_check_t figures;
  accu_refusal_t why;
  int n = 0;

  printf("limits %d %d\n", (int)accu_limits_check(10.0, 20.0, ACCU_SIGNED),
         (int)accu_limits_check(10.0, 10.0, ACCU_UNSIGNED));
  printf("period %lld ns\n", (long long)accu_step_ns(ACCU_FREQ_KHZ_1000));

  memset(&accu, 0, sizeof accu);
  accu_diag_set(ACCU_DIAG_NONE, NULL, NULL);
  if (accu_init(&accu, 10.1, 10.099, ACCU_SIGNED) != ACCU_RET_OK)
    return 1;
  accu_maxstep_set(&accu, ACCU_STEP_32000);
  if (accu_poly(&accu, 0.0, 0.032, -42968.75, 1375.0, 0.0, &frag, &n) == ACCU_RET_OK)
    return 1;
  if (accu_refusal_of(&accu, &why) != ACCU_RET_OK)
    return 1;
  printf("refused %d: %s, fragment %d, t %.3f, value %.1f\n", (int)why.code,
         accu_refusal_text(why.reason), why.fragment, why.t, why.value);

  if (accu_poly(&accu, 0.0, 0.048, 1000.0, 0.5, -2.0, &frag, &n) != ACCU_RET_OK)
    return 1;
  if (accu_params_of(&frag[1], &params) != ACCU_RET_OK || accu_curve_of(&accu, 1, &curve) != 0 ||
      accu_check_fragment(&params, &curve, 0, &figures) != ACCU_RET_OK)
    return 1;
  printf("fragment 1 of %d from step %lld: %d steps, wraps %d\n", n, (long long)curve.start_step,
         figures.steps, figures.wraps);
  printf("null object %d %d\n", (int)accu_refusal_of(NULL, &why),
         (int)accu_params_of(NULL, &params));
  return 0;
}
