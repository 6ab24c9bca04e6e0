// Which code page maps a document's bytes.  A page the caller names holds
// for the whole document.  Without one, the document's own declaration (the
// character-set control's code page, reported by SoCodePage) is followed
// from where it stands, so a document declaring 273 reads as 273; a page
// this build does not have leaves the one in use, and the record says so.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "codepages/code_page.h"

namespace dcafft::host {

struct CodePageUse {
  bool follow = false;        // no page named: follow the document's declarations
  uint16_t declared = 0;      // the first code page the document declares, 0 for none
  std::string used;           // the page the text was read in: the one the conversion began
                              // with, or the one the first declaration brought
  uint16_t unavailable = 0;   // the first declared page this build does not have, 0 for none
  // Every page declared so far and its table (null: not here), so that a
  // document switching back and forth looks each up once.
  std::map<uint16_t, const CodePage*> seen;
};

// The table for a declaration of codePage, or null to keep the one in use
// (use null, not following, or no such page here).  Records the declaration
// in *use.
const CodePage* FollowDeclaration(CodePageUse* use, uint16_t codePage);

}  // namespace dcafft::host
