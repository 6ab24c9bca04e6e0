#include "render/renderers.h"

#include <algorithm>

namespace dcafft::host {
namespace {

bool EndsPage(uint8_t end) { return end == VW_LINE_END_PAGE || end == VW_LINE_END_REQUIRED_PAGE; }

// Characters, not bytes: a UTF-8 sequence takes one column.
size_t Columns(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void ReflowWriter::Take(const Paragraph& paragraph) {
  if (width_ != 0) {
    Wrap(paragraph);
  } else {
    for (const ParagraphRun& r : paragraph.runs) {
      if (r.tab) out_.text() += '\t';
      else out_.Append(r.text);
    }
  }
  out_.text() += '\n';
  if (EndsPage(paragraph.end)) out_.text() += '\f';
  out_.MaybeFlush();
}

// Greedy, word by word, one blank between two words on a line: the
// paragraph is laid out anew, so the blanks and tabs that spaced it go.
void ReflowWriter::Wrap(const Paragraph& paragraph) {
  std::string& out = out_.text();
  size_t column = 0;  // of the line being written; 0 before its first word
  size_t wordColumns = 0;
  const auto putWord = [&] {
    if (column != 0 && column + 1 + wordColumns <= width_) {
      out += ' ';
      ++column;
    } else if (column != 0) {
      out += '\n';
      column = 0;
    }
    out += word_;
    column += std::max<size_t>(wordColumns, 1);
    word_.clear();
    wordColumns = 0;
  };
  word_.clear();
  for (const ParagraphRun& r : paragraph.runs) {
    if (r.tab) {
      if (!word_.empty()) putWord();
      continue;
    }
    size_t from = 0;
    for (size_t i = 0; i <= r.text.size(); ++i) {
      if (i < r.text.size() && r.text[i] != ' ') continue;
      if (i > from) {
        word_.append(r.text, from, i - from);
        wordColumns += Columns(std::string_view(r.text).substr(from, i - from));
      }
      if (i < r.text.size() && !word_.empty()) putWord();
      from = i + 1;
    }
  }
  if (!word_.empty()) putWord();
}

}  // namespace dcafft::host
