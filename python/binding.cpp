// dcafft._dcafft: the conversion library for Python.  The GIL is released
// while the library reads or converts, so Python threads convert side by
// side; each Document takes a lock of its own, since one handle serves one
// thread at a time.  A conversion checks for signals from its progress
// routine (Ctrl-C: KeyboardInterrupt) and stops within a fraction of a
// second; the Python exception is raised once the library has returned and
// removed what it was writing.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <dcafft/convert.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSignalCheckEvery = std::chrono::milliseconds(50);
constexpr std::size_t kStreamPiece = 64 << 10;  // bytes a stream hands over at once, at least
constexpr std::size_t kStreamPieces = 4;        // pieces a stream holds before its converter waits

// A Python exception taken out of the interpreter, to raise again later
// on the thread that holds the GIL.
struct PendingError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  explicit operator bool() const { return type != nullptr; }
  void Take() { PyErr_Fetch(&type, &value, &trace); }  // GIL held
  [[noreturn]] void Raise() {  // GIL held
    PyErr_Restore(type, value, trace);
    type = value = trace = nullptr;
    throw py::error_already_set();
  }
};

// The progress routine of a conversion run with the GIL released: every
// kSignalCheckEvery it takes the GIL and runs Python's signal handlers
// (the main thread's only, as Python does); one that raises stops the
// conversion.
struct SignalCheck {
  explicit SignalCheck(dcafft::Document* checked) : doc(checked) {}
  dcafft::Document* doc;
  Clock::time_point next = Clock::now() + kSignalCheckEvery;
  PendingError raised;

  void RaiseIfRaised() {  // GIL held
    if (raised) raised.Raise();
  }

  static void Progress(void* user, long long, long long) {
    auto* self = static_cast<SignalCheck*>(user);
    const auto now = Clock::now();
    if (now < self->next || self->raised) return;
    self->next = now + kSignalCheckEvery;
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
      self->raised.Take();
      self->doc->Stop();
    }
  }
};

// Makes check doc's progress routine for one conversion, on the thread
// that holds doc's lock.
class Checking {
 public:
  Checking(dcafft::Document& doc, SignalCheck& check) : doc_(doc) { doc_.SetProgress(&SignalCheck::Progress, &check); }
  ~Checking() { doc_.SetProgress(nullptr, nullptr); }
  Checking(const Checking&) = delete;
  Checking& operator=(const Checking&) = delete;

 private:
  dcafft::Document& doc_;
};

struct StreamState;

class Document {
 public:
  static Document FromPath(const std::string& path) {
    py::gil_scoped_release unlocked;
    return Document(dcafft::Document::OpenPath(path));
  }
  static Document FromFd(int fd) {
    py::gil_scoped_release unlocked;  // a pipe is read to its end here
    return Document(dcafft::Document::OpenFd(fd));
  }
  static Document FromBytes(py::buffer data) {
    const py::buffer_info view = data.request();
    if (view.ndim > 1 || (view.ndim == 1 && view.strides[0] != view.itemsize))
      throw py::value_error("the document's bytes must be contiguous");
    const std::size_t size = static_cast<std::size_t>(view.size * view.itemsize);
    py::gil_scoped_release unlocked;
    return Document(dcafft::Document::OpenMemory(view.ptr, size));
  }

  long long size() const { return doc_->size(); }
  void SetPage(double width, double height, double margin, unsigned dpi) {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetPage(width, height, margin, dpi);
  }

  void SetLanguage(const std::string& language) {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetLanguage(language);
  }

  void SetReflow(bool reflow, unsigned width) {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetReflow(reflow, width);
  }

  // DCAFFT_SYNC_LATER (1) for a batch that flushes its file system once.
  void SetSync(int sync) {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetSync(sync);
  }

  std::string IdentifyJson() {
    NotStreaming();
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->IdentifyJson();
  }
  // (verdict name, confidence), the answer a strict conversion goes by.
  py::tuple Verdict() {
    NotStreaming();
    dcafft::Identification id{};
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(*lock_);
      id = doc_->Identify();
    }
    return py::make_tuple(id.name(), id.confidence);
  }
  std::string InfoJson() {
    NotStreaming();
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->InfoJson();
  }
  // as_text: a str decoded straight from the library's output, so that a
  // large output is held twice at most, never three times.
  py::object Convert(const std::string& format, const std::string& codepage, unsigned bufferKb,
                     const std::string& title, bool strict, bool asText) {
    NotStreaming();
    std::string output;
    SignalCheck check(doc_.get());
    try {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(*lock_);
      const Checking checking(*doc_, check);
      doc_->Convert({format, codepage, bufferKb, title, strict, false},
                    [&output](std::string_view piece) { output.append(piece); });
    } catch (const dcafft::Error&) {
      check.RaiseIfRaised();  // the handler's exception, which stopped it, wins
      throw;
    }
    check.RaiseIfRaised();
    if (!asText) return py::bytes(output);
    PyObject* text = PyUnicode_DecodeUTF8(output.data(), static_cast<Py_ssize_t>(output.size()), "strict");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
  }
  // The page the last conversion read the text in, and the one the document
  // declares (0 for none).
  std::string CodePageUsed() {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->CodePageUsed();
  }
  unsigned CodePageDeclared() {
    NotStreaming();
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->CodePageDeclared();
  }
  // With sha256, returns the input's digest, made in the same pass; else "".
  // An existing file at path is refused unless overwrite.
  std::string ConvertToFile(const std::string& path, const std::string& format, const std::string& codepage,
                            unsigned bufferKb, const std::string& title, bool strict, bool sha256,
                            bool overwrite) {
    NotStreaming();
    std::string digest;
    SignalCheck check(doc_.get());
    try {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(*lock_);
      const Checking checking(*doc_, check);
      doc_->SetReplace(overwrite);
      doc_->ConvertToFile(path, {format, codepage, bufferKb, title, strict, sha256});  // stopped: nothing left at path
      digest = doc_->Sha256();
    } catch (const dcafft::Error&) {
      check.RaiseIfRaised();
      throw;
    }
    check.RaiseIfRaised();
    return digest;
  }

  std::shared_ptr<StreamState> Stream(const std::string& format, const std::string& codepage, unsigned bufferKb,
                                      const std::string& title, bool strict);

 private:
  friend struct StreamState;
  explicit Document(dcafft::Document doc)
      : doc_(std::make_unique<dcafft::Document>(std::move(doc))),
        lock_(std::make_unique<std::mutex>()),
        streaming_(std::make_unique<std::atomic<bool>>(false)) {}
  // A stream's converter holds the handle until the stream ends; a call
  // that waited for it from the thread reading the stream would wait for
  // ever.
  void NotStreaming() const {
    if (*streaming_)
      throw py::value_error("the document is being read by an iterator: finish it or close it first");
  }
  std::unique_ptr<dcafft::Document> doc_;
  std::unique_ptr<std::mutex> lock_;
  std::unique_ptr<std::atomic<bool>> streaming_;
};

// A conversion on a thread of its own whose output Python takes piece by
// piece (next()): a few pieces are held whatever the size of the document,
// and the converter waits while they are.  close() (or the end of the
// stream's life) stops the conversion and waits for the thread.
struct StreamState {
  struct Stopped {};  // thrown from the output routine: the reader closed the stream

  Document* owner;
  py::object keep;  // the Python Document, alive while the converter runs
  dcafft::ConvertOptions options;
  std::mutex m;
  std::condition_variable changed;
  std::deque<std::string> pieces;
  std::string gathering;
  bool done = false;
  bool closed = false;
  std::exception_ptr failed;
  std::thread converter;

  void Run() {
    try {
      std::lock_guard<std::mutex> guard(*owner->lock_);
      owner->doc_->Convert(options, [this](std::string_view piece) {
        gathering.append(piece);
        if (gathering.size() >= kStreamPiece) Hand();
      });
      if (!gathering.empty()) Hand();
    } catch (const Stopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> guard(m);
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(m);
    done = true;
    changed.notify_all();
  }
  void Hand() {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [this] { return closed || pieces.size() < kStreamPieces; });
    if (closed) throw Stopped{};
    pieces.push_back(std::move(gathering));
    gathering.clear();
    changed.notify_all();
  }

  // The next piece, or None at the end; the conversion's failure raises.
  // Waits with the GIL released and the lock held only while waiting, and
  // runs the signal handlers between waits.
  py::object Next() {
    for (;;) {
      std::string piece;
      bool have = false, finished = false;
      std::exception_ptr failure;
      {
        py::gil_scoped_release unlocked;
        std::unique_lock<std::mutex> lock(m);
        changed.wait_for(lock, kSignalCheckEvery, [this] { return !pieces.empty() || done; });
        if (!pieces.empty()) {
          piece = std::move(pieces.front());
          pieces.pop_front();
          have = true;
          changed.notify_all();
        } else if (done) {
          finished = true;
          failure = std::exchange(failed, nullptr);
        }
      }
      if (have) return py::bytes(piece);
      if (finished) {
        Join();
        if (failure) std::rethrow_exception(failure);
        return py::none();
      }
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }
  void Close() {
    {
      std::lock_guard<std::mutex> guard(m);
      closed = true;
      pieces.clear();
      changed.notify_all();
    }
    // A refused piece ends the output but not the reading; this ends both.
    if (owner != nullptr) owner->doc_->Stop();
    Join();
  }
  void Join() {
    if (converter.joinable()) {
      py::gil_scoped_release unlocked;
      converter.join();
    }
    if (owner != nullptr) {
      *owner->streaming_ = false;
      owner = nullptr;
      keep = py::none();
    }
  }
  ~StreamState() {
    if (converter.joinable()) {
      {
        std::lock_guard<std::mutex> guard(m);
        closed = true;
        changed.notify_all();
      }
      owner->doc_->Stop();
      converter.join();
    }
    if (owner != nullptr) *owner->streaming_ = false;
  }
};

std::shared_ptr<StreamState> Document::Stream(const std::string& format, const std::string& codepage,
                                              unsigned bufferKb, const std::string& title, bool strict) {
  NotStreaming();
  auto state = std::make_shared<StreamState>();
  state->owner = this;
  state->options = {format, codepage, bufferKb, title, strict, false};
  *streaming_ = true;
  state->converter = std::thread([state = state.get()] { state->Run(); });
  return state;
}

// A task of dcafft.distributed converts many small documents; at a
// fraction of a millisecond each, Python around each one cost more than
// the conversion.  ConvertBatch does a task's usual case with the GIL
// released, on one handle whose settings are made once: open, verdict,
// the folder, the conversion (an output there already is replaced: the
// refusals were decided on the client) and the digests.  A document that
// is anything but converted, looked at, or, where its look decides, not
// Final-Form Text comes back as None, for the caller's own path to do
// again and report as it does every failure.
struct BatchItem {
  std::string path;
  std::string target;
  bool mustLook;  // walked and not chosen by name: taken only if it looks like Final-Form Text
  std::string title;
  bool lookOnly;  // its verdict and digest, not converted: the caller compares the outputs there
};

struct BatchRow {
  bool done = false;  // else the caller's own path does it
  const char* outcome = "";  // "converted", "not-final-form-text" or "looked"
  long long size = 0;
  std::string mtime;
  std::string sha256;
  std::string verdict;
  double confidence = 0;
  std::string codepageUsed;
  unsigned codepageDeclared = 0;
  std::vector<dcafft::OutputFile> outputs;
  double seconds = 0;
  std::string time;
};

// "2026-12-25T18:11:03.123456789Z", as the report writes times.
std::string Rfc3339(long long seconds, long long nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[48];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + length, sizeof text - length, ".%09lldZ", nanoseconds);
  return text;
}

std::string Now() {
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return Rfc3339(ns / 1000000000, ns % 1000000000);
}

// mkdir -p; false when a folder cannot be made.
bool MadeFolder(const std::string& folder, std::set<std::string>& made) {
  if (folder.empty() || made.count(folder) != 0) return true;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MadeFolder(folder.substr(0, slash), made)) return false;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (::stat(folder.c_str(), &info) != 0) return false;
  }
  if (!S_ISDIR(info.st_mode)) return false;
  made.insert(folder);
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void BatchOne(dcafft::Document& doc, const BatchItem& item, const dcafft::ConvertOptions& base,
              std::set<std::string>& folders, BatchRow& row) {
  const auto start = Clock::now();
  // Without blocking: a file replaced by a FIFO since the walk is not waited on.
  const Descriptor fd(::open(item.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return;
  doc.OpenDescriptor(fd.get());
  const dcafft::Identification id = doc.Identify();
  row.verdict = id.name();
  row.confidence = id.confidence;
  row.size = info.st_size;
  row.mtime = Rfc3339(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  if (item.mustLook && id.verdict != DCAFFT_FINAL_FORM_TEXT) {
    row.outcome = "not-final-form-text";
    row.sha256 = doc.Digest();
  } else if (item.lookOnly) {
    row.outcome = "looked";
    row.sha256 = doc.Digest();
  } else {
    const std::size_t slash = item.target.find_last_of('/');
    if (slash != std::string::npos && !MadeFolder(item.target.substr(0, slash), folders)) return;
    dcafft::ConvertOptions options = base;
    options.title = item.title;
    options.sha256 = true;
    // Not replacing first: a new name is one link, where replacing costs a
    // rename and its clean-up.
    doc.SetReplace(false);
    try {
      doc.ConvertToFile(item.target, options);
    } catch (const dcafft::Error& e) {
      if (e.status() != DCAFFT_ERR_EXISTS) throw;
      doc.SetReplace(true);
      doc.ConvertToFile(item.target, options);
    }
    row.outcome = "converted";
    row.sha256 = doc.Sha256();
    row.outputs = doc.Outputs();
    row.codepageUsed = doc.CodePageUsed();
    row.codepageDeclared = doc.CodePageDeclared();
  }
  row.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  row.time = Now();
  row.done = true;
}

py::list ConvertBatch(py::iterable items, const std::string& format, const std::string& codepage, bool strict,
                      py::object page, py::object language, bool syncLater) {
  std::vector<BatchItem> batch;
  for (py::handle item : items) {
    const py::tuple fields = item.cast<py::tuple>();
    batch.push_back({fields[0].cast<std::string>(), fields[1].cast<std::string>(), fields[2].cast<bool>(),
                     fields[3].cast<std::string>(), fields[4].cast<bool>()});
  }
  const dcafft::ConvertOptions base{format, codepage, 0, "", strict, true};
  std::vector<BatchRow> rows(batch.size());
  dcafft::Document doc = dcafft::Document::New();
  if (!page.is_none()) {
    const auto p = page.cast<std::tuple<double, double, double, unsigned>>();
    doc.SetPage(std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p));
  }
  if (!language.is_none()) doc.SetLanguage(language.cast<std::string>());
  if (syncLater) doc.SetSync(DCAFFT_SYNC_LATER);
  SignalCheck check(&doc);
  {
    py::gil_scoped_release unlocked;
    doc.SetProgress(&SignalCheck::Progress, &check);
    std::set<std::string> folders;
    for (std::size_t i = 0; i < batch.size() && !check.raised; ++i) {
      try {
        BatchOne(doc, batch[i], base, folders, rows[i]);
      } catch (...) {  // the caller's own path says why
        rows[i] = BatchRow{};
      }
    }
    doc.SetProgress(nullptr, nullptr);
  }
  check.RaiseIfRaised();
  py::list out;
  for (const BatchRow& row : rows) {
    if (!row.done) {
      out.append(py::none());
      continue;
    }
    py::list outputs;
    for (const dcafft::OutputFile& file : row.outputs)
      outputs.append(py::make_tuple(py::bytes(file.path), file.size, file.sha256));
    out.append(py::make_tuple(row.outcome, row.size, row.mtime, row.sha256, row.verdict, row.confidence,
                              row.codepageUsed, row.codepageDeclared, outputs, row.seconds, row.time));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_dcafft, m) {
  m.doc() = "The Final-Form Text conversion library (libdcafft-convert).";
  static py::exception<dcafft::Error> error(m, "Error");
  // dcafft/__init__.py sets _make_error(status, message, errno, output,
  // output_reason) to build the exception of the right class.
  m.attr("_make_error") = py::none();
  static const py::handle thisModule = m;  // the module lives as long as the process
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const dcafft::Error& e) {
      // A message may name a file whose name is not UTF-8: shown, not fatal.
      const auto shown = [](const std::string& bytes) {
        return py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
      };
      const py::str text = shown(e.what());
      const py::object make = thisModule.attr("_make_error");
      if (!make.is_none()) {
        // The output file the failure concerns ("" for the document) and the
        // reason without it, for dcafft/__init__.py to name the output.
        const py::object instance = make(e.status(), text, e.error(), shown(e.path()), shown(e.reason()));
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
        return;
      }
      py::object instance = py::reinterpret_borrow<py::object>(error.ptr())(text);
      instance.attr("status") = e.status();
      instance.attr("reason") = text;
      PyErr_SetObject(error.ptr(), instance.ptr());
    }
  });
  m.attr("version") = dcafft_version();
  m.attr("ERR_EXISTS") = static_cast<int>(DCAFFT_ERR_EXISTS);
  py::dict statuses;
  for (int status = DCAFFT_OK; status <= DCAFFT_ERR_ABANDONED; ++status)  // the last status
    statuses[py::int_(status)] = dcafft_status_name(status);
  m.attr("statuses") = statuses;
  py::list formats;
  for (const char* const* f = dcafft_formats(); *f != nullptr; ++f) formats.append(*f);
  m.attr("formats") = formats;
  m.def("extension", [](const std::string& format) -> py::object {
    const char* ext = dcafft_format_extension(format.c_str());
    return ext == nullptr ? py::object(py::none()) : py::str(ext);
  });
  // 1 or 0; -1 for an unknown format.
  m.def("format_is_text", [](const std::string& format) { return dcafft_format_is_text(format.c_str()); });
  m.def("format_pages_as_files",
        [](const std::string& format) { return dcafft_format_pages_as_files(format.c_str()); });

  // [(path, target, must_look, title, look_only)] -> [None or (outcome, size, mtime, sha256,
  // verdict, confidence, codepage_used, codepage_declared, [(output, size, sha256)], seconds, time)]
  m.def("convert_batch", &ConvertBatch, py::arg("items"), py::arg("format"), py::arg("codepage"),
        py::arg("strict"), py::arg("page"), py::arg("language"), py::arg("sync_later"));

  py::class_<StreamState, std::shared_ptr<StreamState>>(m, "Stream")
      .def("next", &StreamState::Next)
      .def("close", &StreamState::Close);

  py::class_<Document>(m, "Document")
      .def_static("from_path", &Document::FromPath, py::arg("path"))
      .def_static("from_fd", &Document::FromFd, py::arg("fd"))
      .def_static("from_bytes", &Document::FromBytes, py::arg("data"))
      .def_property_readonly("size", &Document::size)
      .def("set_page", &Document::SetPage, py::arg("width"), py::arg("height"), py::arg("margin"),
           py::arg("dpi"))
      .def("set_language", &Document::SetLanguage, py::arg("language"))
      .def("set_reflow", &Document::SetReflow, py::arg("reflow"), py::arg("width") = 0)
      .def("set_sync", &Document::SetSync, py::arg("sync"))
      .def("identify_json", &Document::IdentifyJson)
      .def("verdict", &Document::Verdict)
      .def("codepage_used", &Document::CodePageUsed)
      .def("codepage_declared", &Document::CodePageDeclared)
      .def("info_json", &Document::InfoJson)
      .def("convert", &Document::Convert, py::arg("format") = "text", py::arg("codepage") = "",
           py::arg("buffer_kb") = 0, py::arg("title") = "", py::arg("strict") = false,
           py::arg("as_text") = false)
      .def("convert_to_file", &Document::ConvertToFile, py::arg("path"), py::arg("format") = "text",
           py::arg("codepage") = "", py::arg("buffer_kb") = 0, py::arg("title") = "",
           py::arg("strict") = false, py::arg("sha256") = false, py::arg("overwrite") = false)
      .def(
          "stream",
          [](py::object self, const std::string& format, const std::string& codepage, unsigned bufferKb,
             const std::string& title, bool strict) {
            auto state = self.cast<Document&>().Stream(format, codepage, bufferKb, title, strict);
            state->keep = self;
            return state;
          },
          py::arg("format") = "text", py::arg("codepage") = "", py::arg("buffer_kb") = 0, py::arg("title") = "",
          py::arg("strict") = false);
}
