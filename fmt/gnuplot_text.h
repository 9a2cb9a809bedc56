// What every gnuplot script of the programs shares: the picture a file name
// asks for, the terminal line that draws it, and text as a gnuplot string.
// travok-check's script and the design library's are built with these.
#ifndef TRAVOK_GNUPLOT_TEXT_H
#define TRAVOK_GNUPLOT_TEXT_H

#include <cstring>
#include <string>
#include <strings.h>

namespace travok {

// The picture a file name asks for by its ending, in any case.
enum plot_format_e { PLOT_NONE, PLOT_SVG, PLOT_PNG, PLOT_PDF };

inline plot_format_e plot_format_of(const char *path) {
  size_t n = strlen(path);
  if (n < 4)
    return PLOT_NONE;
  const char *ending = path + n - 4;
  return strcasecmp(ending, ".svg") == 0   ? PLOT_SVG
         : strcasecmp(ending, ".png") == 0 ? PLOT_PNG
         : strcasecmp(ending, ".pdf") == 0 ? PLOT_PDF
                                           : PLOT_NONE;
}

// The terminal line of a picture `width` x `height` pixels with a 10 point
// sans font. A PDF page gets the same proportions, text and lines
// included: 100 pixels are an inch of the page; the raster terminals draw
// a point of text as a pixel (10 points: 10 pixels, 7.2 points of the
// page), and pdfcairo's own text and lines are half of what its options
// say unless scaled (fontscale 1, linewidth 2: the PNG's, looked at side
// by side).
inline std::string gnuplot_terminal(plot_format_e format, int width, int height) {
  std::string w = std::to_string(width), h = std::to_string(height);
  switch (format) {
  case PLOT_PNG:
    return "set terminal pngcairo size " + w + "," + h + " font 'sans,10'\n";
  case PLOT_PDF:
    return "set terminal pdfcairo size " + std::to_string(width / 100.0) + "in," +
           std::to_string(height / 100.0) + "in font 'sans,7.2' fontscale 1 linewidth 2\n";
  default:
    return "set terminal svg size " + w + "," + h + " font 'sans,10' background rgb 'white'\n";
  }
}

// A text as a gnuplot string in single quotes, where nothing is substituted
// and a quote is written twice; a line break would end the command, so
// control characters become '?'. Shown with noenhanced, every character
// stands as written.
inline std::string gnuplot_quoted(const std::string &text) {
  std::string q = "'";
  for (char ch : text) {
    if (ch == '\'')
      q += "''";
    else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      q += '?';
    else
      q += ch;
  }
  return q + "'";
}

} // namespace travok

#endif
