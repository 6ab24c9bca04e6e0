// Where rendered output goes.  Renderers buffer and hand over large pieces.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

class StreamSink final : public Sink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  bool Write(std::string_view bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream_) == bytes.size();
  }

 private:
  std::FILE* stream_;
};

// A buffer in front of a sink for output made a character at a time: small
// appends write in place, without the bookkeeping of a std::string.
class ByteBuffer {
 public:
  explicit ByteBuffer(Sink& sink) : sink_(sink), data_(kFlushAt + kSlack) {}
  // Appends length (at most 4) of the 4 bytes at bytes.
  void AppendSmall(const char* bytes, size_t length) {
    Reserve(4);
    std::memcpy(data_.data() + size_, bytes, 4);
    size_ += length;
  }
  void Append(std::string_view bytes) {
    Reserve(bytes.size());
    std::memcpy(data_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Append(size_t count, char c) {
    Reserve(count);
    std::memset(data_.data() + size_, c, count);
    size_ += count;
  }
  void Insert(size_t at, size_t count, char c) {
    Reserve(count);
    std::memmove(data_.data() + at + count, data_.data() + at, size_ - at);
    std::memset(data_.data() + at, c, count);
    size_ += count;
  }
  size_t size() const { return size_; }
  void MaybeFlush() {
    if (size_ >= kFlushAt) Flush();
  }
  bool Flush() {
    ok_ = sink_.Write(std::string_view(data_.data(), size_)) && ok_;
    size_ = 0;
    return ok_;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  static constexpr size_t kSlack = 64;
  void Reserve(size_t more) {
    if (size_ + more > data_.size()) data_.resize(std::max(data_.size() * 2, size_ + more + kSlack));
  }
  Sink& sink_;
  std::vector<char> data_;
  size_t size_ = 0;
  bool ok_ = true;
};

// A growing buffer in front of a sink.
class OutputBuffer {
 public:
  explicit OutputBuffer(Sink& sink) : sink_(sink) { text_.reserve(kFlushAt + 256); }
  std::string& text() { return text_; }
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
