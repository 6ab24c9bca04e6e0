// Office Open XML (WordprocessingML).  The body streams straight into
// word/document.xml; the styles part holds the defaults (the face, 12 pt,
// lines 12 pt apart), and a paragraph or run carries only what differs.
#include <string_view>

#include "render/editable/editable.h"
#include "render/editable/package.h"
#include "system/times.h"

namespace dcafft::host {
namespace {

constexpr char kMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kOfficeRelationship[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kFace[] = "Liberation Mono";
constexpr char kFallbackFace[] = "Courier New";
constexpr int32_t kDefaultLineHeight = 240;  // twips: 12 pt, the styles' default

// A twip is a twentieth of a point. Adding 0.5 before the cast rounds to the nearest: 841.89 pt is
// 16837.8, written as 16838. This holds for measures of zero or more, since the cast cuts towards
// zero.
std::string Twips(double points) { return Decimal(static_cast<int64_t>(points * 20 + 0.5)); }

// True when a run matches the defaults Finish writes into the styles part, so it needs no w:rPr.
// It must test every field RunProperties writes: one left out here would be lost on runs that
// differ in nothing else. An unusable size, such as 0, counts as 24 and so as plain.
bool Plain(const RunStyle& s) {
  return !s.bold && !s.underline && !s.overstrike && s.script == 0 && UsableFontSize(s.fontSize) == 24;
}

// The children follow the order the WordprocessingML schema fixes for w:rPr; a new property has to
// go in at its own place, not at the end. w:bCs and w:szCs repeat weight and size for complex
// scripts, which don't read w:b and w:sz.
void RunProperties(XmlStream& x, const RunStyle& s) {
  x.Open("w:rPr");
  if (s.bold) {
    x.Element("w:b");
    x.Element("w:bCs");
  }
  if (s.overstrike) x.Element("w:strike");
  // w:sz counts half-points as fontSize does, so 20 goes out unchanged for 10 pt.
  if (const uint16_t size = UsableFontSize(s.fontSize); size != 24) {
    x.Element("w:sz", {{"w:val", Decimal(size)}});
    x.Element("w:szCs", {{"w:val", Decimal(size)}});
  }
  if (s.underline) x.Element("w:u", {{"w:val", "single"}});
  if (s.script != 0) x.Element("w:vertAlign", {{"w:val", s.script > 0 ? "superscript" : "subscript"}});
  x.Close();
}

// A part's declaration and root, with the root's namespace.
void Begin(XmlStream& x, const char* root, const char* xmlns, const char* ns) {
  x.Declaration(true);
  x.Open(root);
  x.Attribute(xmlns, ns);
}

}  // namespace

// What lives from the first paragraph to Finish. The sink is held by reference and must outlive
// the writer; the document's metadata is copied. Nothing reaches the sink before Finish.
struct DocxWriter::State {
  Sink& out;
  EditableDocument document;
  // The one part that grows with the number of paragraphs, hence a file; the others are built in
  // memory.
  XmlStream body{XmlStream::kTemporaryFile};
  uint64_t paragraphs = 0;
  // Scratch for Text, kept here so that its storage is reused from call to call.
  std::string piece;
  bool textOpen = false;  // a w:t is open in the run being written
  Failure failure;
  bool outputRefused = false;

  // Leaves w:document and w:body open, so that each paragraph lands inside the body; Finish ends
  // them.
  State(Sink& sink, const EditableDocument& d) : out(sink), document(d) {
    body.Declaration(true);
    body.Open("w:document");
    body.Attribute("xmlns:w", kMain);
    body.Open("w:body");
  }

  void Text(std::string_view text);
  void Tab();
  void Write(const Paragraph& p);
};

// w:tab is a sibling of w:t within the run, not its child, so open text is closed first. "a", tab,
// "b" becomes w:t, w:tab, w:t.
void DocxWriter::State::Tab() {
  if (textOpen) {
    body.Close();
    textOpen = false;
  }
  body.Element("w:tab");
}

// Within a run: w:t keeps every space it is given; a tab is w:tab, a line
// end in the text a space.
void DocxWriter::State::Text(std::string_view text) {
  // Each pass takes either one tab or the whole stretch up to the next, so i moves on every time.
  // Empty text opens no w:t at all.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\t') {
      Tab();
      ++i;
      continue;
    }
    size_t end = text.find('\t', i);
    if (end == std::string_view::npos) end = text.size();
    // A copy, because the view can't be changed. Each character is replaced singly, so a CR LF
    // pair becomes two spaces.
    piece.assign(text.substr(i, end - i));
    for (char& c : piece)
      if (c == '\r' || c == '\n') c = ' ';
    // Text that follows text in the same w:r continues the open w:t. The attribute has to be set
    // before any text is written into the element.
    if (!textOpen) {
      body.Open("w:t");
      body.Attribute("xml:space", "preserve");
      textOpen = true;
    }
    body.Text(piece);
    i = end;
  }
}

// Writes one w:p: its properties first, where it has any, then its runs. On return the stream
// stands directly inside w:body again, ready for the next paragraph or for w:sectPr.
void DocxWriter::State::Write(const Paragraph& p) {
  ++paragraphs;
  body.Open("w:p");
  // The larger of spacing and font height: 240 with an 18 pt font (36 half-points, 360 twips)
  // gives 360.
  const int32_t lineHeight = LineHeightTwips(p);
  // This condition has to name every property written inside the block, or a paragraph with only
  // that one would lose it. The children keep the schema's order: page break, tabs, spacing,
  // indents, justification.
  if (p.pageBreakBefore || !p.tabs.empty() || lineHeight != kDefaultLineHeight || p.leftIndent != 0 ||
      p.firstIndent != 0 || p.justified) {
    body.Open("w:pPr");
    if (p.pageBreakBefore) body.Element("w:pageBreakBefore");
    if (!p.tabs.empty()) {
      body.Open("w:tabs");
      for (const ParagraphTabStop& t : p.tabs) {
        // WordprocessingML aligns on the decimal sign alone: a tab aligned
        // on ',' or ':' is a decimal tab too.
        const char* kind = t.kind == VW_TAB_CENTRE    ? "center"
                           : t.kind == VW_TAB_RIGHT   ? "right"
                           : t.kind == VW_TAB_ALIGNED ? "decimal"
                                                      : "left";
        body.Element("w:tab", {{"w:val", kind}, {"w:pos", Decimal(t.position)}});
      }
      body.Close();
    }
    if (lineHeight != kDefaultLineHeight)
      body.Element("w:spacing", {{"w:line", Decimal(lineHeight)}, {"w:lineRule", "exact"}});
    if (p.leftIndent != 0 || p.firstIndent != 0) {
      body.Open("w:ind");
      body.Attribute("w:left", Decimal(p.leftIndent));
      // Both indents are measured from the left margin, but Word wants the first line relative to
      // the left indent. Left 720 and first 1440 give firstLine 720; left 720 and first 360 give
      // hanging 360; equal values write neither. 64 bits keep the subtraction and the negation
      // from overflowing.
      const int64_t first = int64_t{p.firstIndent} - p.leftIndent;
      if (first > 0) body.Attribute("w:firstLine", Decimal(first));
      if (first < 0) body.Attribute("w:hanging", Decimal(-first));
      body.Close();
    }
    if (p.justified) body.Element("w:jc", {{"w:val", "both"}});
    body.Close();
  }
  for (size_t i = 0; i < p.runs.size();) {
    // Neighbouring runs of equal style, i up to end, share one w:r, which saves repeating their
    // properties.
    size_t end = i + 1;
    while (end < p.runs.size() && p.runs[end].style == p.runs[i].style) ++end;
    body.Open("w:r");
    // w:rPr has to come before the run's text and tabs.
    if (!Plain(p.runs[i].style)) RunProperties(body, p.runs[i].style);
    textOpen = false;
    for (; i < end; ++i) {
      if (p.runs[i].tab) Tab();
      else Text(p.runs[i].text);
    }
    // The last text may still be open; unless it is closed here, the next Close would end w:t
    // instead of w:r.
    if (textOpen) body.Close();
    textOpen = false;
    body.Close();
  }
  body.Close();
}

DocxWriter::DocxWriter(Sink& out, const EditableDocument& document)
    : s_(std::make_unique<State>(out, document)) {}
DocxWriter::~DocxWriter() = default;
const Failure& DocxWriter::failure() const { return s_->failure; }
bool DocxWriter::outputRefused() const { return s_->outputRefused; }

void DocxWriter::Take(const Paragraph& paragraph) { s_->Write(paragraph); }

// Completes the body, builds the small parts in memory, then packs them all into the sink. Call it
// once, after the last Take: it ends the body stream, and no paragraph can follow.
bool DocxWriter::Finish() {
  State& s = *s_;
  if (s.paragraphs == 0) s.Write(Paragraph{});  // a body has a paragraph at least
  const PageSetup& page = s.document.setup;
  XmlStream& body = s.body;
  // The section's properties must be the last child of w:body, which is why the paper is written
  // here and not at the start.
  body.Open("w:sectPr");
  body.Element("w:pgSz", {{"w:w", Twips(page.width)}, {"w:h", Twips(page.height)}});
  // One margin serves all four sides; 72 pt gives 1440.
  const std::string margin = Twips(page.margin);
  body.Element("w:pgMar", {{"w:top", margin},
                           {"w:right", margin},
                           {"w:bottom", margin},
                           {"w:left", margin},
                           {"w:header", "0"},
                           {"w:footer", "0"},
                           {"w:gutter", "0"}});
  body.Close();
  body.End();

  XmlStream types(XmlStream::kMemory);
  // The package's list of content types. Default goes by file extension, and an Override for a
  // named part takes precedence over it.
  Begin(types, "Types", "xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
  types.Element("Default",
                {{"Extension", "rels"}, {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}});
  types.Element("Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
  // Part names here start with a slash, while the names given to Package below don't. A part added
  // to one list needs its entry in the other, or it falls back to plain application/xml.
  static constexpr std::pair<const char*, const char*> kOverrides[] = {
      {"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
      {"/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
      {"/word/fontTable.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"},
      {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
      {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
  };
  for (const auto& [part, type] : kOverrides) types.Element("Override", {{"PartName", part}, {"ContentType", type}});
  types.End();

  // The package's entry points: a reader finds the main document and the metadata by relationship
  // type, with targets relative to the package root.
  XmlStream packageRelations(XmlStream::kMemory);
  Begin(packageRelations, "Relationships", "xmlns", kRelationships);
  packageRelations.Element("Relationship", {{"Id", "rId1"},
                                            {"Type", std::string(kOfficeRelationship) + "officeDocument"},
                                            {"Target", "word/document.xml"}});
  packageRelations.Element(
      "Relationship",
      {{"Id", "rId2"},
       {"Type", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"},
       {"Target", "docProps/core.xml"}});
  packageRelations.Element("Relationship", {{"Id", "rId3"},
                                            {"Type", std::string(kOfficeRelationship) + "extended-properties"},
                                            {"Target", "docProps/app.xml"}});
  packageRelations.End();

  XmlStream documentRelations(XmlStream::kMemory);
  Begin(documentRelations, "Relationships", "xmlns", kRelationships);
  // Targets are relative to the folder of word/document.xml, so "styles.xml" means
  // word/styles.xml. The first of each pair is also the last segment of the relationship type.
  static constexpr std::pair<const char*, const char*> kDocumentParts[] = {
      {"styles", "styles.xml"}, {"settings", "settings.xml"}, {"fontTable", "fontTable.xml"}};
  // Ids need to be unique only within one relationships part, so counting from rId1 again doesn't
  // clash with the package's own.
  int id = 0;
  for (const auto& [kind, target] : kDocumentParts)
    documentRelations.Element("Relationship", {{"Id", "rId" + Decimal(++id)},
                                               {"Type", std::string(kOfficeRelationship) + kind},
                                               {"Target", target}});
  documentRelations.End();

  XmlStream styles(XmlStream::kMemory);
  Begin(styles, "w:styles", "xmlns:w", kMain);
  // The defaults that Plain and Write compare against. Changing the size or the line height here
  // without changing them there would alter text that was left unmarked.
  styles.Open("w:docDefaults");
  styles.Open("w:rPrDefault");
  styles.Open("w:rPr");
  // All four script ranges get the same face; with one missing, characters of that range could
  // take a font of another width.
  styles.Element("w:rFonts", {{"w:ascii", kFace}, {"w:hAnsi", kFace}, {"w:eastAsia", kFace}, {"w:cs", kFace}});
  styles.Element("w:sz", {{"w:val", "24"}});
  styles.Element("w:szCs", {{"w:val", "24"}});
  if (!s.document.language.empty()) styles.Element("w:lang", {{"w:val", s.document.language}});
  styles.Close();
  styles.Close();
  styles.Open("w:pPrDefault");
  styles.Open("w:pPr");
  // No space before or after, so the distance between paragraphs is the line height alone.
  styles.Element("w:spacing", {{"w:before", "0"},
                               {"w:after", "0"},
                               {"w:line", Decimal(kDefaultLineHeight)},
                               {"w:lineRule", "exact"}});
  styles.Close();
  styles.Close();
  styles.Close();
  // Paragraphs and runs name no style, so they take the two marked as default here and, through
  // them, the defaults above.
  styles.Open("w:style");
  styles.Attribute("w:type", "paragraph");
  styles.Attribute("w:default", "1");
  styles.Attribute("w:styleId", "Normal");
  styles.Element("w:name", {{"w:val", "Normal"}});
  styles.Element("w:qFormat");
  styles.Close();
  styles.Open("w:style");
  styles.Attribute("w:type", "character");
  styles.Attribute("w:default", "1");
  styles.Attribute("w:styleId", "DefaultParagraphFont");
  styles.Element("w:name", {{"w:val", "Default Paragraph Font"}});
  styles.Close();
  styles.End();

  // Both faces fixed-pitch and of the modern family, Courier New named as
  // the one to take where Liberation Mono is missing.
  XmlStream fonts(XmlStream::kMemory);
  Begin(fonts, "w:fonts", "xmlns:w", kMain);
  for (const char* face : {kFace, kFallbackFace}) {
    fonts.Open("w:font");
    fonts.Attribute("w:name", face);
    // Compares addresses, not letters: the loop's first pointer is kFace itself. The fallback face
    // thus gets no alternative name.
    if (face == kFace) fonts.Element("w:altName", {{"w:val", kFallbackFace}});
    fonts.Element("w:family", {{"w:val", "modern"}});
    fonts.Element("w:pitch", {{"w:val", "fixed"}});
    fonts.Close();
  }
  fonts.End();

  XmlStream settings(XmlStream::kMemory);
  Begin(settings, "w:settings", "xmlns:w", kMain);
  // Half an inch, the distance between stops where a paragraph sets none of its own.
  settings.Element("w:defaultTabStop", {{"w:val", "720"}});
  settings.End();

  XmlStream core(XmlStream::kMemory);
  Begin(core, "cp:coreProperties", "xmlns:cp",
        "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
  // The prefixes used by the elements below must be declared on the root, before its first child
  // is opened.
  core.Attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  core.Attribute("xmlns:dcterms", "http://purl.org/dc/terms/");
  core.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  if (!s.document.title.empty()) {
    core.Open("dc:title");
    core.Text(s.document.title);
    core.Close();
  }
  core.Open("dc:creator");
  core.Text(EditableCreator());
  core.Close();
  if (!s.document.language.empty()) {
    core.Open("dc:language");
    core.Text(s.document.language);
    core.Close();
  }
  // One date serves for both elements; without it neither is written.
  if (s.document.date) {
    for (const char* element : {"dcterms:created", "dcterms:modified"}) {
      core.Open(element);
      core.Attribute("xsi:type", "dcterms:W3CDTF");  // the one form the package's schema takes
      core.Text(Iso8601Seconds(*s.document.date));
      core.Close();
    }
  }
  core.End();

  XmlStream app(XmlStream::kMemory);
  Begin(app, "Properties", "xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  app.Open("Application");
  app.Text(EditableCreator());
  app.Close();
  app.End();

  // Declared after the streams in this function, so it is destroyed before them. The content types
  // go in first, the customary place for them in such a package.
  Package package;
  package.Add("[Content_Types].xml", types);
  package.Add("_rels/.rels", packageRelations);
  package.Add("word/document.xml", body);
  package.Add("word/_rels/document.xml.rels", documentRelations);
  package.Add("word/styles.xml", styles);
  package.Add("word/settings.xml", settings);
  package.Add("word/fontTable.xml", fonts);
  package.Add("docProps/core.xml", core);
  package.Add("docProps/app.xml", app);
  const bool done = package.Finish(s.out);
  // Copied out on success and failure alike, because the package ends with this function and the
  // caller asks the writer afterwards. RenderParagraphs uses outputRefused to tell a refusing sink
  // from trouble with the writer's own files.
  s.failure = package.failure();
  s.outputRefused = package.outputRefused();
  return done;
}

}  // namespace dcafft::host
