// The record behind a dcafft_doc and what the library's files share about
// it; private to libdcafft-convert.
#pragma once

#include <unistd.h>

#include <atomic>
#include <new>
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
#include "system/failure.h"
#include "system/output_file.h"

using namespace dcafft::host;

constexpr bool SameCode(Failure::Kind kind, dcafft_status status) { return static_cast<int>(kind) == status; }
static_assert(SameCode(Failure::kNone, DCAFFT_OK) && SameCode(Failure::kArgument, DCAFFT_ERR_ARGUMENT) &&
              SameCode(Failure::kNoMemory, DCAFFT_ERR_NOMEM) && SameCode(Failure::kModule, DCAFFT_ERR_MODULE) &&
              SameCode(Failure::kOpen, DCAFFT_ERR_OPEN) && SameCode(Failure::kRead, DCAFFT_ERR_READ) &&
              SameCode(Failure::kWrite, DCAFFT_ERR_WRITE) && SameCode(Failure::kFormat, DCAFFT_ERR_FORMAT) &&
              SameCode(Failure::kCodePage, DCAFFT_ERR_CODEPAGE) &&
              SameCode(Failure::kNotFinalForm, DCAFFT_ERR_NOT_FFT) && SameCode(Failure::kExists, DCAFFT_ERR_EXISTS) &&
              SameCode(Failure::kStopped, DCAFFT_ERR_STOPPED) &&
              SameCode(Failure::kAbandoned, DCAFFT_ERR_ABANDONED));

struct dcafft_doc {
  Failure failure;      // of the last call that can fail; kNone after one that succeeded
  std::string message;  // failure.Message(), for dcafft_errmsg
  std::string modulePath;         // empty: beside this library
  std::optional<Module> module;   // taken when first needed; shared by the process
  std::string build;              // the module's build stamp, once asked
  int fd = -1;
  uint64_t origin = 0;
  int64_t size = -1;  // bytes from origin to the end when opened
  bool inMemory = false;  // opened from the caller's bytes: no file, so no modification time
  std::string label;  // the name: the path, "fd", "memory" or the caller's
  std::string title;  // the HTML and PDF title by default
  bool named = false;  // the caller gave the name (dcafft_set_name): a later open keeps it
  std::optional<Identification> identification;  // the first answer
  PageSetup setup;
  std::string language;  // dcafft_set_language's tag; empty: the code page's language
  bool reflow = false;   // dcafft_set_reflow: text one paragraph a line
  unsigned width = 0;    // and wrapped at this many characters; 0: not wrapped
  AtomicOutputFile::Durability durability = AtomicOutputFile::Durability::kEachFile;
  AtomicOutputFile::Replace replace = AtomicOutputFile::Replace::kNever;
  bool namedWhenOne = false;  // a single picture takes the path itself (dcafft_set_pictures)
  std::string sha256;  // of the input, from the last conversion that asked
  CodePageUse codePages;  // what the last conversion read the text in
  long long outputSize = 0;
  dcafft_progress_fn progress = nullptr;
  void* progressUser = nullptr;
  std::atomic<bool> stopAsked{false};  // dcafft_stop: the conversion under way ends at its next output
  struct Output {
    std::string path;
    long long size;
    std::string sha256;  // of the bytes written, when the options asked
  };
  std::vector<Output> outputs;  // of the last dcafft_convert_to_file

  ~dcafft_doc() {
    if (fd >= 0) close(fd);  // the module stays loaded for the process (LoadModule)
  }
  // Drops the document and what was learnt of it, before another is opened;
  // the module and the settings stay.
  void Forget() {
    if (fd >= 0) close(fd);
    fd = -1;
    origin = 0;
    size = -1;
    inMemory = false;
    identification.reset();
    sha256.clear();
    codePages = {};
    outputSize = 0;
    outputs.clear();
  }
  int status() const { return failure.kind; }
  int Fail(Failure why) {
    failure = std::move(why);
    message = failure.Message();
    return failure.kind;
  }
  int Fail(int code, std::string why) { return Fail(Failed(static_cast<Failure::Kind>(code), std::move(why))); }
  int Succeed() {
    failure = {};
    message.clear();
    return DCAFFT_OK;
  }
};

namespace dcafft::library {

// An entry point's body on a handle: memory that runs out anywhere in it
// (a message, a name, a renderer's buffer) is DCAFFT_ERR_NOMEM, never an
// exception through the C boundary.
template <typename Body>
int Guarded(dcafft_doc* doc, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return doc->Fail(NoMemory());
  }
}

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
