// Entry points that work on a stream: the reader's lifetime and positions,
// and the document's opening, section start and reading.  Each is a thin
// shell over the layer below, in the host's argument order.  A null
// pointer that the entry point would follow is refused before anything is
// done, with the failure it already has: a null reader, 0, or -1.
#include "finalform/filter_proc.h"
#include "finalform/read_loop.h"
#include "finalform/stream_open.h"
#include "input/local_file.h"

using namespace dcafft;

extern "C" {

VW_API void VwLocalUp(HostFile* file, LocalFile** out, FilterProc* proc) {
  // Registrations end here, whether or not the reader could be made.
  if (proc != nullptr) ResetRoutines(proc);
  if (out == nullptr) return;
  *out = file != nullptr && proc != nullptr ? CreateLocalFile(file) : nullptr;
}

VW_API int32_t VwLocalDown(LocalFile* file, HostFile** out) {
  if (file == nullptr || out == nullptr) {
    if (out != nullptr) *out = nullptr;
    return 0;
  }
  return DestroyLocalFile(file, out);
}

VW_API int16_t VwStreamTell(LocalFile* file, FilterProc* proc) {
  if (file == nullptr || proc == nullptr) return VW_STATUS_FAILED;
  const uint64_t position = FullPosition(file);
  // The block holds 32 bits: record nothing rather than a wrapped offset,
  // which VwStreamSeek would take for another part of the document.
  if (position > UINT32_MAX) return VW_STATUS_FAILED;
  proc->data.streamPos = static_cast<uint32_t>(position);
  return VW_STATUS_OK;
}

VW_API int16_t VwStreamSeek(LocalFile* file, FilterProc* proc) {
  if (file == nullptr || proc == nullptr) return VW_STATUS_FAILED;
  return Seek(file, proc->data.streamPos);
}

VW_API int16_t VwStreamOpen(LocalFile* file, intptr_t, void*, void* fileInfo, FilterProc* proc) {
  // The reader is only recorded here: null stays allowed, as before.
  if (fileInfo == nullptr || proc == nullptr) return VW_STATUS_FAILED;
  OpenDocument(proc, file, fileInfo);
  return VW_STATUS_OK;
}

VW_API int16_t VwStreamSection(LocalFile* file, FilterProc* proc) {
  if (proc == nullptr) return VW_STATUS_FAILED;  // the reader is only recorded
  StartSection(proc, file);
  return VW_STATUS_OK;
}

VW_API int16_t VwStreamRead(LocalFile* file, FilterProc* proc) {
  if (file == nullptr || proc == nullptr) return VW_STATUS_END;
  return ReadChunk(proc, file);
}
}
