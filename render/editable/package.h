// The container of ODT and DOCX: a ZIP package of XML parts.  Each part is
// written through libxml2's text writer into an XmlStream, in memory for
// the small fixed parts and into an unnamed temporary file for what grows
// with the document; at the end libzip reads the streams into an archive,
// itself an unnamed temporary file, which is then copied to the sink.  So
// memory stays flat whatever the document's size, and no ZIP structure,
// checksum or XML escaping is written here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/failure.h"
#include "system/sink.h"

typedef struct _xmlTextWriter* xmlTextWriterPtr;

namespace dcafft::host {

// An XML document, or pieces of one, written element by element.  Errors
// stick: after the first failed call the others do nothing, and ok() is
// false.  Text and attribute values are UTF-8; what XML cannot carry (C0
// controls, invalid UTF-8, U+FFFE and U+FFFF) is written as U+FFFD.
class XmlStream {
 public:
  enum Where { kMemory, kTemporaryFile };
  explicit XmlStream(Where where);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // The XML declaration; for a whole document, not for its pieces.
  void Declaration(bool standalone = false);
  void Open(const char* name);
  void Attribute(const char* name, std::string_view value);
  void Text(std::string_view utf8);
  void Close();  // the innermost open element
  // An element with only attributes: Element("w:b") or
  // Element("w:sz", {{"w:val", "24"}}).
  void Element(const char* name, std::initializer_list<std::pair<const char*, std::string_view>> attributes = {});
  // Ends the open start tag, so that what follows in another stream can be
  // its content.
  void EndStartTag();
  // Closes every open element and hands everything over.
  void End();

  // Hands over what libxml2 holds and returns the stream's size so far: a
  // part can be cut into pieces at these offsets.
  uint64_t Mark();
  bool ok() const { return ok_; }
  bool opened() const { return where_ == kMemory || fd_ >= 0; }  // its temporary file was made
  int error() const { return error_; }  // errno of the failed write, 0 for none or another failure

  // Reads what was written at offset, for libzip; -1 with errno set.
  int64_t ReadAt(void* into, size_t size, uint64_t offset) const;

  // The bytes written, for a stream in memory (tests).
  const std::string& memory() const { return pending_; }

 private:
  static int Deliver(void* self, const char* bytes, int size);
  bool Check(int result);
  bool FlushPending();
  std::string_view Valid(std::string_view utf8);

  const Where where_;
  int fd_ = -1;
  xmlTextWriterPtr writer_ = nullptr;
  std::string pending_;   // not yet in the file; for kMemory everything
  uint64_t inFile_ = 0;   // bytes already in the file
  std::string valid_;     // Valid's copy, when the text needed one
  bool ok_ = true;
  int error_ = 0;
};

// A stretch of a stream: part of a part.
struct StreamPiece {
  const XmlStream* stream;
  uint64_t begin, end;
};

// The package being made.  Parts are added in the order they are to stand
// in the archive; their streams must outlive Finish.
class Package {
 public:
  Package();
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // A part stored uncompressed and without extra fields (ODT's mimetype,
  // which readers look for at a fixed offset).
  void AddStored(const char* name, std::string_view bytes);
  // A part made of pieces of streams, one after the other, compressed.
  void Add(const char* name, std::vector<StreamPiece> pieces);
  // A whole stream as a part.
  void Add(const char* name, XmlStream& stream);

  // Writes the archive and copies it to out.  False when anything failed,
  // a part's stream included: failure() says what.
  bool Finish(Sink& out);
  // The first failure, a kWrite: of the temporary files or libzip (the
  // system's errno where there is one), or "cannot write" when out
  // refused the package (outputRefused()).
  const Failure& failure() const { return failure_; }
  bool outputRefused() const { return outputRefused_; }

 private:
  struct Part;
  struct Archive;
  bool Fail(std::string reason, int error);
  std::vector<std::unique_ptr<Part>> parts_;
  std::unique_ptr<Archive> archive_;
  Failure failure_;
  bool outputRefused_ = false;
};

// Twips (1/1440 inch) and points (1/72 inch) as ODF lengths in inches,
// with four decimals ("1.2500in"), written the same in every locale.
std::string InchesFromTwips(int64_t twips);
std::string InchesFromPoints(double points);
// A whole number as text.
std::string Decimal(int64_t value);

}  // namespace dcafft::host
