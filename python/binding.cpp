// dcafft._dcafft: the conversion library for Python.  The GIL is released
// while the library reads or converts, so Python threads convert side by
// side; each Document takes a lock of its own, since one handle serves one
// thread at a time.
#include <pybind11/pybind11.h>

#include <dcafft/convert.hpp>
#include <mutex>
#include <string>

namespace py = pybind11;

namespace {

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
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetPage(width, height, margin, dpi);
  }

  void SetLanguage(const std::string& language) {
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetLanguage(language);
  }

  std::string IdentifyJson() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->IdentifyJson();
  }
  std::string InfoJson() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->InfoJson();
  }
  py::bytes Convert(const std::string& format, const std::string& codepage, unsigned bufferKb,
                    const std::string& title, bool strict) {
    std::string output;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> guard(*lock_);
      output = doc_->ConvertToString({format, codepage, bufferKb, title, strict, false});
    }
    return py::bytes(output);
  }
  // The page the last conversion read the text in, and the one the document
  // declares (0 for none).
  std::string CodePageUsed() {
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->CodePageUsed();
  }
  unsigned CodePageDeclared() {
    std::lock_guard<std::mutex> guard(*lock_);
    return doc_->CodePageDeclared();
  }
  // With sha256, returns the input's digest, made in the same pass; else "".
  // An existing file at path is refused unless overwrite.
  std::string ConvertToFile(const std::string& path, const std::string& format, const std::string& codepage,
                            unsigned bufferKb, const std::string& title, bool strict, bool sha256,
                            bool overwrite) {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(*lock_);
    doc_->SetReplace(overwrite);
    doc_->ConvertToFile(path, {format, codepage, bufferKb, title, strict, sha256});
    return doc_->Sha256();
  }

 private:
  explicit Document(dcafft::Document doc)
      : doc_(std::make_unique<dcafft::Document>(std::move(doc))), lock_(std::make_unique<std::mutex>()) {}
  std::unique_ptr<dcafft::Document> doc_;
  std::unique_ptr<std::mutex> lock_;
};

}  // namespace

PYBIND11_MODULE(_dcafft, m) {
  m.doc() = "The Final-Form Text conversion library (libdcafft-convert).";
  static py::exception<dcafft::Error> error(m, "Error");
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
      py::object instance = py::reinterpret_borrow<py::object>(error.ptr())(text);
      instance.attr("status") = e.status();
      instance.attr("reason") = text;
      // The output file the failure concerns ("" for the document) and the
      // reason without it, for dcafft/__init__.py to name the output.
      instance.attr("_output") = shown(e.path());
      instance.attr("_output_reason") = shown(e.reason());
      PyErr_SetObject(error.ptr(), instance.ptr());
    }
  });
  m.attr("version") = dcafft_version();
  m.attr("ERR_EXISTS") = static_cast<int>(DCAFFT_ERR_EXISTS);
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

  py::class_<Document>(m, "Document")
      .def_static("from_path", &Document::FromPath, py::arg("path"))
      .def_static("from_fd", &Document::FromFd, py::arg("fd"))
      .def_static("from_bytes", &Document::FromBytes, py::arg("data"))
      .def_property_readonly("size", &Document::size)
      .def("set_page", &Document::SetPage, py::arg("width"), py::arg("height"), py::arg("margin"),
           py::arg("dpi"))
      .def("set_language", &Document::SetLanguage, py::arg("language"))
      .def("identify_json", &Document::IdentifyJson)
      .def("codepage_used", &Document::CodePageUsed)
      .def("codepage_declared", &Document::CodePageDeclared)
      .def("info_json", &Document::InfoJson)
      .def("convert", &Document::Convert, py::arg("format") = "text", py::arg("codepage") = "",
           py::arg("buffer_kb") = 0, py::arg("title") = "", py::arg("strict") = false)
      .def("convert_to_file", &Document::ConvertToFile, py::arg("path"), py::arg("format") = "text",
           py::arg("codepage") = "", py::arg("buffer_kb") = 0, py::arg("title") = "",
           py::arg("strict") = false, py::arg("sha256") = false, py::arg("overwrite") = false);
}
