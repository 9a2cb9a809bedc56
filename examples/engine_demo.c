/* A C program driving the digitizer engine: one polynomial, its parameter
 * sets on stdout. The engine's progress lines go to stderr. */
#include <stdio.h>
#include <string.h>

#include "travokDR.h"

/* The engine object holds 2048 fragment records: keep it off the stack. */
static accu_data_t accu;

int main(void) {
  accu_poly_t *frag = NULL;
  int n = 0;
  accu_ret_e rc;

  memset(&accu, 0, sizeof accu);
  /* A bipolar interface of +-10 units, values up to the full range. */
  rc = accu_init(&accu, 10.0, 10.0, ACCU_SIGNED);
  if (rc != ACCU_RET_OK) {
    fprintf(stderr, "accu_init: %s\n", accu_strerror(rc));
    return 1;
  }
  accu_maxstep_set(&accu, ACCU_STEP_16000);

  /* value(t) = 1000 t^2 + 0.5 t - 2 over 16 ms. */
  rc = accu_poly(&accu, 0.0, 0.016, 1000.0, 0.5, -2.0, &frag, &n);
  if (rc != ACCU_RET_OK) {
    fprintf(stderr, "accu_poly: %s\n", accu_strerror(rc));
    return 1;
  }
  for (int i = 0; i < n; i++)
    printf("a=0x%04X shift_a=%d b=0x%04X shift_b=%d c=0x%08X steps=%d\n",
           (unsigned)(unsigned short)frag[i].a, frag[i].shift_a,
           (unsigned)(unsigned short)frag[i].b, frag[i].shift_b, (unsigned)frag[i].c,
           (int)frag[i].stepnumber);
  return 0;
}
