// The module's read buffer for one thread's documents: the host library's
// option 111, set for this thread only, so that threads converting side by
// side each keep their own.
#pragma once

#include <cstdint>

#include "platform/host_util/host_util.h"

namespace dcafft::host {

class ThreadBufferOption {
 public:
  // kilobytes 0 leaves the module's default.
  explicit ThreadBufferOption(uint32_t kilobytes) : set_(kilobytes != 0) {
    if (set_) UTSetThreadOption(UT_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
  }
  ~ThreadBufferOption() {
    if (set_) UTClearThreadOption(UT_OPTION_BUFFER_KB);
  }
  ThreadBufferOption(const ThreadBufferOption&) = delete;
  ThreadBufferOption& operator=(const ThreadBufferOption&) = delete;

 private:
  bool set_;
};

}  // namespace dcafft::host
