/*
 * Turns a declared code page into its table, looked up once and then remembered, nulls included,
 * in the caller's record.
 */
#include "render/declared_code_page.h"

namespace dcafft::host {

const CodePage* FollowDeclaration(CodePageUse* use, uint16_t codePage) {
  if (use == nullptr) return nullptr;
  const bool first = use->declared == 0;
  if (first) use->declared = codePage;
  if (!use->follow || codePage == 0) return nullptr;
  auto [at, fresh] = use->seen.try_emplace(codePage, nullptr);
  if (fresh) {
    std::string error;
    at->second = SharedCodePage(CodePageNameOf(codePage), &error);
    if (at->second == nullptr && use->unavailable == 0) use->unavailable = codePage;
  }
  // Only the first declaration sets this: 273 followed by 500 leaves 273 here.
  if (first && at->second != nullptr) use->used = CodePageNameOf(codePage);
  return at->second;
}

}  // namespace dcafft::host
