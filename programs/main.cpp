// travok: converts the quadratic polynomials of a file into the parameter
// sets of an accumulating function generator.
#include "travok.h"
#include "fmt.h"

int main(int argc, char *argv[]) {
  output_init();
  parse_arg(argc, argv);
  int rc = proc_file(data_g.file);
  bool written = output_flush();
  travok::diag_flush(); // the last lines of standard error
  return rc == 0 && written ? 0 : 1;
}
