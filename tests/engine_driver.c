/* Drives the engine from the command line, for comparison with the model:
 *   engine_driver SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP TMIN TMAX A B C
 * SIGN is SIGNED or UNSIGNED, PREC ZERO or ROUND, CORR AORB, AANDB or NONE,
 * MAXSTEP and MINSTEP step counts (1000 ... 32000). The engine's lines go to
 * stderr; the dump of the object, or "rc=N" when accu_poly refuses, to stdout.
 * Written in C: it also shows that the public header serves a C program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "travokDR.h"

static accu_data_t accu;

static unsigned pick(const char *arg, const char *const *names, unsigned n, unsigned first) {
  for (unsigned i = 0; i < n; i++)
    if (strcmp(arg, names[i]) == 0)
      return first + i;
  fprintf(stderr, "unknown word: %s\n", arg);
  exit(2);
}

/* Steps per fragment to step tag; an unknown count gives a tag the setters refuse. */
static unsigned step_tag(const char *arg) {
  static const long steps[] = {250, 500, 1000, 2000, 4000, 8000, 16000, 32000};
  long n = strtol(arg, NULL, 10);
  for (unsigned i = 0; i < 8; i++)
    if (steps[i] == n)
      return i;
  return 0xFFFFFFFFu;
}

int main(int argc, char *argv[]) {
  static const char *const signs[] = {"SIGNED", "UNSIGNED"};
  static const char *const precs[] = {"ZERO", "ROUND"};
  static const char *const corrs[] = {"AORB", "AANDB", "NONE"};
  double v[7];
  accu_poly_t *poly = NULL;
  int n = 0;
  accu_ret_e rc;

  if (argc != 13) {
    fprintf(stderr, "usage: engine_driver SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP "
                    "TMIN TMAX A B C\n");
    return 2;
  }
  for (int i = 0; i < 7; i++)
    v[i] = strtod(argv[i < 2 ? 2 + i : 6 + i], NULL);
  memset(&accu, 0, sizeof accu);
  accu_init(&accu, v[0], v[1], (accu_sign_e)pick(argv[1], signs, 2, ACCU_SIGNED));
  accu_prec_set(&accu, (accu_prec_type_e)pick(argv[4], precs, 2, ACCU_PREC_ZERO));
  accu_corr_set(&accu, (accu_corr_type_e)pick(argv[5], corrs, 3, ACCU_CORR_AORB));
  accu_maxstep_set(&accu, (accu_step_e)step_tag(argv[6]));
  accu_minstep_set(&accu, (accu_step_e)step_tag(argv[7]));
  rc = accu_poly(&accu, v[2], v[3], v[4], v[5], v[6], &poly, &n);
  if (rc != ACCU_RET_OK) {
    printf("rc=%d\n", (int)rc);
    return 0;
  }
  accu_dump(stdout, &accu);
  return 0;
}
