// RegisterRoutines on the module as the converter loads it: a renderer that
// takes characters by OnChar or by OnText sees exactly what a host that
// registers the standard routines alone sees, from a module that reports
// runs and from one that does not (SO_TEXT unregistered); the opt-in
// handlers a renderer hides are registered, the others are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/read_through.h"
#include "host/routines.h"
#include "tests/host/module_in_memory.h"

using namespace dcafft::host;

namespace {

using dcafft::testing::MemoryFile;
using dcafft::testing::TheModule;

std::string Call(const char* name, std::initializer_list<long long> args) {
  std::string s = name;
  for (long long a : args) s += " " + std::to_string(a);
  return s;
}

// Every standard routine but SoChar, written down.
struct Others : RoutineHandlers {
  std::vector<std::string> calls;
  void OnSpecial(uint16_t code) { calls.push_back(Call("Special", {code})); }
  void OnFontSize(uint16_t size) { calls.push_back(Call("FontSize", {size})); }
  void OnTabStop(const TabStopDef* d) {
    calls.push_back(Call("TabStop", {d->kind, d->alignChar, d->leader, d->stopPosition}));
  }
  uint16_t OnBreak(uint16_t kind, int32_t zero) {
    calls.push_back(Call("Break", {kind, zero}));
    return 0;
  }
  void OnSectionStart(int32_t a, int32_t b, int32_t c) { calls.push_back(Call("SectionStart", {a, b, c})); }
  void OnDataEnd(uint16_t value) { calls.push_back(Call("DataEnd", {value})); }
  void OnFontId(uint16_t font) { calls.push_back(Call("FontId", {font})); }
  void OnSpacing(uint16_t a, int32_t b, int32_t c, int32_t d) { calls.push_back(Call("Spacing", {a, b, c, d})); }
  void OnCharSet(uint32_t set) { calls.push_back(Call("CharSet", {set})); }
  void OnFormat(int32_t a, int32_t b, int32_t c, int32_t d) { calls.push_back(Call("Format", {a, b, c, d})); }
};

struct ByChars : Others {
  void OnChar(uint16_t code) { calls.push_back(Call("Char", {code})); }
};

struct ByRuns : Others {
  size_t runs = 0;
  void OnText(const uint8_t* bytes, uint32_t count) {
    ++runs;
    for (uint32_t i = 0; i < count; ++i) calls.push_back(Call("Char", {bytes[i]}));
  }
};

struct WithOptIn : ByRuns {
  void OnLineEnd(uint8_t byte) { calls.push_back(Call("LineEnd", {byte})); }
  void OnCodePage(uint16_t set, uint16_t page) { calls.push_back(Call("CodePage", {set, page})); }
  void OnBackspace(uint8_t byte, uint16_t held) { calls.push_back(Call("Backspace", {byte, held})); }
};

// A module built before the opt-in routines: it ignores their numbers, as
// it ignores every number without an entry.
decltype(&VwSetSoRtn) moduleSetSoRtn = nullptr;
void SetSoRtnOfAnOlderModule(int16_t number, SoRoutine routine, FilterProc* proc) {
  if (number < SO_TEXT || number > SO_BACKSPACE) moduleSetSoRtn(number, routine, proc);
}

// Reads data through the module with R's routines registered, as the
// library reads; with `older`, through a module that knows no opt-in
// routine.
template <typename R>
std::vector<std::string> Read(const std::vector<uint8_t>& data, R& r, bool older = false) {
  Module m = TheModule();
  if (older) {
    moduleSetSoRtn = m.setSoRtn;
    m.setSoRtn = SetSoRtnOfAnOlderModule;
  }
  MemoryFile file(data);
  EXPECT_TRUE(ReadThrough(m, &file.base, r));
  return r.calls;
}

std::vector<uint8_t> Sample(const char* name) {
  std::ifstream in(std::string(DCAFFT_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> Bytes(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// Every line end, a declared code page, backspaces with and without held
// blanks, text between them.
const std::vector<uint8_t> kEveryKind = Bytes({
    0x2B, 0xD1, 0x06, 0x01, 0x01, 0x51, 0x01, 0x11,  // character set 337, code page 273
    0xC1, 0xC2, 0x06, 0xC3, 0x0C, 0xC4, 0x0D, 0xC5, 0x15, 0xC6, 0x3A,
    0xD5, 0xD6, 0xE3, 0x16, 0x16, 0x16, 0x6D, 0x6D, 0x6D,  // NOT, three backspaces, ___
    0xC1, 0x40, 0x40, 0x1A, 0xC2, 0x40, 0x36, 0x40, 0xC3, 0x0D,
});

std::vector<std::vector<uint8_t>> Documents() {
  return {Sample("memo.fft"), Sample("letter.fft"), Sample("report.fft"), kEveryKind};
}

std::vector<std::string> Standard(const std::vector<uint8_t>& data) {
  ByChars r;
  return Read(data, r, true);
}

}  // namespace

TEST(RegisterRoutines, CharactersByEitherHandlerAreTheStandardCalls) {
  for (const auto& data : Documents()) {
    const std::vector<std::string> standard = Standard(data);
    ASSERT_GT(std::count(standard.begin(), standard.end(), "Char 193"), 0);
    ByChars chars;
    EXPECT_EQ(Read(data, chars), standard) << "OnChar alone, runs looped";
    ByRuns runs;
    EXPECT_EQ(Read(data, runs), standard) << "OnText alone";
    ByRuns single;
    EXPECT_EQ(Read(data, single, true), standard) << "OnText alone, from SoChar";
    EXPECT_EQ(single.runs, static_cast<size_t>(std::count_if(standard.begin(), standard.end(), [](auto& c) {
                return c.rfind("Char ", 0) == 0;
              })));
    EXPECT_LT(runs.runs, single.runs) << "SO_TEXT registered: words come as runs";
  }
}

TEST(RegisterRoutines, OptInHandlersAreRegisteredWhereHidden) {
  WithOptIn r;
  std::vector<std::string> seen = Read(kEveryKind, r);
  const std::vector<std::string> optIn = {
      "CodePage 337 273", "LineEnd 6", "LineEnd 12", "LineEnd 13", "LineEnd 21", "LineEnd 58",
      "Backspace 22 0", "Backspace 22 0", "Backspace 22 0", "Backspace 26 2", "Backspace 54 1", "LineEnd 13"};
  std::vector<std::string> reported;
  std::copy_if(seen.begin(), seen.end(), std::back_inserter(reported), [](const std::string& c) {
    return c.rfind("LineEnd", 0) == 0 || c.rfind("CodePage", 0) == 0 || c.rfind("Backspace", 0) == 0;
  });
  EXPECT_EQ(reported, optIn);
  // Each line end just before the call its byte makes.
  for (size_t i = 0; i + 1 < seen.size(); ++i)
    if (seen[i].rfind("LineEnd", 0) == 0)
      EXPECT_TRUE(seen[i + 1] == "Break 1 0" || seen[i + 1] == "Special 4") << seen[i + 1];
  std::erase_if(seen, [&](const std::string& c) { return std::find(optIn.begin(), optIn.end(), c) != optIn.end(); });
  EXPECT_EQ(seen, Standard(kEveryKind));
}

// A routine that throws silences every routine of the instance: the module
// reads on to the chunk's end without a further call, and the failure is
// thrown again once the read is over.  Checked for a throw in a run, at a
// line end and at a control, from the first run, the middle and the last.
struct ThrowsAtCall : WithOptIn {
  size_t throwAt = 0;
  bool thrown = false;
  size_t callsWhenThrown = 0;
  void Count() {
    if (!thrown && calls.size() >= throwAt) {
      thrown = true;
      callsWhenThrown = calls.size();
      throw std::runtime_error("routine failed");
    }
  }
  void OnText(const uint8_t* bytes, uint32_t count) {
    Count();
    ByRuns::OnText(bytes, count);
  }
  uint16_t OnBreak(uint16_t kind, int32_t zero) {
    Count();
    return WithOptIn::OnBreak(kind, zero);
  }
  void OnFormat(int32_t a, int32_t b, int32_t c, int32_t d) {
    Count();
    WithOptIn::OnFormat(a, b, c, d);
  }
};

TEST(RegisterRoutines, ARoutineThatThrowsSilencesTheInstance) {
  for (const auto& data : Documents()) {
    ThrowsAtCall whole;
    whole.throwAt = ~size_t{0};
    const size_t total = Read(data, whole).size();
    for (size_t at : {size_t{0}, size_t{1}, total / 3, total / 2, total - 1}) {
      ThrowsAtCall r;
      r.throwAt = at;
      Module m = TheModule();
      MemoryFile file(data);
      try {
        ReadThrough(m, &file.base, r);
      } catch (const std::runtime_error&) {
      }
      if (!r.thrown) continue;  // no routine that throws was called after it
      EXPECT_EQ(r.calls.size(), r.callsWhenThrown) << "a call after the throw at " << at << " of " << total;
    }
  }
}
