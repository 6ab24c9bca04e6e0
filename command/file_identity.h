// What the command needs to know of a file without opening it: which file
// it is (two names of one file are one input), its size and modification
// time for the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "system/times.h"

namespace dcafft::command {

struct FileIdentity {
  bool known = false;  // false: the file could not be looked at
  uint64_t device = 0, inode = 0;
  uint64_t size = 0;
  int64_t mtimeSeconds = 0;
  long mtimeNanoseconds = 0;
  bool folder = false;
  bool operator==(const FileIdentity& o) const { return known && o.known && device == o.device && inode == o.inode; }
  bool operator<(const FileIdentity& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// Follows symbolic links; known false (errno set) when the file is not
// there or cannot be looked at.
FileIdentity IdentityOf(const std::filesystem::path& path);

using host::Rfc3339;  // system/times.h
using host::Rfc3339Now;

}  // namespace dcafft::command
