#include "render/renderers.h"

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

// Greedy, word by word: the blanks between two words on a line stay as the
// document has them, those where a line is broken go; the blanks that
// begin the paragraph stay on its first line.
void ReflowWriter::Wrap(const Paragraph& paragraph) {
  std::string& out = out_.text();
  size_t gap = 0;           // blanks since the last word
  size_t column = 0;        // of the line being written
  bool lineHasWord = false;
  bool firstLine = true;
  size_t wordColumns = 0;
  const auto putWord = [&] {
    if (!lineHasWord) {
      if (firstLine) {
        out.append(gap, ' ');
        column = gap;
      }
      lineHasWord = true;
    } else if (column + gap + wordColumns <= width_) {
      out.append(gap, ' ');
      column += gap;
    } else {
      out += '\n';
      column = 0;
      firstLine = false;
    }
    out += word_;
    column += wordColumns;
    word_.clear();
    wordColumns = 0;
    gap = 0;
  };
  word_.clear();
  for (const ParagraphRun& r : paragraph.runs) {
    if (r.tab) {
      if (!word_.empty()) putWord();
      ++gap;
      continue;
    }
    size_t from = 0;
    for (size_t i = 0; i <= r.text.size(); ++i) {
      if (i < r.text.size() && r.text[i] != ' ') continue;
      if (i > from) {
        word_.append(r.text, from, i - from);
        wordColumns += Columns(std::string_view(r.text).substr(from, i - from));
      }
      if (i < r.text.size()) {
        if (!word_.empty()) putWord();
        ++gap;
      }
      from = i + 1;
    }
  }
  if (!word_.empty()) putWord();
}

}  // namespace dcafft::host
