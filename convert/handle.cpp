// libdcafft-convert: the handle (opening, closing, names, errors) and what
// it tells of the document without converting it (identify, info, digest).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include "analyze/identify_json.h"
#include "analyze/info.h"
#include "analyze/inventory.h"
#include "convert/document.h"
#include "system/digest.h"
#include "system/os_calls.h"

namespace dcafft::library {

std::string Reason(int error) { return std::strerror(error); }

char* CopyOut(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Loads the module on first use; false, with the handle's failure set,
// when it cannot be.
bool HaveModule(dcafft_doc* doc) {
  if (doc->module) return true;
  std::string error;
  static const std::string beside = ModuleBeside(reinterpret_cast<const void*>(&dcafft_open_path));
  doc->module = LoadModule(doc->modulePath.empty() ? beside : doc->modulePath, &error);
  if (!doc->module) doc->Fail(DCAFFT_ERR_MODULE, error);
  return doc->module.has_value();
}

// A file object over the handle's descriptor, from the start of the document.
bool Rewind(dcafft_doc* doc, FileSource& source) {
  source.fd = doc->fd;
  source.ownsFd = false;
  source.origin = doc->origin;
  source.sizeAtOpen = doc->size;
  if (lseek(doc->fd, static_cast<off_t>(doc->origin), SEEK_SET) < 0) {
    doc->Fail(CannotRead(errno));
    return false;
  }
  return true;
}

int Identified(dcafft_doc* doc, Identification* id) {
  if (!doc->identification) {
    Identification fresh;
    int error = 0;
    if (!IdentifyDescriptor(doc->fd, doc->origin, &fresh, &error))
      return doc->Fail(CannotRead(error));
    doc->identification = std::move(fresh);
  }
  *id = *doc->identification;
  return DCAFFT_OK;
}

namespace {

// Names the document by how it was opened, unless the caller named it.
int DefaultName(dcafft_doc* doc, const char* label, const char* title) {
  if (doc->named) return DCAFFT_OK;
  try {
    doc->label = label;
    if (title != nullptr) {
      doc->title = title;
    } else {
      const std::string last = std::filesystem::path(label).filename().string();
      doc->title = last.empty() ? "document" : last;
    }
  } catch (const std::bad_alloc&) {
    return doc->Fail(NoMemory());
  }
  return DCAFFT_OK;
}

// The shorthand opens: a new handle in *doc, which stays set when opening
// fails so that the message can be read.
template <typename Open>
int NewAndOpen(dcafft_doc** doc, const char* modulePath, Open open) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  *doc = dcafft_new(modulePath);
  if (*doc == nullptr) return DCAFFT_ERR_NOMEM;
  return open(*doc);
}

int TakeSource(dcafft_doc* doc, FileSource& source) {
  doc->fd = source.fd;
  source.ownsFd = false;
  doc->origin = source.origin;
  doc->size = source.sizeAtOpen;
  return doc->Succeed();
}

// The document's modification time, or empty when it has no file of its
// own: bytes given in memory, or a spool of standard input or a pipe (a
// file no name leads to).
std::string ModificationTime(const dcafft_doc* doc) {
#if defined(__EMSCRIPTEN__)
  // The page's file system dates a file by when it was mounted; the
  // viewer gives the dropped file's own date.
  static_cast<void>(doc);
  return {};
#else
  struct stat info;
  if (doc->inMemory || fstat(doc->fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
#if defined(_WIN32)
  // To the 100 ns the file system keeps, as the batch report reads it.
  FILETIME written;
  if (!GetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(doc->fd)), nullptr, nullptr, &written))
    return Rfc3339(static_cast<int64_t>(info.st_mtime), 0);
  const uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;  // since 1601
  return Rfc3339(static_cast<int64_t>(ticks / 10000000) - 11644473600LL, static_cast<long>(ticks % 10000000) * 100);
#else
  if (info.st_nlink == 0) return {};
  return Rfc3339(static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
#endif
#endif
}

// What identify --json and info record of the file beside their own: one
// pass over the whole document for the checksum and, for Final-Form Text,
// the well-formedness check; both hold a fixed state whatever its size.
int RecordOf(dcafft_doc* doc, const Identification& id, FileRecord* record) {
  record->size = doc->size;
  record->mtime = ModificationTime(doc);
  record->tool = std::string("dcafft ") + dcafft_version();
  record->checked = id.verdict == Verdict::kFinalFormText;
  WellFormedCheck check;
#if DCAFFT_HOST_DIGEST
  Sha256 digest;
#endif
  std::vector<char> chunk(1 << 16);
  for (uint64_t at = doc->origin;;) {
    const int64_t n = ReadAt(doc->fd, chunk.data(), chunk.size(), at);
    if (n < 0) return doc->Fail(CannotRead(errno));
    if (n == 0) break;
    const std::string_view bytes(chunk.data(), static_cast<size_t>(n));
    if (record->checked) check.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
#if DCAFFT_HOST_DIGEST
    digest.Update(bytes);
#endif
    at += static_cast<uint64_t>(n);
  }
  check.Finish();
#if DCAFFT_HOST_DIGEST
  record->sha256 = digest.HexDigest();
#endif
  record->wellFormedness = check.result();
  return DCAFFT_OK;
}

// identify's and info's JSON: make(identification, record, &failure) gives
// the object, or null with the failure set.
template <typename Make>
int JsonResult(dcafft_doc* doc, char** json, Make make) {
  if (json != nullptr) *json = nullptr;
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  if (json == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no place for the result");
  if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
  try {
    Identification id;
    if (Identified(doc, &id) != DCAFFT_OK) return doc->status();
    FileRecord record;
    if (RecordOf(doc, id, &record) != DCAFFT_OK) return doc->status();
    Failure failure;
    const nlohmann::ordered_json j = make(id, record, &failure);
    if (j.is_null()) return doc->Fail(std::move(failure));
    // Names are checked for UTF-8 where they go in; nothing else may abort.
    *json = CopyOut(j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } catch (const std::bad_alloc&) {
  }
  if (*json == nullptr) return doc->Fail(NoMemory());
  return doc->Succeed();
}

}  // namespace
}  // namespace dcafft::library

using namespace dcafft::library;

extern "C" {

dcafft_doc* dcafft_new(const char* module_path) {
  dcafft_doc* doc = new (std::nothrow) dcafft_doc;
  if (doc == nullptr) return nullptr;
  try {
    if (module_path != nullptr) doc->modulePath = module_path;
  } catch (const std::bad_alloc&) {
    delete doc;
    return nullptr;
  }
  return doc;
}

int dcafft_open_file(dcafft_doc* doc, const char* path) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    doc->Forget();
    if (path == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no path");
    if (DefaultName(doc, path, nullptr) != DCAFFT_OK) return doc->status();
    FileSource source;
    Failure failure;
    // "-" is a file here; a program that reads standard input by it opens
    // descriptor 0.
    const std::string where = std::strcmp(path, "-") == 0 ? "./-" : path;
    if (OpenSource(where, &source, &failure) != OpenError::kNone) return doc->Fail(std::move(failure));
    return TakeSource(doc, source);
  });
}

int dcafft_open_descriptor(dcafft_doc* doc, int fd) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    doc->Forget();
    if (DefaultName(doc, "fd", "document") != DCAFFT_OK) return doc->status();
    const int own = fd < 0 ? -1 : DuplicateDescriptor(fd);
    if (own < 0) return doc->Fail(CannotRead(fd < 0 ? EBADF : errno, Failure::kOpen));
    FileSource source;
    Failure failure;
    if (OpenDescriptor(own, true, &source, &failure) != OpenError::kNone) return doc->Fail(std::move(failure));
    return TakeSource(doc, source);
  });
}

int dcafft_open_bytes(dcafft_doc* doc, const void* data, size_t size) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    doc->Forget();
    if (DefaultName(doc, "memory", "document") != DCAFFT_OK) return doc->status();
    if (data == nullptr && size != 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no data");
    // A file in memory: the module reads it through the same file object as
    // any other, and the caller's buffer may go at once.
    const int fd = OpenMemoryFile();
    if (fd < 0) {
      const int error = errno;
      return doc->Fail(Failed(Failure::kOpen, "cannot hold the document: " + Reason(error), error));
    }
    DescriptorSink copy(fd);
    if (size != 0 && !copy.Write(std::string_view(static_cast<const char*>(data), size))) {
      close(fd);
      return doc->Fail(Failed(copy.error() == ENOMEM ? Failure::kNoMemory : Failure::kOpen,
                              "cannot hold the document: " + Reason(copy.error()), copy.error()));
    }
    doc->fd = fd;
    doc->origin = 0;
    doc->size = static_cast<int64_t>(size);
    doc->inMemory = true;
    return doc->Succeed();
  });
}

int dcafft_open_path(dcafft_doc** doc, const char* path, const char* module_path) {
  return NewAndOpen(doc, module_path, [&](dcafft_doc* d) { return dcafft_open_file(d, path); });
}

int dcafft_open_fd(dcafft_doc** doc, int fd, const char* module_path) {
  return NewAndOpen(doc, module_path, [&](dcafft_doc* d) { return dcafft_open_descriptor(d, fd); });
}

int dcafft_open_memory(dcafft_doc** doc, const void* data, size_t size, const char* module_path) {
  return NewAndOpen(doc, module_path, [&](dcafft_doc* d) { return dcafft_open_bytes(d, data, size); });
}

void dcafft_close(dcafft_doc* doc) { delete doc; }

int dcafft_errcode(const dcafft_doc* doc) { return doc == nullptr ? DCAFFT_ERR_NOMEM : doc->status(); }

const char* dcafft_errmsg(const dcafft_doc* doc) {
  return doc == nullptr ? "out of memory" : doc->message.c_str();
}

int dcafft_errno(const dcafft_doc* doc) { return doc == nullptr ? 0 : doc->failure.error; }

const char* dcafft_errpath(const dcafft_doc* doc) { return doc == nullptr ? "" : doc->failure.path.c_str(); }

void dcafft_free(void* p) { std::free(p); }

int dcafft_set_name(dcafft_doc* doc, const char* name) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (name == nullptr) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no name");
    doc->named = false;
    if (DefaultName(doc, name, nullptr) != DCAFFT_OK) return doc->status();
    doc->named = true;
    return doc->Succeed();
  });
}

const char* dcafft_module_build(dcafft_doc* doc) {
  if (doc == nullptr) return "";
  try {
    if (!HaveModule(doc)) return "";
    doc->build = doc->module->BuildStamp();
  } catch (const std::bad_alloc&) {
    doc->Fail(NoMemory());
    return "";
  }
  doc->Succeed();
  return doc->build.c_str();
}

long long dcafft_size(const dcafft_doc* doc) { return doc == nullptr ? -1 : doc->size; }


int dcafft_identify(dcafft_doc* doc, int* verdict, double* confidence) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
    Identification id;
    try {
      if (Identified(doc, &id) != DCAFFT_OK) return doc->status();
    } catch (const std::bad_alloc&) {
      return doc->Fail(NoMemory());
    }
    static_assert(static_cast<int>(Verdict::kFinalFormText) == DCAFFT_FINAL_FORM_TEXT &&
                  static_cast<int>(Verdict::kEbcdicText) == DCAFFT_EBCDIC_TEXT &&
                  static_cast<int>(Verdict::kNotFinalFormText) == DCAFFT_NOT_FINAL_FORM_TEXT &&
                  static_cast<int>(Verdict::kEmpty) == DCAFFT_EMPTY);
    if (verdict != nullptr) *verdict = static_cast<int>(id.verdict);
    if (confidence != nullptr) *confidence = id.confidence;
    return doc->Succeed();
  });
}

int dcafft_identify_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, const FileRecord& record, Failure*) {
    return IdentificationJson(doc->label, id, record);
  });
}

int dcafft_info_json(dcafft_doc* doc, char** json) {
  return JsonResult(doc, json, [doc](const Identification& id, const FileRecord& record, Failure* failure) {
    FileSource source;
    if (!HaveModule(doc) || !Rewind(doc, source)) {
      *failure = doc->failure;
      return nlohmann::ordered_json();
    }
    return DescribeDocument(*doc->module, source, doc->label, id, record, failure);
  });
}


int dcafft_digest(dcafft_doc* doc) {
  if (doc == nullptr) return DCAFFT_ERR_ARGUMENT;
  return Guarded(doc, [&]() -> int {
    if (doc->fd < 0) return doc->Fail(DCAFFT_ERR_ARGUMENT, "no document is open");
    doc->sha256.clear();
  #if DCAFFT_HOST_DIGEST
    try {
      Sha256 digest;
      std::vector<char> chunk(1 << 16);
      for (uint64_t at = doc->origin;;) {
        const int64_t n = ReadAt(doc->fd, chunk.data(), chunk.size(), at);
        if (n < 0) return doc->Fail(CannotRead(errno));
        if (n == 0) break;
        digest.Update(std::string_view(chunk.data(), static_cast<size_t>(n)));
        at += static_cast<uint64_t>(n);
      }
      doc->sha256 = digest.HexDigest();
    } catch (const std::bad_alloc&) {
      return doc->Fail(NoMemory());
    }
    return doc->Succeed();
  #else
    return doc->Fail(DCAFFT_ERR_ARGUMENT, "SHA-256 is not built into this program");
  #endif
  });
}

}  // extern "C"
