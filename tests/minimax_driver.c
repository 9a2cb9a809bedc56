/* Drives the closest-set choice from the command line, for the exact brute
 * force of the model:
 *   minimax_driver SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP TMIN TMAX A B C
 * as engine_driver takes them. Prints per fragment the chosen set as values,
 * "a b c" (a = a << shift_a, b = b << shift_b, c as the interface reads it),
 * then the default set the same way, each line "chosen | default"; or
 * "rc=N" when accu_poly refuses. Written in C, against the public header. */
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

static unsigned step_tag(const char *arg) {
  static const long steps[] = {250, 500, 1000, 2000, 4000, 8000, 16000, 32000};
  long n = strtol(arg, NULL, 10);
  for (unsigned i = 0; i < 8; i++)
    if (steps[i] == n)
      return i;
  return 0xFFFFFFFFu;
}

static long long value_of(int16_t field, int shift) {
  return (long long)((unsigned long long)(long long)field << shift);
}

/* Digitizes with `choice` and prints the sets, "a b c" per fragment. */
static int run(accu_choice_e choice, accu_sign_e sign, const double *v, char lines[][96]) {
  accu_poly_t *poly = NULL;
  int n = 0;
  accu_choice_set(&accu, choice);
  accu_ret_e rc = accu_poly(&accu, v[2], v[3], v[4], v[5], v[6], &poly, &n);
  if (rc != ACCU_RET_OK)
    return -(int)rc;
  for (int i = 0; i < n; i++) {
    long long c = sign == ACCU_UNSIGNED ? (long long)(uint32_t)poly[i].c : (long long)poly[i].c;
    snprintf(lines[i], sizeof lines[i], "%lld %lld %lld", value_of(poly[i].a, poly[i].shift_a),
             value_of(poly[i].b, poly[i].shift_b), c);
  }
  return n;
}

int main(int argc, char *argv[]) {
  static const char *const signs[] = {"SIGNED", "UNSIGNED"};
  static const char *const precs[] = {"ZERO", "ROUND"};
  static const char *const corrs[] = {"AORB", "AANDB", "NONE"};
  static char chosen[ACCU_MAX_POLYS][96], plain[ACCU_MAX_POLYS][96];
  double v[7];

  if (argc != 13) {
    fprintf(stderr, "usage: minimax_driver SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP "
                    "TMIN TMAX A B C\n");
    return 2;
  }
  for (int i = 0; i < 7; i++)
    v[i] = strtod(argv[i < 2 ? 2 + i : 6 + i], NULL);
  accu_sign_e sign = (accu_sign_e)pick(argv[1], signs, 2, ACCU_SIGNED);
  memset(&accu, 0, sizeof accu);
  accu_diag_set(ACCU_DIAG_NONE, NULL, NULL);
  accu_init(&accu, v[0], v[1], sign);
  accu_prec_set(&accu, (accu_prec_type_e)pick(argv[4], precs, 2, ACCU_PREC_ZERO));
  accu_corr_set(&accu, (accu_corr_type_e)pick(argv[5], corrs, 3, ACCU_CORR_AORB));
  accu_maxstep_set(&accu, (accu_step_e)step_tag(argv[6]));
  accu_minstep_set(&accu, (accu_step_e)step_tag(argv[7]));
  int n = run(ACCU_CHOICE_MINIMAX, sign, v, chosen);
  if (n < 0) {
    printf("rc=%d\n", -n);
    return 0;
  }
  /* the default refuses a record whose set wraps between the fragment ends */
  int m = run(ACCU_CHOICE_DEFAULT, sign, v, plain);
  for (int i = 0; i < n; i++)
    printf("%s | %s\n", chosen[i], m < 0 ? "refused" : plain[i]);
  return 0;
}
