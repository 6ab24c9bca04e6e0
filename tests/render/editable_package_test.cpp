// ODT and DOCX as a reader takes them apart: the ZIP read back by libzip
// (ODT's mimetype first, stored, with no extra field), every part parsed
// by libxml2 (well formed, namespaces declared), and the formatting found
// where the formats put it, through XPath.  The paragraphs are made by
// hand, so each case shows one feature.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/editable/editable.h"
#include "render/editable/package.h"

using namespace dcafft::host;

namespace {

// Tests both package writers by round trip. Write feeds hand-made paragraphs to an OdtWriter or
// DocxWriter and collects the bytes, Unzip splits them into entries, and Parts parses each entry
// except the mimetype into an Xml that the tests query. Formatted supplies a shared fixture whose
// paragraphs are addressed by position, so their order matters. OdfParagraphs and DocxParagraphs
// rebuild the visible text from the markup. The failure tests drive the writers directly, because
// Write itself expects Finish to succeed.
struct Entry {
  std::string name;
  uint16_t method = 0;
  std::string data;
};

// Reads the archive from memory and returns its entries in archive order, which the mimetype test
// depends on. An archive libzip refuses is recorded as a test failure and gives an empty list, so
// callers see missing parts rather than a crash here.
std::vector<Entry> Unzip(const std::string& bytes) {
  std::vector<Entry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: the bytes still belong to the caller's string,
  // which has to outlive the archive handle.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (zip == nullptr) {
    ADD_FAILURE() << "not a ZIP archive: " << zip_error_strerror(&error);
    // Opening takes over the source only when it succeeds, so after a failed open it must be freed
    // here. On the good path zip_close releases it.
    if (source != nullptr) zip_source_free(source);
    zip_error_fini(&error);
    return entries;
  }
  zip_error_fini(&error);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    // The buffer gets the uncompressed size up front, so a single zip_fread should fill it; a
    // shorter count fails the comparison below.
    Entry e{st.name, st.comp_method, std::string(st.size, '\0')};
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_NE(file, nullptr) << e.name;
    if (file != nullptr) {
      EXPECT_EQ(zip_fread(file, e.data.data(), e.data.size()), static_cast<zip_int64_t>(e.data.size())) << e.name;
      EXPECT_EQ(zip_fclose(file), 0) << e.name << ": checksum";
    }
    entries.push_back(std::move(e));
  }
  zip_close(zip);
  return entries;
}

// Returns a pointer into the given vector, valid only while that vector lives unchanged, or null
// if no entry has the name. The tests use it as a truth value.
const Entry* Find(const std::vector<Entry>& entries, const std::string& name) {
  for (const Entry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A part parsed, with the namespaces of both formats for XPath.
class Xml {
 public:
  // Parses through an explicit context because the verdicts on well-formedness live there and not
  // in the finished tree. The caller judges wellFormed(), so the parser's own messages are
  // switched off.
  explicit Xml(const std::string& text, const std::string& name = "part") {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    doc_ = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Both flags are read before the context is freed. An undeclared prefix clears only
    // nsWellFormed and can still leave a tree, so testing doc_ alone would let it pass.
    wellFormed_ = doc_ != nullptr && ctxt->wellFormed && ctxt->nsWellFormed;
    xmlFreeParserCtxt(ctxt);
    if (doc_ == nullptr) return;
    xpath_ = xmlXPathNewContext(doc_);
    static constexpr std::pair<const char*, const char*> kNamespaces[] = {
        {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
        {"style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"},
        {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
        {"fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"},
        {"svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"},
        {"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
        {"config", "urn:oasis:names:tc:opendocument:xmlns:config:1.0"},
        {"manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
        {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
        {"rel", "http://schemas.openxmlformats.org/package/2006/relationships"},
        {"cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
        {"ep", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    };
    // XPath resolves prefixes through this table, not through the document's own declarations. The
    // expressions in the tests therefore hold whatever prefixes a writer chooses, as long as the
    // namespace URIs agree.
    for (const auto& [prefix, uri] : kNamespaces) xmlXPathRegisterNs(xpath_, BAD_CAST prefix, BAD_CAST uri);
  }
  // The XPath context refers to the document, so it is released first.
  ~Xml() {
    if (xpath_ != nullptr) xmlXPathFreeContext(xpath_);
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  bool wellFormed() const { return wellFormed_; }

  // The string values of the nodes path selects, in document order.
  std::vector<std::string> All(const std::string& path, xmlNodePtr from = nullptr) const {
    std::vector<std::string> values;
    if (xpath_ == nullptr) return values;
    // The context outlives the call and remembers its node, so the start is set each time.
    // DocxParagraphs passes a paragraph here to make its ".//" paths search that paragraph alone.
    xpath_->node = from;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path.c_str(), xpath_);
    // Null means the expression could not be evaluated, which is a mistake in the test. An
    // expression that selects nothing still yields an object, and the result is then an empty list
    // without a failure.
    if (found == nullptr) {
      ADD_FAILURE() << "bad XPath: " << path;
      return values;
    }
    if (found->nodesetval != nullptr)
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        // The content is a fresh copy that must be freed. For an element it is the joined text of
        // everything below it, for an attribute its value, for a namespace node its URI.
        xmlChar* v = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
        values.emplace_back(v != nullptr ? reinterpret_cast<const char*>(v) : "");
        xmlFree(v);
      }
    xmlXPathFreeObject(found);
    return values;
  }
  // The one value path selects; "(none)" or "(many)" otherwise.
  std::string One(const std::string& path) const {
    const std::vector<std::string> v = All(path);
    // The markers are plain strings, so a test can expect "(none)" to state that an attribute is
    // absent, and a failed lookup shows up readably in the message.
    return v.size() == 1 ? v[0] : v.empty() ? "(none)" : "(many)";
  }
  // The nodes belong to the parsed document, so they stay usable only as long as this Xml lives.
  // Freeing the result object below drops the list of pointers, not the elements.
  std::vector<xmlNodePtr> Nodes(const std::string& path) const {
    std::vector<xmlNodePtr> nodes;
    xpath_->node = nullptr;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path.c_str(), xpath_);
    if (found != nullptr && found->nodesetval != nullptr)
      nodes.assign(found->nodesetval->nodeTab, found->nodesetval->nodeTab + found->nodesetval->nodeNr);
    xmlXPathFreeObject(found);
    return nodes;
  }

 private:
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr xpath_ = nullptr;
  bool wellFormed_ = false;
};

// A paragraph's text as an ODF reader takes it: white space in the
// character data collapsed (a run of it is one space, none at the
// paragraph's start or right after another), <text:s text:c="n"/> n
// spaces, <text:tab/> a tab.
void OdfText(xmlNodePtr node, std::string* out, bool* afterSpace) {
  // Walks the children in document order and shares one afterSpace flag with the recursive calls.
  // That way a space ending one span swallows a literal space that opens the next, just as a
  // reader would do it.
  for (xmlNodePtr n = node->children; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE) {
      for (const xmlChar* c = n->content; *c != 0; ++c) {
        const bool white = *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r';
        // For example, two raw spaces in "a  b" come out as "a b". A writer that left them raw
        // would therefore fail SpacesAsWritten; the second has to be a text:s.
        if (white && *afterSpace) continue;
        *out += white ? ' ' : static_cast<char>(*c);
        *afterSpace = white;
      }
    } else if (n->type == XML_ELEMENT_NODE) {
      const std::string name = reinterpret_cast<const char*>(n->name);
      if (name == "s") {
        xmlChar* c = xmlGetNsProp(n, BAD_CAST "c", BAD_CAST "urn:oasis:names:tc:opendocument:xmlns:text:1.0");
        // A text:s without a count stands for one space. Clearing the flag afterwards means a
        // literal space following the element is kept, since only character data collapses.
        out->append(c != nullptr ? std::atoi(reinterpret_cast<const char*>(c)) : 1, ' ');
        xmlFree(c);
        *afterSpace = false;
      } else if (name == "tab") {
        *out += '\t';
        *afterSpace = false;
      } else {
        // Any other element, such as text:span, is transparent: its content continues the same
        // line of text with the same flag.
        OdfText(n, out, afterSpace);
      }
    }
  }
}

// Collapsing starts afresh in each paragraph. The path takes only paragraphs that are direct
// children of office:text.
std::vector<std::string> OdfParagraphs(const Xml& content) {
  std::vector<std::string> texts;
  for (xmlNodePtr p : content.Nodes("//office:text/text:p")) {
    std::string text;
    bool afterSpace = true;  // leading white space is dropped
    OdfText(p, &text, &afterSpace);
    texts.push_back(text);
  }
  return texts;
}

// DOCX: w:t's text kept as it is, w:tab a tab.
std::vector<std::string> DocxParagraphs(const Xml& document) {
  std::vector<std::string> texts;
  for (xmlNodePtr p : document.Nodes("//w:body/w:p")) {
    std::string text;
    // The tab branch demands a w:r parent, because the stops defined in w:pPr/w:tabs are also
    // called w:tab and would otherwise count as typed tabs. A tab element has no content, so an
    // empty piece is read as one; an empty w:t would read the same way.
    for (const std::string& piece : document.All(".//w:t | .//w:r/w:tab", p)) text += piece.empty() ? "\t" : piece;
    texts.push_back(text);
  }
  return texts;
}

// The last member tells text from a tab: a Span carries text and false, a Tab carries an empty
// text and true.
ParagraphRun Span(std::string text, RunStyle style = {}) { return {std::move(text), style, false}; }
ParagraphRun Tab(RunStyle style = {}) { return {"", style, true}; }

Paragraph Para(std::vector<ParagraphRun> runs) {
  Paragraph p;
  p.runs = std::move(runs);
  return p;
}

// Runs the whole life of a writer: construct, Take each paragraph in order, Finish once, and only
// then read the sink. The default document has a title, a language and the default page.
template <typename Writer>
std::string Write(const std::vector<Paragraph>& paragraphs, const EditableDocument& document = {"a title", "en", {}}) {
  StringSink sink;
  Writer writer(sink, document);
  for (const Paragraph& p : paragraphs) writer.Take(p);
  EXPECT_TRUE(writer.Finish()) << writer.failure().reason;
  return sink.text;
}

// Every part of a package parsed, by name.
std::map<std::string, std::unique_ptr<Xml>> Parts(const std::vector<Entry>& entries) {
  std::map<std::string, std::unique_ptr<Xml>> parts;
  for (const Entry& e : entries) {
    // The mimetype entry is a bare media type, not XML, so parsing it would fail.
    if (e.name == "mimetype") continue;
    auto xml = std::make_unique<Xml>(e.data, e.name);
    EXPECT_TRUE(xml->wellFormed()) << e.name << " is not well formed:\n" << e.data.substr(0, 2000);
    // The part is stored even when it is malformed, so later at() calls by name find it and the
    // test goes on to report more than the first fault.
    parts[e.name] = std::move(xml);
  }
  return parts;
}

RunStyle Bold() {
  RunStyle s;
  s.bold = true;
  return s;
}

// The formatting every case below carries somewhere.
std::vector<Paragraph> Formatted() {
  // Positions count from 1 in the XPath expressions: 1 mixed runs, 2 tabs, 3 indents, 4 justified
  // with wide spacing, 5 page break, 6 plain and bold again. Paragraph 6 has the same paragraph
  // formatting as 1, to show that styles are shared.
  RunStyle under, struck, super, sub, big;
  under.underline = true;
  struck.overstrike = true;
  super.script = 1;
  sub.script = -1;
  big.fontSize = 20;  // 10 pt
  // Four tabs are typed but six stops are set, so the expected lists below also prove that stops
  // no tab reaches are written.
  Paragraph tabs =
      Para({Span("Item"), Tab(), Span("12.50"), Tab(), Span("left"), Tab(), Span("mid"), Tab(), Span("end")});
  // Positions are twips, 1440 to the inch. The three aligned stops use different characters
  // because the formats differ here: ODT keeps each character, DOCX turns all three into decimal
  // stops.
  tabs.tabs = {{VW_TAB_ALIGNED, '.', 2880}, {VW_TAB_LEFT, 0, 4320}, {VW_TAB_CENTRE, 0, 5760}, {VW_TAB_RIGHT, 0, 7200},
               {VW_TAB_ALIGNED, ',', 8640}, {VW_TAB_ALIGNED, ':', 9000}};
  Paragraph indented = Para({Span("hanging")});
  indented.leftIndent = 720;
  // Both indents are measured from the margin: the first line starts at 360 and the others at 720.
  // The formats want the difference, so ODT gets (360 - 720) / 1440 = -0.25 inch and DOCX a
  // hanging indent of 360.
  indented.firstIndent = 360;
  Paragraph justified = Para({Span("justified and spaced")});
  justified.justified = true;
  justified.spacing = 360;
  Paragraph broken = Para({Span("after the break")});
  broken.pageBreakBefore = true;
  return {Para({Span("plain "), Span("bold", Bold()), Span(" "), Span("under", under), Span("struck", struck),
                Span("x"), Span("2", super), Span("H"), Span("2", sub), Span("O"), Span("small", big)}),
          tabs, indented, justified, broken, Para({Span("plain "), Span("bold again", Bold())})};
}

// ---------------------------------------------------------------------------
// ODT

TEST(Odt, MimetypeFirstStoredWithoutExtraField) {
  const std::string odt = Write<OdtWriter>(Formatted());
  // Readers look for the media type at a fixed offset: the first local
  // header (30 bytes), the name, then the data, with no extra field.
  const std::string kType = "application/vnd.oasis.opendocument.text";
  // An assertion rather than an expectation, since substr throws when it starts beyond the end.
  // The 38 is the 30-byte header plus the 8 letters of the name.
  ASSERT_GT(odt.size(), 38 + kType.size());
  EXPECT_EQ(odt.substr(0, 4), std::string("PK\3\4"));
  EXPECT_EQ(odt.substr(30, 8), "mimetype");
  EXPECT_EQ(odt.substr(38, kType.size()), kType);
  // Bytes 28 and 29 of a local header hold the length of the extra field. Joined by OR they give 0
  // only if both are 0, and only then does the data begin at byte 38.
  EXPECT_EQ(odt[28] | odt[29], 0) << "extra field";
  const std::vector<Entry> entries = Unzip(odt);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
  EXPECT_EQ(entries[0].data, kType);
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << entries[i].name;
  // The manifest names every part but itself and the mimetype.
  const auto parts = Parts(entries);
  ASSERT_TRUE(parts.count("META-INF/manifest.xml"));
  const Xml& manifest = *parts.at("META-INF/manifest.xml");
  // The entry for "/" stands for the package as a whole, and its media type has to agree with the
  // mimetype entry.
  EXPECT_EQ(manifest.One("//manifest:file-entry[@manifest:full-path='/']/@manifest:media-type"), kType);
  for (const Entry& e : entries)
    if (e.name != "mimetype" && e.name != "META-INF/manifest.xml")
      EXPECT_EQ(manifest.All("//manifest:file-entry[@manifest:full-path='" + e.name + "']").size(), 1u) << e.name;
  for (const char* name : {"content.xml", "styles.xml", "meta.xml", "settings.xml"})
    EXPECT_TRUE(parts.count(name)) << name;
}

// The style a paragraph's or span's style:name refers to.
std::string StyleOf(const Xml& content, int paragraph, const std::string& property) {
  // Follows two links: paragraph number (from 1) to style name, then style name to property. If
  // the first link fails, its marker matches no style and the answer is again "(none)"; the loop
  // that ends the formatting test guards against such dangling names.
  const std::string name = content.One("(//office:text/text:p)[" + std::to_string(paragraph) + "]/@text:style-name");
  return content.One("//office:automatic-styles/style:style[@style:name='" + name + "']/" + property);
}

// Finds the span by its entire text, so that text must occur in just one span. "bold" qualifies;
// "2" does not, being both superscript and subscript.
std::string SpanStyle(const Xml& content, const std::string& text, const std::string& property) {
  const std::string name = content.One("//text:span[. = '" + text + "']/@text:style-name");
  return content.One("//office:automatic-styles/style:style[@style:name='" + name + "' and @style:family='text']/" +
                     property);
}

TEST(Odt, ParagraphsRunsAndTheirFormatting) {
  const auto parts = Parts(Unzip(Write<OdtWriter>(Formatted())));
  const Xml& content = *parts.at("content.xml");
  EXPECT_EQ(OdfParagraphs(content),
            (std::vector<std::string>{"plain bold understruckx2H2Osmall", "Item\t12.50\tleft\tmid\tend", "hanging",
                                      "justified and spaced", "after the break", "plain bold again"}));
  // Runs.
  EXPECT_EQ(SpanStyle(content, "bold", "style:text-properties/@fo:font-weight"), "bold");
  EXPECT_EQ(SpanStyle(content, "under", "style:text-properties/@style:text-underline-style"), "solid");
  EXPECT_EQ(SpanStyle(content, "struck", "style:text-properties/@style:text-line-through-style"), "solid");
  // Goes the other way, from style to span, because two spans read "2". Comparing with a node set
  // is true if any member matches, so this lists the text of the spans whose style is raised.
  EXPECT_EQ(content.All("//text:span[@text:style-name = //style:style[style:text-properties/"
                        "@style:text-position = 'super 58%']/@style:name]"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(content.All("//text:span[@text:style-name = //style:style[style:text-properties/"
                        "@style:text-position = 'sub 58%']/@style:name]"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(SpanStyle(content, "small", "style:text-properties/@fo:font-size"), "10pt");
  EXPECT_EQ(SpanStyle(content, "bold", "style:text-properties/@fo:font-size"), "(none)") << "12 pt is the default";
  // The six are bold, under, struck, the raised 2, the lowered 2 and small. The runs "plain ", "
  // ", "x", "H" and "O" have the default style and stand directly in the paragraph.
  EXPECT_EQ(content.All("//text:p[1]/text:span").size(), 6u) << "plain runs are not spans";
  // Tab stops, in inches from the margin.
  const std::string stops = "style:paragraph-properties/style:tab-stops/style:tab-stop";
  // Twips become inches with four decimals: 2880 / 1440 gives 2.0000in and 9000 / 1440 gives
  // 6.2500in.
  EXPECT_EQ(content.All("(//office:automatic-styles/style:style[@style:name = (//office:text/text:p)[2]/"
                        "@text:style-name])/" + stops + "/@style:position"),
            (std::vector<std::string>{"2.0000in", "3.0000in", "4.0000in", "5.0000in", "6.0000in", "6.2500in"}));
  EXPECT_EQ(content.All("(//office:automatic-styles/style:style[@style:name = (//office:text/text:p)[2]/"
                        "@text:style-name])/" + stops + "/@style:type"),
            (std::vector<std::string>{"char", "left", "center", "right", "char", "char"}));
  // Three values for six stops: only the stops of type char carry the attribute.
  EXPECT_EQ(content.All("(//office:automatic-styles/style:style[@style:name = (//office:text/text:p)[2]/"
                        "@text:style-name])/" + stops + "/@style:char"),
            (std::vector<std::string>{".", ",", ":"}));
  // Indents: the first line's relative to the others'.
  EXPECT_EQ(StyleOf(content, 3, "style:paragraph-properties/@fo:margin-left"), "0.5000in");
  EXPECT_EQ(StyleOf(content, 3, "style:paragraph-properties/@fo:text-indent"), "-0.2500in");
  EXPECT_EQ(StyleOf(content, 4, "style:paragraph-properties/@fo:text-align"), "justify");
  EXPECT_EQ(StyleOf(content, 4, "style:paragraph-properties/@fo:line-height"), "0.2500in");
  // The first paragraph keeps the default spacing of 240 twips, and 240 / 1440 is 0.1667 inch.
  EXPECT_EQ(StyleOf(content, 1, "style:paragraph-properties/@fo:line-height"), "0.1667in");
  EXPECT_EQ(StyleOf(content, 1, "style:paragraph-properties/@fo:text-align"), "(none)");
  EXPECT_EQ(StyleOf(content, 5, "style:paragraph-properties/@fo:break-before"), "page");
  EXPECT_EQ(StyleOf(content, 1, "style:paragraph-properties/@fo:break-before"), "(none)");
  // Shared: the first and last paragraphs have one style, both bold runs another.
  EXPECT_EQ(content.One("(//office:text/text:p)[1]/@text:style-name"),
            content.One("(//office:text/text:p)[6]/@text:style-name"));
  // Six paragraphs make five styles because the first and the sixth share one.
  EXPECT_EQ(content.All("//office:automatic-styles/style:style[@style:family='paragraph']").size(), 5u);
  EXPECT_EQ(content.All("//text:span[@text:style-name = (//text:span)[1]/@text:style-name]"),
            (std::vector<std::string>{"bold", "bold again"}));
  // Seven spans make six styles because the two bold ones share one.
  EXPECT_EQ(content.All("//office:automatic-styles/style:style[@style:family='text']").size(), 6u);
  // Every style a paragraph or span names is there.
  for (const std::string& name : content.All("//text:p/@text:style-name | //text:span/@text:style-name"))
    EXPECT_EQ(content.All("//office:automatic-styles/style:style[@style:name='" + name + "']").size(), 1u) << name;
}

TEST(Odt, FaceStylesPageAndMetadata) {
  // Page sizes are given in points, 72 to the inch: 595.2756 / 72 is the 8.2677in expected below,
  // and the margin 56.6929 / 72 is 0.7874in.
  PageSetup a4;
  a4.width = 595.2756;  // 210 mm
  a4.height = 841.8898;
  a4.margin = 56.6929;  // 20 mm
  const auto parts = Parts(Unzip(Write<OdtWriter>({Para({Span("x")})}, {"Quarterly <report> & notes", "de-ch", a4})));
  // Each of the two parts is parsed by itself and has to declare the fonts it names, so the same
  // declarations are looked for in both.
  for (const char* name : {"content.xml", "styles.xml"}) {
    const Xml& x = *parts.at(name);
    EXPECT_EQ(x.One("//style:font-face[@style:name='Liberation Mono']/@style:font-pitch"), "fixed") << name;
    EXPECT_EQ(x.One("//style:font-face[@style:name='Liberation Mono']/@style:font-family-generic"), "modern");
    EXPECT_EQ(x.One("//style:font-face[@style:name='Courier New']/@style:font-pitch"), "fixed") << name;
  }
  const Xml& styles = *parts.at("styles.xml");
  const std::string defaults = "//style:default-style[@style:family='paragraph']/style:text-properties/";
  EXPECT_EQ(styles.One(defaults + "@style:font-name"), "Liberation Mono");
  EXPECT_EQ(styles.One(defaults + "@fo:font-size"), "12pt");
  // The tag "de-ch" is split at the hyphen into language and country, and the country is put in
  // capitals.
  EXPECT_EQ(styles.One(defaults + "@fo:language"), "de");
  EXPECT_EQ(styles.One(defaults + "@fo:country"), "CH");
  EXPECT_EQ(styles.One("//office:styles/style:style[@style:name='Standard']/@style:family"), "paragraph");
  // Goes from the master page Standard through the layout name it refers to, so a layout that
  // exists but is not attached to the page would not satisfy the checks.
  const std::string layout = "//style:page-layout[@style:name = //style:master-page[@style:name='Standard']/"
                             "@style:page-layout-name]/style:page-layout-properties/";
  EXPECT_EQ(styles.One(layout + "@fo:page-width"), "8.2677in");
  EXPECT_EQ(styles.One(layout + "@fo:page-height"), "11.6929in");
  for (const char* side : {"top", "bottom", "left", "right"})
    EXPECT_EQ(styles.One(layout + "@fo:margin-" + side), "0.7874in") << side;
  const Xml& meta = *parts.at("meta.xml");
  EXPECT_EQ(meta.One("//dc:title"), "Quarterly <report> & notes");
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // generator begins with this prefix.
  EXPECT_EQ(meta.One("//meta:generator").rfind("dcafft/", 0), 0u);
  EXPECT_EQ(meta.One("//dc:creator"), EditableCreator());
  EXPECT_EQ(meta.One("//meta:initial-creator"), EditableCreator());
  // Tab stops measured from the margin; the set named in a namespace its
  // reader must find declared.
  const Xml& settings = *parts.at("settings.xml");
  EXPECT_EQ(settings.One("//config:config-item-set[@config:name='ooo:configuration-settings']/"
                         "config:config-item[@config:name='TabsRelativeToIndent']"),
            "false");
  // The prefix occurs only inside an attribute's value, where the parser does not look for
  // prefixes, so wellFormed() would pass without the declaration. The namespace axis asks for the
  // declaration itself.
  EXPECT_EQ(settings.One("/office:document-settings/namespace::ooo"), "http://openoffice.org/2004/office");
}

// Spaces survive ODF's collapsing of white space wherever they stand.
TEST(Odt, SpacesAsWritten) {
  // Some cases hold tab characters inside ordinary text instead of a Tab() run. They too must be
  // written as text:tab, since a raw tab in the character data would read back as a space.
  const char* const kCases[] = {
      "a b", "a  b", "   lead", "trail ", "trail   ", " ", "    ", "a \t b", "x\t\ty", "one  two   three    four",
  };
  std::vector<Paragraph> paragraphs;
  for (const char* text : kCases) paragraphs.push_back(Para({Span(text)}));
  // Across runs: a space ending one run and beginning the next.
  paragraphs.push_back(Para({Span("end "), Span(" bold", Bold()), Span(" ")}));
  const auto parts = Parts(Unzip(Write<OdtWriter>(paragraphs)));
  std::vector<std::string> expected(std::begin(kCases), std::end(kCases));
  expected.push_back("end  bold ");
  EXPECT_EQ(OdfParagraphs(*parts.at("content.xml")), expected);
}

// ---------------------------------------------------------------------------
// DOCX

TEST(Docx, ContentTypesAndRelationshipsResolve) {
  const std::vector<Entry> entries = Unzip(Write<DocxWriter>(Formatted()));
  const auto parts = Parts(entries);
  ASSERT_TRUE(parts.count("[Content_Types].xml"));
  ASSERT_TRUE(parts.count("_rels/.rels"));
  const Xml& types = *parts.at("[Content_Types].xml");
  EXPECT_EQ(types.One("//ct:Default[@Extension='rels']/@ContentType"),
            "application/vnd.openxmlformats-package.relationships+xml");
  // Every part is typed, by an override or its extension's default, and
  // every override names a part.
  for (const Entry& e : entries) {
    // Takes what follows the last dot: "_rels/.rels" gives "rels" and "[Content_Types].xml" gives
    // "xml". In a name without a dot, npos + 1 wraps to 0 and the entire name is taken.
    const std::string extension = e.name.substr(e.name.rfind('.') + 1);
    EXPECT_EQ(types.All("//ct:Override[@PartName='/" + e.name + "'] | //ct:Default[@Extension='" + extension + "']")
                  .empty(),
              false)
        << e.name;
  }
  // Override names are absolute and begin with a slash, while the names in the archive do not,
  // hence substr(1).
  for (const std::string& name : types.All("//ct:Override/@PartName"))
    EXPECT_TRUE(Find(entries, name.substr(1))) << name;
  EXPECT_EQ(types.One("//ct:Override[@PartName='/word/document.xml']/@ContentType"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // Relationships lead to parts that exist.
  const Xml& rels = *parts.at("_rels/.rels");
  EXPECT_EQ(rels.One("//rel:Relationship[@Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                     "officeDocument']/@Target"),
            "word/document.xml");
  for (const std::string& target : rels.All("//rel:Relationship/@Target")) EXPECT_TRUE(Find(entries, target)) << target;
  const Xml& documentRels = *parts.at("word/_rels/document.xml.rels");
  const std::vector<std::string> targets = documentRels.All("//rel:Relationship/@Target");
  EXPECT_EQ(targets.size(), 3u);
  // Targets are relative to the folder of the part that owns the relationships. For the document
  // that is word/, whereas those of the root file above need no prefix.
  for (const std::string& target : targets) EXPECT_TRUE(Find(entries, "word/" + target)) << target;
  EXPECT_EQ(documentRels.All("//rel:Relationship/@Id").size(), 3u);
}

TEST(Docx, ParagraphsRunsAndTheirFormatting) {
  const auto parts = Parts(Unzip(Write<DocxWriter>(Formatted())));
  const Xml& d = *parts.at("word/document.xml");
  EXPECT_EQ(DocxParagraphs(d),
            (std::vector<std::string>{"plain bold understruckx2H2Osmall", "Item\t12.50\tleft\tmid\tend", "hanging",
                                      "justified and spaced", "after the break", "plain bold again"}));
  // Matches a run by the full text of its w:t, so it serves only texts that occur once. The raised
  // and lowered "2" are looked up by their property instead.
  const auto runWith = [&](const std::string& text, const std::string& property) {
    return d.One("//w:r[w:t = '" + text + "']/w:rPr/" + property);
  };
  EXPECT_EQ(d.All("//w:r[w:t = 'bold']/w:rPr/w:b").size(), 1u);
  EXPECT_EQ(runWith("under", "w:u/@w:val"), "single");
  EXPECT_EQ(d.All("//w:r[w:t = 'struck']/w:rPr/w:strike").size(), 1u);
  EXPECT_EQ(d.All("//w:r[w:rPr/w:vertAlign/@w:val = 'superscript']/w:t"), std::vector<std::string>{"2"});
  EXPECT_EQ(d.All("//w:r[w:rPr/w:vertAlign/@w:val = 'subscript']/w:t"), std::vector<std::string>{"2"});
  // DOCX counts font sizes in half-points, as the run style does, so 20 passes through unchanged
  // and means 10 pt.
  EXPECT_EQ(runWith("small", "w:sz/@w:val"), "20");
  EXPECT_EQ(d.All("//w:r[w:t = 'plain ']/w:rPr").size(), 0u) << "plain runs carry no properties";
  // Tab stops in twips from the margin; DOCX aligns on the decimal sign alone.
  EXPECT_EQ(d.All("(//w:body/w:p)[2]/w:pPr/w:tabs/w:tab/@w:pos"),
            (std::vector<std::string>{"2880", "4320", "5760", "7200", "8640", "9000"}));
  EXPECT_EQ(d.All("(//w:body/w:p)[2]/w:pPr/w:tabs/w:tab/@w:val"),
            (std::vector<std::string>{"decimal", "left", "center", "right", "decimal", "decimal"}));
  EXPECT_EQ(d.One("(//w:body/w:p)[3]/w:pPr/w:ind/@w:left"), "720");
  EXPECT_EQ(d.One("(//w:body/w:p)[3]/w:pPr/w:ind/@w:hanging"), "360");
  EXPECT_EQ(d.One("(//w:body/w:p)[4]/w:pPr/w:jc/@w:val"), "both");
  // With the rule "exact" the number is a height in twips, so 360 is 18 pt. Without that rule Word
  // would take it as a multiple of a line.
  EXPECT_EQ(d.One("(//w:body/w:p)[4]/w:pPr/w:spacing/@w:line"), "360");
  EXPECT_EQ(d.One("(//w:body/w:p)[4]/w:pPr/w:spacing/@w:lineRule"), "exact");
  EXPECT_EQ(d.All("(//w:body/w:p)[5]/w:pPr/w:pageBreakBefore").size(), 1u);
  // Together with the check above, this shows that the break belongs to the fifth paragraph and no
  // other.
  EXPECT_EQ(d.All("//w:pageBreakBefore").size(), 1u);
  EXPECT_EQ(d.All("(//w:body/w:p)[1]/w:pPr").size(), 0u) << "the defaults are the styles'";
  // The defaults: the face, 12 pt, lines 12 pt apart, exactly.
  const Xml& styles = *parts.at("word/styles.xml");
  EXPECT_EQ(styles.One("//w:docDefaults/w:rPrDefault/w:rPr/w:rFonts/@w:ascii"), "Liberation Mono");
  EXPECT_EQ(styles.One("//w:docDefaults/w:rPrDefault/w:rPr/w:sz/@w:val"), "24");
  EXPECT_EQ(styles.One("//w:docDefaults/w:pPrDefault/w:pPr/w:spacing/@w:line"), "240");
  EXPECT_EQ(styles.One("//w:docDefaults/w:pPrDefault/w:pPr/w:spacing/@w:lineRule"), "exact");
  const Xml& fonts = *parts.at("word/fontTable.xml");
  EXPECT_EQ(fonts.One("//w:font[@w:name='Liberation Mono']/w:pitch/@w:val"), "fixed");
  EXPECT_EQ(fonts.One("//w:font[@w:name='Liberation Mono']/w:family/@w:val"), "modern");
  EXPECT_EQ(fonts.One("//w:font[@w:name='Liberation Mono']/w:altName/@w:val"), "Courier New");
  EXPECT_EQ(fonts.One("//w:font[@w:name='Courier New']/w:pitch/@w:val"), "fixed");
}

TEST(Docx, PageAndMetadata) {
  PageSetup setup;  // letter, 1 inch margins
  // Margins are points and DOCX wants twips, 20 to the point: 54 * 20 = 1080. Letter paper is 612
  // by 792 points, which gives 12240 by 15840.
  setup.margin = 54;
  const auto parts = Parts(Unzip(Write<DocxWriter>({Para({Span("x")})}, {"Q3 <draft> & \"notes\"", "en", setup})));
  const Xml& d = *parts.at("word/document.xml");
  EXPECT_EQ(d.One("//w:body/w:sectPr/w:pgSz/@w:w"), "12240");
  EXPECT_EQ(d.One("//w:body/w:sectPr/w:pgSz/@w:h"), "15840");
  for (const char* side : {"top", "right", "bottom", "left"})
    EXPECT_EQ(d.One(std::string("//w:body/w:sectPr/w:pgMar/@w:") + side), "1080") << side;
  EXPECT_EQ(d.All("//w:body/*[last()][self::w:sectPr]").size(), 1u) << "sectPr ends the body";
  const Xml& core = *parts.at("docProps/core.xml");
  EXPECT_EQ(core.One("//dc:title"), "Q3 <draft> & \"notes\"");
  EXPECT_EQ(core.One("//dc:creator"), EditableCreator());
  EXPECT_EQ(parts.at("docProps/app.xml")->One("//ep:Application"), EditableCreator());
}

// ---------------------------------------------------------------------------
// Both

// Characters XML cannot carry, bytes that are no UTF-8, markup in the
// text: every part stays well formed and the text reads back with U+FFFD
// where a character could not stand.
TEST(Editable, HostileTextStaysWellFormed) {
  // The literal is cut after some escapes because a hex escape swallows following hex digits: \x01
  // directly before b would become one number. It holds control characters, a lead byte with no
  // continuation, the stray byte FF, U+FFFF in correct UTF-8, and an emoji that must survive.
  const std::string hostile =
      std::string("a\x01") + "b\x1F" + "<c>&amp;]]>\xC3" + "d\xFF\xEF\xBF\xBF" + "e\xF0\x9F\x98\x80";
  // FF and the three bytes of U+FFFF each become one replacement character, hence two after the d.
  // The markup, including "&amp;", must come back letter for letter, which shows that it was
  // escaped and not parsed.
  const std::string expected = "a\uFFFD" "b\uFFFD" "<c>&amp;]]>\uFFFD" "d\uFFFD\uFFFD" "e\xF0\x9F\x98\x80";
  const std::vector<Paragraph> paragraphs = {Para({Span(hostile, Bold())})};
  const EditableDocument document{std::string("title\x02\xFE"), "en", {}};
  {
    const auto parts = Parts(Unzip(Write<OdtWriter>(paragraphs, document)));
    EXPECT_EQ(OdfParagraphs(*parts.at("content.xml")), std::vector<std::string>{expected});
    EXPECT_EQ(parts.at("meta.xml")->One("//dc:title"), "title\uFFFD\uFFFD");
  }
  {
    const auto parts = Parts(Unzip(Write<DocxWriter>(paragraphs, document)));
    EXPECT_EQ(DocxParagraphs(*parts.at("word/document.xml")), std::vector<std::string>{expected});
    EXPECT_EQ(parts.at("docProps/core.xml")->One("//dc:title"), "title\uFFFD\uFFFD");
  }
}

// A document of no paragraphs is still one an office suite opens: one
// empty paragraph.  Empty paragraphs (blank lines) stay.
TEST(Editable, EmptyParagraphsAndDocuments) {
  // The unpacked parts are temporaries that last until the end of the full expression. That is
  // enough, because the texts are returned as copies.
  EXPECT_EQ(OdfParagraphs(*Parts(Unzip(Write<OdtWriter>({}))).at("content.xml")), std::vector<std::string>{""});
  EXPECT_EQ(DocxParagraphs(*Parts(Unzip(Write<DocxWriter>({}))).at("word/document.xml")),
            std::vector<std::string>{""});
  const std::vector<Paragraph> three = {Para({Span("a")}), Para({}), Para({Span("b")})};
  EXPECT_EQ(OdfParagraphs(*Parts(Unzip(Write<OdtWriter>(three))).at("content.xml")),
            (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(DocxParagraphs(*Parts(Unzip(Write<DocxWriter>(three))).at("word/document.xml")),
            (std::vector<std::string>{"a", "", "b"}));
}

// The body passes through its temporary file in many pieces: every
// paragraph comes back, in order; and the same paragraphs make the same
// bytes.
TEST(Editable, LongDocumentsWholeAndRepeatable) {
  std::vector<Paragraph> many;
  for (int i = 0; i < 20000; ++i) {
    Paragraph p = Para({Span("paragraph " + std::to_string(i) + " "), Span("of many", Bold())});
    // The indent takes seven values, 0 to 864 twips, so 20000 paragraphs must still share just
    // seven paragraph styles, as the last line of the test checks.
    p.leftIndent = (i % 7) * 144;
    many.push_back(std::move(p));
  }
  const std::string odt = Write<OdtWriter>(many);
  const std::string docx = Write<DocxWriter>(many);
  // Byte equality also covers the ZIP headers and the metadata, so a value that changes from one
  // run to the next would fail here.
  EXPECT_EQ(odt, Write<OdtWriter>(many));
  EXPECT_EQ(docx, Write<DocxWriter>(many));
  const std::vector<std::string> odtTexts = OdfParagraphs(*Parts(Unzip(odt)).at("content.xml"));
  const std::vector<std::string> docxTexts = DocxParagraphs(*Parts(Unzip(docx)).at("word/document.xml"));
  // The sizes are asserted first because the loop indexes both lists by the positions of many. It
  // samples one paragraph in 997, 21 in all.
  ASSERT_EQ(odtTexts.size(), many.size());
  ASSERT_EQ(docxTexts.size(), many.size());
  for (size_t i = 0; i < many.size(); i += 997) {
    EXPECT_EQ(odtTexts[i], many[i].runs[0].text + "of many");
    EXPECT_EQ(docxTexts[i], many[i].runs[0].text + "of many");
  }
  EXPECT_EQ(Parts(Unzip(odt)).at("content.xml")->All("//style:style[@style:family='paragraph']").size(), 7u);
}

// A line is as high as the document's spacing but never lower than the
// paragraph's largest font, as the pages draw it; a spacing or a size no
// page has is the default's.
TEST(Editable, LinesNeverLowerThanTheirFont) {
  // Sizes are half-points, so one unit is 10 twips: size 48 needs 480, which beats a spacing of
  // 240. In the last row 401 is refused and counts as the default 24, which needs 240 and so beats
  // the spacing of 120.
  struct Case {
    int32_t spacing;
    uint16_t fontSize;
    int32_t twips;
  } const kCases[] = {
      {240, 24, 240}, {360, 24, 360}, {240, 48, 480}, {100, 400, 4000},
      {0, 24, 240},   {14401, 24, 240}, {-5, 24, 240}, {120, 401, 240},
  };
  std::vector<Paragraph> paragraphs;
  for (const Case& c : kCases) {
    Paragraph p = Para({Span("x")});
    p.spacing = c.spacing;
    p.fontSize = c.fontSize;
    EXPECT_EQ(LineHeightTwips(p), c.twips) << c.spacing << " " << c.fontSize;
    paragraphs.push_back(p);
  }
  const auto odt = Parts(Unzip(Write<OdtWriter>(paragraphs)));
  const auto docx = Parts(Unzip(Write<DocxWriter>(paragraphs)));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(StyleOf(*odt.at("content.xml"), static_cast<int>(i + 1), "style:paragraph-properties/@fo:line-height"),
              InchesFromTwips(kCases[i].twips));
    const std::string line =
        docx.at("word/document.xml")->One("(//w:body/w:p)[" + std::to_string(i + 1) + "]/w:pPr/w:spacing/@w:line");
    // DOCX leaves out a height equal to the default in its styles, while ODT states the height in
    // the paragraph's style even when it is 240.
    EXPECT_EQ(line, kCases[i].twips == 240 ? "(none)" : std::to_string(kCases[i].twips)) << "240 is the default's";
  }
}

// Refuses from the first write on and keeps no state, so one instance can serve both writers in
// turn.
class FailingSink final : public Sink {
 public:
  bool Write(std::string_view) override { return false; }
};

// A failure is the writer's answer, never a half package taken for whole.
TEST(Editable, FailuresAreReported) {
  const std::vector<Paragraph> paragraphs = Formatted();
  {
    FailingSink sink;
    OdtWriter odt(sink, {});
    for (const Paragraph& p : paragraphs) odt.Take(p);
    EXPECT_FALSE(odt.Finish());
    // outputRefused tells a sink that would not take the bytes from a fault on the writer's own
    // side; the temporary file cases below expect it to be false.
    EXPECT_TRUE(odt.outputRefused());
    DocxWriter docx(sink, {});
    for (const Paragraph& p : paragraphs) docx.Take(p);
    EXPECT_FALSE(docx.Finish());
    EXPECT_TRUE(docx.outputRefused());
  }
  // No temporary file can be made.
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may no longer hold once setenv changes the
  // variable.
  const std::string before = saved != nullptr ? saved : "";
  // The bad directory is in force only while the two writers are constructed, and the old value is
  // back before any Take. The failures expected below therefore arise in the constructors and have
  // to be kept until Finish.
  setenv("TMPDIR", "/nonexistent/dcafft-test", 1);
  StringSink sink;
  OdtWriter odt(sink, {});
  DocxWriter docx(sink, {});
  if (saved != nullptr) setenv("TMPDIR", before.c_str(), 1);
  else unsetenv("TMPDIR");
  for (const Paragraph& p : paragraphs) {
    // Take is called on writers that have already failed. It must neither crash nor replace the
    // first error, since ENOENT is still expected afterwards.
    odt.Take(p);
    docx.Take(p);
  }
  for (ParagraphSink* writer : {static_cast<ParagraphSink*>(&odt), static_cast<ParagraphSink*>(&docx)})
    EXPECT_FALSE(writer->Finish());
  for (const Failure* failure : {&odt.failure(), &docx.failure()}) {
    EXPECT_EQ(failure->kind, Failure::kWrite);
    EXPECT_EQ(failure->error, ENOENT);
    EXPECT_EQ(failure->reason, "cannot make a temporary file: No such file or directory");
  }
  EXPECT_FALSE(odt.outputRefused());
  EXPECT_FALSE(docx.outputRefused());
  // Neither writer may send the sink anything once its temporary file is missing, so no fragment
  // of a package appears.
  EXPECT_TRUE(sink.text.empty());
}

// The temporary files fill up (here: the process may write no file past
// 256 KiB) in the middle of the body: the system's error comes back.
TEST(Editable, FullTemporaryFilesAreReported) {
  std::vector<Paragraph> many;
  // Each text has at least 34 characters, so the bodies exceed 1.3 million bytes against a limit
  // of 262144. The limit is thus hit while paragraphs are still being taken or at the latest in
  // Finish.
  for (int i = 0; i < 40000; ++i) many.push_back(Para({Span("a paragraph of the long document " + std::to_string(i))}));
  const auto saved = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
  // process could not raise it again for the second format and the tests that follow.
  const rlimit small{256 << 10, limit.rlim_max};
  for (int format = 0; format < 2; ++format) {
    StringSink sink;
    std::unique_ptr<ParagraphSink> writer;
    if (format == 0) writer = std::make_unique<OdtWriter>(sink, EditableDocument{});
    else writer = std::make_unique<DocxWriter>(sink, EditableDocument{});
    // The limit is set after the writer is built and lifted straight after Finish, before anything
    // is checked, so only the writer's own files run into it.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const Paragraph& p : many) writer->Take(p);
    const bool done = writer->Finish();
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_FALSE(done);
    // failure() is reached through the concrete class, so the cast must follow the same format
    // number that chose the writer above.
    const Failure& failure = format == 0 ? static_cast<OdtWriter&>(*writer).failure()
                                         : static_cast<DocxWriter&>(*writer).failure();
    EXPECT_EQ(failure.error, EFBIG) << failure.reason;
    EXPECT_EQ(failure.reason, std::string("cannot write a temporary file: ") + std::strerror(EFBIG));
    EXPECT_TRUE(sink.text.empty());
  }
  // The signal's earlier handling is put back for the rest of the test program.
  std::signal(SIGXFSZ, saved);
}

}  // namespace
