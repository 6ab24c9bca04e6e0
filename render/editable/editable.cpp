#include <algorithm>

#include "interface/filter_api.h"
#include "render/editable/editable.h"

namespace dcafft::host {

std::string EditableCreator() { return std::string("dcafft ") + DCAFFT_VERSION_STRING; }

int32_t LineHeightTwips(const Paragraph& paragraph) {
  // As the page layout takes it: a spacing no page has is the default.
  const int32_t spacing = paragraph.spacing >= 1 && paragraph.spacing <= 14400 ? paragraph.spacing : 240;
  return std::max<int32_t>(spacing, UsableFontSize(paragraph.fontSize) * 10);
}

uint16_t UsableFontSize(uint16_t halfPoints) { return halfPoints >= 2 && halfPoints <= 400 ? halfPoints : 24; }

}  // namespace dcafft::host
