// The accent table against ICU's canonical composition, over every base it
// covers and every character an accent is struck with.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>

#include "render/accents.h"

using dcafft::host::CombiningMark;
using dcafft::host::ComposeAccent;

TEST(Accents, EveryCompositionIsICUsAndNoOther) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  ASSERT_TRUE(U_SUCCESS(error));
  int composed = 0;
  for (char32_t accent = 0; accent <= 0xFF; ++accent) {
    const char32_t mark = CombiningMark(accent);
    for (char32_t base = 0; base <= 0x24F; ++base) {
      const UChar32 want = mark == 0 ? -1 : nfc->composePair(static_cast<UChar32>(base), static_cast<UChar32>(mark));
      EXPECT_EQ(ComposeAccent(base, accent), want < 0 ? 0 : static_cast<char32_t>(want))
          << std::hex << "base U+" << static_cast<uint32_t>(base) << ", accent U+" << static_cast<uint32_t>(accent);
      composed += want >= 0;
    }
  }
  EXPECT_GT(composed, 200);
}

TEST(Accents, TypistsAccents) {
  EXPECT_EQ(ComposeAccent(U'e', U'\''), U'é');
  EXPECT_EQ(ComposeAccent(U'i', U'"'), U'ï');
  EXPECT_EQ(ComposeAccent(U'c', U','), U'ç');
  EXPECT_EQ(ComposeAccent(U'n', U'~'), U'ñ');
  EXPECT_EQ(ComposeAccent(U'A', U'\u00B0'), U'Å');
  EXPECT_EQ(ComposeAccent(U'x', U'\''), 0u);  // no such letter
  EXPECT_EQ(ComposeAccent(U'e', U'_'), 0u);   // no accent
  EXPECT_EQ(ComposeAccent(U'\u3042', U'\''), 0u);  // beyond the table
}
