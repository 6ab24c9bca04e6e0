// HostFile objects over what the converter reads: an open file, or bytes
// held in memory (standard input, which cannot seek).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/filter_api.h"

namespace dcafft::host {

// Positions through seek64/tell64 (query answers 0); reads deliver short
// counts only at the end of the data.
struct FileSource {
  HostFile base;  // must stay first
  int fd = -1;    // -1: read from `memory`
  std::vector<uint8_t> memory;
  uint64_t offset = 0;  // of `memory`

  FileSource();
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  HostFile* host() { return &base; }
};

enum class OpenError { kNone, kMissing, kDirectory, kNotRegular, kUnreadable };

// Opens path ("-" for standard input) into source; on failure says why.
OpenError OpenSource(const std::string& path, FileSource* source, std::string* reason);

}  // namespace dcafft::host
