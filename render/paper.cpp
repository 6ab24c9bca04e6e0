/*
 * Turns text into page measures in points and checks the settings and tags that go with them. Both
 * parsers read numbers through Split, which reports a missing unit as 0 so that each caller can
 * choose its own default. They write their result only on success. The two Problem functions
 * return a message instead, empty when nothing is wrong. No state is kept between calls.
 */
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
  // strtod would skip leading blanks and take a sign, so both are refused before it runs.
  if (text.empty() || text[0] == '+' || text[0] == '-' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old error would fail a good
  // number.
  errno = 0;
  *number = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan"; isfinite refuses them.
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
  // H is settled first because W borrows its unit: "210x297mm" gives both 72 / 25.4, about 595 by
  // 842 points, while "8.5x11" falls to inches, 612 by 792.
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
  // Written as a negated range so that a NaN side fails too.
  if (!(setup.width >= 72 && setup.height >= 72 && setup.width <= 7200 && setup.height <= 7200))
    return "the paper takes sides from 1 to 100 inches";
  if (!(setup.margin >= 0) || 2 * setup.margin >= std::min(setup.width, setup.height))
    return "the margins leave no room on the paper";
  if (setup.dpi < 10 || setup.dpi > 1200) return "the pictures take 10 to 1200 pixels an inch";
  // The sides are doubles, so nothing is truncated: 7200 points at 300 dpi gives exactly 30000 and
  // passes.
  if (setup.dpi * std::max(setup.width, setup.height) / 72 > 30000)
    return "the pictures would be over 30000 pixels on a side";
  return {};
}

std::string LanguageTagProblem(const std::string& tag) {
  // Subtags of 1 to 8 letters or digits, the first of letters.
  size_t subtag = 0;
  bool first = true;
  // Runs one step past the last character, so the end closes a subtag as a hyphen does; "", "en-"
  // and "en--US" all fail on an empty one.
  for (size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-') {
      if (subtag == 0 || subtag > 8) return "not a language tag (en, de-CH, ...): " + tag;
      subtag = 0;
      first = false;
      continue;
    }
    const auto c = static_cast<unsigned char>(tag[i]);
    if (c >= 0x80 || !(std::isalpha(c) || (!first && std::isdigit(c))))
      return "not a language tag (en, de-CH, ...): " + tag;
    ++subtag;
  }
  return {};
}

std::string CodePageLanguage(const std::string& codePageName) {
  // The countries' code pages and their euro variants (1140 to 1149).
  static constexpr struct {
    int page, euro;
    const char* language;
  } kPages[] = {
      {273, 1141, "de"},  // Germany, Austria
      {280, 1144, "it"},  // Italy
      {284, 1145, "es"},  // Spain, Latin America
      {285, 1146, "en-GB"},
      {297, 1147, "fr"},  // France
      {871, 1149, "is"},  // Iceland
  };
  const size_t digits = codePageName.find_first_of("0123456789");
  if (digits == std::string::npos) return kDefaultLanguage;
  // Leading zeros drop out: "IBM-037" gives 37, which has no row and falls to the default.
  const int number = std::atoi(codePageName.c_str() + digits);
  for (const auto& row : kPages)
    if (number == row.page || number == row.euro) return row.language;
  return kDefaultLanguage;
}

}  // namespace dcafft::host
