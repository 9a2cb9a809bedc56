// travok: converts the quadratic polynomials of a file into the parameter
// sets of an accumulating function generator.
#include "output.h"
#include "travok.h"

int main(int argc, char *argv[]) {
  parse_arg(argc, argv);
  output_init();
  convert_result_t result = proc_file(data_g.file, data_g);
  bool written = output_finish();
  return result.status == CONVERT_DONE && written ? 0 : 1;
}
