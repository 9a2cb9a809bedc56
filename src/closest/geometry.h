// The part of the lower bounds (1) that depends on a sub-grid's steps and
// shifts alone, kept per thread for the next fragments.
#ifndef TRAVOK_CLOSEST_GEOMETRY_H
#define TRAVOK_CLOSEST_GEOMETRY_H

#include "closest/problem.h"

namespace travok::closest {

// The part of (1) for a sub-grid that depends on its steps and shifts
// alone: M, its inverse (nine divisions) and, per choice of axes, the
// Fourier-Motzkin pairs and the reciprocals the planes use. A record's
// fragments mostly share steps and shifts, so each thread keeps the last
// few. Each figure is the same operations on the same operands as when it
// was taken anew, so every bound built from them is the same double.
struct geometry_t {
  int N, sa, sb;    // N = 0: empty (a thread's are zero to begin with)
  double M[3][3];   // (1) for the sub-grid, in units: exact (30-bit entries)
  double inv[3][3]; // M^-1, by cofactors
  double width[3];  // |row x of M^-1|_1
  struct axes_t {
    bool done;
    int npairs;
    struct {
      int k, l;
      double lam, mu, D, R, wD, nv1; // nv1: the pair's n, its outer coefficient
    } pairs[3];
    double w_mid[3], w_in[3], lam[3], lam_norm, lam_cv1;
    int piv;
  } axes[3][2]; // by the inner axis, and whether the outer is (in + 2) % 3

  // The Fourier-Motzkin pairs and reciprocals for the inner axis `in`, the
  // outer `out` and the middle `mid`, taken once per choice of axes.
  const axes_t &axes_of(int in, int out, int mid);
};

// The geometry of the sub-grid `grid` of fragments of N steps (m = N / 2,
// hm = m (m - 1) / 2, hN = N (N - 1) / 2): one this thread kept, or taken
// anew in place of the one kept longest.
geometry_t &geometry_of(int N, int m, int64_t hm, int64_t hN, grid_t grid);

} // namespace travok::closest

#endif
