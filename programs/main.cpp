// travok: converts the quadratic polynomials of a file into the parameter
// sets of an accumulating function generator.
#include "travok.h"

int main(int argc, char *argv[]) {
  output_init();
  parse_arg(argc, argv);
  int rc = proc_file(data_g.file);
  if (!output_flush())
    return 1;
  return rc == 0 ? 0 : 1;
}
