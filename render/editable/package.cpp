/*
 * Writes XML through libxml2 into memory or unnamed temporary files, packs the results into a ZIP
 * archive with libzip and copies that to a sink. A caller fills its streams, uses marks to cut
 * them into pieces, adds the pieces to a package and calls Finish last. Finish lets libzip pull
 * the parts in through one callback and write the archive out through another. The package only
 * points at the streams, so they must live until Finish returns. A stream keeps its first failure
 * and ignores later writes; Finish turns it into a failure or std::bad_alloc.
 */
#include "render/editable/package.h"

#include <libxml/chvalid.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <mutex>

#include "system/os_calls.h"

namespace dcafft::host {
namespace {

// libxml2 reports a failed write on stderr unless told otherwise; the
// failure reaches the caller as data instead.
void Silent(void*, const char*, ...) {}

// Once per process, before any thread's first writer: libxml2's own
// initialisation is not safe to race.
void StartLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // The default for threads whose libxml2 state is made later. A thread that already has its
    // state keeps its own handler, which is why the call below runs each time.
    xmlThrDefSetGenericErrorFunc(nullptr, Silent);
  });
  xmlSetGenericErrorFunc(nullptr, Silent);  // this thread's
}

constexpr size_t kFileChunk = 1 << 16;  // bytes gathered before each write to the file

// zlib's fastest: compressing is most of a package's cost, and level 1
// packs three times as fast as the default for a tenth more bytes.
constexpr zip_uint32_t kDeflateLevel = 1;

// 1980-01-01 00:00, the first moment a ZIP entry can name: every part
// carries it, so that the same document makes the same package.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// The date above packs the years since 1980 from bit 9, the month from bit 5 and the day below,
// which makes 33; the time is midnight.
constexpr zip_uint16_t kDosTime = 0;

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
// nothing is left. A return of 0 sets no errno, so EIO is put there: callers read errno after a
// false.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// to_chars ignores the locale, so the decimal separator is a point everywhere. A number too long
// for the buffer gives "0".
std::string Fixed4(double value) {
  char text[48];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  return ec == std::errc() ? std::string(text, end) : "0";
}

}  // namespace

// An inch has 1440 twips: 720 give "0.5000in".
std::string InchesFromTwips(int64_t twips) { return Fixed4(static_cast<double>(twips) / 1440.0) + "in"; }
// An inch has 72 points: 612 give "8.5000in". An infinite value or a NaN counts as 0, since
// neither can be written as a length.
std::string InchesFromPoints(double points) { return Fixed4(std::isfinite(points) ? points / 72.0 : 0) + "in"; }
std::string Decimal(int64_t value) { return std::to_string(value); }

// ---------------------------------------------------------------------------
// XmlStream

XmlStream::XmlStream(Where where) : where_(where) {
  StartLibxml();
  if (where_ == kTemporaryFile) {
    fd_ = OpenUnlinkedTempFile();
    if (fd_ < 0) {
      ok_ = false;
      error_ = errno;
      // writer_ stays null here; the methods that use it test ok_ first.
      return;
    }
    // Room beyond the chunk for the delivery that crosses the limit, so that the buffer seldom has
    // to grow.
    pending_.reserve(kFileChunk + 4096);
  }
  // libxml2 keeps this as the callback's context, so the stream must stay at its address as long
  // as the writer lives.
  xmlOutputBufferPtr out = xmlOutputBufferCreateIO(Deliver, nullptr, this, nullptr);
  if (out != nullptr) writer_ = xmlNewTextWriter(out);  // owns out from here
  if (writer_ == nullptr) {
    if (out != nullptr) xmlOutputBufferClose(out);
    ok_ = false;
  }
}

XmlStream::~XmlStream() {
  // Freeing the writer can still deliver buffered bytes, so it comes before the file is closed.
  if (writer_ != nullptr) xmlFreeTextWriter(writer_);
  if (fd_ >= 0) close(fd_);
}

// libxml2's write callback: gathers the bytes in pending_ and passes them to the file a chunk at a
// time. A stream in memory just keeps gathering.
int XmlStream::Deliver(void* context, const char* bytes, int size) {
  auto* self = static_cast<XmlStream*>(context);
  if (!self->ok_) return -1;
  try {
    self->pending_.append(bytes, static_cast<size_t>(size));
  } catch (...) {
    // An exception must not pass through libxml2's C frames, so it is held for the caller and
    // libxml2 is told of a failed write.
    HoldException();
    self->ok_ = false;
    return -1;
  }
  if (self->where_ == kTemporaryFile && self->pending_.size() >= kFileChunk && !self->FlushPending()) return -1;
  return size;
}

bool XmlStream::FlushPending() {
  if (where_ != kTemporaryFile || pending_.empty()) return ok_;
  if (!WriteAll(fd_, pending_.data(), pending_.size())) {
    ok_ = false;
    error_ = errno;
    return false;
  }
  // inFile_ grows by just what pending_ loses, so their sum stays the stream's length and offsets
  // handed out by Mark stay right.
  inFile_ += pending_.size();
  pending_.clear();
  return true;
}

// libxml2 returns a negative number on failure. ok_ is not set back to true, so one failure
// silences the calls after it.
bool XmlStream::Check(int result) {
  if (result < 0) ok_ = false;
  return ok_;
}

// Text as XML 1.0 can carry it: a character it cannot, or a byte that
// begins none, becomes U+FFFD.  Most text needs no change and is not
// copied.
std::string_view XmlStream::Valid(std::string_view utf8) {
  size_t i = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto allowed = [](int c) { return c >= 0 && xmlIsCharQ(c) && c != 0xFFFE && c != 0xFFFF; };
  for (; i < utf8.size(); ++i) {
    // Printable ASCII passes without decoding. Tabs, line ends and other control characters take
    // the slower test below.
    if (bytes[i] >= 0x20 && bytes[i] < 0x80) continue;
    // On entry length tells the decoder how many bytes it may read, so a sequence cut off at the
    // end is refused and not read past; on return it is the character's length.
    int length = static_cast<int>(std::min<size_t>(utf8.size() - i, 4));
    if (!allowed(xmlGetUTF8Char(bytes + i, &length))) break;
    // One less, because the loop adds the other.
    i += static_cast<size_t>(length) - 1;
  }
  if (i == utf8.size()) return utf8;
  // Keeps the good start and rebuilds the rest. The result then points into valid_ and holds until
  // the next call.
  valid_.assign(utf8, 0, i);
  while (i < utf8.size()) {
    int length = static_cast<int>(std::min<size_t>(utf8.size() - i, 4));
    const int c = xmlGetUTF8Char(bytes + i, &length);
    if (allowed(c)) {
      valid_.append(utf8, i, static_cast<size_t>(length));
      i += static_cast<size_t>(length);
    } else {
      valid_ += "\uFFFD";
      // A byte that does not decode is skipped alone, so the text after it is kept; a decoded but
      // forbidden character is skipped whole and leaves one mark. A zero byte is replaced as well,
      // so c_str() later does not cut the text short.
      i += c < 0 ? 1 : static_cast<size_t>(length);
    }
  }
  return valid_;
}

void XmlStream::Declaration(bool standalone) {
  if (ok_) Check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", standalone ? "yes" : nullptr));
}

void XmlStream::Open(const char* name) {
  if (ok_) Check(xmlTextWriterStartElement(writer_, BAD_CAST name));
}

void XmlStream::Attribute(const char* name, std::string_view value) {
  if (!ok_) return;
  // Copied to get the closing zero that libxml2 needs, which a view does not promise.
  const std::string text(Valid(value));
  Check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST text.c_str()));
}

void XmlStream::Text(std::string_view utf8) {
  if (!ok_ || utf8.empty()) return;
  const std::string_view text = Valid(utf8);
  // The writer takes a string ended by a zero, which text need not be.
  if (text.data() != valid_.data()) valid_.assign(text);
  // The writer escapes markup characters itself, so callers pass plain text.
  Check(xmlTextWriterWriteString(writer_, BAD_CAST valid_.c_str()));
}

void XmlStream::Close() {
  if (ok_) Check(xmlTextWriterEndElement(writer_));
}

void XmlStream::Element(const char* name,
                        std::initializer_list<std::pair<const char*, std::string_view>> attributes) {
  Open(name);
  for (const auto& [key, value] : attributes) Attribute(key, value);
  Close();
}

void XmlStream::EndStartTag() {
  // Writing nothing still makes libxml2 end the open start tag, which Mark alone would not do.
  if (ok_) Check(xmlTextWriterWriteRaw(writer_, BAD_CAST ""));
}

void XmlStream::End() {
  // EndDocument closes what is open and flushes, for a stream that began
  // with a declaration and one that did not.
  if (ok_) Check(xmlTextWriterEndDocument(writer_));
  if (ok_) Check(xmlTextWriterFlush(writer_));
  // Puts the remainder in the file; a failure shows in ok_. For a stream in memory this does
  // nothing and the bytes stay in pending_.
  FlushPending();
}

uint64_t XmlStream::Mark() {
  // Without the flush, bytes still inside libxml2 would be missing from the count.
  if (ok_) Check(xmlTextWriterFlush(writer_));
  return inFile_ + pending_.size();
}

// Serves the file's part first and the gathered bytes after it, one source per call, so it may
// return less than asked. With 65536 bytes in the file, a read of 100 at 65500 gets at most 36;
// the next call goes on in pending_. 0 means the end.
int64_t XmlStream::ReadAt(void* into, size_t size, uint64_t offset) const {
  if (offset >= inFile_) {
    const uint64_t at = offset - inFile_;
    if (at >= pending_.size()) return 0;
    const size_t n = std::min<size_t>(size, pending_.size() - static_cast<size_t>(at));
    std::memcpy(into, pending_.data() + at, n);
    return static_cast<int64_t>(n);
  }
  return dcafft::host::ReadAt(fd_, into, static_cast<size_t>(std::min<uint64_t>(size, inFile_ - offset)), offset);
}

// ---------------------------------------------------------------------------
// Package

// A part as libzip reads it: its pieces one after the other.
struct Package::Part {
  std::string name;
  // libzip reads these bytes in place, so they must stay put until the archive is closed.
  std::string stored;  // the bytes of a stored part
  bool store = false;
  std::vector<StreamPiece> pieces;
  uint64_t size = 0;
  uint64_t position = 0;  // while libzip reads: bytes handed over
  size_t piece = 0;       // the piece position falls in
  // The value of position at which the current piece begins.
  uint64_t pieceStart = 0;
  zip_error_t error;

  Part() { zip_error_init(&error); }
  ~Part() { zip_error_fini(&error); }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* part = static_cast<Part*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        // A source can be opened more than once, so each opening starts again from the first
        // piece.
        part->position = part->pieceStart = 0;
        part->piece = 0;
        return 0;
      case ZIP_SOURCE_READ: return part->Read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &part->error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = part->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&part->error, data, length);
      case ZIP_SOURCE_FREE: return 0;  // the package owns its parts
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  // Fills the buffer across piece borders. Take head 0 to 100, styles 0 to 50, then head from 100:
  // at position 100 the first piece is used up, pieceStart becomes 100 and reading starts at 0 of
  // styles; at position 150 it goes on at 100 of head. Empty pieces are stepped over in the same
  // way, and 0 tells libzip that the part has ended.
  zip_int64_t Read(char* into, zip_uint64_t length) {
    zip_uint64_t done = 0;
    while (done < length && piece < pieces.size()) {
      const StreamPiece& p = pieces[piece];
      const uint64_t at = p.begin + (position - pieceStart);
      if (at >= p.end) {
        pieceStart += p.end - p.begin;
        ++piece;
        continue;
      }
      const int64_t n = p.stream->ReadAt(into + done, static_cast<size_t>(std::min(length - done, p.end - at)), at);
      if (n <= 0) {
        zip_error_set(&error, ZIP_ER_READ, n < 0 ? errno : EIO);  // a stream shorter than its marks
        return -1;
      }
      done += static_cast<uint64_t>(n);
      position += static_cast<uint64_t>(n);
    }
    return static_cast<zip_int64_t>(done);
  }
};

// The archive libzip writes, into an unnamed temporary file.
struct Package::Archive {
  int fd = -1;
  uint64_t size = 0;       // of the archive written so far
  uint64_t readAt = 0;     // libzip's reading position
  uint64_t writeAt = 0;    // and its writing position
  zip_error_t error;

  Archive() { zip_error_init(&error); }
  ~Archive() {
    zip_error_fini(&error);
    if (fd >= 0) close(fd);
  }

  // Returns -1, libzip's sign of failure, so that a callback can record the error and leave in one
  // statement.
  zip_int64_t Fail(int code, int system) {
    zip_error_set(&error, code, system);
    return -1;
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* a = static_cast<Archive*>(state);
    switch (command) {
      case ZIP_SOURCE_OPEN: a->readAt = 0; return 0;
      case ZIP_SOURCE_READ: {
        const int64_t n = dcafft::host::ReadAt(a->fd, data, length, a->readAt);
        if (n < 0) return a->Fail(ZIP_ER_READ, errno);
        a->readAt += static_cast<uint64_t>(n);
        return n;
      }
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_SEEK: {
        // Refuses a target outside 0 to size and records the error itself.
        const zip_int64_t to = zip_source_seek_compute_offset(a->readAt, a->size, data, length, &a->error);
        if (to < 0) return -1;
        a->readAt = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(a->readAt);
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &a->error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = a->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        if (ftruncate(a->fd, 0) != 0) return a->Fail(ZIP_ER_WRITE, errno);
        a->size = a->writeAt = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const char* bytes = static_cast<const char*>(data);
        for (zip_uint64_t done = 0; done < length;) {
          // pwrite leaves the file's own position alone; writeAt is the one that counts, and it
          // moves on after each partial write.
          const ssize_t n = pwrite(a->fd, bytes + done, length - done, static_cast<off_t>(a->writeAt));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return a->Fail(ZIP_ER_WRITE, n < 0 ? errno : EIO);
          done += static_cast<zip_uint64_t>(n);
          a->writeAt += static_cast<uint64_t>(n);
        }
        // libzip goes back to fill in headers, and that must not shrink the archive: 20 bytes
        // rewritten at the start of 1000 leave size at 1000.
        a->size = std::max(a->size, a->writeAt);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(a->writeAt, a->size, data, length, &a->error);
        if (to < 0) return -1;
        a->writeAt = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(a->writeAt);
      // Nothing to do, as the bytes were written straight to their final place.
      case ZIP_SOURCE_COMMIT_WRITE: return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE: return 0;
      case ZIP_SOURCE_REMOVE: a->size = 0; return 0;
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, length);
      // The package owns the archive. Its file must outlast libzip's handle, because Finish reads
      // the result from it afterwards.
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      default: return a->Fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }
};

// Whether libzip failed for memory: its own, zlib's, or a failure it gives
// no reason for, which its allocations are.
static bool OutOfMemory(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  return code == ZIP_ER_MEMORY || code == ZIP_ER_OK || (code == ZIP_ER_ZLIB && zip_error_code_system(error) == Z_MEM_ERROR);
}

Package::Package() : archive_(std::make_unique<Archive>()) {}
Package::~Package() = default;

void Package::AddStored(const char* name, std::string_view bytes) {
  auto part = std::make_unique<Part>();
  part->name = name;
  part->stored.assign(bytes);
  part->store = true;
  part->size = bytes.size();
  parts_.push_back(std::move(part));
}

void Package::Add(const char* name, std::vector<StreamPiece> pieces) {
  auto part = std::make_unique<Part>();
  part->name = name;
  // Summed before the pieces are moved away; this is the size the part reports to libzip.
  for (const StreamPiece& p : pieces) part->size += p.end - p.begin;
  part->pieces = std::move(pieces);
  parts_.push_back(std::move(part));
}

// Takes the stream as long as it is now; what is written to it later is not part of the entry.
void Package::Add(const char* name, XmlStream& stream) { Add(name, {{&stream, 0, stream.Mark()}}); }

bool Package::Fail(std::string reason, int error) {
  // The first reason is kept, since later ones tend to follow from it.
  if (!failure_) failure_ = Failed(Failure::kWrite, std::move(reason), error);
  return false;
}

bool Package::Finish(Sink& out) {
  // Checked before anything is packed, because a failed stream is shorter than its document.
  for (const auto& part : parts_)
    for (const StreamPiece& p : part->pieces)
      if (!p.stream->ok()) {
        const int error = p.stream->error();
        if (!p.stream->opened()) return Fail(std::string("cannot make a temporary file: ") + std::strerror(error), error);
        // libxml2 fails without a system error only as memory runs out.
        if (error == 0) throw std::bad_alloc();
        return Fail(std::string("cannot write a temporary file: ") + std::strerror(error), error);
      }
  archive_->fd = OpenUnlinkedTempFile();
  if (archive_->fd < 0) return Fail(std::string("cannot make a temporary file: ") + std::strerror(errno), errno);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_function_create(Archive::Callback, archive_.get(), &error);
  zip_t* zip = target != nullptr ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (zip == nullptr) {
    // The archive takes over target only if opening succeeds; otherwise it is still ours to free.
    if (target != nullptr) zip_source_free(target);
    // Copied, because the text may belong to error, which is cleared just below.
    const std::string message = zip_error_strerror(&error);
    const int system = zip_error_system_type(&error) == ZIP_ET_SYS ? zip_error_code_system(&error) : 0;
    const bool memory = OutOfMemory(&error);
    zip_error_fini(&error);
    if (memory) throw std::bad_alloc();
    return Fail("cannot make the package: " + message, system);
  }
  zip_error_fini(&error);
  // libzip's message names the system's error where there is one
  // ("Write error: No space left on device").
  const auto abandon = [&](const char* what) {
    // The error lives inside zip, so the codes and the message are taken before zip_discard frees
    // it.
    zip_error_t* e = zip_get_error(zip);
    const int system = zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
    const bool memory = OutOfMemory(e);
    const std::string message = std::string(what) + zip_error_strerror(e);
    zip_discard(zip);  // frees target too
    if (memory) throw std::bad_alloc();
    return Fail(message, system);
  };
  for (const auto& part : parts_) {
    // The last 0 leaves the buffer with the part; libzip does not free it.
    zip_source_t* source = part->store ? zip_source_buffer(zip, part->stored.data(), part->stored.size(), 0)
                                       : zip_source_function(zip, Part::Callback, part.get());
    if (source == nullptr) return abandon("cannot add a part: ");
    const zip_int64_t index = zip_file_add(zip, part->name.c_str(), source, 0);
    if (index < 0) {
      // A source passes to the archive only when the add succeeds, so here it must be freed by
      // hand. After that zip_discard takes care of it.
      zip_source_free(source);
      return abandon("cannot add a part: ");
    }
    const auto i = static_cast<zip_uint64_t>(index);
    const bool set = zip_file_set_dostime(zip, i, kDosTime, kDosDate, 0) == 0 &&
                     (part->store ? zip_set_file_compression(zip, i, ZIP_CM_STORE, 0)
                                  : zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, kDeflateLevel)) == 0;
    if (!set) return abandon("cannot add a part: ");
  }
  // Up to here the parts were only registered: this call reads them, compresses them and writes
  // the archive. On success it frees zip and target; on failure zip is still valid, which abandon
  // relies on.
  if (zip_close(zip) != 0) return abandon("cannot write the package: ");

  // The finished package, to the sink.
  std::string chunk(kFileChunk, '\0');
  for (uint64_t at = 0; at < archive_->size;) {
    const int64_t n = dcafft::host::ReadAt(archive_->fd, chunk.data(), chunk.size(), at);
    if (n <= 0) {
      // An end before the known size is an error too, reported as EIO because the read left no
      // errno.
      const int e = n < 0 ? errno : EIO;
      return Fail(std::string("cannot read a temporary file: ") + std::strerror(e), e);
    }
    if (!out.Write(std::string_view(chunk.data(), static_cast<size_t>(n)))) {
      // Marks that the sink stopped the output, as opposed to a package that could not be made;
      // there is no system error to name.
      outputRefused_ = true;
      return Fail("cannot write", 0);
    }
    at += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace dcafft::host
