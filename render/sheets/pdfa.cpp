// PDF/A-2b: cairo's tagged PDF, drawn into a temporary file by the
// drawers of libdcafft-sheets.so (sheets_plugin.h), then passed once
// through qpdf (pdfa_pass.cpp, in libdcafft-pdfa.so, loaded by the first
// conversion: pdfa_loader.cpp).  Nothing reaches the output until
// the file is whole, so a failure leaves the output unwritten, as any
// failure does.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "render/sheets/pdfa_pass.h"
#include "render/sheets/sheets.h"
#include "render/sheets/sheets_plugin.h"
#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// cairo's PDF into the temporary file, in large pieces: cairo hands its
// output over a few bytes at a time.
class ScratchSink final : public Sink {
 public:
  explicit ScratchSink(int fd) : fd_(fd) { pending_.reserve(kChunk); }
  bool Write(std::string_view bytes) override {
    pending_.append(bytes);
    return pending_.size() < kChunk || Flush();
  }
  bool Flush() {
    for (size_t done = 0; error_ == 0 && done < pending_.size();) {
      const ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n == 0 || errno != EINTR) error_ = n == 0 ? EIO : errno;
    }
    pending_.clear();
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  static constexpr size_t kChunk = 1 << 16;
  int fd_;
  int error_ = 0;
  std::string pending_;
};

}  // namespace

Conversion RenderPdfA(const RenderJob& job) {
  std::string why;
  // Before anything is drawn: without its drawers or its pass there is no
  // PDF/A to make.
  const SheetsPlugin* sheets = SheetDrawers("PDF/A", &why);
  if (sheets == nullptr) return {Conversion::kCannotDraw, why};
  if (!PdfAPassAvailable(&why)) return {Conversion::kCannotDraw, why};
  const int fd = OpenUnlinkedTempFile();
  if (fd < 0) return {Conversion::kScratchFailed, std::string("cannot make a temporary file: ") + std::strerror(errno), errno};
  // Closed here until the pass takes it, memory running out while drawing too.
  struct Closing {
    int fd;
    ~Closing() {
      if (fd >= 0) close(fd);
    }
  } drawn{fd};
  const int64_t now = job.date ? *job.date : static_cast<int64_t>(std::time(nullptr));
  Conversion c;
  {
    // The language goes into the catalog in qpdf's pass, not in an update.
    ScratchSink scratch(fd);
    PluginRenderer renderer(job.page,
                            sheets->makePdf(HeldExceptionSlot(), scratch, job.title, job.setup, std::string(), now));
    c = RunRenderer(job, renderer);
    if (c.outcome == Conversion::kDone && !scratch.Flush()) c = {Conversion::kWriteFailed, "cannot write"};
    if (c.outcome == Conversion::kWriteFailed && scratch.error() != 0)
      c = {Conversion::kScratchFailed, std::string("cannot write a temporary file: ") + std::strerror(scratch.error()),
           scratch.error()};
  }
  if (c.outcome != Conversion::kDone) return c;
  drawn.fd = -1;  // the pass closes it in every case
  const PdfAPass pass = WritePdfA(fd, job.language, now, job.sink);
  switch (pass.outcome) {
    case PdfAPass::kDone: return {};
    case PdfAPass::kWriteFailed: return {Conversion::kWriteFailed, pass.reason};
    case PdfAPass::kNoMemory: return {Conversion::kNoMemory, pass.reason};
    case PdfAPass::kFailed: break;
  }
  return {Conversion::kCannotDraw, pass.reason};
}

}  // namespace dcafft::host
