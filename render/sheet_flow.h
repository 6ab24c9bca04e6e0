// How the pages' lines fall onto sheets of paper.  The sheets (PDF, PNG)
// and the HTML page place every line through this, so that a sheet holds
// the same lines in each.
#pragma once

#include <vector>

#include "render/page_layout.h"
#include "render/paper.h"

namespace dcafft::host {

// A column's advance in em: 12 pt sets 10 characters to the inch.
constexpr double kColumnPitch = 0.6;

// The columns of type fontSize (half-points) a sheet's line holds: the
// right margin takes what does not fit inside it; the paper's edge is the
// limit.  Never below 1.
int SheetColumns(const PageSetup& setup, uint16_t fontSize);

// A line wider than the sheet, cut into lines of `fit` columns (the last
// shorter), so that nothing runs off the paper.  The last piece ends as
// the line did.  Rare, so the copies do not matter.
std::vector<Line> FoldLine(const Line& line, int fit);

// Calls place(line) for each line the sheet shows of `line`: the line
// itself, or its pieces when it is wider than the sheet.
template <typename Place>
void ForEachSheetLine(const PageSetup& setup, const Line& line, Place&& place) {
  const int fit = SheetColumns(setup, line.fontSize);
  if (line.columns <= fit) return place(line);
  for (const Line& piece : FoldLine(line, fit)) place(piece);
}

// The sheet being filled, top to bottom, inside the margins.
class SheetFlow {
 public:
  explicit SheetFlow(const PageSetup& setup) : setup_(setup) { NewSheet(); }
  // The next line goes at the top of a fresh sheet.
  void NewSheet() {
    top_ = setup_.margin;
    used_ = false;
  }
  // A line `height` points high would run off the foot of this sheet, so it
  // starts the next one.  The first line of a sheet always fits: a line
  // higher than the sheet stands on a sheet of its own.
  bool Full(double height) const { return used_ && top_ + height > setup_.height - setup_.margin; }
  // Takes the line; its top, in points from the sheet's top edge.
  double Put(double height) {
    const double top = top_;
    top_ += height;
    used_ = true;
    return top;
  }

 private:
  PageSetup setup_;
  double top_ = 0;
  bool used_ = false;
};

}  // namespace dcafft::host
