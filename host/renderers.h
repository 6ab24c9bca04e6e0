// The three output formats of the converter.
//
// text   UTF-8 through the code page, laid out in fixed-pitch columns
// html   one standalone HTML5 document that looks like the page
// trace  JSON Lines, one object per routine call
#pragma once

#include <array>
#include <string>

#include "host/code_page.h"
#include "host/layout.h"
#include "host/routines.h"
#include "host/sink.h"

namespace dcafft::host {

class TextRenderer : public RoutineSink {
 public:
  TextRenderer(const CodePage& page, Sink& sink) : page_(page), out_(sink) {}
  void OnChar(uint16_t code) {
    Pad(layout_.BeginOutput());
    const Utf8Char& c = page_[code & 0xFF];
    out_.AppendSmall(c.bytes, c.length);
    layout_.Advance(c.length == 1 ? c.bytes[0] : 0);
    Flow();
  }
  void OnSpecial(uint16_t code);
  void OnTabStop(const TabStopDef* def) { layout_.AddTabStop(*def); }
  uint16_t OnBreak(uint16_t kind, int32_t);
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c);
  bool Finish() {
    EndField();
    return out_.Flush();
  }

 private:
  void Pad(int spaces) {
    if (spaces > 0) out_.Append(static_cast<size_t>(spaces), ' ');
  }
  // Output may leave only while no field waits for its padding.
  void Flow() {
    if (!layout_.fieldOpen()) {
      out_.MaybeFlush();
    } else if (out_.size() - fieldStart_ > kMaxFieldBytes) {
      EndField();
    }
  }
  void EndField();
  void Mark(const char* utf8);

  static constexpr size_t kMaxFieldBytes = 1 << 16;
  const CodePage& page_;
  ByteBuffer out_;
  Layout layout_;
  size_t fieldStart_ = 0;  // offset in the output buffer where the open field begins
};

class HtmlRenderer : public RoutineSink {
 public:
  HtmlRenderer(const CodePage& page, Sink& sink, const std::string& title);
  void OnChar(uint16_t code);
  void OnSpecial(uint16_t code);
  void OnTabStop(const TabStopDef* def) { layout_.AddTabStop(*def); }
  uint16_t OnBreak(uint16_t kind, int32_t);
  void OnSpacing(uint16_t, int32_t twips, int32_t, int32_t) { spacing_ = twips; }
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c);
  bool Finish();

 private:
  struct Style {
    bool bold = false, underline = false, overstrike = false;
    int script = 0;  // 1 superscript, -1 subscript
    bool operator==(const Style&) const = default;
  };
  void Pad(int spaces);
  void Put(std::string_view escaped, char ascii);  // one column of escaped text
  void Tab();
  void EndField();
  void OpenLine();
  void EndLine(bool pageEnd);
  void EmitHeldLine(bool nextIsText);

  static constexpr size_t kMaxLineBytes = 1 << 20;
  const CodePage& page_;
  std::array<std::string, 256> escaped_;  // the code page, escaped for HTML
  OutputBuffer out_;
  Layout layout_;
  Style style_, open_;  // in force; of the open span
  bool spanOpen_ = false;
  bool lineOpen_ = false;
  int32_t spacing_ = 240;
  int alignment_ = 1;
  std::string line_;      // the line being built
  size_t fieldStart_ = 0; // offset in line_ where the open field begins
  bool lineJustified_ = false;
  std::string held_;      // the last finished line, until the next shows whether it ends a paragraph
  bool heldJustified_ = false;
  bool heldEmpty_ = true;
  bool haveHeld_ = false;
};

class TraceRenderer : public RoutineSink {
 public:
  explicit TraceRenderer(Sink& sink) : out_(sink) {}
  void OnChar(uint16_t code);
  void OnSpecial(uint16_t code);
  void OnFontSize(uint16_t size);
  void OnTabStop(const TabStopDef* def);
  uint16_t OnBreak(uint16_t kind, int32_t zero);
  void OnSectionStart(int32_t a, int32_t b, int32_t c);
  void OnDataEnd(uint16_t value);
  void OnFontId(uint16_t font);
  void OnSpacing(uint16_t three, int32_t twips, int32_t zero1, int32_t zero2);
  void OnCharSet(uint32_t set);
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c);
  bool Finish() { return out_.Flush(); }

 private:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  OutputBuffer out_;
};

}  // namespace dcafft::host
