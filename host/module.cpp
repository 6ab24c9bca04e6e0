/*
 * Keeps one Module per path for the whole process. LoadModule looks in a map under a lock and
 * calls OpenModule only on a miss; where the module is a loaded library, ModuleFromTable then
 * checks its VwGetRtns and has TakeRoutines turn the slots into typed pointers. A table with an
 * empty slot gives no Module, so callers need not test single entry points.
 */
#include "host/module.h"

#include <map>
#include <mutex>

namespace dcafft::host {

std::optional<Module> LoadModule(const std::string& path, std::string* error) {
  // Never destroyed: handles closed during the process's exit may still ask.
  static auto* const lock = new std::mutex;
  static auto* const loaded = new std::map<std::string, Module>;
  // Held while loading too, so two threads never load the same path twice.
  std::lock_guard<std::mutex> guard(*lock);
  if (const auto found = loaded->find(path); found != loaded->end()) return found->second;
  std::optional<Module> m = OpenModule(path, error);
  if (m) loaded->emplace(path, *m);
  return m;
}

std::string Module::BuildStamp() const {
  char date[12] = {};
  char time[9] = {};
  getInfo(date, 8);
  getInfo(time, 9);
  return std::string(date) + " " + time;
}

bool TakeRoutines(decltype(&VwGetRtns) getRtns, Module* m) {
  // Zeroed first, so a slot the module leaves unfilled reads as null and makes the result false.
  void* table[VW_RTN_TABLE_SLOTS] = {};
  getRtns(table, kHostVersion);
  bool complete = true;
  const auto take = [&](auto& entry, int slot) {
    // The cast follows the member's own type, so a slot constant paired with the wrong member
    // still compiles and fails only when called.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(table[slot]);
    complete = complete && entry != nullptr;
  };
  take(m->streamOpen, VW_RTN_STREAMOPEN);
  take(m->streamSection, VW_RTN_STREAMSECTION);
  take(m->streamRead, VW_RTN_STREAMREAD);
  take(m->streamTell, VW_RTN_STREAMTELL);
  take(m->streamSeek, VW_RTN_STREAMSEEK);
  take(m->getInfo, VW_RTN_GETINFO);
  take(m->getData, VW_RTN_GETDATA);
  take(m->setData, VW_RTN_SETDATA);
  take(m->localUp, VW_RTN_LOCALUP);
  take(m->localDown, VW_RTN_LOCALDOWN);
  take(m->allocProc, VW_RTN_ALLOCPROC);
  take(m->freeProc, VW_RTN_FREEPROC);
  take(m->setUser, VW_RTN_SETUSER);
  take(m->setSoRtn, VW_RTN_SETSORTN);
  return complete;
}

std::optional<Module> ModuleFromTable(void* handle, decltype(&VwGetRtns) getRtns,
                                      const std::string& path, std::string* error) {
  if (getRtns == nullptr) {
    *error = path + ": not a filter module (no VwGetRtns)";
    return std::nullopt;
  }
  Module m;
  m.handle = handle;
  if (!TakeRoutines(getRtns, &m)) {
    *error = path + ": the module's routine table lacks an entry point";
    return std::nullopt;
  }
  return m;
}

}  // namespace dcafft::host
