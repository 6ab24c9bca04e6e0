// OpenDocument Text.  content.xml is written in pieces so that it can be
// streamed although its automatic styles come before the body: the body
// and the style definitions each go to a stream of their own as the
// paragraphs come, and at the end a head is written whose pieces are put
// around them (head, styles, head, body, head).
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "interface/filter_api.h"
#include "render/editable/editable.h"
#include "render/editable/package.h"
#include "system/times.h"

namespace dcafft::host {
namespace {

constexpr char kMimeType[] = "application/vnd.oasis.opendocument.text";
constexpr char kVersion[] = "1.2";
constexpr char kFace[] = "Liberation Mono";
constexpr char kFallbackFace[] = "Courier New";

// Call it right after the root element is opened and before any content: attributes can be written
// only while the start tag is still open.
void Namespaces(XmlStream& x) {
  static constexpr std::pair<const char*, const char*> kNamespaces[] = {
      {"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
      {"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
      {"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
      {"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
      {"xmlns:svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
  };
  for (const auto& [name, uri] : kNamespaces) x.Attribute(name, uri);
  x.Attribute("office:version", kVersion);
}

// Both faces fixed-pitch and of the modern family: a reader without
// Liberation Mono substitutes one of that kind.
void FontFaces(XmlStream& x) {
  x.Open("office:font-face-decls");
  for (const char* face : {kFace, kFallbackFace}) {
    // A family name with spaces in it is quoted inside the attribute value, as in a CSS font list.
    const std::string quoted = std::string("'") + face + "'";
    x.Element("style:font-face", {{"style:name", face},
                                  {"svg:font-family", quoted},
                                  {"style:font-family-generic", "modern"},
                                  {"style:font-pitch", "fixed"}});
  }
  x.Close();
}

// Sizes are counted in half points, so a remainder is exactly a half: 24 gives "12pt" and 25 gives
// "12.5pt".
std::string Points(uint16_t halfPoints) {
  return Decimal(halfPoints / 2) + (halfPoints % 2 != 0 ? ".5pt" : "pt");
}

// A paragraph's formatting as its automatic style has it.
struct ParagraphFormat {
  std::vector<ParagraphTabStop> tabs;
  int32_t leftIndent = 0, firstIndent = 0, lineHeight = 240;
  bool justified = false, pageBreakBefore = false;

  // Its identity, for sharing: the fields in a fixed order.
  void Key(std::string* key) const {
    // Each field is appended as eight raw bytes and the tab stops come last, so the key's length
    // tells their number and two different lists cannot run into the same key.
    key->clear();
    const auto add = [key](int64_t v) { key->append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(leftIndent);
    add(firstIndent);
    add(lineHeight);
    add(justified | pageBreakBefore << 1);
    // A tab stop packs its kind from bit 40 up, the alignment character into bits 32 to 39 and the
    // position into the low 32. The casts to unsigned types keep a negative value from spreading
    // its sign over the fields above it.
    for (const ParagraphTabStop& t : tabs)
      add(int64_t{t.kind} << 40 | int64_t{static_cast<uint8_t>(t.alignChar)} << 32 | static_cast<uint32_t>(t.position));
  }
};

// Bits 0 to 2 hold bold, underline and overstrike, bits 3 and 4 the script (0 below, 1 none, 2
// above), the size starts at bit 5. Bold text without script at a usable size of 24 gives 1 + 8 +
// 768 = 777. Only the sign of script counts, so runs that would be written alike share a style.
uint32_t RunKey(const RunStyle& s) {
  const uint32_t script = s.script > 0 ? 2 : s.script < 0 ? 0 : 1;
  return static_cast<uint32_t>(s.bold) | s.underline << 1 | s.overstrike << 2 | script << 3 |
         uint32_t{UsableFontSize(s.fontSize)} << 5;
}

// Compares keys and not fields: a run that differs from the default only in what the key folds
// together needs no style of its own.
bool Plain(const RunStyle& s) { return RunKey(s) == RunKey(RunStyle{}); }

// The language and country of a BCP 47 tag ("de-CH": de, CH), as ODF
// names them; empty where the tag has none.
void LanguageParts(const std::string& tag, std::string* language, std::string* country) {
  // Without a dash substr takes the whole tag as the language.
  const size_t dash = tag.find('-');
  *language = tag.substr(0, dash);
  // Cleared before the early return, so that a caller's old value does not survive a tag without a
  // country.
  country->clear();
  if (dash == std::string::npos) return;
  // The second subtag counts as a country if it has two characters or three digits: "es-419" gives
  // es and 419. In "sr-Latn" it has four letters, a script, and country stays empty.
  const std::string rest = tag.substr(dash + 1, tag.find('-', dash + 1) - dash - 1);
  if (rest.size() == 2 || (rest.size() == 3 && rest.find_first_not_of("0123456789") == std::string::npos))
    *country = rest;
  // Tags take any case; ISO 639 codes are written small, ISO 3166 ones capital.
  for (char& c : *language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : *country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

// What the writer keeps between paragraphs. Each paragraph goes to body at once, and a format not
// met before goes to styles in the same step, so both streams grow together and the text itself is
// not held in memory. key, name, format and piece are working buffers, reused from call to call.
struct OdtWriter::State {
  Sink& out;
  // A copy, so the caller's document need not outlive the constructor; the sink is held by
  // reference and must last until Finish.
  EditableDocument document;
  XmlStream body{XmlStream::kTemporaryFile};
  XmlStream styles{XmlStream::kTemporaryFile};  // content.xml's automatic styles
  // From a format's key to the number in its style's name, P1, P2 and so on; runStyles does the
  // same for T1, T2.
  std::unordered_map<std::string, uint32_t> paragraphStyles;
  std::unordered_map<uint32_t, uint32_t> runStyles;
  uint32_t paragraphCount = 0, runCount = 0;  // styles made so far
  uint64_t paragraphs = 0;
  ParagraphFormat format;
  std::string key;
  // Filled by both ParagraphStyle and RunStyleName, which return a reference to it: the result
  // holds only until the next call of either.
  std::string name;
  // Text gathered but not yet in body. It has to be flushed before an element is opened or closed
  // there, or it would land on the wrong side of the tag.
  std::string piece;
  bool afterText = false;  // the last thing written in the paragraph is a character other than a space
  Failure failure;
  bool outputRefused = false;

  State(Sink& sink, const EditableDocument& d) : out(sink), document(d) {}

  const std::string& ParagraphStyle(const Paragraph& p);
  const std::string& RunStyleName(const RunStyle& s);
  void WriteText(std::string_view text);
  void FlushPiece();
  void Write(const Paragraph& p);
};

// Gives the name of the automatic style for p's format, and writes the style's definition first if
// no remembered one matches.
const std::string& OdtWriter::State::ParagraphStyle(const Paragraph& p) {
  format.tabs = p.tabs;
  format.leftIndent = p.leftIndent;
  format.firstIndent = p.firstIndent;
  format.lineHeight = LineHeightTwips(p);
  format.justified = p.justified;
  format.pageBreakBefore = p.pageBreakBefore;
  format.Key(&key);
  if (const auto found = paragraphStyles.find(key); found != paragraphStyles.end()) {
    name = "P" + Decimal(found->second);
    return name;
  }
  const uint32_t number = ++paragraphCount;
  // Once the map is full a new style is still written and used, but not remembered, so a later
  // equal paragraph gets another. That bounds memory at the price of repeated definitions. The
  // number comes from paragraphCount and not from the map's size, so names stay unique past the
  // limit.
  if (paragraphStyles.size() < kMaxSharedStyles) paragraphStyles.emplace(key, number);
  name = "P" + Decimal(number);
  XmlStream& x = styles;
  x.Open("style:style");
  x.Attribute("style:name", name);
  x.Attribute("style:family", "paragraph");
  x.Attribute("style:parent-style-name", "Standard");
  x.Open("style:paragraph-properties");
  // The first line's indent is relative to the others'.
  x.Attribute("fo:margin-left", InchesFromTwips(format.leftIndent));
  // With a left indent of 720 twips and a first line at 360 this is -360, written "-0.2500in", a
  // hanging indent. Widening to 64 bits first keeps the subtraction from overflowing.
  x.Attribute("fo:text-indent", InchesFromTwips(int64_t{format.firstIndent} - format.leftIndent));
  // An absolute height: 240 twips become "0.1667in".
  x.Attribute("fo:line-height", InchesFromTwips(format.lineHeight));
  if (format.justified) x.Attribute("fo:text-align", "justify");
  if (format.pageBreakBefore) x.Attribute("fo:break-before", "page");
  if (!format.tabs.empty()) {
    x.Open("style:tab-stops");
    for (const ParagraphTabStop& t : format.tabs) {
      x.Open("style:tab-stop");
      x.Attribute("style:position", InchesFromTwips(t.position));
      switch (t.kind) {
        case VW_TAB_CENTRE: x.Attribute("style:type", "center"); break;
        case VW_TAB_RIGHT: x.Attribute("style:type", "right"); break;
        case VW_TAB_ALIGNED:
          x.Attribute("style:type", "char");
          // A comma or a colon is kept as the character to align on; any other value becomes a
          // full stop, so the attribute holds exactly one character.
          x.Attribute("style:char", std::string(1, t.alignChar == ',' || t.alignChar == ':' ? t.alignChar : '.'));
          break;
        default: x.Attribute("style:type", "left"); break;
      }
      x.Close();
    }
    x.Close();
  }
  // Closes the properties, then the style. The stream is left between two whole elements, as
  // Finish needs when it places all of it inside office:automatic-styles.
  x.Close();
  x.Close();
  return name;
}

// Works as ParagraphStyle does, with the same limit on remembered styles. It writes to styles
// alone, so a start tag open in body is not disturbed.
const std::string& OdtWriter::State::RunStyleName(const RunStyle& s) {
  const uint32_t k = RunKey(s);
  if (const auto found = runStyles.find(k); found != runStyles.end()) {
    name = "T" + Decimal(found->second);
    return name;
  }
  const uint32_t number = ++runCount;
  if (runStyles.size() < kMaxSharedStyles) runStyles.emplace(k, number);
  name = "T" + Decimal(number);
  XmlStream& x = styles;
  x.Open("style:style");
  x.Attribute("style:name", name);
  x.Attribute("style:family", "text");
  x.Open("style:text-properties");
  // ODF keeps weight and size apart for Western, Asian and complex scripts; with the first
  // attribute alone, text in the other scripts would stay as it was.
  if (s.bold)
    for (const char* a : {"fo:font-weight", "style:font-weight-asian", "style:font-weight-complex"})
      x.Attribute(a, "bold");
  if (s.underline) {
    x.Attribute("style:text-underline-style", "solid");
    x.Attribute("style:text-underline-width", "auto");
    x.Attribute("style:text-underline-color", "font-color");
  }
  if (s.overstrike) {
    x.Attribute("style:text-line-through-style", "solid");
    x.Attribute("style:text-line-through-type", "single");
  }
  // The first word raises or lowers the text, the percentage is its height relative to the font's.
  if (s.script > 0) x.Attribute("style:text-position", "super 58%");
  if (s.script < 0) x.Attribute("style:text-position", "sub 58%");
  // 24 half points are the 12pt that Finish gives the default style in styles.xml, so that size is
  // left out here. The two must change together.
  if (const uint16_t size = UsableFontSize(s.fontSize); size != 24)
    for (const char* a : {"fo:font-size", "style:font-size-asian", "style:font-size-complex"})
      x.Attribute(a, Points(size));
  x.Close();
  x.Close();
  return name;
}

// Harmless with nothing gathered, since Text ignores an empty string; callers need not test first.
void OdtWriter::State::FlushPiece() {
  body.Text(piece);
  piece.clear();
}

// ODF collapses white space: a space is written as one only between two
// characters of the text, every other as <text:s/>; a tab is <text:tab/>.
void OdtWriter::State::WriteText(std::string_view text) {
  // Each round takes one stretch: characters without blanks, a single tab, or a row of blanks.
  size_t i = 0;
  while (i < text.size()) {
    const size_t blank = text.find_first_of(" \t\r\n", i);
    const size_t stop = blank == std::string_view::npos ? text.size() : blank;
    if (stop > i) {
      piece.append(text.substr(i, stop - i));
      // Kept across calls within a paragraph, so a space that opens one run can still follow a
      // character that ended the run before.
      afterText = true;
      i = stop;
      continue;
    }
    if (text[i] == '\t') {
      FlushPiece();
      body.Element("text:tab");
      afterText = false;
      ++i;
      continue;
    }
    size_t end = text.find_first_not_of(" \r\n", i);  // a line end in the text is a space
    if (end == std::string_view::npos) end = text.size();
    size_t spaces = end - i;
    // At the end of text it is not yet known what follows, so a space there is written as an
    // element. For "a  b" the row is two long: one space joins the "a" in piece, spaces drops to
    // 1, and <text:s/> follows before the "b".
    if (afterText && end < text.size() && text[end] != '\t') {
      piece += ' ';
      --spaces;
    }
    if (spaces > 0) {
      FlushPiece();
      // Without a count the element stands for one space.
      if (spaces == 1) body.Element("text:s");
      else body.Element("text:s", {{"text:c", Decimal(static_cast<int64_t>(spaces))}});
      // A plain space straight after the element might be collapsed, so the next one must wait for
      // a character.
      afterText = false;
    }
    i = end;
  }
}

void OdtWriter::State::Write(const Paragraph& p) {
  ++paragraphs;
  const std::string style = ParagraphStyle(p);
  body.Open("text:p");
  body.Attribute("text:style-name", style);
  // White space at the start of a paragraph is dropped by readers, so leading spaces have to be
  // written as elements.
  afterText = false;
  // Neighbouring runs of equal style share one span; the inner loop moves i on to end, where the
  // next group starts.
  for (size_t i = 0; i < p.runs.size();) {
    size_t end = i + 1;
    while (end < p.runs.size() && p.runs[end].style == p.runs[i].style) ++end;
    const bool span = !Plain(p.runs[i].style);
    if (span) {
      body.Open("text:span");
      // The lookup may write a definition, but to the other stream, so the span's start tag is
      // still open for this attribute.
      body.Attribute("text:style-name", RunStyleName(p.runs[i].style));
    }
    for (; i < end; ++i) {
      if (p.runs[i].tab) {
        FlushPiece();
        body.Element("text:tab");
        afterText = false;
      } else {
        WriteText(p.runs[i].text);
      }
    }
    // Before the span closes, or the group's last text would fall outside it and lose its
    // formatting.
    FlushPiece();
    if (span) body.Close();
  }
  body.Close();
}

OdtWriter::OdtWriter(Sink& out, const EditableDocument& document)
    : s_(std::make_unique<State>(out, document)) {}
// Defined here, where State is complete, as unique_ptr needs to delete it.
OdtWriter::~OdtWriter() = default;
const Failure& OdtWriter::failure() const { return s_->failure; }
bool OdtWriter::outputRefused() const { return s_->outputRefused; }

// Reports nothing itself: a stream that fails stays failed, and Package::Finish finds that out
// when the parts are put together.
void OdtWriter::Take(const Paragraph& paragraph) { s_->Write(paragraph); }

// Ends the document: measures the two streams, builds the small parts in memory, and hands
// everything to a Package that writes it to the sink.
bool OdtWriter::Finish() {
  State& s = *s_;
  // Must come before the marks below, since it writes both a paragraph and its style.
  if (s.paragraphs == 0) s.Write(Paragraph{});  // a text has a paragraph at least
  // Mark also pushes out what libxml2 still buffers, so the size covers every paragraph. Neither
  // stream gets a declaration or End: they are fragments to be set inside head.
  const uint64_t bodySize = s.body.Mark();
  const uint64_t stylesSize = s.styles.Mark();
  std::string language, country;
  LanguageParts(s.document.language, &language, &country);
  const PageSetup& page = s.document.setup;

  // content.xml's head, cut where the automatic styles and the body go.
  XmlStream head(XmlStream::kMemory);
  head.Declaration();
  head.Open("office:document-content");
  Namespaces(head);
  FontFaces(head);
  head.Open("office:automatic-styles");
  // Writes the ">" that libxml2 holds back while attributes may still come. Without it the mark
  // would fall inside the start tag and the styles would be spliced into it.
  head.EndStartTag();
  const uint64_t beforeStyles = head.Mark();
  head.Close();
  head.Open("office:body");
  head.Open("office:text");
  head.EndStartTag();
  const uint64_t beforeBody = head.Mark();
  // Closes office:text, office:body and the root; these closing tags are the last piece of
  // content.xml.
  head.End();
  const uint64_t headSize = head.Mark();

  // The part styles.xml, not s.styles, which holds the automatic styles of content.xml.
  XmlStream styles(XmlStream::kMemory);
  styles.Declaration();
  styles.Open("office:document-styles");
  Namespaces(styles);
  FontFaces(styles);
  styles.Open("office:styles");
  styles.Open("style:default-style");
  styles.Attribute("style:family", "paragraph");
  styles.Open("style:text-properties");
  for (const char* a : {"style:font-name", "style:font-name-asian", "style:font-name-complex"})
    styles.Attribute(a, kFace);
  for (const char* a : {"fo:font-size", "style:font-size-asian", "style:font-size-complex"})
    styles.Attribute(a, "12pt");
  if (!language.empty()) {
    styles.Attribute("fo:language", language);
    // "none" says that the language has no country, where leaving the attribute out would say
    // nothing about it.
    styles.Attribute("fo:country", country.empty() ? "none" : country);
  }
  styles.Close();
  styles.Close();
  styles.Open("style:style");
  // The parent that ParagraphStyle names in each style it writes. Its zero margins leave no extra
  // space between paragraphs.
  styles.Attribute("style:name", "Standard");
  styles.Attribute("style:family", "paragraph");
  styles.Attribute("style:class", "text");
  styles.Element("style:paragraph-properties", {{"fo:margin-top", "0in"}, {"fo:margin-bottom", "0in"}});
  styles.Close();
  styles.Close();
  styles.Open("office:automatic-styles");
  styles.Open("style:page-layout");
  styles.Attribute("style:name", "pm1");
  // One margin serves all four sides, and a square page counts as portrait.
  styles.Element("style:page-layout-properties",
                 {{"fo:page-width", InchesFromPoints(page.width)},
                  {"fo:page-height", InchesFromPoints(page.height)},
                  {"style:print-orientation", page.width > page.height ? "landscape" : "portrait"},
                  {"fo:margin-top", InchesFromPoints(page.margin)},
                  {"fo:margin-bottom", InchesFromPoints(page.margin)},
                  {"fo:margin-left", InchesFromPoints(page.margin)},
                  {"fo:margin-right", InchesFromPoints(page.margin)}});
  styles.Close();
  styles.Close();
  styles.Open("office:master-styles");
  // Ties the page layout to the document by its name, pm1, which must match the one given above.
  styles.Element("style:master-page", {{"style:name", "Standard"}, {"style:page-layout-name", "pm1"}});
  styles.Close();
  styles.End();

  XmlStream meta(XmlStream::kMemory);
  meta.Declaration();
  meta.Open("office:document-meta");
  meta.Attribute("xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0");
  meta.Attribute("xmlns:meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
  meta.Attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  meta.Attribute("office:version", kVersion);
  meta.Open("office:meta");
  // The generator as office suites write theirs ("NAME/VERSION").
  const std::string generator = std::string("dcafft/") + DCAFFT_VERSION_STRING;
  const std::pair<const char*, std::string> made[] = {
      {"meta:generator", generator}, {"meta:initial-creator", EditableCreator()}, {"dc:creator", EditableCreator()}};
  for (const auto& [element, value] : made) {
    meta.Open(element);
    meta.Text(value);
    meta.Close();
  }
  // Without a date both elements are left out; the clock is not asked for one.
  if (s.document.date) {
    for (const char* element : {"meta:creation-date", "dc:date"}) {  // created; last changed
      meta.Open(element);
      meta.Text(Iso8601Seconds(*s.document.date));
      meta.Close();
    }
  }
  if (!s.document.title.empty()) {
    meta.Open("dc:title");
    meta.Text(s.document.title);
    meta.Close();
  }
  if (!language.empty()) {
    meta.Open("dc:language");
    // The tag as the document gave it, not the parts split from it for the styles.
    meta.Text(s.document.language);
    meta.Close();
  }
  meta.End();

  // Tab stops are measured from the margin, as the document measures them,
  // not from the paragraph's indent.  The set's name is a name in the ooo
  // namespace: a reader that finds the prefix undeclared ignores the set.
  XmlStream settings(XmlStream::kMemory);
  settings.Declaration();
  settings.Open("office:document-settings");
  settings.Attribute("xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0");
  settings.Attribute("xmlns:config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0");
  settings.Attribute("xmlns:ooo", "http://openoffice.org/2004/office");
  settings.Attribute("office:version", kVersion);
  settings.Open("office:settings");
  settings.Open("config:config-item-set");
  settings.Attribute("config:name", "ooo:configuration-settings");
  settings.Open("config:config-item");
  settings.Attribute("config:name", "TabsRelativeToIndent");
  settings.Attribute("config:type", "boolean");
  settings.Text("false");
  settings.End();

  XmlStream manifest(XmlStream::kMemory);
  manifest.Declaration();
  manifest.Open("manifest:manifest");
  manifest.Attribute("xmlns:manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
  manifest.Attribute("manifest:version", kVersion);
  manifest.Element("manifest:file-entry",
                   {{"manifest:full-path", "/"}, {"manifest:version", kVersion}, {"manifest:media-type", kMimeType}});
  // These names must match the ones the parts are added under below; the mimetype entry and the
  // manifest itself are not listed.
  for (const char* part : {"content.xml", "styles.xml", "meta.xml", "settings.xml"})
    manifest.Element("manifest:file-entry", {{"manifest:full-path", part}, {"manifest:media-type", "text/xml"}});
  manifest.End();

  // The package points at the streams, which are declared before it and so outlive it. ODF wants
  // mimetype as the first entry and uncompressed, so that the type can be read at a fixed place in
  // the file; hence AddStored comes first. content.xml takes head in three pieces, with the styles
  // and the body between them.
  Package package;
  package.AddStored("mimetype", kMimeType);
  package.Add("content.xml", {{&head, 0, beforeStyles},
                              {&s.styles, 0, stylesSize},
                              {&head, beforeStyles, beforeBody},
                              {&s.body, 0, bodySize},
                              {&head, beforeBody, headSize}});
  package.Add("styles.xml", styles);
  package.Add("meta.xml", meta);
  package.Add("settings.xml", settings);
  package.Add("META-INF/manifest.xml", manifest);
  const bool done = package.Finish(s.out);
  // Copied out because package ends with this function.
  s.failure = package.failure();
  s.outputRefused = package.outputRefused();
  return done;
}

}  // namespace dcafft::host
