// Runs mapped whole give the UTF-8 of their characters one by one, for
// every single-byte EBCDIC code page, with and without the vector unit,
// and write nothing past the room they were given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codepages/code_page.h"
#include "codepages/run_map.h"

using dcafft::host::CodePage;
using dcafft::host::RunMap;

namespace {

std::string OneByOne(const CodePage& page, const std::vector<uint8_t>& run) {
  std::string utf8;
  for (uint8_t b : run) utf8.append(page[b].bytes, page[b].length);
  return utf8;
}

// Runs of every length about the 64-byte blocks: letters only (the fast
// case), a longer character at the start, the middle or the end of a block,
// and every byte value.
std::vector<std::vector<uint8_t>> Runs() {
  std::vector<std::vector<uint8_t>> runs;
  for (size_t n : {0, 1, 7, 8, 9, 15, 16, 63, 64, 65, 127, 128, 129, 200}) {
    std::vector<uint8_t> letters(n);
    for (size_t i = 0; i < n; ++i) letters[i] = static_cast<uint8_t>(0x81 + i % 9);
    runs.push_back(letters);
    for (size_t at : {size_t{0}, n / 2, n == 0 ? 0 : n - 1}) {
      if (n == 0) break;
      std::vector<uint8_t> mixed = letters;
      mixed[at] = 0x4A;  // cent sign in 037: two bytes of UTF-8
      runs.push_back(mixed);
    }
  }
  std::vector<uint8_t> all(256);
  for (size_t b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
  runs.push_back(all);
  return runs;
}

TEST(RunMap, MapsRunsAsTheirCharactersWithinTheirRoom) {
  std::string error;
  for (const auto& name : dcafft::host::EbcdicCodePages()) {
    const CodePage* page = dcafft::host::SharedCodePage(name.name, &error);
    ASSERT_NE(page, nullptr) << name.name << ": " << error;
    const RunMap map(*page);
    for (const auto& run : Runs()) {
      const std::string want = OneByOne(*page, run);
      for (bool vectors : {true, false}) {
        const size_t room = map.longest() * run.size() + RunMap::kSlack;
        std::vector<char> out(room + 16, '\x5A');
        char* end = vectors ? map.Map(run.data(), run.size(), out.data())
                            : map.MapPortably(run.data(), run.size(), out.data());
        const std::string what = name.name + ", " + std::to_string(run.size()) + " bytes" +
                                 (vectors ? "" : ", portably");
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(end - out.data())), want) << what;
        for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], '\x5A') << what << ": wrote past its room";
      }
#if DCAFFT_RUN_MAP_VBMI
      // The inline block: a run of at most 64 one-byte characters, or
      // nothing written and the general path's.
      if (!RunMap::Wide()) continue;
      std::vector<char> out(64 + RunMap::kSlack, '\x5A');
      const bool one = run.size() <= 64 && want.size() == run.size();
      ASSERT_EQ(map.MapBlock(run.data(), run.size(), out.data()), one) << name.name << ", " << run.size();
      if (one)
        EXPECT_EQ(std::string(out.data(), run.size()), want) << name.name << ", " << run.size();
      else
        EXPECT_EQ(out, std::vector<char>(out.size(), '\x5A')) << name.name << ", " << run.size() << ": wrote";
#endif
    }
  }
}

}  // namespace
