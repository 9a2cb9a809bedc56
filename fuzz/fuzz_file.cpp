// Fuzz harness: the whole processing of a polynomial file, under every set of
// run settings the command line can produce; and where the reading stops at
// text that is not a record, the line it names.
//
// Input: two settings bytes, then the file's bytes.
//   byte 0, bit 0: -t UNSIGNED        bit 3: -s (microsecond-based units)
//           bit 1: -z (truncate)      bit 4: -d (decimal record lines)
//           bit 2: -n (no correction) bits 5-7: -i, index into 32,16,8,4,2,1;
//                                     6 and 7: --minimax with -i 32 and -i 1
//   byte 1, bits 0-3: -m, bits 4-7: -r, each an index into `limits`
//           (index 0 and every negative entry: the default from the file).
#include "travok.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

const accu_step_e intervals[6] = {ACCU_STEP_32000, ACCU_STEP_16000, ACCU_STEP_8000,
                                  ACCU_STEP_4000,  ACCU_STEP_2000,  ACCU_STEP_1000};

// Values -m and -r can take (strtod accepts "nan", "inf", "-0", "4e-324" ...).
const double limits[16] = {
    -1.0,
    10.0,
    90.0,
    1.0,
    100.0,
    0.0,
    -0.0,
    1e-12, // the engine's lower limit: refused
    1.5e-12,
    1e300,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::denorm_min(),
    1e6,
    -std::numeric_limits<double>::infinity(),
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The engine and the front end write several lines per fragment. stdout
  // goes to /dev/null. stderr cannot be reopened the same way: freopen()
  // keeps the FILE object, and libFuzzer prints its statistics and reports
  // through that same object, so they would be lost. Instead the `stderr`
  // that the code under test reads now names a fully buffered stream on
  // /dev/null; libFuzzer and the sanitizers keep descriptor 2.
  if (std::freopen("/dev/null", "w", stdout) == nullptr)
    std::abort();
  FILE *sink = std::fopen("/dev/null", "w");
  if (sink == nullptr)
    std::abort();
  stderr = sink;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const uint8_t s0 = data[0];
  const uint8_t s1 = data[1];

  gl_data settings{};
  settings.sign = (s0 & 1) != 0 ? ACCU_UNSIGNED : ACCU_SIGNED;
  settings.prec = (s0 & 2) != 0 ? ACCU_PREC_ZERO : ACCU_PREC_ROUND;
  settings.corr = (s0 & 4) != 0 ? ACCU_CORR_NONE : ACCU_CORR_AANDB;
  settings.scaleSI = (s0 & 8) != 0 ? 1 : 0;
  settings.format = (s0 & 16) != 0 ? RECORD_DEC : RECORD_HEX;
  const int interval = s0 >> 5;
  settings.intervall = interval < 6 ? intervals[interval] : intervals[(interval - 6) * 5];
  settings.choice = interval < 6 ? ACCU_CHOICE_DEFAULT : ACCU_CHOICE_MINIMAX;
  settings.maxv = limits[s1 & 0xF];
  settings.range = limits[s1 >> 4];

  // A copy of exactly the file's length, so that a read past it is caught.
  // An empty file still needs a valid buffer address.
  std::vector<char> text(data + 2, data + size);
  static char empty[1];
  FILE *fp = fmemopen(text.empty() ? empty : text.data(), text.size(), "r");
  if (fp == nullptr)
    std::abort();
  const convert_result_t result = proc_stream(fp, "fuzz.txt", settings);
  std::fclose(fp);
  // Done, a refused input or an engine code; the stream was open and
  // /dev/null takes every write.
  bool refused =
      result.status == CONVERT_REFUSED && result.code > ACCU_RET_OK && result.code < ACCU_RET_MAX;
  if (!(result.status == CONVERT_DONE || result.status == CONVERT_BAD_INPUT || refused))
    __builtin_trap();

  // Where the text stops being a record, the line named is one of the
  // file's, and its text stands on that line.
  fp = fmemopen(text.empty() ? empty : text.data(), text.size(), "r");
  if (fp == nullptr)
    std::abort();
  static polyfile_t pf;
  polyfile_status_e st = polyfile_read(&pf, fp, "fuzz.txt", default_settings(), {});
  std::fclose(fp);
  if (st == POLYFILE_NOT_A_RECORD || st == POLYFILE_LOST_WORD) {
    std::string all(text.begin(), text.end());
    size_t begin = 0;
    int line_no = 1;
    for (size_t nl; line_no < pf.stop_line && (nl = all.find('\n', begin)) != std::string::npos;
         line_no++)
      begin = nl + 1;
    if (pf.stop_line < 1 || line_no != pf.stop_line || pf.stop_text.empty())
      __builtin_trap();
    std::string line = all.substr(begin, all.find('\n', begin) - begin);
    if (pf.stop_text.size() < reader_kept_max && line.find(pf.stop_text) == std::string::npos)
      __builtin_trap();
    if (polyfile_problem(&pf, st).rfind("line " + std::to_string(pf.stop_line) + ": ", 0) != 0)
      __builtin_trap();
  }
  return 0;
}
