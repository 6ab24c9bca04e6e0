// Letters made by striking an accent over a letter, as typists made them:
// the same in every build, with or without ICU.
#pragma once

namespace dcafft::host {

// The combining mark a spacing accent stands for when struck over a letter
// (' acute, ` grave, ^ circumflex, " diaeresis, ~ tilde, , cedilla, macron,
// ring); 0 for any other character.
char32_t CombiningMark(char32_t accent);

// The one character Unicode's canonical composition makes of base and the
// accent struck over it, or 0 where it has none.  Bases up to U+024F, all
// that the single-byte code pages give; 0 above.
char32_t ComposeAccent(char32_t base, char32_t accent);

}  // namespace dcafft::host
