// The record behind a dcafft_doc and what the library's files share about
// it; private to libdcafft-convert.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyze/identify.h"
#include "dcafft/convert.h"
#include "host/file_source.h"
#include "host/module.h"
#include "render/formats.h"
#include "render/paper.h"
#include "system/output_file.h"

using namespace dcafft::host;

struct dcafft_doc {
  int status = DCAFFT_OK;
  std::string message;
  std::string modulePath;         // empty: beside this library
  std::optional<Module> module;   // loaded when first needed
  std::string build;              // the module's build stamp, once asked
  int fd = -1;
  uint64_t origin = 0;
  int64_t size = -1;  // bytes from origin to the end when opened
  std::string label;  // the name: the path, "fd", "memory" or the caller's
  std::string title;  // the HTML and PDF title by default
  std::optional<Identification> identification;  // the first answer
  PageSetup setup;
  AtomicOutputFile::Durability durability = AtomicOutputFile::Durability::kEachFile;
  AtomicOutputFile::Replace replace = AtomicOutputFile::Replace::kNever;
  std::string sha256;  // of the input, from the last conversion that asked
  long long outputSize = 0;
  dcafft_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  struct Output {
    std::string path;
    long long size;
    std::string sha256;  // of the bytes written, when the options asked
  };
  std::vector<Output> outputs;  // of the last dcafft_convert_to_file

  ~dcafft_doc() {
    if (fd >= 0) close(fd);
    if (module) UnloadModule(*module);
  }
  int Fail(int code, std::string why) {
    status = code;
    message = std::move(why);
    return code;
  }
  int Succeed() {
    status = DCAFFT_OK;
    message.clear();
    return DCAFFT_OK;
  }
};

namespace dcafft::library {

std::string Reason(int error);
// A copy for the caller (dcafft_free); null when memory ran out.
char* CopyOut(const std::string& text);
// A format this build makes; null for another name.
const FormatInfo* FormatNamed(const char* name);
// Loads the module on first use; false, with the handle's failure set,
// when it cannot be.
bool HaveModule(dcafft_doc* doc);
// A file object over the handle's descriptor, from the start of the
// document; false, with the handle's failure set, when it cannot seek.
bool Rewind(dcafft_doc* doc, FileSource& source);
// The handle's identification, made on first use.
int Identified(dcafft_doc* doc, Identification* id);

}  // namespace dcafft::library
