#include "render/paper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace dcafft::host {
namespace {

// The number and its unit's size in points; unit 0 when none was given.
bool Split(const std::string& text, double* number, double* unit) {
  if (text.empty() || text[0] == '+' || text[0] == '-' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char* end = nullptr;
  errno = 0;
  *number = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || !std::isfinite(*number)) return false;
  const std::string suffix(end);
  if (suffix.empty()) *unit = 0;
  else if (suffix == "in") *unit = 72;
  else if (suffix == "mm") *unit = 72 / 25.4;
  else if (suffix == "cm") *unit = 72 / 2.54;
  else if (suffix == "pt") *unit = 1;
  else return false;
  return true;
}

}  // namespace

bool ParseLength(const std::string& text, double* points) {
  double number = 0, unit = 0;
  if (!Split(text, &number, &unit)) return false;
  *points = number * (unit == 0 ? 72 : unit);
  return true;
}

bool ParsePaper(const std::string& text, PageSetup* setup) {
  if (text == "letter") {
    setup->width = 612;
    setup->height = 792;
    return true;
  }
  if (text == "a4") {
    setup->width = 210 * 72 / 25.4;
    setup->height = 297 * 72 / 25.4;
    return true;
  }
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  double w = 0, wUnit = 0, h = 0, hUnit = 0;
  if (!Split(text.substr(0, x), &w, &wUnit) || !Split(text.substr(x + 1), &h, &hUnit)) return false;
  if (hUnit == 0) hUnit = 72;
  if (wUnit == 0) wUnit = hUnit;
  w *= wUnit;
  h *= hUnit;
  if (w < 72 || h < 72 || w > 7200 || h > 7200) return false;
  setup->width = w;
  setup->height = h;
  return true;
}

std::string PageSetupProblem(const PageSetup& setup) {
  if (!(setup.width >= 72 && setup.height >= 72 && setup.width <= 7200 && setup.height <= 7200))
    return "the paper takes sides from 1 to 100 inches";
  if (!(setup.margin >= 0) || 2 * setup.margin >= std::min(setup.width, setup.height))
    return "the margins leave no room on the paper";
  if (setup.dpi < 10 || setup.dpi > 1200) return "the pictures take 10 to 1200 pixels an inch";
  if (setup.dpi * std::max(setup.width, setup.height) / 72 > 30000)
    return "the pictures would be over 30000 pixels on a side";
  return {};
}

}  // namespace dcafft::host
