// Every limit proven on the curve as written: for each quadratic piece,
// with the very doubles of its record, where its extremes lie.
#include "design_internal.h"

#include <cmath>
#include <limits>

using namespace design_detail;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void consider(extreme_t *low, extreme_t *high, double v, double t) {
  if (v < low->value)
    *low = {v, t};
  if (v > high->value)
    *high = {v, t};
}

double voltage(const design_load_t &load, const design_piece_t &p, double t) {
  return load.resistance * design_value_at(p.c, p.b, p.a, t) +
         load.inductance * design_rate_at(p.b, p.a, t);
}

// The limits a segment's pieces are proven against.
struct limits_t {
  double rate, acceleration, deceleration, voltage;
};

limits_t limits_of(const design_description_t &d, const design_segment_t &s) {
  limits_t l{std::isnan(d.rate) ? inf : d.rate, std::isnan(d.acceleration) ? inf : d.acceleration,
             0.0, d.load.present ? d.load.voltage : inf};
  if (s.kind == KIND_RAMP) {
    if (!std::isnan(s.rate))
      l.rate = s.rate;
    if (!std::isnan(s.acceleration))
      l.acceleration = s.acceleration;
  }
  l.deceleration =
      s.kind == KIND_RAMP && !std::isnan(s.deceleration) ? s.deceleration : l.acceleration;
  return l;
}

design_error_t beyond(const design_description_t &d, design_error_kind_e kind, int segment,
                      const std::string &what, const std::string &unit, double t, double value,
                      const std::string &limit_name, double limit) {
  design_error_t e = fail(d, kind, segment, "", d.segments[static_cast<size_t>(segment)].line,
                          what + " " + num(value) + " " + unit + " at t=" + num(t) +
                              " s is beyond " + limit_name + " " + num(limit) + " " + unit);
  e.time = t;
  e.value = value;
  e.limit = limit;
  return e;
}

} // namespace

namespace design_detail {

void piece_extremes(const design_piece_t &p, const design_load_t &load, piece_extremes_t *x) {
  double T = seconds_of(p.k1 - p.k0);
  x->low = {inf, 0};
  x->high = {-inf, 0};
  consider(&x->low, &x->high, p.c, 0.0);
  consider(&x->low, &x->high, design_value_at(p.c, p.b, p.a, T), T);
  if (p.a != 0) {
    double tv = -p.b / (2.0 * p.a);
    if (tv > 0 && tv < T)
      consider(&x->low, &x->high, design_value_at(p.c, p.b, p.a, tv), tv);
  }
  double r0 = p.b, r1 = design_rate_at(p.b, p.a, T);
  x->rate = std::fabs(r1) > std::fabs(r0) ? extreme_t{r1, T} : extreme_t{r0, 0.0};
  x->acceleration = 2.0 * p.a;
  x->voltage = {0.0, 0.0};
  if (!load.present)
    return;
  // R q + L q' = (R c + L b) + (R b + 2 L a) t + R a t^2.
  extreme_t vlow{inf, 0}, vhigh{-inf, 0};
  consider(&vlow, &vhigh, voltage(load, p, 0.0), 0.0);
  consider(&vlow, &vhigh, voltage(load, p, T), T);
  if (load.resistance * p.a != 0) {
    double tv =
        -(load.resistance * p.b + 2.0 * load.inductance * p.a) / (2.0 * load.resistance * p.a);
    if (tv > 0 && tv < T)
      consider(&vlow, &vhigh, voltage(load, p, tv), tv);
  }
  x->voltage = std::fabs(vlow.value) > std::fabs(vhigh.value) ? vlow : vhigh;
}

design_error_t prove(const design_description_t &d, design_result_t *r) {
  const std::string u = unit_of(d);
  size_t next = 0;
  for (size_t i = 0; i < r->segments.size(); i++) {
    const design_segment_t &s = d.segments[i];
    design_segment_report_t &rep = r->segments[i];
    int seg = static_cast<int>(i);
    limits_t l = limits_of(d, s);
    rep.rate_limit = std::isinf(l.rate) ? NAN : l.rate;
    rep.acceleration_limit =
        std::isinf(l.acceleration) ? NAN : std::fmax(l.acceleration, l.deceleration);
    rep.voltage_limit = d.load.present ? d.load.voltage : NAN;
    rep.peak_rate = 0;
    rep.peak_acceleration = 0;
    rep.peak_voltage = 0;
    for (; next < r->pieces.size() && r->pieces[next].segment == seg; next++) {
      const design_piece_t &p = r->pieces[next];
      double t0 = seconds_of(p.k0);
      piece_extremes_t x;
      piece_extremes(p, d.load, &x);
      if (x.low.value < d.lower)
        return beyond(d, DESIGN_ERR_LIMIT_VALUE, seg, "the value", u, t0 + x.low.t, x.low.value,
                      "the lower bound", d.lower);
      if (x.high.value > d.upper)
        return beyond(d, DESIGN_ERR_LIMIT_VALUE, seg, "the value", u, t0 + x.high.t, x.high.value,
                      "the upper bound", d.upper);
      if (!(std::fabs(x.rate.value) <= l.rate))
        return beyond(d, DESIGN_ERR_LIMIT_RATE, seg, "the rate", u + "/s", t0 + x.rate.t,
                      x.rate.value, "the rate limit", l.rate);
      // A ramp's pieces that slow it down are held to its deceleration.
      bool slowing = s.kind == KIND_RAMP && p.a * (s.to - rep.v0) < 0;
      double acc_limit = slowing ? l.deceleration : l.acceleration;
      if (!(std::fabs(x.acceleration) <= acc_limit))
        return beyond(d, DESIGN_ERR_LIMIT_ACCELERATION, seg, "the acceleration", u + "/s^2", t0,
                      x.acceleration, slowing ? "the deceleration limit" : "the acceleration limit",
                      acc_limit);
      if (!(std::fabs(x.voltage.value) <= l.voltage))
        return beyond(d, DESIGN_ERR_LIMIT_VOLTAGE, seg, "the load's voltage", "V", t0 + x.voltage.t,
                      x.voltage.value, "the limit", l.voltage);
      rep.peak_rate = std::fmax(rep.peak_rate, std::fabs(x.rate.value));
      rep.peak_acceleration = std::fmax(rep.peak_acceleration, std::fabs(x.acceleration));
      rep.peak_voltage = std::fmax(rep.peak_voltage, std::fabs(x.voltage.value));
    }
    r->peak_voltage = std::fmax(r->peak_voltage, rep.peak_voltage);
  }
  return {};
}

} // namespace design_detail
