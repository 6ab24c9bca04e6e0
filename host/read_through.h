// Reading a whole document through the module, as a host engine does: an
// instance, the routines registered, every chunk read, the instance freed.
#pragma once

#include "host/file_source.h"
#include "host/module.h"
#include "host/routines.h"

namespace dcafft::host {

// Reads the whole document through the module with sink's routines
// registered; false when the module could not allocate.  What a handler
// throws is thrown again here, after the instance is freed.
template <typename Routines>
bool ReadThrough(const Module& m, HostFile* file, Routines& sink) {
  FilterProc* proc = m.allocProc();
  if (proc == nullptr) return false;
  RoutineFailure failure{&m, proc, nullptr};
  m.setUser(&sink, &failure, proc);
  LocalFile* local = nullptr;
  m.localUp(file, &local, proc);
  if (local == nullptr) {
    m.freeProc(proc);
    return false;
  }
  RegisterRoutines<Routines>(m, proc);
  FileInfo info{};
  m.streamOpen(local, 0, nullptr, &info, proc);
  m.streamSection(local, proc);
  while (!failure.error && m.streamRead(local, proc) == 0) {
  }
  HostFile* back = nullptr;
  m.localDown(local, &back);
  m.freeProc(proc);
  if (failure.error) std::rethrow_exception(failure.error);
  return true;
}

}  // namespace dcafft::host
