// Record output: one line of seven fields per fragment.
#include "travok.h"
#include "fmt.h"

using namespace travok;

namespace {

// "0X%04hX %3d 0X%04hX %3d 0X%08X %d %d\n": a and b as their 16-bit
// patterns, c as its 32-bit pattern, shifts at least three wide.
char *hex_line_any(char *p, const accu_poly_t *f) {
  p = put(p, "0X");
  p = put_hex(p, static_cast<uint16_t>(f->a), 4);
  p = put(p, " ");
  p = put_dec_w3(p, f->shift_a);
  p = put(p, " 0X");
  p = put_hex(p, static_cast<uint16_t>(f->b), 4);
  p = put(p, " ");
  p = put_dec_w3(p, f->shift_b);
  p = put(p, " 0X");
  p = put_hex(p, static_cast<uint32_t>(f->c), 8);
  p = put(p, " ");
  p = put_dec(p, f->stepnumber);
  p = put(p, " ");
  p = put_dec(p, f->frequency);
  return put(p, "\n");
}

// The same line. Shifts below 100 and one-digit tags (every line the engine
// makes) give each field its narrowest width, so the line has fixed
// positions: a template with the fields stored into it.
char *hex_line(char *p, const accu_poly_t *f) {
  auto narrow = [](int v, int limit) { return v >= 0 && v < limit; };
  if (!(narrow(f->shift_a, 100) && narrow(f->shift_b, 100) && narrow(f->stepnumber, 10) &&
        narrow(f->frequency, 10)))
    return hex_line_any(p, f);
  static constexpr char layout[] = "0XAAAA sss 0XBBBB sss 0XCCCCCCCC s f\n";
  std::memcpy(p, layout, sizeof layout - 1);
  put_hex(p + 2, static_cast<uint16_t>(f->a), 4);
  put_dec_w3(p + 7, f->shift_a);
  put_hex(p + 13, static_cast<uint16_t>(f->b), 4);
  put_dec_w3(p + 18, f->shift_b);
  put_hex(p + 24, static_cast<uint32_t>(f->c), 8);
  p[33] = static_cast<char>('0' + f->stepnumber);
  p[35] = static_cast<char>('0' + f->frequency);
  return p + sizeof layout - 1;
}

// "%hd %d %hd %d %d %d %d\n": every field as a signed decimal.
char *dec_line(char *p, const accu_poly_t *f) {
  p = put_dec(p, f->a);
  p = put(p, " ");
  p = put_dec(p, f->shift_a);
  p = put(p, " ");
  p = put_dec(p, f->b);
  p = put(p, " ");
  p = put_dec(p, f->shift_b);
  p = put(p, " ");
  p = put_dec(p, f->c);
  p = put(p, " ");
  p = put_dec(p, f->stepnumber);
  p = put(p, " ");
  p = put_dec(p, f->frequency);
  return put(p, "\n");
}

} // namespace

int poly_lines(char **p, const char *limit, const accu_poly_t *poly, int n) {
  // One loop per format, each with its line function inlined.
  char *q = *p;
  int i = 0;
  if (data_g.format == dec_format)
    for (; i < n && q < limit; i++)
      q = dec_line(q, &poly[i]);
  else
    for (; i < n && q < limit; i++)
      q = hex_line(q, &poly[i]);
  *p = q;
  return i;
}

int poly_out(FILE *outstream, const accu_poly_t *poly, int poly_no) {
  if (poly == nullptr)
    return -1;
  // Lines are gathered in a block and written together.
  char block[8192];
  for (int done = 0; done < poly_no;) {
    char *p = block;
    done += poly_lines(&p, block + sizeof block - FMT_LINE_MAX, poly + done, poly_no - done);
    emit(outstream, block, p);
  }
  return 0;
}
