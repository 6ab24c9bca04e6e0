// Where rendered output goes.  Renderers buffer and hand over large pieces.
#pragma once

#include <string>
#include <string_view>

namespace dcafft::host {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(std::string_view bytes) = 0;  // false once writing failed
};

class StringSink final : public Sink {
 public:
  bool Write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

// The renderers' one output buffer: text is appended in place and handed
// to the sink in pieces of about kFlushAt bytes.
class OutputBuffer {
 public:
  explicit OutputBuffer(Sink& sink) : sink_(sink) { text_.reserve(kFlushAt + 256); }
  std::string& text() { return text_; }
  void Append(std::string_view bytes) { text_.append(bytes); }
  void MaybeFlush() {
    if (text_.size() >= kFlushAt) Flush();
  }
  bool Flush() {
    ok_ = sink_.Write(text_) && ok_;
    text_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  Sink& sink_;
  std::string text_;
  bool ok_ = true;
};

}  // namespace dcafft::host
