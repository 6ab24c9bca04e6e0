#include "system/file_names.h"

#include <gtest/gtest.h>

namespace dcafft::host {
namespace {

struct NameCase {
  const char* bytes;
  bool utf8;
  const char* display;
  const char* quoted;
};

// The quoted forms are what `ls --quoting-style=shell-escape` prints (for
// a quote inside a name ls adds a '' in front; a shell reads both alike).
const NameCase kNames[] = {
    {"memo.fft", true, "memo.fft", "memo.fft"},
    {"with space.fft", true, "with space.fft", "with space.fft"},
    {"Gr\xC3\xBC\xC3\x9F" "e.fft", true, "Gr\xC3\xBC\xC3\x9F" "e.fft", "Gr\xC3\xBC\xC3\x9F" "e.fft"},
    {"M\xFCller.fft", false, "M\xEF\xBF\xBDller.fft", "'M'$'\\374''ller.fft'"},
    {"a\nb", true, "a\nb", "'a'$'\\n''b'"},
    {"tab\there", true, "tab\there", "'tab'$'\\t''here'"},
    {"it's\x01", true, "it's\x01", "'it'\\''s'$'\\001'"},
    {"\tlead", true, "\tlead", "''$'\\t''lead'"},
    {"x\ay", true, "x\ay", "'x'$'\\a''y'"},
    {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD", "''$'\\300\\257'"},          // overlong '/'
    {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "''$'\\355\\240\\200'"},  // a surrogate
    {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "''$'\\364\\220\\200\\200'"},  // past U+10FFFF
    {"\xF0\x9F\x93\x84", true, "\xF0\x9F\x93\x84", "\xF0\x9F\x93\x84"},
    {"\xC2\x85", true, "\xC2\x85", "''$'\\302\\205'"},  // a C1 control
};

TEST(FileNames, ValidatedShownAndQuoted) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(Utf8Display(c.bytes), c.display);
    EXPECT_EQ(ShellQuoted(c.bytes), c.quoted);
  }
}

TEST(FileNames, Base64KeepsEveryByte) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("M"), "TQ==");
  EXPECT_EQ(Base64("Mu"), "TXU=");
  EXPECT_EQ(Base64("M\xFCller.fft"), "TfxsbGVyLmZmdA==");
  EXPECT_EQ(Base64(std::string("\0\xFF\x80", 3)), "AP+A");
}

}  // namespace
}  // namespace dcafft::host
