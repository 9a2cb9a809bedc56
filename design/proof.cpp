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

// The key that decides where a segment's curve goes, whose line a refusal
// of piece `p` names: the target of a ramp, the coefficients of a
// polynomial, the point of a table that the piece's leg leads to (or, for a
// value at `t_ms` from the segment's start, the point there), and for the
// approximated kinds the key that sets the size of what is beyond. A value
// beyond a bound is where `to` puts it; how fast it gets there is the
// duration's or tau's.
std::string deciding_key(const design_segment_t &s, design_error_kind_e kind, int64_t from_ms,
                         int64_t t_ms) {
  switch (s.kind) {
  case KIND_PLATEAU:
    return "duration";
  case KIND_RAMP:
    return "to";
  case KIND_POLYNOMIAL:
    return "coefficients";
  case KIND_SINE:
    return "amplitude";
  case KIND_S_CURVE:
    return kind == DESIGN_ERR_LIMIT_VALUE ? "to" : "duration";
  case KIND_EXPONENTIAL:
    return kind == DESIGN_ERR_LIMIT_VALUE ? "to" : "tau";
  case KIND_TABLE:
    break;
  }
  // A value is at a point; a slope is its leg's, named by the point it leads
  // to (the first point beyond the piece's start).
  for (size_t i = 0; i < s.points.size(); i++) {
    int64_t ms = 0, below = 0, above = 0;
    grid_ms(s.points[i].t, &ms, &below, &above);
    if (kind == DESIGN_ERR_LIMIT_VALUE ? ms >= t_ms : ms > from_ms)
      return "points[" + std::to_string(i) + "]";
  }
  return "points[" + std::to_string(s.points.size() - 1) + "]";
}

// Piece `p` of segment `segment` (starting at `segment_k0` ms) beyond a
// limit at `t` s from the piece's start.
design_error_t beyond(const design_description_t &d, design_error_kind_e kind, int segment,
                      int64_t segment_k0, const design_piece_t &p, const std::string &what,
                      const std::string &unit, double t, double value,
                      const std::string &limit_name, double limit) {
  const design_segment_t &s = d.segments[static_cast<size_t>(segment)];
  int64_t t_ms = p.k0 - segment_k0 + (t > 0 ? p.k1 - p.k0 : 0);
  const std::string key = deciding_key(s, kind, p.k0 - segment_k0, t_ms);
  double at = seconds_of(p.k0) + t;
  std::string text = what + " " + num(value) + " " + unit + " at t=" + num(at) + " s is beyond " +
                     limit_name + " " + num(limit) + " " + unit;
  // Where the segment's own target is outside the bounds, that is why.
  if (kind == DESIGN_ERR_LIMIT_VALUE) {
    bool upper = value > limit;
    auto outside = [&](double v) { return upper ? v > limit : v < limit; };
    if (s.kind == KIND_TABLE && key.rfind("points[", 0) == 0) {
      const design_point_t &pt =
          s.points[static_cast<size_t>(std::stoul(key.substr(std::string("points[").size())))];
      if (outside(pt.value))
        text += ": the point [" + num(pt.t) + ", " + num(pt.value) + "] itself is beyond it";
    } else if (key == "to" && outside(s.to)) {
      text += ": the target itself, 'to' = " + num(s.to) + " " + unit + ", is beyond it";
    }
  }
  design_error_t e = fail(d, kind, segment, key, key_line(s, key), text, value, limit);
  e.time = at;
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
    const int64_t segment_k0 = next < r->pieces.size() ? r->pieces[next].k0 : 0;
    for (; next < r->pieces.size() && r->pieces[next].segment == seg; next++) {
      const design_piece_t &p = r->pieces[next];
      piece_extremes_t x;
      piece_extremes(p, d.load, &x);
      auto refuse = [&](design_error_kind_e kind, const std::string &what, const std::string &unit,
                        const extreme_t &at, const std::string &limit_name, double limit) {
        return beyond(d, kind, seg, segment_k0, p, what, unit, at.t, at.value, limit_name, limit);
      };
      if (x.low.value < d.lower)
        return refuse(DESIGN_ERR_LIMIT_VALUE, "the value", u, x.low, "the lower bound", d.lower);
      if (x.high.value > d.upper)
        return refuse(DESIGN_ERR_LIMIT_VALUE, "the value", u, x.high, "the upper bound", d.upper);
      if (!(std::fabs(x.rate.value) <= l.rate))
        return refuse(DESIGN_ERR_LIMIT_RATE, "the rate", u + "/s", x.rate, "the rate limit",
                      l.rate);
      // A ramp's pieces that slow it down are held to its deceleration.
      bool slowing = s.kind == KIND_RAMP && p.a * (s.to - rep.v0) < 0;
      double acc_limit = slowing ? l.deceleration : l.acceleration;
      if (!(std::fabs(x.acceleration) <= acc_limit))
        return refuse(DESIGN_ERR_LIMIT_ACCELERATION, "the acceleration", u + "/s^2",
                      {x.acceleration, 0.0},
                      slowing ? "the deceleration limit" : "the acceleration limit", acc_limit);
      if (!(std::fabs(x.voltage.value) <= l.voltage))
        return refuse(DESIGN_ERR_LIMIT_VOLTAGE, "the load's voltage", "V", x.voltage, "the limit",
                      l.voltage);
      rep.peak_rate = std::fmax(rep.peak_rate, std::fabs(x.rate.value));
      rep.peak_acceleration = std::fmax(rep.peak_acceleration, std::fabs(x.acceleration));
      rep.peak_voltage = std::fmax(rep.peak_voltage, std::fabs(x.voltage.value));
    }
    r->peak_voltage = std::fmax(r->peak_voltage, rep.peak_voltage);
  }
  return {};
}

} // namespace design_detail
