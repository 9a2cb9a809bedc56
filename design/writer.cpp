// The texts a design is written as: the polynomial file travok reads (in
// the conversion library's writing of the format), and one CSV row per
// record.
#include "design_internal.h"

#include "polyfile.h"

using namespace design_detail;

std::string design_polyfile(const design_result_t &r) {
  std::string out;
  out.reserve(64 + r.records.size() * 96);
  polyfile_write_header(&out, r.lower, r.upper, "travok-design");
  for (const design_record_t &rec : r.records)
    polyfile_write_record(&out, rec.t_min, rec.t_max, rec.c, rec.b, rec.a, rec.word);
  return out;
}

std::string design_csv(const design_description_t &d, const design_result_t &r,
                       const design_window_t &window) {
  std::string out = "t_min,t_max,C,B,A,word,segment,kind,piece,value_start,value_end,rate_start,"
                    "rate_end,acceleration";
  out += d.load.present ? ",voltage_start,voltage_end\n" : "\n";
  // Appended field by field (a chain of + makes GCC 12 warn of overlapping
  // copies that are not there).
  auto field = [&out](const std::string &text, bool first = false) {
    if (!first)
      out += ',';
    out += text;
  };
  for (size_t i = 0; i < r.records.size(); i++) {
    const design_record_t &rec = r.records[i];
    const design_piece_t &p = r.pieces[i];
    if (!(rec.t_max >= window.from && rec.t_min <= window.to))
      continue;
    double v1 = piece_end_value(p), r1 = piece_end_rate(p);
    field(num(rec.t_min), true);
    for (double v : {rec.t_max, rec.c, rec.b, rec.a})
      field(num(v));
    field(rec.word);
    field(std::to_string(rec.segment + 1));
    field(design_kind_name(d.segments[static_cast<size_t>(rec.segment)].kind));
    field(std::to_string(rec.number));
    for (double v : {rec.c, v1, rec.b, r1, 2.0 * rec.a})
      field(num(v));
    if (d.load.present) {
      const design_load_t &l = d.load;
      field(num(l.resistance * rec.c + l.inductance * rec.b));
      field(num(l.resistance * v1 + l.inductance * r1));
    }
    out += '\n';
  }
  return out;
}
