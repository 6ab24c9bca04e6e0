// Where rendered output goes.  Renderers buffer and hand over large pieces.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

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
  // Whether more bytes after these would make a piece to hand over.
  bool WouldFlush(size_t more) const { return text_.size() + more >= kFlushAt; }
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

// What a sink threw inside a C library's callback (cairo's, libxml2's,
// libpng's: memory running out), which must not unwind through the
// library's frames: held by the conversion under way on this thread, the
// callback failing as a write does, and thrown again once the library has
// returned.  The thread's slot is a plain pointer: a thread_local with a
// destructor would itself allocate on first use, and glibc aborts when it
// cannot.
inline std::exception_ptr*& HeldExceptionSlot() {
  thread_local std::exception_ptr* slot = nullptr;
  return slot;
}
inline void HoldException() {
  if (std::exception_ptr* held = HeldExceptionSlot(); held != nullptr && !*held) *held = std::current_exception();
}
class HeldExceptionScope {
 public:
  HeldExceptionScope() : previous_(std::exchange(HeldExceptionSlot(), &held_)) {}
  ~HeldExceptionScope() { HeldExceptionSlot() = previous_; }
  HeldExceptionScope(const HeldExceptionScope&) = delete;
  HeldExceptionScope& operator=(const HeldExceptionScope&) = delete;
  void RethrowHeld() {
    if (held_) std::rethrow_exception(std::exchange(held_, nullptr));
  }

 private:
  std::exception_ptr held_;
  std::exception_ptr* previous_;
};

}  // namespace dcafft::host
