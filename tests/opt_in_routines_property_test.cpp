// The opt-in routines add to the standard calls and take nothing away: over
// random documents, read straight, with short host reads, and in chunks
// resumed in the same instance or a new one, each Text run folded back into
// its Char calls and the LineEnd, CodePage and Backspace calls dropped give
// the calls of a host that registered none of them, call by call, the host's
// file operations included.  What the added calls say is held against the
// document itself: a control spans its length byte, so which bytes are text
// (and so which line ends and backspaces the read loop meets) follows from
// the lengths alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "finalform/document_state.h"
#include "tests/random_document.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Session;

namespace {

bool Starts(const std::string& call, const char* prefix) { return call.rfind(prefix, 0) == 0; }

std::string Hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value);
  return buffer;
}

// The document as hex, long runs of one byte as "40*600".
std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] == bytes[at]) ++end;
    text += Hex2(bytes[at]);
    if (end - at >= 8) {
      text += "*" + std::to_string(end - at);
      at = end;
    } else {
      ++at;
    }
    text += ' ';
  }
  return text;
}

// What the document says a reader meets, from the lengths of its controls.
struct Framing {
  Calls visible;                // characters, marks and breaks
  Calls lineEnds;               // "LineEnd(0x0D)", ... in document order
  Calls backspaces;             // "Backspace(0x16,2)", ...
  Calls codePages;              // "CodePage(300,273)", ...
  bool codePageCut = false;     // the data ends inside a 2B D1 01's two values
};

bool IsCharacter(uint8_t b) { return (b >= 0x42 && b <= 0x5F) || (b >= 0x61 && b != 0xCA); }

Framing Frame(const std::vector<uint8_t>& doc) {
  Framing f;
  std::string held;  // 'b' a blank, 't' a tab
  bool lineHasOutput = false;
  const auto flush = [&] {
    for (char entry : held) f.visible.push_back(entry == 'b' ? "Char(0x40)" : "Special(1)");
    held.clear();
  };
  const auto hold = [&](char entry) {
    if (held.size() == dcafft::kPendingRunCapacity) flush();  // a full run is reported
    held += entry;
    lineHasOutput = true;
  };
  const auto mark = [&](int code) {
    flush();
    f.visible.push_back("Special(" + std::to_string(code) + ")");
    lineHasOutput = true;
  };
  const size_t size = doc.size();
  size_t at = 0;
  while (at < size) {
    const uint8_t b = doc[at++];
    if (IsCharacter(b)) {
      flush();
      f.visible.push_back("Char(0x" + Hex2(b) + ")");
      lineHasOutput = true;
      continue;
    }
    switch (b) {
      case 0x2B: {
        if (size - at < 3) {  // the envelope is cut: the end of the data follows
          at = size;
          break;
        }
        const uint8_t controlClass = doc[at], length = doc[at + 1], type = doc[at + 2];
        at += 3;
        const size_t n = length >= 2 ? length - 2u : 0u;
        const size_t present = std::min(n, size - at);
        if (controlClass == 0xD1 && type == 0x15) {
          f.visible.push_back("Char(0x7C)");  // at once: the held run waits
        } else if (controlClass == 0xD4 && type == 0x47) {
          mark(8);
        } else if (controlClass == 0xD9 && type == 0x88) {
          mark(9);
        } else if (controlClass == 0xD9 && type == 0x89) {
          mark(10);
        } else if (controlClass == 0xD1 && type == 0x01 && n >= 4) {
          if (present >= 4)
            f.codePages.push_back("CodePage(" + std::to_string(doc[at] * 256 + doc[at + 1]) + "," +
                                  std::to_string(doc[at + 2] * 256 + doc[at + 3]) + ")");
          else
            f.codePageCut = true;
        }
        at += present;
        break;
      }
      case 0x06: case 0x0C: case 0x0D: case 0x15:
        flush();
        f.lineEnds.push_back("LineEnd(0x" + Hex2(b) + ")");
        f.visible.push_back("Break(1,0)");
        lineHasOutput = false;
        break;
      case 0x3A:
        flush();
        f.lineEnds.push_back("LineEnd(0x3A)");
        f.visible.push_back("Special(4)");
        lineHasOutput = false;
        break;
      case 0x40: hold('b'); break;
      case 0x05: hold('t'); break;
      case 0x16: case 0x1A: case 0x36:
        f.backspaces.push_back("Backspace(0x" + Hex2(b) + "," + std::to_string(held.size()) + ")");
        break;
      case 0x41: flush(); f.visible.push_back("Special(6)"); lineHasOutput = true; break;
      case 0x60: flush(); f.visible.push_back("Special(7)"); lineHasOutput = true; break;
      case 0xCA: flush(); f.visible.push_back("Special(3)"); lineHasOutput = true; break;
      case 0x39:
        flush();
        if (lineHasOutput) f.visible.push_back("Special(1)");
        break;
      default: break;  // shifts and ignored bytes show in none of these
    }
  }
  flush();
  f.visible.push_back("Break(2,0)");
  return f;
}

// How the host reads: the same plan gives the same host behaviour in every
// run, as long as the module makes the same calls.
struct Host {
  uint32_t seed = 0;       // break answers, where to save and resume
  bool chunked = false;    // stop at line ends; otherwise one read to the end
  uint32_t maxRead = 0;    // cap on the first instance's host reads
  int failReadAt = -1;     // the first instance's host read that fails
};

struct Registration {
  unsigned optIn = 0;
  bool charRegistered = true;
  bool charSetRegistered = true;
};

std::unique_ptr<Session> Open(const std::vector<uint8_t>& doc, const Registration& reg) {
  auto session = std::make_unique<Session>(doc);
  session->RecordFileOperations();
  session->recorder.RegisterOptIn(session->proc, reg.optIn);
  if (!reg.charRegistered) VwSetSoRtn(SO_CHAR, nullptr, session->proc);
  if (!reg.charSetRegistered) VwSetSoRtn(SO_CHARSET, nullptr, session->proc);
  return session;
}

// Every call and file operation of reading doc as the plan says, with a
// marker at each read, save and resume, and the state block after each read.
Calls ReadAs(const std::vector<uint8_t>& doc, const Host& host, const Registration& reg,
            bool* intact) {
  std::mt19937 rng(host.seed);
  Calls all;
  uint8_t block[VW_PROC_DATA_SIZE];
  auto session = Open(doc, reg);
  session->file.maxRead = host.maxRead;
  session->file.failReadAt = host.failReadAt;
  session->Begin();
  for (int guard = 0; guard < 100000; ++guard) {
    session->recorder.breakAnswer = [&rng, &host](int) {
      return uint16_t(host.chunked && rng() % 3 == 0 ? SO_BREAK_STOP : SO_BREAK_GO_ON);
    };
    const int16_t status = session->Read();
    Calls& calls = session->recorder.calls;
    // The state block after every read: the opt-in routines keep nothing in
    // it, and move no resume point.
    VwStreamTell(session->local, session->proc);
    VwGetData(block, session->proc);
    calls.push_back("State " + HexOf(std::vector<uint8_t>(block, block + sizeof block)));
    if (status == -1) break;
    switch (rng() % 3) {
      case 0: break;  // read on in the same instance
      case 1:         // save, and resume in a new instance over a new reader
        calls.push_back("Save");
        *intact = *intact && session->recorder.userValuesIntact;
        all.insert(all.end(), calls.begin(), calls.end());
        session = Open(doc, reg);
        session->file.maxRead = static_cast<uint32_t>(rng() % 4);
        session->recorder.calls.push_back("Resume");
        VwSetData(block, session->proc);
        VwStreamSeek(session->local, session->proc);
        break;
      default:  // tell and seek back in place
        calls.push_back("Seek in place");
        VwStreamSeek(session->local, session->proc);
        break;
    }
  }
  *intact = *intact && session->recorder.userValuesIntact;
  all.insert(all.end(), session->recorder.calls.begin(), session->recorder.calls.end());
  return all;
}

// The standard calls a host with this registration receives: SoChar's only
// when it or SO_TEXT is registered, SoCharSet's only when it is.
Calls StandardCallsFor(const Calls& standard, const Registration& reg) {
  Calls kept;
  for (const std::string& call : standard) {
    if (Starts(call, "Char(") && !reg.charRegistered && !(reg.optIn & testhost::kOptText)) continue;
    if (Starts(call, "CharSet(") && !reg.charSetRegistered) continue;
    kept.push_back(call);
  }
  return kept;
}

Calls Only(const Calls& calls, const char* prefix) {
  Calls kept;
  for (const std::string& call : calls)
    if (Starts(call, prefix)) kept.push_back(call);
  return kept;
}

// Where two sequences part, with a few calls of context.
std::string Parting(const Calls& got, const Calls& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::ostringstream out;
  out << "first difference at call " << at << " of " << got.size() << " / " << want.size() << "\n";
  const size_t from = at < 4 ? 0 : at - 4;
  for (size_t i = from; i < at + 4; ++i)
    out << "  " << i << ": " << (i < got.size() ? got[i] : "-") << "   |   "
        << (i < want.size() ? want[i] : "-") << "\n";
  return out.str();
}

// The checks that one opt-in run passes on its own; "" when it does.
std::string Shape(const Calls& calls, const Registration& reg) {
  const bool text = reg.optIn & testhost::kOptText, lineEnd = reg.optIn & testhost::kOptLineEnd;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    const std::string at = "call " + std::to_string(i) + " " + call + ": ";
    const std::string next = i + 1 < calls.size() ? calls[i + 1] : "";
    const std::string before = i > 0 ? calls[i - 1] : "";
    if (call == "Text()") return at + "a run of no codes";
    if (text && Starts(call, "Char(")) return at + "SoChar called while SO_TEXT is registered";
    if (!text && Starts(call, "Text(")) return at + "SoText called without being registered";
    if (!lineEnd && Starts(call, "LineEnd(")) return at + "SoLineEnd called without being registered";
    if (!(reg.optIn & testhost::kOptCodePage) && Starts(call, "CodePage("))
      return at + "SoCodePage called without being registered";
    if (!(reg.optIn & testhost::kOptBackspace) && Starts(call, "Backspace("))
      return at + "SoBackspace called without being registered";
    if (Starts(call, "LineEnd(")) {
      const std::string follows = call == "LineEnd(0x3A)" ? "Special(4)" : "Break(1,0)";
      if (next != follows) return at + "followed by " + next + ", not " + follows;
    }
    if (lineEnd && (call == "Break(1,0)" || call == "Special(4)") && !Starts(before, "LineEnd("))
      return at + "no LineEnd right before it, but " + before;
    if (Starts(call, "CodePage(") && reg.charSetRegistered && before != "CharSet(0x40250100)")
      return at + "not right after CharSet(0x40250100), but after " + before;
  }
  return "";
}

// Every check, for one document read as four hosts read it: straight, with
// short host reads, in chunks, in chunks with short reads (and now and then
// a failing one).
void CheckDocument(const std::vector<uint8_t>& doc, std::mt19937& rng, const std::string& label) {
  const Framing framing = Frame(doc);
  std::vector<Host> hosts(4);
  hosts[1].maxRead = 1 + rng() % 4;
  hosts[2].chunked = true;
  hosts[3].chunked = true;
  hosts[3].maxRead = 1 + rng() % 4;
  if (rng() % 4 == 0) hosts[3].failReadAt = static_cast<int>(rng() % 6);
  for (Host& host : hosts) host.seed = static_cast<uint32_t>(rng());

  const Registration registrations[] = {
      {testhost::kOptAll, true, true},
      {testhost::kOptAll, false, false},
      {1 + static_cast<unsigned>(rng() % 15), rng() % 2 == 0, rng() % 2 == 0},
  };
  for (size_t h = 0; h < hosts.size(); ++h) {
    const Host& host = hosts[h];
    bool intact = true;
    const Calls standard = ReadAs(doc, host, {}, &intact);
    const std::string where = label + ", host " + std::to_string(h) + ", document " + HexOf(doc);
    ASSERT_TRUE(intact) << where;
    const bool whole = host.failReadAt < 0;  // the host delivers the whole document
    if (whole) {
      const Calls visible = testhost::Visible(standard);
      ASSERT_EQ(visible, framing.visible) << where << "\n" << Parting(visible, framing.visible);
    }
    for (const Registration& reg : registrations) {
      const std::string with = where + ", opt-in " + std::to_string(reg.optIn) +
                               (reg.charRegistered ? "" : ", no SoChar") +
                               (reg.charSetRegistered ? "" : ", no SoCharSet");
      const Calls calls = ReadAs(doc, host, reg, &intact);
      ASSERT_TRUE(intact) << with;
      const std::string shape = Shape(calls, reg);
      ASSERT_EQ(shape, "") << with;
      const Calls folded = testhost::Fold(calls);
      const Calls want = StandardCallsFor(standard, reg);
      ASSERT_EQ(folded, want) << with << "\n" << Parting(folded, want);
      if (!whole) continue;
      if (reg.optIn & testhost::kOptLineEnd)
        ASSERT_EQ(Only(calls, "LineEnd("), framing.lineEnds) << with;
      if (reg.optIn & testhost::kOptBackspace)
        ASSERT_EQ(Only(calls, "Backspace("), framing.backspaces) << with;
      if (reg.optIn & testhost::kOptCodePage) {
        Calls pages = Only(calls, "CodePage(");
        // Cut off inside its two values, the last control carries none; a
        // call for it is left open.
        if (framing.codePageCut && pages.size() == framing.codePages.size() + 1) pages.pop_back();
        ASSERT_EQ(pages, framing.codePages) << with;
      }
    }
  }
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(OptInRoutines, FoldBackToTheStandardCallsAndSayWhatTheDocumentHolds) {
  std::mt19937 rng(20261223);
  for (int round = 0; round < 300 && !HasFatalFailure(); ++round)
    CheckDocument(testhost::RandomDocument(rng), rng, "round " + std::to_string(round));
}

// The same over the samples and the fuzzer's seeds, read as documents.
TEST(OptInRoutines, TheSamplesAndTheFuzzSeedsToo) {
  std::mt19937 rng(20261224);
  const std::filesystem::path source = DCAFFT_SOURCE_DIR;
  int documents = 0;
  for (const auto& folder : {source / "samples", source / "fuzz" / "corpus" / "module"})
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || (folder.filename() == "samples" && entry.path().extension() != ".fft"))
        continue;
      CheckDocument(FileBytes(entry.path()), rng, entry.path().string());
      if (HasFatalFailure()) return;
      ++documents;
    }
  EXPECT_GE(documents, 3);
}
