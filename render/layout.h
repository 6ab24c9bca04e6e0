// The columns of one line as the page layout fills it: the column reached,
// the tab stops announced last, indents, and fields aligned on a stop.
// Everything is in fixed-pitch columns of 144 twips.
//
// A tab to a left stop pads at once.  A tab to a centre, right or character
// stop opens a field: the page layout keeps writing, and when the field ends
// (at the next tab or line end) CloseField says how many blanks go in front
// of it, where the page layout noted that it began.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/filter_api.h"

namespace dcafft::host {

class LineColumns {
 public:
  // Padding before the first output of a line: the line starts at the
  // indent.  0 once the line has begun.
  int BeginOutput() {
    if (begun_) return 0;
    begun_ = true;
    return PadTo(left_ / kTwipsPerColumn);
  }
  // One column of output; ascii is its character when it is one, for
  // fields aligned on a character.
  void Advance(char ascii = 0) {
    if (field_.open && field_.alignAt < 0 && ascii != 0 && ascii == field_.alignChar)
      field_.alignAt = column_ - field_.from;
    ++column_;
  }
  // Columns of output while no field is open.
  void AdvanceOutsideField(int columns) { column_ += columns; }

  // A tab: the padding to put now.  When it opens a field, fieldOpen() is
  // true afterwards.
  int Tab();
  bool fieldOpen() const { return field_.open; }
  // Ends the open field: the blanks to insert where it began.
  int CloseField();

  // New indents: the padding to put now, when they start the line.  Indent
  // tabs in a row at a line's start each move it to the next stop, so the
  // first line's text stands where its continuation lines do.
  int Indents(int32_t left, int32_t first);

  void BeginTabList() { incoming_.clear(); }
  void AddTabStop(const TabStopDef& stop) { incoming_.push_back(stop); }
  void EndTabList() { stops_.swap(incoming_); }

  void NewLine() {
    column_ = 0;
    begun_ = false;
    indentColumn_ = -1;
  }
  bool begun() const { return begun_; }

  static constexpr int32_t kTwipsPerColumn = 144;
  // Padding never takes a line past this column: a hostile stop or indent
  // cannot blow a few bytes up into megabytes of blanks.
  static constexpr int kMaxColumn = 1000;

 private:
  int PadTo(int32_t target);

  struct Field {
    bool open = false;
    int32_t kind = VW_TAB_LEFT;
    char alignChar = 0;
    int32_t stop = 0;  // column
    int from = 0;      // column where the field's text began
    int alignAt = -1;  // offset of the first align character in the field
  };

  int column_ = 0;
  bool begun_ = false;
  int indentColumn_ = -1;  // where the line's indent padding ended, while nothing follows it
  int32_t left_ = 0;
  Field field_;
  std::vector<TabStopDef> stops_;
  std::vector<TabStopDef> incoming_;
};

}  // namespace dcafft::host
