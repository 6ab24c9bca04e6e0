// A plugin's object lent the caller's held-exception slot (system/sink.h)
// for each of its calls: the plugin, a shared object of its own, has its
// own copy of the thread's slot, which a callback of cairo's, libpng's or
// libxml2's fills when a sink throws, and the conversion that rethrows
// looks at the library's.  Linked into one program, it lends the slot its
// own value.
#pragma once

#include <exception>
#include <utility>

#include "system/sink.h"

namespace dcafft::host {

class LentHeldSlot {
 public:
  explicit LentHeldSlot(std::exception_ptr* held) : previous_(std::exchange(HeldExceptionSlot(), held)) {}
  ~LentHeldSlot() { HeldExceptionSlot() = previous_; }
  LentHeldSlot(const LentHeldSlot&) = delete;
  LentHeldSlot& operator=(const LentHeldSlot&) = delete;

 private:
  std::exception_ptr* previous_;
};

}  // namespace dcafft::host
