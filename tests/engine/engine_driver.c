/* Drives the engine from the command line, for comparison with the model:
 *   engine_driver [--minimax] SIGN RANGE VALUE_MAX PREC CORR MAXSTEP MINSTEP TMIN TMAX A B C
 * SIGN is SIGNED or UNSIGNED, PREC ZERO or ROUND, CORR AORB, AANDB or NONE,
 * MAXSTEP and MINSTEP step counts (1000 ... 32000). The engine's lines go to
 * stderr; the dump of the object, or "rc=N" when accu_poly refuses, to stdout.
 * With --minimax the closest parameter sets are chosen, and stdout has a line
 * per fragment instead, "a b c max min | a b c": the chosen set and its
 * greatest and least deviation over every step in accumulator units
 * (valuecd, uvaluecd), and the default set, as values (a << shift_a,
 * b << shift_b, c as the interface reads it), or "refused" for a default
 * that accu_poly refuses.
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

static long long value_of(int16_t field, int shift) {
  return (long long)((unsigned long long)(long long)field << shift);
}

/* Digitizes with `choice`; the sets as "a b c" per fragment (with the
 * closest sets' figures), their count, or minus the code of a refusal. */
static int sets(accu_choice_e choice, const double *v, char lines[][128]) {
  accu_poly_t *poly = NULL;
  int n = 0;
  accu_choice_set(&accu, choice);
  accu_ret_e rc = accu_poly(&accu, v[2], v[3], v[4], v[5], v[6], &poly, &n);
  if (rc != ACCU_RET_OK)
    return -(int)rc;
  for (int i = 0; i < n; i++) {
    long long c =
        accu.sign_type == ACCU_UNSIGNED ? (long long)(uint32_t)poly[i].c : (long long)poly[i].c;
    int k = snprintf(lines[i], sizeof lines[i], "%lld %lld %lld",
                     value_of(poly[i].a, poly[i].shift_a), value_of(poly[i].b, poly[i].shift_b), c);
    if (choice == ACCU_CHOICE_MINIMAX)
      snprintf(lines[i] + k, sizeof lines[i] - (size_t)k, " %lld %lld", (long long)poly[i].valuecd,
               (long long)(int64_t)poly[i].uvaluecd);
  }
  return n;
}

int main(int argc, char *argv[]) {
  static const char *const signs[] = {"SIGNED", "UNSIGNED"};
  static const char *const precs[] = {"ZERO", "ROUND"};
  static const char *const corrs[] = {"AORB", "AANDB", "NONE"};
  static char chosen[ACCU_MAX_POLYS][128], plain[ACCU_MAX_POLYS][128];
  double v[7];
  accu_poly_t *poly = NULL;
  int n = 0;
  accu_ret_e rc;

  int minimax = argc > 1 && strcmp(argv[1], "--minimax") == 0;
  argv += minimax;
  argc -= minimax;
  if (argc != 13) {
    fprintf(stderr, "usage: engine_driver [--minimax] SIGN RANGE VALUE_MAX PREC CORR MAXSTEP "
                    "MINSTEP TMIN TMAX A B C\n");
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
  if (minimax) {
    accu_diag_set(ACCU_DIAG_NONE, NULL, NULL);
    n = sets(ACCU_CHOICE_MINIMAX, v, chosen);
    if (n < 0) {
      printf("rc=%d\n", -n);
      return 0;
    }
    /* the default refuses a record whose set wraps between the fragment ends */
    int m = sets(ACCU_CHOICE_DEFAULT, v, plain);
    for (int i = 0; i < n; i++)
      printf("%s | %s\n", chosen[i], m < 0 ? "refused" : plain[i]);
    return 0;
  }
  rc = accu_poly(&accu, v[2], v[3], v[4], v[5], v[6], &poly, &n);
  if (rc != ACCU_RET_OK) {
    printf("rc=%d\n", (int)rc);
    return 0;
  }
  accu_dump(stdout, &accu);
  return 0;
}
