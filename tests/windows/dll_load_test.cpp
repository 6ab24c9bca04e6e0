// The shipped module as a Windows host meets it: dcafft.dll loaded with
// LoadLibrary, its entry points taken with GetProcAddress and from
// VwGetRtns, blocks from the system's process heap, the buffer option set
// through hostutil.dll.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/filter_api.h"
#include "platform/host_util/host_util.h"

namespace {

// Loads the module at run time and drives it through pointers it hands out, so these tests
// exercise the DLL itself. Module owns the library handle, FromTable turns the routine table into
// typed Entries, and ReadThrough runs a document held in a MemoryFile through them while OnChar
// and OnBreak write what arrives into a Seen. The tests then compare that text and the read sizes
// the file noted. A Module must outlive each pointer taken from it, because its destructor unloads
// the code behind them.
struct Module {
  HMODULE dll = LoadLibraryW(L"dcafft.dll");
  ~Module() {
    if (dll != nullptr) FreeLibrary(dll);
  }
  void* Address(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(dll, name));
  }
  template <typename F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(dll, name));
  }
};

// A file object over bytes in memory that counts its reads.
struct MemoryFile {
  HostFile base;
  std::vector<uint8_t> data;
  uint64_t offset = 0;
  std::vector<uint32_t> wanted;  // the size of every read asked
};

// The cast holds only while base is the first member, since the module passes back the HostFile
// pointer it was given.
MemoryFile* Self(HostFile* f) { return reinterpret_cast<MemoryFile*>(f); }

int32_t Read(HostFile* f, void* buffer, uint32_t wanted, uint32_t* delivered) {
  MemoryFile* m = Self(f);
  m->wanted.push_back(wanted);
  // An offset at or past the end leaves 0; without the test the unsigned subtraction would wrap to
  // a huge count.
  const uint64_t left = m->offset < m->data.size() ? m->data.size() - m->offset : 0;
  const uint32_t n = static_cast<uint32_t>(left < wanted ? left : wanted);
  // At the end n is 0 and the copy is skipped, as an empty vector may have a null data pointer.
  // The call still succeeds, with 0 delivered marking the end.
  if (n != 0) std::memcpy(buffer, m->data.data() + m->offset, n);
  m->offset += n;
  *delivered = n;
  return 0;
}
// The origin is ignored: every offset counts from the start of the data.
int32_t Seek(HostFile* f, uint16_t, uint32_t offset) { return Self(f)->offset = offset, 0; }
int32_t Tell(HostFile* f, uint32_t* offset) {
  *offset = static_cast<uint32_t>(Self(f)->offset);
  return 0;
}
int32_t Query(HostFile*, uint32_t, uint32_t) { return 0; }
int32_t Seek64(HostFile* f, uint16_t, uint64_t offset) { return Self(f)->offset = offset, 0; }
int32_t Tell64(HostFile* f, uint64_t* offset) {
  *offset = Self(f)->offset;
  return 0;
}

// Callers take the address of base only once the returned object stands in its own variable,
// because that address must stay valid for the whole read.
MemoryFile Over(std::vector<uint8_t> bytes) {
  MemoryFile m{};
  // The operations are matched by position, so this order must follow HostFile's declaration; the
  // three null slots are operations this file doesn't offer.
  m.base = HostFile{nullptr, Read, nullptr, Seek, Tell, Query, nullptr, Seek64, Tell64};
  m.data = std::move(bytes);
  return m;
}

// What the routines saw: characters as bytes, breaks as '|' and their kind.
struct Seen {
  std::string calls;
  bool userIntact = true;
};
// Only its address matters: it is the second user value, and a non-null filler for the table test.
int token;

void OnChar(uint16_t code, void* user1, void* user2) {
  auto* seen = static_cast<Seen*>(user1);
  // The &= makes one wrong user value stick, whatever later calls bring.
  seen->userIntact &= user2 == &token;
  seen->calls += static_cast<char>(code);
}
uint16_t OnBreak(uint16_t kind, int32_t, void* user1, void* user2) {
  auto* seen = static_cast<Seen*>(user1);
  seen->userIntact &= user2 == &token;
  seen->calls += kind == SO_BREAK_CARRIER_RETURN ? "|1" : "|2";
  // Stopping at every break is what splits the document into chunks and makes ReadThrough call
  // streamRead again.
  return SO_BREAK_STOP;
}

// decltype only names the types, calling convention included, so these members don't make the test
// link against the module's functions.
struct Entries {
  decltype(&VwStreamOpen) streamOpen;
  decltype(&VwStreamSection) streamSection;
  decltype(&VwStreamRead) streamRead;
  decltype(&VwLocalUp) localUp;
  decltype(&VwLocalDown) localDown;
  decltype(&VwAllocProc) allocProc;
  decltype(&VwFreeProc) freeProc;
  decltype(&VwSetUser) setUser;
  decltype(&VwSetSoRtn) setSoRtn;
};

// The initialisers go by position and every slot is cast, so the compiler won't catch two entries
// of the same type being swapped; keep the order of Entries.
Entries FromTable(const Module& m) {
  void* table[VW_RTN_TABLE_SLOTS] = {};
  m.Entry<decltype(&VwGetRtns)>("VwGetRtns")(table, 30);
  return Entries{
      reinterpret_cast<decltype(&VwStreamOpen)>(table[VW_RTN_STREAMOPEN]),
      reinterpret_cast<decltype(&VwStreamSection)>(table[VW_RTN_STREAMSECTION]),
      reinterpret_cast<decltype(&VwStreamRead)>(table[VW_RTN_STREAMREAD]),
      reinterpret_cast<decltype(&VwLocalUp)>(table[VW_RTN_LOCALUP]),
      reinterpret_cast<decltype(&VwLocalDown)>(table[VW_RTN_LOCALDOWN]),
      reinterpret_cast<decltype(&VwAllocProc)>(table[VW_RTN_ALLOCPROC]),
      reinterpret_cast<decltype(&VwFreeProc)>(table[VW_RTN_FREEPROC]),
      reinterpret_cast<decltype(&VwSetUser)>(table[VW_RTN_SETUSER]),
      reinterpret_cast<decltype(&VwSetSoRtn)>(table[VW_RTN_SETSORTN]),
  };
}

// Reads the whole document through the module, a chunk per carrier return.
Seen ReadThrough(const Entries& e, MemoryFile& file) {
  Seen seen;
  FilterProc* proc = e.allocProc();
  EXPECT_NE(proc, nullptr);
  // HeapValidate given a block succeeds only if that block belongs to the heap named.
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, proc)) << "the instance is a process heap block";
  e.setUser(&seen, &token, proc);
  LocalFile* local = nullptr;
  e.localUp(&file.base, &local, proc);
  EXPECT_NE(local, nullptr);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, local)) << "the reader is a process heap block";
  e.setSoRtn(SO_CHAR, reinterpret_cast<SoRoutine>(&OnChar), proc);
  e.setSoRtn(SO_BREAK, reinterpret_cast<SoRoutine>(&OnBreak), proc);
  FileInfo info{};
  e.streamOpen(local, 0, nullptr, &info, proc);
  EXPECT_STREQ(info.name, "IBM DCA/Final Form Text");
  e.streamSection(local, proc);
  int chunks = 0;
  // Status 0 means there is more to read. The count keeps a module that never reports the end from
  // hanging the test.
  while (e.streamRead(local, proc) == 0 && ++chunks < 1000000) {
  }
  HostFile* back = nullptr;
  // Taking the reader down must hand back the very file pointer given to localUp; the instance is
  // freed only afterwards.
  EXPECT_NE(e.localDown(local, &back), 0);
  EXPECT_EQ(back, &file.base);
  e.freeProc(proc);
  return seen;
}

// The samples stand in samples/ beside the test program.
std::vector<uint8_t> Sample(const char* name) {
  char program[MAX_PATH];
  // The returned length sizes the string, and the buffer is filled before the constructor reads
  // it.
  std::string path(program, GetModuleFileNameA(nullptr, program, MAX_PATH));
  // Keeps the separator: C:\t\x.exe becomes C:\t\.
  path.erase(path.find_last_of("\\/") + 1);
  // Binary mode matters: Windows text mode would alter CR LF pairs and stop at a 0x1A byte. A file
  // that can't be opened yields an empty vector.
  std::ifstream in(path + "samples\\" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DllLoad, EveryExportResolvesAndTheTableHoldsThem) {
  Module m;
  ASSERT_NE(m.dll, nullptr) << "LoadLibrary(dcafft.dll) failed: " << GetLastError();
  const char* names[] = {"VwGetRtns", "VwAllocProc", "VwFreeProc", "VwSetUser", "VwSetSoRtn",
                         "VwGetData", "VwSetData", "VwGetInfo", "VwStreamClose",
                         "VwStreamReadRecord", "VwDoSpecial", "VwGetSectionDataFunc",
                         "VwSetSectionDataFunc", "VwLocalUp", "VwLocalDown", "VwStreamTell",
                         "VwStreamSeek", "VwStreamOpen", "VwStreamSection", "VwStreamRead"};
  for (const char* name : names) EXPECT_NE(m.Address(name), nullptr) << name;
  // Nothing of the module's inside is reachable by name.
  for (const char* name : {"SoNoOp", "__stack_chk_fail", "__stack_chk_guard", "DllMain",
                           "dcafftHeapAlloc", "_VwGetRtns@8"})
    EXPECT_EQ(m.Address(name), nullptr) << name;

  void* table[VW_RTN_TABLE_SLOTS];
  // Filling the slots with a non-null value first proves that the nulls found from slot 19 on were
  // written by the module.
  for (void*& slot : table) slot = &token;
  m.Entry<decltype(&VwGetRtns)>("VwGetRtns")(table, 30);
  const struct {
    int slot;
    const char* name;
  } slots[] = {{VW_RTN_STREAMOPEN, "VwStreamOpen"},   {VW_RTN_STREAMSECTION, "VwStreamSection"},
               {VW_RTN_STREAMREAD, "VwStreamRead"},   {VW_RTN_STREAMTELL, "VwStreamTell"},
               {VW_RTN_STREAMSEEK, "VwStreamSeek"},   {VW_RTN_GETINFO, "VwGetInfo"},
               {VW_RTN_GETDATA, "VwGetData"},         {VW_RTN_SETDATA, "VwSetData"},
               {VW_RTN_LOCALUP, "VwLocalUp"},         {VW_RTN_LOCALDOWN, "VwLocalDown"},
               {VW_RTN_ALLOCPROC, "VwAllocProc"},     {VW_RTN_FREEPROC, "VwFreeProc"},
               {VW_RTN_SETUSER, "VwSetUser"},         {VW_RTN_SETSORTN, "VwSetSoRtn"},
               {VW_RTN_STREAMCLOSE, "VwStreamClose"}, {VW_RTN_STREAMREADRECORD, "VwStreamReadRecord"},
               {VW_RTN_DOSPECIAL, "VwDoSpecial"}};
  // Table and export must give the same address, not merely equivalent functions.
  for (const auto& s : slots) EXPECT_EQ(table[s.slot], m.Address(s.name)) << s.name;
  for (int slot = 19; slot < VW_RTN_TABLE_SLOTS; ++slot) EXPECT_EQ(table[slot], nullptr) << slot;
}

TEST(DllLoad, InformationItems) {
  Module m;
  ASSERT_NE(m.dll, nullptr);
  auto getInfo = m.Entry<decltype(&VwGetInfo)>("VwGetInfo");
  uint32_t value = 0;
  EXPECT_EQ(getInfo(&value, 12), 1);
  EXPECT_EQ(value, 0x12345678u);
  // Item 1 is received in 16 bits, item 12 above in 32, so the variable has to suit the item asked
  // for.
  uint16_t size = 0;
  EXPECT_EQ(getInfo(&size, 1), 1);
  EXPECT_EQ(size, VW_PROC_DATA_SIZE);
  EXPECT_EQ(getInfo(&value, 14), 0);
}

TEST(DllLoad, ReadsADocumentWithTheSystemHeap) {
  Module m;
  ASSERT_NE(m.dll, nullptr);
  MemoryFile file = Over({0xC1, 0x40, 0xC2, 0x0D, 0xC3});
  const Seen seen = ReadThrough(FromTable(m), file);
  // Codes arrive untranslated: 0x40 stays 0x40. The 0x0D gives no character, only |1, and the end
  // of the document gives |2.
  EXPECT_EQ(seen.calls, "\xC1\x40\xC2|1\xC3|2");
  EXPECT_TRUE(seen.userIntact);
  EXPECT_EQ(file.wanted.front(), 2048u) << "the default buffer";
}

TEST(DllLoad, BufferSizeComesFromTheHostUtilityLibrary) {
  Module m;
  ASSERT_NE(m.dll, nullptr);
  const uint32_t kilobytes = 4;
  ASSERT_EQ(UTSetGlobalOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes), 0);
  MemoryFile file = Over(std::vector<uint8_t>(10000, 0xC1));
  const Seen seen = ReadThrough(FromTable(m), file);
  // The option is global to the process, so it is cleared before any check can leave the test and
  // pass it on to others.
  UTClearGlobalOption(UT_OPTION_BUFFER_KB);
  EXPECT_EQ(seen.calls, std::string(10000, '\xC1') + "|2");
  // 10000 bytes through a 4096-byte buffer take at least three reads: 4096, 4096 and 1808.
  ASSERT_GE(file.wanted.size(), 3u);
  EXPECT_EQ(file.wanted.front(), 4096u);
}

TEST(DllLoad, ReadsEverySampleToTheEnd) {
  Module m;
  ASSERT_NE(m.dll, nullptr);
  const Entries e = FromTable(m);
  for (const char* name : {"memo.fft", "letter.fft", "report.fft"}) {
    MemoryFile file = Over(Sample(name));
    ASSERT_FALSE(file.data.empty()) << name;
    const Seen seen = ReadThrough(e, file);
    // A rough lower bound that catches a read ending early without fixing the exact text.
    EXPECT_GT(seen.calls.size(), file.data.size() / 2) << name;
    EXPECT_EQ(seen.calls.substr(seen.calls.size() - 2), "|2") << name;
  }
}
