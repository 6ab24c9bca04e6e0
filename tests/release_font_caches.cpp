// Linked into every test program that draws sheets: after its last test,
// cairo's and fontconfig's caches are released (font_caches.h), so that
// LeakSanitizer at exit needs no suppression of either and a cairo object
// our code forgets to destroy is reported.
#include <gtest/gtest.h>

#include "render/sheets/font_caches.h"

namespace {

class ReleaseFontCaches : public ::testing::Environment {
 public:
  void TearDown() override { dcafft::host::ReleaseFontCaches(); }
};

[[maybe_unused]] ::testing::Environment* const kReleaseFontCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

}  // namespace
