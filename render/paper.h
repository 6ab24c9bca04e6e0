// Paper sizes and lengths as the command line gives them.
#pragma once

#include <string>

namespace dcafft::host {

// The paper the pages are printed on, in points (1/72 inch).
struct PageSetup {
  double width = 612, height = 792;  // letter
  double margin = 72;                // on every side
  int dpi = 150;                     // png only
};

// Empty when the pages can be laid out on setup, else why not ("the
// margins leave no room on the paper", ...).
std::string PageSetupProblem(const PageSetup& setup);

// A length: a number with the unit in, mm, cm or pt (inches without one).
// Returns false unless it is one; sets *points.
bool ParseLength(const std::string& text, double* points);

// The language the pages' text is in, as HTML and PDF name it: a BCP 47
// tag.  Empty when tag is one (letters, digits and hyphens: "en",
// "de-CH"), else why not.
std::string LanguageTagProblem(const std::string& tag);

// The language a code page's national variant was made for, by the number
// in its name ("IBM-273": "de"); kDefaultLanguage for 037 and 1047, whose
// text is mostly English, and for pages of no one language (500) or none
// known.
inline constexpr char kDefaultLanguage[] = "en";
std::string CodePageLanguage(const std::string& codePageName);

// letter, a4, or WxH in lengths as above ("8.5x11", "210x297mm": a unit
// given only after H holds for W too).  Sides from 1 to 100 inches.
bool ParsePaper(const std::string& text, PageSetup* setup);

}  // namespace dcafft::host
