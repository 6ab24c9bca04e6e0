// The filter instance: the state block, the reader in use, the read loop's
// working fields and the table of the host's output routines.  It lives
// here, below the entry points, because the interpreter works on it; the
// host sees only an opaque FilterProc*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "finalform/document_state.h"
#include "input/local_file.h"
#include "interface/filter_api.h"

namespace dcafft {
// The standard numbers' entries, then one for each opt-in number.
inline constexpr int kOptInRoutines = SO_BACKSPACE - SO_TEXT + 1;
inline constexpr int kRoutineEntries = SO_ROUTINE_COUNT + kOptInRoutines;
}  // namespace dcafft

struct FilterProc {
  dcafft::ProcData data;  // must stay first: hosts see the block at the instance's address
  LocalFile* localFile;   // the reader the stream entry points last handed over

  // Working fields of the read loop, set afresh by every VwStreamRead.
  uint16_t pendingCount;   // entries in `pending`
  int16_t column;          // current column; counts every pending entry already
  uint16_t lineHasOutput;  // 1 once the line has a character, blank, tab or mark
  uint8_t pending[dcafft::kPendingRunCapacity];  // blanks and tabs not yet reported

  SoRoutine routines[dcafft::kRoutineEntries];  // by RoutineIndex; SoNoOp where unregistered
  void* user1;                           // handed back to every routine, never read
  void* user2;
  void* self;  // the instance's own heap block
};

static_assert(offsetof(FilterProc, data) == 0);

namespace dcafft {

// The do-nothing routine in every unregistered entry.  The module never
// calls it: a call to it could not be told from no call at all.
extern "C" void SoNoOp(void);

// The entry of a routine number: 1..118 to 0..117, 121..123 to 118..120,
// the opt-in 1000..1003 to 121..124; -1 for numbers without an entry.
constexpr int RoutineIndex(int number) {
  if (number >= 1 && number <= 118) return number - 1;
  if (number >= 121 && number <= 123) return number - 3;
  if (number >= SO_TEXT && number <= SO_BACKSPACE) return SO_ROUTINE_COUNT + (number - SO_TEXT);
  return -1;
}

// Puts SoNoOp into every entry of the routine table.
void ResetRoutines(FilterProc* proc);

}  // namespace dcafft
