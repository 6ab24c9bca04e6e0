/*
 * Builds the JSON description of one document from two separate readings of it. In the first the
 * module interprets the document and calls a counting handler, which gathers text totals, pages,
 * fonts, tab stops and attributes. The second scans the raw bytes for controls, known and unknown.
 * Both must succeed before any JSON is built, so a failure gives null and never a partial object.
 * The verdict and the file record come from the caller and are only written out here.
 */
#include "analyze/info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "analyze/control_census.h"
#include "analyze/identify_json.h"
#include "codepages/code_page.h"
#include "host/read_through.h"
#include "host/routines.h"

namespace dcafft::host {
namespace {

using Json = nlohmann::ordered_json;

// Null means the attribute is not reported, and OnFormat then counts nothing for it.
const char* AttributeName(int32_t code) {
  switch (code) {
    case VW_ATTR_2: return "bold";
    case VW_ATTR_4: return "underline";
    case VW_ATTR_SUBSCRIPT: return "subscript";
    case VW_ATTR_SUPERSCRIPT: return "superscript";
    case VW_ATTR_12: return "overstrike";
    default: return nullptr;
  }
}

// Codes without a name of their own share one count under "other".
const char* MarkName(uint16_t code) {
  switch (code) {
    case VW_SPECIAL_TAB: return "tab";
    case VW_SPECIAL_MARK_CA: return "syllable hyphen";
    case VW_SPECIAL_LINE_END: return "page end";
    case VW_SPECIAL_MARK_41: return "required space";
    case VW_SPECIAL_MARK_60: return "required hyphen";
    case VW_SPECIAL_CONTROL_D447: return "control mark 8";
    case VW_SPECIAL_CONTROL_D988: return "control mark 9";
    case VW_SPECIAL_CONTROL_D989: return "control mark 10";
    default: return "other";
  }
}

const char* StopKindName(int32_t kind) {
  switch (kind) {
    case VW_TAB_LEFT: return "left";
    case VW_TAB_CENTRE: return "centre";
    case VW_TAB_RIGHT: return "right";
    case VW_TAB_ALIGNED: return "character";
    default: return "other";
  }
}

// Counts what the module reports.
class InfoRenderer : public RoutineHandlers {
 public:
  // Words are counted at their first character: A, B, blank, C gives 3 characters, 1 blank and 2
  // words. A blank leaves the line and page flags alone, so blanks by themselves begin neither.
  void OnChar(uint16_t code) {
    if (code == 0x40) {
      ++blanks;
      inWord_ = false;
      return;
    }
    ++characters;
    if (!inWord_) ++words;
    inWord_ = true;
    lineBegun_ = pageBegun_ = sheetBegun_ = true;
  }
  void OnSpecial(uint16_t code) {
    ++marks[MarkName(code)];
    inWord_ = false;
    // A required page end closes the line, the page and the sheet together. It counts a line even
    // when nothing was printed on it.
    if (code == VW_SPECIAL_LINE_END) {
      ++lines;
      ++pageEnds;
      lineBegun_ = pageBegun_ = sheetBegun_ = false;
    } else if (code != VW_SPECIAL_TAB) {
      lineBegun_ = pageBegun_ = sheetBegun_ = true;
    }
  }
  // The formatter's page end; the required one (0x3A) comes as a mark too.
  void OnLineEnd(uint8_t byte) {
    // Only 0x0C counts here. It leaves pageBegun_ as it was, since pages() goes by required page
    // ends alone.
    if (byte != 0x0C) return;
    ++formatterPageEnds;
    sheetBegun_ = false;
  }
  // The font number is held until a size arrives, because fonts are recorded as pairs of the two.
  // A size that comes before any font number is paired with 0.
  void OnFontId(uint16_t font) { font_ = font; }
  void OnCodePage(uint16_t, uint16_t codePage) {
    // The first code page other than 0 wins; later ones are ignored.
    if (declaredCodePage == 0) declaredCodePage = codePage;
  }
  void OnFontSize(uint16_t size) { fonts.emplace(font_, size); }
  void OnSpacing(uint16_t, int32_t twips, int32_t, int32_t) { spacings.insert(twips); }
  void OnTabStop(const TabStopDef* def) {
    stops_.emplace_back(def->kind, def->stopPosition, def->alignChar, def->leader);
  }
  uint16_t OnBreak(uint16_t kind, int32_t) {
    inWord_ = false;
    // A carrier return counts a line even if it is empty. Any other break counts one only when
    // something was printed since the last line ended, so a break straight after a page end adds
    // nothing.
    if (kind == SO_BREAK_CARRIER_RETURN || lineBegun_) ++lines;
    lineBegun_ = false;
    return 0;
  }
  void OnFormat(int32_t kind, int32_t a, int32_t b, int32_t) {
    switch (kind) {
      // A tab list arrives as a begin, its stops and an end. It is stored whole at the end, and as
      // tabSets is a set, a list that comes again is kept once.
      case VW_FORMAT_TABS_BEGIN: stops_.clear(); break;
      case VW_FORMAT_TABS_END: tabSets.insert(stops_); break;
      case VW_FORMAT_ALIGNMENT: justifications.insert(a == VW_ALIGN_JUSTIFIED ? "justified" : "left"); break;
      case VW_FORMAT_ATTRIBUTE:
        // Only switching on is counted, so the figure is how often an attribute was begun, not how
        // many characters carry it.
        if (b == 1 && AttributeName(a) != nullptr) ++attributes[AttributeName(a)];
        break;
      default: break;
    }
  }
  // A last page with no page end still counts if something was printed on it: text, page end, text
  // gives 2; text and a page end gives 1; an empty document gives 0.
  uint64_t pages() const { return pageEnds + (pageBegun_ ? 1 : 0); }
  // Pages ended by either page end, as the converter prints them.
  uint64_t pagesByEitherEnd() const { return pageEnds + formatterPageEnds + (sheetBegun_ ? 1 : 0); }

  using Stop = std::tuple<int32_t, int32_t, int32_t, int32_t>;
  uint64_t characters = 0, blanks = 0, words = 0, lines = 0, pageEnds = 0, formatterPageEnds = 0;
  uint16_t declaredCodePage = 0;
  std::set<std::pair<uint16_t, uint16_t>> fonts;
  std::set<int32_t> spacings;
  std::set<std::string> justifications;
  std::set<std::vector<Stop>> tabSets;
  std::map<std::string, uint64_t> attributes, marks;

 private:
  uint16_t font_ = 0;
  // These say whether something was printed since the last line end and the last required page
  // end. Tabs and blanks do not set them.
  bool inWord_ = false, lineBegun_ = false, pageBegun_ = false;
  bool sheetBegun_ = false;  // something printed since a page end of either kind
  std::vector<Stop> stops_;
};

// The page a conversion without a code page named reads the text in.
std::string ReadInCodePage(uint16_t declared) {
  std::string error;
  // A declared page is named only if it can be loaded; otherwise the default is reported. The
  // error text is dropped, as the fallback is the answer.
  if (declared != 0 && SharedCodePage(CodePageNameOf(declared), &error) != nullptr) return CodePageNameOf(declared);
  return kDefaultCodePageName;
}

std::string Hex(uint8_t b) {
  // Two digits and the closing zero.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

nlohmann::ordered_json DescribeDocument(const Module& module, FileSource& source, const std::string& path,
                                        const Identification& identification, const FileRecord& record,
                                        Failure* failure) {
  InfoRenderer counts;
  if (!ReadThrough(module, source.host(), counts)) {
    *failure = NoMemory();
    return nullptr;
  }
  // A failed read is asked for separately, before the counts are used, since they may then cover
  // only part of the document.
  if ((*failure = source.ReadFailure())) return nullptr;
  ControlCensus census;
  int error = 0;
  if (!CountControls(source.fd, source.origin, &census, &error)) {
    *failure = CannotRead(error);
    return nullptr;
  }
  struct stat info;
  // The size runs from the document's origin, not from the start of the file, and is 0 when fstat
  // fails.
  const uint64_t size = fstat(source.fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) - source.origin : 0;

  nlohmann::ordered_json j;
  AddPath(j, path);
  j["size"] = size;
  j["verdict"] = VerdictName(identification.verdict);
  j["confidence"] = RoundedConfidence(identification.confidence);
  AddFormat(j, identification.verdict);
  j["declaredCodePage"] = counts.declaredCodePage != 0 ? Json(counts.declaredCodePage) : Json(nullptr);
  j["codePage"] = ReadInCodePage(counts.declaredCodePage);
  j["pages"] = counts.pages();
  j["pagesByEitherEnd"] = counts.pagesByEitherEnd();
  j["requiredPageEnds"] = counts.pageEnds;
  j["formatterPageEnds"] = counts.formatterPageEnds;
  j["lines"] = counts.lines;
  j["words"] = counts.words;
  j["characters"] = counts.characters;
  j["blanks"] = counts.blanks;
  // ordered_json keeps its members in a vector, so adding a key to j can move the others. This
  // reference, like those to the arrays below, must be filled before the next key is set.
  auto& fonts = j["fonts"] = nlohmann::ordered_json::array();
  for (const auto& [id, sizeValue] : counts.fonts) {
    // The size is a sixth of the character width in twips: 24 is 144
    // twips, ten characters an inch.
    const double pitch = sizeValue == 0 ? 0 : std::round(2400.0 / sizeValue) / 10;
    // The pitch has one decimal: size 20 gives 2400 / 20 = 120 and so 12, size 18 gives 133 after
    // rounding and so 13.3. Size 0 gives 0 instead of a division by zero.
    fonts.push_back({{"id", id}, {"size", sizeValue}, {"pitch", pitch}});
  }
  // Sets come out in ascending order with each value once, whatever the order in the document.
  j["lineSpacings"] = counts.spacings;
  j["justifications"] = counts.justifications;
  auto& sets = j["tabStopSets"] = nlohmann::ordered_json::array();
  for (const auto& set : counts.tabSets) {
    if (set.empty()) continue;  // the list announced before any is set
    auto& stops = sets.emplace_back(nlohmann::ordered_json::array());
    // An alignment character outside 0x21 to 0x7E is given as null. The leader is cut to 7 bits,
    // which keeps the string valid UTF-8, as JSON output needs.
    for (const auto& [kind, position, alignChar, leader] : set)
      stops.push_back({{"kind", StopKindName(kind)}, {"position", position},
                       {"alignChar", alignChar > 0x20 && alignChar < 0x7F
                                         ? Json(std::string(1, static_cast<char>(alignChar))) : Json(nullptr)},
                       {"leader", std::string(1, static_cast<char>(leader & 0x7F))}});
    // Kept as the module reads them; wellFormed's findings say where.
    for (auto& stop : stops)
      if (stop["position"].get<int32_t>() < 0 || stop["position"].get<int32_t>() > kWidestPageTwips)
        stop["outsidePage"] = true;
  }
  j["characterAttributes"] = counts.attributes;
  j["specialMarks"] = counts.marks;
  auto& controls = j["controls"] = nlohmann::ordered_json::array();
  uint64_t skipped = 0;
  // A recognised pair was found in the control table, so ControlFunction has a name for it and
  // cannot return null here.
  for (const auto& [pair, count] : census.recognised)
    controls.push_back({{"class", Hex(pair.first)}, {"type", Hex(pair.second)},
                        {"function", ControlFunction(pair.first, pair.second)}, {"count", count}});
  auto& unknown = j["unknownControls"] = nlohmann::ordered_json::array();
  for (const auto& [pair, count] : census.skipped) {
    unknown.push_back({{"class", Hex(pair.first)}, {"type", Hex(pair.second)}, {"count", count}});
    skipped += count;
  }
  j["skippedControls"] = skipped;
  j["moduleBuild"] = module.BuildStamp();
  // The size was set above from the open file, so the record's own is left out; adding it would
  // overwrite that one.
  AddFileRecord(j, record, false);
  return j;
}

}  // namespace dcafft::host
