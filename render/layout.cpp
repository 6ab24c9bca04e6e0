#include "render/layout.h"

#include <algorithm>

namespace dcafft::host {

int LineColumns::PadTo(int32_t target) {
  target = std::min<int32_t>(target, kMaxColumn);
  if (target <= column_) return 0;
  const int pad = target - column_;
  column_ = target;
  return pad;
}

int LineColumns::Tab() {
  int pad = CloseField();
  pad += BeginOutput();
  // As the module counts: the first stop past the column, else the next
  // multiple of five, a left stop.
  TabStopDef stop{VW_TAB_LEFT, 0, VW_TAB_LEADER, (column_ - column_ % 5 + 5) * kTwipsPerColumn};
  const int64_t here = int64_t{column_} * kTwipsPerColumn;
  for (const TabStopDef& s : stops_) {
    if (s.stopPosition > here) {
      stop = s;
      break;
    }
  }
  const int32_t target = stop.stopPosition / kTwipsPerColumn;
  if (stop.kind == VW_TAB_CENTRE || stop.kind == VW_TAB_RIGHT || stop.kind == VW_TAB_ALIGNED) {
    field_ = Field{true, stop.kind, static_cast<char>(stop.alignChar), target, column_, -1};
    return pad;
  }
  // A reader expects a tab to leave a gap, even one whose stop lies within
  // the current column, or one past the padding limit.
  int moved = PadTo(std::max(target, column_ + 1));
  if (moved == 0) {
    ++column_;
    moved = 1;
  }
  return pad + moved;
}

int LineColumns::CloseField() {
  if (!field_.open) return 0;
  field_.open = false;
  const int width = column_ - field_.from;
  int32_t start = field_.stop;
  if (field_.kind == VW_TAB_RIGHT) start -= width;
  if (field_.kind == VW_TAB_CENTRE) start -= width / 2;
  if (field_.kind == VW_TAB_ALIGNED) start -= field_.alignAt >= 0 ? field_.alignAt : width;
  // Never back over what stands before the tab, and keep the tab's gap.
  start = std::clamp<int32_t>(start, field_.from + 1, std::max(kMaxColumn, field_.from + 1));
  const int pad = start - field_.from;
  column_ += pad;
  return pad;
}

int LineColumns::Indents(int32_t left, int32_t first) {
  left_ = std::max(left, 0);
  // Nothing but indent padding so far: the line still starts at the indent.
  const bool atIndent = begun_ && column_ == indentColumn_;
  if ((begun_ && !atIndent) || first <= 0) return 0;
  begun_ = true;
  const int pad = PadTo(first / kTwipsPerColumn);
  indentColumn_ = column_;
  return pad;
}

}  // namespace dcafft::host
