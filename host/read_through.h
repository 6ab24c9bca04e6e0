// Reading a whole document through the module, as a host engine does: an
// instance, the routines registered, every chunk read, the instance freed.
#pragma once

#include "host/file_source.h"
#include "host/module.h"
#include "host/routines.h"

namespace dcafft::host {

// Reads the whole document through the module with sink's routines
// registered; false when the module could not allocate.
template <typename Routines>
bool ReadThrough(const Module& m, HostFile* file, Routines& sink) {
  FilterProc* proc = m.allocProc();
  if (proc == nullptr) return false;
  m.setUser(&sink, nullptr, proc);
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
  while (m.streamRead(local, proc) == 0) {
  }
  HostFile* back = nullptr;
  m.localDown(local, &back);
  m.freeProc(proc);
  return true;
}

}  // namespace dcafft::host
