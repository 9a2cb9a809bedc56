// Record output: one line of seven fields per fragment.
#include "record_lines.h"

#include "fmt.h"

using namespace travok;

const char hex_format[] = "0X%04hX %3d 0X%04hX %3d 0X%08X %d %d\n";
const char dec_format[] = "%hd %d %hd %d %d %d %d\n";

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

// "%3d " of 0..99 in a word, the first character lowest.
struct w3_words_t {
  uint32_t word[100];
};
constexpr w3_words_t make_w3_words() {
  w3_words_t t{};
  for (uint32_t v = 0; v < 100; v++) {
    uint32_t tens = v < 10 ? ' ' : '0' + v / 10;
    t.word[v] = ' ' | tens << 8 | ('0' + v % 10) << 16 | uint32_t{' '} << 24;
  }
  return t;
}
constexpr w3_words_t w3_words = make_w3_words();

// The same line. Shifts below 100 and one-digit tags (every line the engine
// makes) give each field its narrowest width, so the line has fixed
// positions: a template with the fields stored into it. The hexadecimal
// digits of a, b and c come from one conversion of the three side by side.
char *hex_line(char *p, const accu_poly_t *f) {
  auto narrow = [](int v, int limit) {
    return static_cast<unsigned>(v) < static_cast<unsigned>(limit);
  };
  if (!(narrow(f->shift_a, 100) && narrow(f->shift_b, 100) && narrow(f->stepnumber, 10) &&
        narrow(f->frequency, 10)))
    return hex_line_any(p, f);
  static constexpr char layout[] = "0XAAAA sss 0XBBBB sss 0XCCCCCCCC s f\n";
  std::memcpy(p, layout, sizeof layout - 1);
  char digits[16];
  put_hex16_digits(digits, uint64_t{static_cast<uint16_t>(f->a)} << 48 |
                               uint64_t{static_cast<uint16_t>(f->b)} << 32 |
                               static_cast<uint32_t>(f->c));
  std::memcpy(p + 2, digits, 4);
  store_word4(p + 7, w3_words.word[f->shift_a]);
  std::memcpy(p + 13, digits + 4, 4);
  store_word4(p + 18, w3_words.word[f->shift_b]);
  std::memcpy(p + 24, digits + 8, 8);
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

int poly_lines(char **p, const char *limit, const accu_poly_t *poly, int n,
               record_format_e format) {
  // One loop per format, each with its line function inlined.
  char *q = *p;
  int i = 0;
  if (format == RECORD_DEC)
    for (; i < n && q < limit; i++)
      q = dec_line(q, &poly[i]);
  else
    for (; i < n && q < limit; i++)
      q = hex_line(q, &poly[i]);
  *p = q;
  return i;
}

accu_poly_t fragment_of(const accu_params_t &params) {
  accu_poly_t f{};
  f.a = params.a;
  f.shift_a = params.shift_a;
  f.b = params.b;
  f.shift_b = params.shift_b;
  f.c = params.c;
  f.stepnumber = params.stepnumber;
  f.frequency = params.frequency;
  return f;
}

int poly_out(FILE *outstream, const accu_poly_t *poly, int poly_no, record_format_e format) {
  if (poly == nullptr)
    return -1;
  // Lines are gathered in a block and written together.
  char block[8192];
  for (int done = 0; done < poly_no;) {
    char *p = block;
    done +=
        poly_lines(&p, block + sizeof block - RECORD_LINE_MAX, poly + done, poly_no - done, format);
    fwrite(block, 1, static_cast<size_t>(p - block), outstream);
  }
  return 0;
}

namespace {

// One field of a record line: the characters up to the next blank.
struct fields_t {
  const char *p;
  const char *end;

  // Runs of blanks separate fields; none may stand first or last.
  bool next(const char **b, const char **e) {
    if (p == end)
      return false;
    *b = p;
    while (p < end && *p != ' ')
      p++;
    *e = p;
    while (p < end && *p == ' ')
      p++;
    return *e > *b && (p < end || *(p - 1) != ' ');
  }
};

bool hex_digits(const char *b, const char *e, size_t digits, uint32_t *v) {
  if (static_cast<size_t>(e - b) != digits + 2 || b[0] != '0' || (b[1] != 'X' && b[1] != 'x'))
    return false;
  uint32_t x = 0;
  for (const char *q = b + 2; q < e; q++) {
    int d = *q >= '0' && *q <= '9'   ? *q - '0'
            : *q >= 'A' && *q <= 'F' ? *q - 'A' + 10
            : *q >= 'a' && *q <= 'f' ? *q - 'a' + 10
                                     : -1;
    if (d < 0)
      return false;
    x = x << 4 | static_cast<uint32_t>(d);
  }
  *v = x;
  return true;
}

bool decimal(const char *b, const char *e, long lo, long hi, long *v) {
  long x = 0;
  bool neg = b < e && *b == '-';
  const char *q = b + (neg ? 1 : 0);
  if (q == e || e - q > 11)
    return false;
  for (; q < e; q++) {
    if (*q < '0' || *q > '9')
      return false;
    x = x * 10 + (*q - '0');
  }
  x = neg ? -x : x;
  if (x < lo || x > hi)
    return false;
  *v = x;
  return true;
}

} // namespace

const char *parse_record_line(const char *line, size_t len, accu_params_t *params) {
  fields_t f{line, line + len};
  const char *b[7], *e[7];
  for (int k = 0; k < 7; k++)
    if (!f.next(&b[k], &e[k]))
      return "not seven fields separated by blanks";
  if (f.p != f.end)
    return "more than seven fields";
  bool hex = len >= 2 && line[0] == '0' && (line[1] == 'X' || line[1] == 'x');
  long v[7];
  if (hex) {
    uint32_t a, bb, c;
    if (!hex_digits(b[0], e[0], 4, &a) || !hex_digits(b[2], e[2], 4, &bb) ||
        !hex_digits(b[4], e[4], 8, &c))
      return "a, b or c is not 0X and 4, 4 or 8 hexadecimal digits";
    v[0] = static_cast<int16_t>(a);
    v[2] = static_cast<int16_t>(bb);
    v[4] = static_cast<int32_t>(c);
  } else if (!decimal(b[0], e[0], INT16_MIN, INT16_MAX, &v[0]) ||
             !decimal(b[2], e[2], INT16_MIN, INT16_MAX, &v[2]) ||
             !decimal(b[4], e[4], INT32_MIN, INT32_MAX, &v[4])) {
    return "a, b or c is no decimal number of its width";
  }
  if (!decimal(b[1], e[1], 0, 48, &v[1]) || !decimal(b[3], e[3], 0, 48, &v[3]))
    return "a shift is not 0 to 48";
  if (!decimal(b[5], e[5], 0, 7, &v[5]) || !decimal(b[6], e[6], 0, 7, &v[6]))
    return "a step or frequency tag is not 0 to 7";
  params->a = static_cast<int16_t>(v[0]);
  params->shift_a = static_cast<int>(v[1]);
  params->b = static_cast<int16_t>(v[2]);
  params->shift_b = static_cast<int>(v[3]);
  params->c = static_cast<int32_t>(v[4]);
  params->stepnumber = static_cast<int8_t>(v[5]);
  params->frequency = static_cast<int8_t>(v[6]);
  return nullptr;
}
