#include "finalform/tab_stops.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "finalform/output_routines.h"

namespace dcafft {
namespace {

constexpr int kEntryBytes = 3;
constexpr int16_t kUnitsTwips = 1;  // any other units byte means columns
constexpr int kControlHeaderBytes = 5;  // 0x2B, class, LL, type, units

// Kind and alignment character of a stop type byte; an end of the data
// counts as 0xFF, an unknown type.
constexpr TabStopDef StopOfType(int16_t type) {
  switch (type) {
    case 0x01: return {VW_TAB_ALIGNED, '.', VW_TAB_LEADER, 0};
    case 0x02: return {VW_TAB_ALIGNED, ',', VW_TAB_LEADER, 0};
    case 0x03: return {VW_TAB_RIGHT, 0, VW_TAB_LEADER, 0};
    case 0x04: return {VW_TAB_CENTRE, 0, VW_TAB_LEADER, 0};
    case 0x05: return {VW_TAB_ALIGNED, ':', VW_TAB_LEADER, 0};
    default: return {VW_TAB_LEFT, 0, VW_TAB_LEADER, 0};
  }
}

// The two bytes form a signed 16-bit number counting from 1 (a stored 0 or
// 1 is the margin); the minus one and the scaling are done in 32 bits.
int32_t StopPosition(int16_t high, int16_t low, int16_t units) {
  int32_t value = static_cast<int16_t>(high * 256 + low);
  if (value != 0) --value;
  return units == kUnitsTwips ? value : value * kTwipsPerColumn;
}

// StopOfType of every byte, for the lists read straight from the buffer.
constexpr std::array<TabStopDef, 256> BuildStopTypes() {
  std::array<TabStopDef, 256> types{};
  for (int16_t type = 0; type <= 0xFF; ++type) types[static_cast<size_t>(type)] = StopOfType(type);
  return types;
}

constexpr std::array<TabStopDef, 256> kStopTypes = BuildStopTypes();

}  // namespace

int16_t ReadTabStopList(FilterProc* proc, int16_t listBytes, int16_t units) {
  LocalFile* file = proc->localFile;
  ProcData& data = proc->data;
  SoFormat(proc, VW_FORMAT_TABS_BEGIN, 0, 0, 0);
  data.tabCount = 0;
  if (listBytes >= kEntryBytes) {
    const int entries = std::min(listBytes / kEntryBytes, kMaxTabStops);
    if (file->remaining >= entries * kEntryBytes) {
      // The whole list is in the buffer: read it in place, and move the
      // reader and count the stops once.  Routines may not call back into
      // the instance, so none can see either before they are up to date.
      const uint8_t* entry = file->cur;
      const auto routine = Registered<SoTabStopRoutine>(proc, SO_TABSTOP);
      void* const user1 = proc->user1;
      void* const user2 = proc->user2;
      for (int at = 0; at < entries; ++at, entry += kEntryBytes) {
        TabStopDef stop = kStopTypes[entry[0]];
        stop.stopPosition = StopPosition(entry[1], entry[2], units);
        data.tabStops[at] = stop.stopPosition;
        if (routine != nullptr) routine(&stop, user1, user2);
      }
      data.tabCount = static_cast<int16_t>(entries);
      file->cur = entry;
      file->remaining -= entries * kEntryBytes;
      listBytes = static_cast<int16_t>(listBytes - entries * kEntryBytes);
    } else {
      while (listBytes >= kEntryBytes && data.tabCount < kMaxTabStops) {
        TabStopDef stop = StopOfType(GetByte(file));
        const int16_t high = GetByte(file);
        const int16_t low = GetByte(file);
        stop.stopPosition = StopPosition(high, low, units);
        data.tabStops[data.tabCount++] = stop.stopPosition;
        SoTabStop(proc, &stop);
        listBytes = static_cast<int16_t>(listBytes - kEntryBytes);
      }
    }
  }
  SoFormat(proc, VW_FORMAT_TABS_END, 0, 0, 0);
  return listBytes;
}

void RecordTabStopControl(FilterProc* proc, uint16_t listBytes) {
  LocalFile* file = proc->localFile;
  const int16_t units = GetByte(file);
  const uint64_t at = FullPosition(file) - kControlHeaderBytes;
  proc->data.tabCtlPos = at < kFarPosition ? static_cast<uint32_t>(at) : kFarPosition;
  const int16_t left = ReadTabStopList(proc, static_cast<int16_t>(listBytes), units);
  Skip(file, static_cast<uint16_t>(left));
}

int16_t RestoreTabStops(FilterProc* proc) {
  LocalFile* file = proc->localFile;
  const uint64_t resumeFrom = FullPosition(file);
  // Both seeks are 32-bit: a wrapped offset would read another part of the
  // document, and a host stopping at every line end would never see its
  // end.  So the read ends here, as when the data ends.
  if (resumeFrom > UINT32_MAX || proc->data.tabCtlPos == kFarPosition) {
    SoDataEnd(proc);
    return kCannotPosition;
  }
  const auto resumeAt = static_cast<uint32_t>(resumeFrom);
  Seek(file, proc->data.tabCtlPos);
  int16_t header[kControlHeaderBytes];
  bool ended = false;
  for (int16_t& byte : header) {
    byte = GetByte(file);
    ended = ended || byte == kEndOfData;
  }
  // Back to where the read resumes in every case: leaving the reader at the
  // end of the data would lose the rest of the document.
  if (ended) {
    SoDataEnd(proc);
    Seek(file, resumeAt);
    return -1;
  }
  if (header[0] == 0x2B && header[1] == 0xD2 && header[3] == 0x01) {
    // The leftover of the list needs no skip: the reader goes back anyway.
    ReadTabStopList(proc, static_cast<int16_t>(header[2] - 3), header[4]);
  } else {
    // No control has been met yet: tabCtlPos still holds its opening 0.
    SoFormat(proc, VW_FORMAT_TABS_BEGIN, 0, 0, 0);
    SoFormat(proc, VW_FORMAT_TABS_END, 0, 0, 0);
    proc->data.tabCount = 0;
  }
  Seek(file, resumeAt);
  return 0;
}

int16_t TabTarget(const FilterProc* proc, int16_t column) {
  const ProcData& data = proc->data;
  // A block from VwSetData is unchecked: never look past the table.
  const int count = std::clamp<int>(data.tabCount, 0, kMaxTabStops);
  const int32_t here = int32_t{column} * kTwipsPerColumn;
#if defined(__SSE2__)
  // Four stops a test: a tab past the last of forty stops walks them all.
  const __m128i after = _mm_set1_epi32(here);
  for (int stop = 0; stop < count; stop += 4) {
    const __m128i stops = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&data.tabStops[stop]));
    auto beyond = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(stops, after))));
    if (count - stop < 4) beyond &= (1u << (count - stop)) - 1;  // past the list's end
    if (beyond != 0)
      return static_cast<int16_t>(data.tabStops[stop + __builtin_ctz(beyond)] / kTwipsPerColumn);
  }
#else
  for (int stop = 0; stop < count; ++stop)
    if (data.tabStops[stop] > here)
      return static_cast<int16_t>(data.tabStops[stop] / kTwipsPerColumn);
#endif
  return static_cast<int16_t>(column - column % 5 + 5);
}

int16_t IndentColumn(const FilterProc* proc, int16_t level) {
  const ProcData& data = proc->data;
  int stops = 0;  // positive entries walked, one per level
  for (int levels = level; stops < kMaxTabStops && data.tabStops[stops] > 0 && levels > 0;
       --levels)
    ++stops;
  if (stops == 0) return 5;
  return static_cast<int16_t>(data.tabStops[stops - 1] / kTwipsPerColumn);
}

}  // namespace dcafft
