/*
 * Works out how many columns fit a sheet, and cuts a wider line between characters into pieces
 * whose runs and overprints count their offsets from the piece's own text.
 */
#include "render/sheet_flow.h"

#include <algorithm>

namespace dcafft::host {

int SheetColumns(const PageSetup& setup, uint16_t fontSize) {
  const double pitch = kColumnPitch * fontSize / 2.0;
  // At fontSize 24 the pitch is 7.2 points, so 540 points give 75 columns; 1e-6 keeps a quotient
  // rounded just below 75 from giving 74.
  return std::max(1, static_cast<int>((setup.width - setup.margin) / pitch + 1e-6));
}

std::vector<Line> FoldLine(const Line& line, int fit) {
  std::vector<Line> pieces(1);
  const auto start = [&] {
    Line& p = pieces.back();
    p.spacing = line.spacing;
    p.fontSize = line.fontSize;
    p.empty = false;
  };
  start();
  size_t struck = 0;  // the next of line.overprints, which go with their cells
  for (const TextRun& r : line.runs) {
    const std::string_view text = line.Text(r);
    size_t at = 0;
    while (at < text.size()) {
      // Cut only once another character follows, so a line of exactly twice fit makes two pieces,
      // with no empty third.
      if (pieces.back().columns == fit) {
        pieces.emplace_back();
        start();
      }
      Line& p = pieces.back();
      if (p.runs.empty() || at == 0) p.runs.push_back(TextRun{p.text.size(), 0, 0, r.style, r.padding});
      TextRun& piece = p.runs.back();
      // One character: a lead byte and its continuation bytes.
      size_t end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      // Relies on overprints ascending by at, and must precede the append, while p.text.size() is
      // still this cell's offset.
      for (; struck < line.overprints.size() && line.overprints[struck].at <= r.begin + at; ++struck) {
        const Overprint& o = line.overprints[struck];
        if (o.at < r.begin + at) continue;
        p.overprints.push_back({p.text.size(), static_cast<uint32_t>(p.struck.size()), o.length});
        p.struck.append(line.struck, o.begin, o.length);
      }
      p.text.append(text.substr(at, end - at));
      piece.length += end - at;
      ++piece.columns;
      ++p.columns;
      at = end;
    }
  }
  pieces.back().end = line.end;
  return pieces;
}

}  // namespace dcafft::host
