// The part of the lower bounds (1) that depends on a sub-grid's steps and
// shifts alone: M, its inverse and the Fourier-Motzkin pairs per choice of
// axes, kept per thread.
#include "closest/geometry.h"

namespace travok::closest {

const geometry_t::axes_t &geometry_t::axes_of(int in, int out, int mid) {
  axes_t &ax = axes[in][out == (in + 1) % 3 ? 0 : 1];
  if (ax.done)
    return ax;
  ax.npairs = 0;
  for (int k = 0; k < 3; k++)
    for (int l = k + 1; l < 3; l++) {
      double lam = M[l][in], mu = M[k][in];
      if (lam == 0 || mu == 0)
        continue;
      auto &p = ax.pairs[ax.npairs++];
      p.k = k;
      p.l = l;
      p.lam = lam;
      p.mu = mu;
      p.nv1 = lam * M[k][out] - mu * M[l][out];
      p.D = lam * M[k][mid] - mu * M[l][mid];
      p.R = std::fabs(lam) + std::fabs(mu);
      p.wD = p.D != 0 ? 1 / p.D : 0;
    }
  for (int k = 0; k < 3; k++) {
    ax.w_mid[k] = M[k][mid] != 0 ? 1 / M[k][mid] : 0;
    ax.w_in[k] = M[k][in] != 0 ? 1 / M[k][in] : 0;
  }
  // lam, orthogonal to the middle and inner columns: in a plane lam . u
  // = lam . c(zo) whatever x and y; each 2x2 minor of 30-bit entries is
  // exact
  for (int k = 0; k < 3; k++) {
    int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    ax.lam[k] = M[k1][mid] * M[k2][in] - M[k2][mid] * M[k1][in];
  }
  ax.lam_norm = std::fabs(ax.lam[0]) + std::fabs(ax.lam[1]) + std::fabs(ax.lam[2]);
  ax.lam_cv1 = ax.lam[0] * M[0][out] + ax.lam[1] * M[1][out] + ax.lam[2] * M[2][out];
  // the two rows whose minor (the third lam) is largest solve for x
  ax.piv = 0;
  for (int k = 1; k < 3; k++)
    if (std::fabs(ax.lam[k]) > std::fabs(ax.lam[ax.piv]))
      ax.piv = k;
  ax.done = true;
  return ax;
}

namespace {

// The last few geometries this thread took; zero (empty) to begin with.
thread_local geometry_t geometry_kept[4];
thread_local unsigned geometry_next;

} // namespace

geometry_t &geometry_of(int N, int m, int64_t hm, int64_t hN, grid_t grid) {
  for (geometry_t &x : geometry_kept)
    if (x.N == N && x.sa == grid.sa && x.sb == grid.sb)
      return x;
  geometry_t &geo = geometry_kept[geometry_next++ % 4];
  geo.N = N;
  geo.sa = grid.sa;
  geo.sb = grid.sb;
  double step_b = pow2(grid.sb), step_a = pow2(grid.sa);
  double(&M)[3][3] = geo.M;
  for (int k = 0; k < 3; k++)
    M[k][0] = -two32;
  M[0][1] = 0;
  M[0][2] = 0;
  M[1][1] = -step_b * m;
  M[1][2] = -step_a * static_cast<double>(hm);
  M[2][1] = -step_b * N;
  M[2][2] = -step_a * static_cast<double>(hN);
  // M^-1 by cofactors; each cofactor of 30-bit entries is exact
  double cof[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cof[i][j] = M[i1][j1] * M[i2][j2] - M[i1][j2] * M[i2][j1];
    }
  double det = M[0][0] * cof[0][0] + M[0][1] * cof[0][1] + M[0][2] * cof[0][2];
  for (int x = 0; x < 3; x++) {
    geo.width[x] = 0;
    for (int k = 0; k < 3; k++) {
      geo.inv[k][x] = cof[k][x] / det;
      geo.width[x] += std::fabs(geo.inv[k][x]);
    }
  }
  for (auto &row : geo.axes)
    for (auto &ax : row)
      ax.done = false;
  return geo;
}

} // namespace travok::closest
